/*
 * Sends each open request or message box to the test function when one is set, and otherwise to
 * the system's own call. One mutex guards both functions, which may be set and used from different
 * threads.
 */
#include "platform/shell.h"

#include <mutex>

namespace qdr::platform {

namespace {

std::mutex hookMutex;
std::function<bool(const std::filesystem::path&)> openForTests;
std::function<void(std::string_view, std::string_view, MessageBoxIcon)> boxForTests;

}  // namespace

void gf_setShellOpenForTests(std::function<bool(const std::filesystem::path&)> open) {
    std::lock_guard lock(hookMutex);
    openForTests = std::move(open);
}

void gf_setMessageBoxForTests(std::function<void(std::string_view, std::string_view, MessageBoxIcon)> show) {
    std::lock_guard lock(hookMutex);
    boxForTests = std::move(show);
}

bool ShellExecuteOpen(const std::filesystem::path& path) {
    {
        std::unique_lock lock(hookMutex);
        if (openForTests) {
            // The copy runs after the unlock, so the function may itself set a new one without
            // deadlock, and replacing it meanwhile does not destroy the one running.
            auto open = openForTests;
            lock.unlock();
            return open(path);
        }
    }
    return gf_systemShellOpen(path);
}

void MessageBoxW(std::string_view caption, std::string_view text, MessageBoxIcon icon) {
    {
        std::unique_lock lock(hookMutex);
        if (boxForTests) {
            auto show = boxForTests;
            lock.unlock();
            show(caption, text, icon);
            return;
        }
    }
    gf_systemMessageBox(caption, text, icon);
}

}  // namespace qdr::platform
