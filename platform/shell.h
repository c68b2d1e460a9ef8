#pragma once
// The shell's "open" verb and the message box: ShellExecuteW and MessageBoxW on Windows,
// xdg-open and standard error elsewhere. Tests put recorders in their place.
#include <filesystem>
#include <functional>
#include <string_view>

namespace qdr::platform {

// Opens a file or folder with the desktop's default viewer; true when it started.
bool ShellExecuteOpen(const std::filesystem::path& path);
// Tests put a recorder in place of the desktop's viewer; an empty function restores it.
void gf_setShellOpenForTests(std::function<bool(const std::filesystem::path&)> open);

enum class MessageBoxIcon { Information, Warning, Error };
// Shows the UTF-8 text with an OK button and waits until the user closes the box (on other
// systems than Windows: the caption and text go to standard error).
void MessageBoxW(std::string_view caption, std::string_view text, MessageBoxIcon icon);
// Tests put a recorder in place of the box, which would wait for a user; an empty function
// restores it.
void gf_setMessageBoxForTests(std::function<void(std::string_view, std::string_view, MessageBoxIcon)> show);

// The system's own calls, without a test's recorder.
bool gf_systemShellOpen(const std::filesystem::path& path);
void gf_systemMessageBox(std::string_view caption, std::string_view text, MessageBoxIcon icon);

}  // namespace qdr::platform
