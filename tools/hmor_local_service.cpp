// hmor_local_service --replies FOLDER [--port N] [--site FOLDER] [--airports FILE] [--port-file FILE]
// Answers HMOR's live traffic service requests on 127.0.0.1 with a folder of replies (a scenario
// written by make_scenario, or replies recorded from the real service) and serves a download
// site folder, until SIGINT or SIGTERM.
#include <signal.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tools/local_service.h"

namespace {

// Goes to stderr, which keeps the log on stdout free of it.
void lf_usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s --replies FOLDER [--port N] [--site FOLDER] [--airports FILE] [--port-file FILE]\n"
                 "  --replies    folder with the sub-folders buffered, live, parked, weather, nearestmetar\n"
                 "  --port       port on 127.0.0.1 (default 0: a free one)\n"
                 "  --site       download site folder: GET /downloads/... serves FOLDER/downloads/...\n"
                 "  --airports   plain airports database, for the nearest METAR when the folder has none\n"
                 "  --port-file  the port is written into this file once the service listens\n",
                 program);
}

// Uses gmtime_r with a local result because the service may log from its own threads, and gmtime
// shares one static buffer. The precision in the format is needed since a string_view need not end
// in a null character. The flush makes each line appear at once when stdout is a pipe or a file.
void lf_logLine(std::string_view line) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::printf("%02d:%02d:%02d %.*s\n", utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    hmor::tools::LocalServiceOptions options;
    std::string portFile;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string option = argv[i];
            // Every option takes a value, so this check comes before the name is looked at: a lone
            // unknown option at the end is reported as needing a value.
            if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
            const std::string value = argv[++i];
            if (option == "--replies") {
                options.replies = value;
            } else if (option == "--port") {
                // stoi throws for text that is no number or does not fit an int, and the handler
                // below turns that into the usage text and exit code 2.
                options.port = std::stoi(value);
            } else if (option == "--site") {
                options.site = value;
            } else if (option == "--airports") {
                options.airports = value;
            } else if (option == "--port-file") {
                portFile = value;
            } else {
                throw std::invalid_argument("unknown option " + option);
            }
        }
        if (options.replies.empty()) throw std::invalid_argument("--replies is needed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hmor_local_service: %s\n", e.what());
        lf_usage(argv[0]);
        return 2;
    }

    // The stop signals are taken by sigwait below; every thread the service starts inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Has to come before the service is constructed, because a thread takes its mask when it is
    // created. A stop signal that arrives during startup stays pending, and sigwait then returns
    // at once.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        options.log = lf_logLine;
        hmor::tools::LocalService service(options);
        // Written only after construction, when the real port is known even if 0 was asked for. A
        // script can wait for this file before it connects.
        if (!portFile.empty()) {
            std::ofstream out(portFile, std::ios::trunc);
            out << service.port() << '\n';
            out.close();
            if (!out) throw std::runtime_error("cannot write " + portFile);
        }
        int signal = 0;
        // The main thread rests here while the service answers. Leaving the block afterwards
        // destroys the service, after the stop line is logged.
        sigwait(&stopSignals, &signal);
        lf_logLine(fmt::format("stopped by signal {}", signal));
    } catch (const std::exception& e) {
        // Failures while starting or running give exit code 1, apart from the 2 for a wrong
        // command line.
        std::fprintf(stderr, "hmor_local_service: %s\n", e.what());
        return 1;
    }
    return 0;
}
