// The program's entry: one instance at a time, the log in the program folder, then the run.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "core/app_shell.h"
#include "core/log.h"
#include "platform/instance_lock.h"

int main() {
    qdr::platform::NamedMutex instance("Local\\$HMOR$");
    if (!instance.owned()) return 0;

    // Relative paths (docs/, input/, output/) resolve against the program folder, wherever
    // the process was started from.
    std::error_code ec;
    std::filesystem::current_path(qdr::gf_programFolder(), ec);
    try {
        qdr::gf_initLog();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    qdr::gf_log("HMOR ended");
    qdr::gf_closeLog();
    return 0;
}
