/*
 * Finds the application-data folders from environment variables and the program's own folder from
 * the /proc link to its executable. Nothing is created or checked for existence here.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <system_error>

namespace qdr::platform {

namespace {

std::optional<std::filesystem::path> lf_xdgFolder(const char* variable, const char* homeRelative) {
    // A relative value is ignored, as the XDG rules ask: XDG_CONFIG_HOME=conf with HOME=/home/u
    // gives /home/u/.config.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return std::filesystem::path(value);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return std::filesystem::path(home) / homeRelative;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> gf_systemKnownFolder(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::RoamingAppData: return lf_xdgFolder("XDG_CONFIG_HOME", ".config");
        case KnownFolder::LocalAppData: return lf_xdgFolder("XDG_DATA_HOME", ".local/share");
        case KnownFolder::ProgramFiles:
        case KnownFolder::ProgramFilesX86: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> gf_executableFolder() {
    std::error_code ec;
    // The link holds the full path of the executable; without a readable /proc the result is
    // empty.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

}  // namespace qdr::platform
