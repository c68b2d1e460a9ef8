#pragma once
// The shell's "open" verb and the message box, as this platform offers them.
#include <filesystem>
#include <functional>
#include <string_view>

namespace qdr::platform {

// Opens a file or folder with the desktop's default viewer (xdg-open); true when it started.
bool ShellExecuteOpen(const std::filesystem::path& path);
// Tests put a recorder in place of the desktop's viewer; an empty function restores it.
void gf_setShellOpenForTests(std::function<bool(const std::filesystem::path&)> open);

enum class MessageBoxIcon { Information, Warning, Error };
// No desktop dialogs here: the caption and text go to standard error.
void MessageBoxW(std::string_view caption, std::string_view text, MessageBoxIcon icon);

}  // namespace qdr::platform
