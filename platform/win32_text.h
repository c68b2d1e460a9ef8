#pragma once
// The system's text conversions between multi-byte code pages and wide text, with the Win32
// names and usage: ask for the length with no output buffer, then convert into a buffer of
// that length. On Windows they are the system's own (wide text is UTF-16, the ANSI code page is
// the system's); elsewhere wide text is UTF-32 (wchar_t is 32 bits) and the ANSI code page is
// Windows-1252.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qdr::platform {

inline constexpr unsigned CP_ACP = 0;
inline constexpr unsigned CP_UTF8 = 65001;

inline constexpr uint32_t MB_ERR_INVALID_CHARS = 0x08;
inline constexpr uint32_t WC_ERR_INVALID_CHARS = 0x80;

// Converts `length` bytes of `text` in `codePage` to wide characters. With `outLength` 0 the
// needed length is returned and nothing is written. Returns the number of wide characters,
// or 0 on failure: invalid input under MB_ERR_INVALID_CHARS, an output buffer too small, a
// length not above 0 or an unknown code page. Without the flag an invalid UTF-8 sequence
// becomes U+FFFD. Every Windows-1252 byte converts.
int MultiByteToWideChar(unsigned codePage, uint32_t flags, const char* text, int length, wchar_t* out,
                        int outLength);

// Converts `length` wide characters of `text` to UTF-8 (the only code page offered here).
// Surrogates and values above 0x10FFFF fail under WC_ERR_INVALID_CHARS and become U+FFFD
// without it. Same length and failure rules as above.
int WideCharToMultiByte(unsigned codePage, uint32_t flags, const wchar_t* text, int length, char* out,
                        int outLength);

// The path as narrow text for calls that take a path in the ANSI code page; empty when a
// character of it has no exact counterpart there (a best fit would name another file). Paths
// are narrow already on other systems than Windows.
std::optional<std::string> gf_pathInAnsiCodePage(const std::filesystem::path& path);

}  // namespace qdr::platform
