/*
 * Converts text between UTF-8 or Windows-1252 and UTF-32 where the system has no such calls of its
 * own. Both directions check their arguments, take one character at a time and hand each resulting
 * unit to an Output, which either counts or writes. So the length asked for first and the later
 * conversion come from the same loop and agree. No terminating zero is added unless the input's
 * length includes one.
 */
#include "platform/win32_text.h"

#include <array>
#include <climits>
#include <cstddef>
#include <optional>

namespace qdr::platform {

// The loops below rely on one wide unit holding any code point, without surrogate pairs.
static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 on this platform");

namespace {

constexpr char32_t replacementChar = 0xFFFD;

// Windows-1252 at 0x80..0x9F; the five bytes the code page leaves undefined map to the C1
// control of the same value, as the system's own table does. Every other byte is Latin-1.
constexpr std::array<char16_t, 32> cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t lf_cp1252ToCodePoint(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return cp1252High[byte - 0x80];
    return byte;
}

struct Decoded {
    std::optional<char32_t> codePoint;  // empty: an invalid sequence
    std::size_t consumed;               // its maximal invalid part when invalid, at least 1
};

// One UTF-8 character at the start of `bytes` (not empty). The second byte's range excludes
// overlong forms, surrogates and values above 0x10FFFF.
Decoded lf_decodeUtf8(const unsigned char* bytes, std::size_t size) {
    const unsigned char lead = bytes[0];
    if (lead < 0x80) return {lead, 1};
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value = 0;
    // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the invalid case,
    // like stray continuation bytes and leads above 0xF4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {std::nullopt, 1};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // Text that ends inside a character: E2 82 alone consumes both bytes and gives one
        // replacement.
        if (i >= size) return {std::nullopt, i};
        const unsigned char next = bytes[i];
        const bool inRange = i == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        // The offending byte is not consumed, as it may start a character: in E2 41 only E2 is
        // invalid and "A" is decoded next.
        if (!inRange) return {std::nullopt, i};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, need + 1};
}

bool lf_isValidCodePoint(char32_t value) { return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF); }

// Returns how many bytes of out are used; the rest keep old values. The value must be a valid code
// point, which the caller sees to. 0x20AC gives 0x2, 0x02 and 0x2C, hence E2 82 AC.
std::size_t lf_encodeUtf8(char32_t value, std::array<char, 4>& out) {
    if (value < 0x80) {
        out[0] = static_cast<char>(value);
        return 1;
    }
    if (value < 0x800) {
        out[0] = static_cast<char>(0xC0 | (value >> 6));
        out[1] = static_cast<char>(0x80 | (value & 0x3F));
        return 2;
    }
    if (value < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (value >> 12));
        out[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (value & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (value >> 18));
    out[1] = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (value & 0x3F));
    return 4;
}

// Counts the output units, or writes them when `out` is given; 0 when a unit does not fit.
template <typename Unit>
class Output {
public:
    Output(Unit* out, int capacity) : out_(out), capacity_(capacity > 0 ? static_cast<std::size_t>(capacity) : 0) {}

    bool put(Unit unit) {
        if (out_ != nullptr) {
            // Earlier units stay written when a later one does not fit, so after a failure the
            // buffer may be partly filled.
            if (count_ >= capacity_) return false;
            out_[count_] = unit;
        }
        ++count_;
        // Keeps the count within what result() can return as an int.
        return count_ <= static_cast<std::size_t>(INT_MAX);
    }
    int result() const { return static_cast<int>(count_); }

private:
    Unit* out_;
    std::size_t capacity_;
    std::size_t count_ = 0;
};

// A null output is accepted only with length 0, the request for the needed length.
bool lf_badArguments(const void* text, int length, const void* out, int outLength) {
    return text == nullptr || length <= 0 || outLength < 0 || (outLength > 0 && out == nullptr);
}

}  // namespace

int MultiByteToWideChar(unsigned codePage, uint32_t flags, const char* text, int length, wchar_t* out,
                        int outLength) {
    if (lf_badArguments(text, length, out, outLength)) return 0;
    if (codePage != CP_UTF8 && codePage != CP_ACP) return 0;
    // With outLength 0 the buffer is dropped even if one was given, so that Output only counts.
    Output<wchar_t> output(outLength > 0 ? out : nullptr, outLength);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const auto size = static_cast<std::size_t>(length);
    std::size_t pos = 0;
    while (pos < size) {
        char32_t value = 0;
        // Each byte is one character here, and none is invalid, so the flags play no part.
        if (codePage == CP_ACP) {
            value = lf_cp1252ToCodePoint(bytes[pos]);
            ++pos;
        } else {
            const auto decoded = lf_decodeUtf8(bytes + pos, size - pos);
            pos += decoded.consumed;
            if (!decoded.codePoint && (flags & MB_ERR_INVALID_CHARS) != 0) return 0;
            value = decoded.codePoint.value_or(replacementChar);
        }
        if (!output.put(static_cast<wchar_t>(value))) return 0;
    }
    return output.result();
}

int WideCharToMultiByte(unsigned codePage, uint32_t flags, const wchar_t* text, int length, char* out,
                        int outLength) {
    if (lf_badArguments(text, length, out, outLength)) return 0;
    if (codePage != CP_UTF8) return 0;
    Output<char> output(outLength > 0 ? out : nullptr, outLength);
    std::array<char, 4> encoded{};
    for (int i = 0; i < length; ++i) {
        auto value = static_cast<char32_t>(text[i]);
        if (!lf_isValidCodePoint(value)) {
            if ((flags & WC_ERR_INVALID_CHARS) != 0) return 0;
            value = replacementChar;
        }
        const auto size = lf_encodeUtf8(value, encoded);
        for (std::size_t k = 0; k < size; ++k) {
            // Checked for every byte, so a buffer that ends inside a character fails too.
            if (!output.put(encoded[k])) return 0;
        }
    }
    return output.result();
}

// Never empty here, as the native path is already narrow text and is returned unchanged.
std::optional<std::string> gf_pathInAnsiCodePage(const std::filesystem::path& path) { return path.native(); }

}  // namespace qdr::platform
