/*
 * Opens paths by running xdg-open as a child process and writes message boxes to standard error.
 */
#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace qdr::platform {

bool gf_systemShellOpen(const std::filesystem::path& path) {
    std::string program = "xdg-open";
    std::string target = path.native();
    // The path is passed as one argument with no command shell between, so spaces and quotes in it
    // need no escaping.
    char* argv[] = {program.data(), target.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    // Waiting collects the child and yields its exit code; an end by signal counts as failure.
    if (waitpid(pid, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void gf_systemMessageBox(std::string_view caption, std::string_view text, MessageBoxIcon icon) {
    const char* kind = icon == MessageBoxIcon::Error ? "error" : icon == MessageBoxIcon::Warning ? "warning" : "info";
    // The views need not end in a zero, so the precision bounds what is printed.
    std::fprintf(stderr, "[%.*s %s] %.*s\n", static_cast<int>(caption.size()), caption.data(), kind,
                 static_cast<int>(text.size()), text.data());
}

}  // namespace qdr::platform
