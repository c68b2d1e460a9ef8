// The system's own conversions; wide text is UTF-16 here, as the file and window calls take it.
#include "platform/win32_text.h"

#include <windows.h>

#include <climits>

namespace qdr::platform {

// The wide pointers go straight into the system calls below, so a wchar_t of another size has to
// stop the build.
static_assert(sizeof(wchar_t) == sizeof(WCHAR), "wide text is UTF-16 on Windows");

int MultiByteToWideChar(unsigned codePage, uint32_t flags, const char* text, int length, wchar_t* out,
                        int outLength) {
    return ::MultiByteToWideChar(codePage, flags, text, length, out, outLength);
}

int WideCharToMultiByte(unsigned codePage, uint32_t flags, const wchar_t* text, int length, char* out,
                        int outLength) {
    // The two null arguments leave the replacement character to the system and report no use of
    // it.
    return ::WideCharToMultiByte(codePage, flags, text, length, out, outLength, nullptr, nullptr);
}

std::optional<std::string> gf_pathInAnsiCodePage(const std::filesystem::path& path) {
    const auto& wide = path.native();
    // The system call fails on a length of zero, so an empty path is answered before it could be
    // taken for a failure.
    if (wide.empty()) return std::string();
    if (wide.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int size = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    // Without an output buffer the call only measures. WC_NO_BEST_FIT_CHARS makes a character with
    // a mere look-alike in the code page count as replaced too, since a changed path would name
    // another file.
    const int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr,
                                             &usedDefault);
    if (length < 1 || usedDefault) return std::nullopt;
    // The input length was explicit, so the count includes no terminator.
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, narrow.data(), length, nullptr, &usedDefault);
    if (usedDefault) return std::nullopt;
    return narrow;
}

}  // namespace qdr::platform
