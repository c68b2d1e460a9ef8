/*
 * Runs the application once per session and ends the process in a fixed order: mutex, log,
 * application main, then gf_closeProcess. The end depends on the flags that the scan workers and
 * the two readers keep, which are polled until they clear or the time limit passes.
 */
#include "app/entry.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/app_main.h"
#include "core/app_shell.h"
#include "core/clock.h"
#include "core/log.h"
#include "traffic_service/traffic_reader.h"
#include "traffic_service/weather_reader.h"

namespace {

constexpr const wchar_t* instanceMutexName = L"Local\\$HMOR$";

// What still runs, as the log names it; empty when nothing does.
std::string lf_leftThreads() {
    std::string names;
    // The separator goes in only before a second or later name: "2 scan workers, the Traffic
    // Reader".
    const auto add = [&names](const std::string& name) { names += (names.empty() ? "" : ", ") + name; };
    if (const int32_t workers = qdr::scanWorkersActive.load(); workers > 0) {
        add(fmt::format("{} scan worker{}", workers, workers == 1 ? "" : "s"));
    }
    if (qdr::trafficReader.readerStarted.load()) add("the Traffic Reader");
    if (qdr::weatherReader.readerStarted.load()) add("the Weather Reader");
    return names;
}

}  // namespace

namespace qdr {

void gf_closeProcess(int exitCode) {
    const auto deadline = gf_steadyNow() + leftThreadsWaitLimit;
    while (!lf_leftThreads().empty() && gf_steadyNow() < deadline) gf_sleepFor(std::chrono::milliseconds(10));
    // Asked again after the wait, as a thread may have ended just at the deadline; this answer
    // decides which way the process ends.
    const std::string left = lf_leftThreads();
    if (left.empty()) {
        gf_closeLog();
        return;
    }
    gf_logWarning(fmt::format("Still running at the end of the program: {}; it ends without waiting any longer", left));
    gf_closeLog();
    // _Exit need not flush the C streams, so pending output would be lost without this.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

}  // namespace qdr

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPWSTR /*commandLine*/, int /*showCommand*/) {
    HANDLE instanceMutex = CreateMutexW(nullptr, FALSE, instanceMutexName);
    // GetLastError must follow CreateMutexW directly, before another call can overwrite it. An
    // existing mutex still yields a handle, which has to be closed.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (instanceMutex != nullptr) CloseHandle(instanceMutex);
        return -1;
    }
    // Stays 1 when an exception ends the start or the run.
    int result = 1;
    try {
        qdr::gf_initLog();
        result = qdr::gf_appMain(instance);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    // Ends the process here when a thread of the close still runs.
    qdr::gf_closeProcess(result);
    if (instanceMutex != nullptr) CloseHandle(instanceMutex);
    return result;
}
