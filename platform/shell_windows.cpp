/*
 * Passes paths to the shell's open verb and shows message boxes, whose UTF-8 texts are first
 * converted to UTF-16.
 */
#include "platform/shell.h"

#include <windows.h>
#include <shellapi.h>

#include <climits>
#include <string>

namespace qdr::platform {

namespace {

// The box's texts come from the program; a byte that is not UTF-8 shows as U+FFFD.
std::wstring lf_wide(std::string_view text) {
    // The conversion takes its length as an int and fails on zero, so such texts become an empty
    // string.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int size = static_cast<int>(text.size());
    // The first call only measures: the two bytes of "é" give 1 unit. With an explicit size no
    // closing zero is counted; the wstring adds its own.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length < 1) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

UINT lf_iconStyle(MessageBoxIcon icon) {
    switch (icon) {
        case MessageBoxIcon::Information: return MB_ICONINFORMATION;
        case MessageBoxIcon::Warning: return MB_ICONWARNING;
        case MessageBoxIcon::Error: return MB_ICONERROR;
    }
    return MB_ICONINFORMATION;
}

}  // namespace

bool gf_systemShellOpen(const std::filesystem::path& path) {
    const auto result = ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // The returned handle is really a number: above 32 means success, anything lower is an error
    // code.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

void gf_systemMessageBox(std::string_view caption, std::string_view text, MessageBoxIcon icon) {
    ::MessageBoxW(nullptr, lf_wide(text).c_str(), lf_wide(caption).c_str(), MB_OK | lf_iconStyle(icon));
}

}  // namespace qdr::platform
