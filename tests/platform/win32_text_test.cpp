/*
 * Checks the conversions between narrow and wide text in both directions, mostly through tables
 * that pair each input with a strict and a lenient result. Two helpers make the length query and
 * the conversion, and turn a failed query into an empty string, which is how the tables spell a
 * rejection. Expectations that depend on the width of wchar_t are chosen by its size, so the same
 * cases serve UTF-16 and UTF-32 wide text.
 */
#include "platform/win32_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using qdr::platform::CP_ACP;
using qdr::platform::CP_UTF8;
using qdr::platform::MB_ERR_INVALID_CHARS;
using qdr::platform::MultiByteToWideChar;
using qdr::platform::WC_ERR_INVALID_CHARS;
using qdr::platform::WideCharToMultiByte;

// The usual two calls: ask for the length, then convert. Empty when the first call fails.
std::wstring toWide(unsigned codePage, uint32_t flags, std::string_view text) {
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (length < 1) return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    // The count must match the one the query gave. This is an EXPECT because gtest's ASSERT macros
    // return without a value and so cannot stand in a function that returns a string.
    EXPECT_EQ(MultiByteToWideChar(codePage, flags, text.data(), size, out.data(), length), length);
    return out;
}

std::string toUtf8(uint32_t flags, std::wstring_view text) {
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, flags, text.data(), size, nullptr, 0);
    if (length < 1) return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, flags, text.data(), size, out.data(), length), length);
    return out;
}

struct Utf8Case {
    // A view made from a literal ends at its first zero byte, so no row here can hold one; the
    // Windows-1252 table covers that byte.
    std::string_view bytes;
    std::wstring_view strict;   // empty: rejected under MB_ERR_INVALID_CHARS
    std::wstring_view lenient;  // without the flag
};

TEST(MultiByteToWideChar, Utf8StrictAndLenient) {
    // Worked example: E2 82 AC carries the bits 2, 02 and 2C, which join to 0x20AC. In the lenient
    // column a sequence that is merely cut short, E2 82, becomes one U+FFFD, while E0 80 80
    // becomes three, because 80 may not follow E0 and each byte is then replaced alone.
    const Utf8Case cases[] = {
        {"abc", L"abc", L"abc"},
        {"\xC3\xA9", L"\u00E9", L"\u00E9"},
        {"\xE2\x82\xAC", L"\u20AC", L"\u20AC"},
        {"\xEF\xBF\xBF", L"\uFFFF", L"\uFFFF"},
        {"\xF0\x9F\x98\x80", L"\U0001F600", L"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", L"\U0010FFFF", L"\U0010FFFF"},
        // Surrogates, overlong forms, values above 0x10FFFF, cut and stray bytes.
        {"\xED\xA0\x80", L"", L"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xBF\xBF", L"", L"\uFFFD\uFFFD\uFFFD"},
        {"\xC0\x80", L"", L"\uFFFD\uFFFD"},
        {"\xC1\xBF", L"", L"\uFFFD\uFFFD"},
        {"\xE0\x80\x80", L"", L"\uFFFD\uFFFD\uFFFD"},
        {"\xF0\x80\x80\x80", L"", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", L"", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF5\x80\x80\x80", L"", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a\xE2\x82", L"", L"a\uFFFD"},
        {"\x80z", L"", L"\uFFFDz"},
        {"\xFF", L"", L"\uFFFD"},
    };
    for (const auto& c : cases) {
        // PrintToString escapes bytes that are not printable, so a failing row can be read in the
        // trace.
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(toWide(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes), c.strict);
        const auto lenient = toWide(CP_UTF8, 0, c.bytes);
        // Only the rejected rows are relaxed with 16-bit wide characters; valid rows are still
        // compared exactly.
        if (sizeof(wchar_t) == 2 && c.strict.empty()) {
            // How many U+FFFD stand for an invalid sequence is the system's own choice.
            EXPECT_NE(lenient.find(L'\uFFFD'), std::wstring::npos);
        } else {
            EXPECT_EQ(lenient, c.lenient);
        }
    }
}

TEST(MultiByteToWideChar, Windows1252EveryByteConverts) {
    // Bytes 81, 8D, 8F, 90 and 9D have no character of their own in this code page, yet they
    // convert to the control code of the same number even under the strict flag.
    const std::pair<unsigned char, wchar_t> cases[] = {
        {0x41, L'A'},     {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
        {0x90, 0x0090},   {0x9D, 0x009D}, {0x99, 0x2122}, {0x9F, 0x0178}, {0xA0, 0x00A0},
        {0xE9, 0x00E9},   {0xFF, 0x00FF}, {0x00, 0x0000},
    };
    for (const auto& [byte, expected] : cases) {
        const char text = static_cast<char>(byte);
        wchar_t out = 0;
        // The zero byte leaves out at its starting value, so for that row only the returned count
        // proves that a conversion took place.
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &text, 1, &out, 1), 1) << int(byte);
        EXPECT_EQ(out, expected) << int(byte);
    }
}

TEST(WideCharToMultiByte, StrictAndLenient) {
    const struct {
        std::wstring text;
        std::string_view strict;
        std::string_view lenient;
    } cases[] = {
        {L"abc", "abc", "abc"},
        {L"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
        {L"\U0001F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {std::wstring(1, wchar_t(0xD83D)), "", "\xEF\xBF\xBD"},
        {std::wstring(1, wchar_t(0xDFFF)), "", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lenient);
        EXPECT_EQ(toUtf8(WC_ERR_INVALID_CHARS, c.text), c.strict);
        EXPECT_EQ(toUtf8(0, c.text), c.lenient);
    }
}

TEST(WideCharToMultiByte, SurrogatePairsAndValuesBeyondUtf16) {
    // As UTF-16 the two units combine to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    const std::wstring pair{wchar_t(0xD83D), wchar_t(0xDE00)};
    if constexpr (sizeof(wchar_t) == 2) {
        // UTF-16 (Windows): a surrogate pair is one character.
        EXPECT_EQ(toUtf8(WC_ERR_INVALID_CHARS, pair), "\xF0\x9F\x98\x80");
        // Leaves before the table below, whose 0x110000 does not fit a 16-bit wchar_t.
        return;
    }
    const struct {
        std::wstring text;
        std::string_view strict;
        std::string_view lenient;
    } cases[] = {
        // A surrogate pair is not a character in UTF-32 wide text.
        {pair, "", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::wstring{L'x', static_cast<wchar_t>(0x110000)}, "", "x\xEF\xBF\xBD"},
        {std::wstring(1, wchar_t(-1)), "", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lenient);
        EXPECT_EQ(toUtf8(WC_ERR_INVALID_CHARS, c.text), c.strict);
        EXPECT_EQ(toUtf8(0, c.text), c.lenient);
    }
}

TEST(TextConversion, FailsOnSmallBufferBadLengthAndUnknownCodePage) {
    wchar_t wide[2] = {};
    char narrow[3] = {};
    // Three characters do not fit two places: the call returns 0, not the number that would have
    // fitted.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2), 0);
    // A length of zero is an error here, not an empty text.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, nullptr, 0), 0);
    // The euro sign needs three bytes, so two are refused and the next call fits exactly.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u20AC", 1, narrow, 2), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u20AC", 1, narrow, 3), 3);
#ifndef _WIN32
    // The stand-in knows only the two code pages the program uses, and writes only UTF-8.
    EXPECT_EQ(MultiByteToWideChar(1250, 0, "abc", 3, nullptr, 0), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"a", 1, nullptr, 0), 0);
#endif
}

}  // namespace
