/*
 * Converts between UTF-8 and wide text and turns files of several encodings into UTF-8 lines.
 * Detection samples the head of a file and yields the encoding number that the reading function
 * takes. Reading loads the whole stream into memory, and each path through it ends in the same
 * line splitter, which appends to the caller's list. The public strict converters throw on bad
 * input, while the internal ones return empty text, so functions that must not throw are built on
 * those.
 */
#include "core/encoding.h"

#include <fmt/format.h>

#include <climits>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/status.h"
#include "platform/win32_text.h"

namespace qdr {

namespace fs = std::filesystem;
using platform::CP_ACP;
using platform::CP_UTF8;
using platform::MB_ERR_INVALID_CHARS;
using platform::WC_ERR_INVALID_CHARS;

namespace {

constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
// A file whose first byte sequence that is not UTF-8 starts after this many bytes still counts as
// UTF-8.
constexpr std::size_t detectionSampleSize = 4096;

// The platform calls take lengths as int, so a larger size has to be refused before the cast
// changes its value. `what` names the public function in the error text.
int lf_narrowLength(std::size_t size, const char* what) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw std::runtime_error(fmt::format("{}: text too long", what));
    return static_cast<int>(size);
}

// Asks for the length first, then fills a buffer of exactly that size. The cast to int is
// unchecked, so callers must rule out text above INT_MAX. Empty text and a failed conversion both
// give an empty result.
std::wstring lf_toWide(unsigned codePage, uint32_t flags, std::string_view text) {
    const int size = static_cast<int>(text.size());
    const int length = platform::MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (length < 1) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (platform::MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length) != length) return {};
    return wide;
}

// The reverse of lf_toWide, with the same two calls. With flags 0 a lone surrogate becomes U+FFFD
// instead of failing the call.
std::string lf_toUtf8(uint32_t flags, std::wstring_view text) {
    const int size = static_cast<int>(text.size());
    const int length = platform::WideCharToMultiByte(CP_UTF8, flags, text.data(), size, nullptr, 0);
    if (length < 1) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    if (platform::WideCharToMultiByte(CP_UTF8, flags, text.data(), size, utf8.data(), length) != length) return {};
    return utf8;
}

// A folder opens as a stream here but is no file to read.
bool lf_openBinary(const fs::path& path, std::ifstream& stream) {
    std::error_code ec;
    // The overload with an error code does not throw. If the path cannot be examined it returns
    // false, and the open below decides.
    if (fs::is_directory(path, ec)) return false;
    stream.open(path, std::ios::in | std::ios::binary);
    return stream.is_open();
}

// The size of the whole stream, which is left at its end; empty when it cannot be told.
std::optional<std::streamoff> lf_streamSize(std::istream& stream) {
    stream.seekg(0, std::ios::end);
    const auto end = stream.tellg();
    // tellg gives -1 once the stream has failed, for example when it cannot seek.
    if (end < 0) return std::nullopt;
    return static_cast<std::streamoff>(end);
}

std::string lf_readFromStart(std::istream& stream, std::streamoff size) {
    stream.seekg(0, std::ios::beg);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    stream.read(bytes.data(), size);
    // Fewer bytes than asked for can arrive, as from a text-mode stream on Windows, so the
    // unfilled zero bytes are cut off.
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return bytes;
}

void lf_rewind(std::istream& stream) {
    // seekg does nothing while the fail flag is set, so the flags are cleared first.
    stream.clear();
    stream.seekg(0, std::ios::beg);
}

// Whether every character that starts in the first `sampleSize` bytes is well-formed UTF-8
// (surrogates are not tested). `bytes` may hold up to three bytes more than the sample, so a
// character cut only by the sample's end is judged whole; one cut by the end of the file is
// invalid.
bool lf_isUtf8Sample(std::string_view bytes, std::size_t sampleSize) {
    const auto sampleEnd = std::min(bytes.size(), sampleSize);
    std::size_t pos = 0;
    while (pos < sampleEnd) {
        const auto lead = static_cast<unsigned char>(bytes[pos]);
        std::size_t follow = 0;
        if (lead <= 0x7F) {
            follow = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
        } else {
            // 0x80 to 0xBF can only continue a character, 0xC0 and 0xC1 would start overlong
            // forms, and 0xF5 upwards would lie beyond U+10FFFF.
            return false;
        }
        // Keeps the reads below inside `bytes`: for a two-byte file E2 82, 0 + 2 >= 2 ends here
        // before bytes[2] is touched.
        if (pos + follow >= bytes.size()) return false;
        for (std::size_t i = 1; i <= follow; ++i) {
            if ((static_cast<unsigned char>(bytes[pos + i]) & 0xC0) != 0x80) return false;
        }
        if (follow > 0) {
            const auto second = static_cast<unsigned char>(bytes[pos + 1]);
            // These leads restrict the second byte: E0 below A0 and F0 below 90 are overlong
            // forms, and F4 above 8F passes U+10FFFF.
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
                return false;
            }
        }
        // May step past the sample's end: a three-byte character at 4095 moves pos to 4098, which
        // ends the loop for a sample of 4096.
        pos += follow + 1;
    }
    return true;
}

// The encoding told by a byte-order mark or by zero bytes in the first (up to) four bytes.
std::optional<FileEncoding> lf_encodingByMarks(std::string_view head) {
    const auto n = head.size();
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
    if (n >= 3 && head.starts_with(utf8Bom)) return encodingUtf8WithBom;
    if (n >= 2) {
        if (b(0) == 0xFF && b(1) == 0xFE) return encodingUtf16Le;
        if (b(0) == 0xFE && b(1) == 0xFF) return encodingUtf16Be;
        // Latin text in UTF-16 has a zero in every second byte: 41 00 42 00 is taken as little
        // endian, 00 41 00 42 as big endian. With fewer than four bytes a single zero is enough.
        if (b(1) == 0 && (n < 4 || b(3) == 0)) return encodingUtf16Le;
        if (b(0) == 0 && (n < 4 || b(2) == 0)) return encodingUtf16Be;
    }
    return std::nullopt;
}

// Expects the text without its byte-order mark. An odd last byte is ignored.
std::wstring lf_utf16ToWide(std::string_view bytes, bool bigEndian) {
    std::wstring wide;
    wide.reserve(bytes.size() / 2);
    const auto unitAt = [&](std::size_t i) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        // The bytes 20 AC read as big endian give 0x20AC; little endian needs AC 20 for the same
        // unit.
        return bigEndian ? (char32_t{first} << 8) | second : (char32_t{second} << 8) | first;
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = unitAt(i);
        // Wide text of 16 bits (Windows) is UTF-16 itself: pairs stay two units.
        if (sizeof(wchar_t) == 4 && unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
                // step of 2 below skips the low half, which is already used.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // A lone surrogate is kept, so the conversion to UTF-8 rejects the text.
        wide.push_back(static_cast<wchar_t>(unit));
    }
    return wide;
}

}  // namespace

std::wstring utf8_to_wide(std::string_view text) {
    // Empty text must leave early, because the length 0 it would get is the sign of invalid input
    // below.
    if (text.empty()) return {};
    const int size = lf_narrowLength(text.size(), "utf8_to_wide");
    const int length = platform::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length < 1) throw std::runtime_error("utf8_to_wide: invalid UTF-8");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    // Repeats the measuring call with the same text and flags, so the buffer fits exactly.
    platform::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

std::string wide_to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = lf_narrowLength(text.size(), "wide_to_utf8");
    const int length = platform::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    // The error flag makes a lone surrogate fail here, including one that lf_utf16ToWide kept.
    if (length < 1) throw std::runtime_error("wide_to_utf8: invalid UTF-16");
    std::string utf8(static_cast<std::size_t>(length), '\0');
    platform::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, utf8.data(), length);
    return utf8;
}

#ifdef _WIN32
// Native paths are wide here, so a name with a lone surrogate throws. gf_pathText is the variant
// for messages.
std::string gf_path2utf8(const fs::path& path) { return wide_to_utf8(path.native()); }

// A narrow std::string becomes a path through the C library's code page here, never as UTF-8.
fs::path gf_utf82path(std::string_view text) {
    // Gives an empty path instead of throwing, and keeps the unchecked cast in lf_toWide within
    // range.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    return fs::path(lf_toWide(CP_UTF8, 0, text));
}
#else
// Paths are bytes on this platform: the native text is the UTF-8 text once it has proved
// to be valid UTF-8 (invalid bytes throw as utf8_to_wide does).
std::string gf_path2utf8(const fs::path& path) {
    const auto& native = path.native();
    if (!native.empty()) {
        const int size = lf_narrowLength(native.size(), "utf8_to_wide");
        // Only the check matters: with no output buffer the call just measures, and the wide text
        // is never built.
        if (platform::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, native.data(), size, nullptr, 0) < 1) {
            throw std::runtime_error("utf8_to_wide: invalid UTF-8");
        }
    }
    return native;
}

// The bytes become the path unchanged, without a check.
fs::path gf_utf82path(std::string_view text) { return fs::path(std::string(text)); }
#endif

std::string gf_pathText(const fs::path& path) {
    const auto& native = path.native();
    if (native.empty() || native.size() > static_cast<std::size_t>(INT_MAX)) return {};
#ifdef _WIN32
    return lf_toUtf8(0, native);
#else
    const int size = static_cast<int>(native.size());
    // Valid names are returned byte for byte. Only invalid ones take the way through wide text
    // below, where flags 0 puts in the replacement characters.
    if (platform::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, native.data(), size, nullptr, 0) > 0) {
        return native;
    }
    return lf_toUtf8(0, lf_toWide(CP_UTF8, 0, native));
#endif
}

std::string gf_ansiToUtf8(std::string_view text) {
    // Goes through wide text, since the platform calls convert only between a code page and
    // UTF-16. Empty or oversized text gives an empty string.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    // Without the error flag every byte converts, so nothing is rejected or thrown.
    return lf_toUtf8(0, lf_toWide(CP_ACP, 0, text));
}

std::string_view gf_encodingName(int encoding) {
    // Built once, at the first call. The views point to string literals, so a returned name stays
    // valid.
    static const std::map<int, std::string_view> names = {
        {encodingAnsi, "ANSI"},
        {encodingUtf16Le, "UTF16_LE"},
        {encodingUtf16Be, "UTF16_BE"},
        {encodingUtf8WithBom, "UTF8_with_BOM"},
        {encodingUtf8WithoutBom, "UTF8_without_BOM"},
        {encodingNoneFound, "none_found"},
    };
    const auto found = names.find(encoding);
    if (found == names.end()) throw std::out_of_range("invalid map<K, T> key");
    return found->second;
}

FileEncoding gf_detectEncoding(const fs::path& path) {
    std::ifstream stream;
    // gf_readFileAsUtf8 rejects this value with a status message.
    if (!lf_openBinary(path, stream)) return encodingNoneFound;
    // The sample and up to three bytes more, to finish a character cut by the sample's end.
    std::string bytes(detectionSampleSize + 3, '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets the fail flag, but gcount still tells how much arrived.
    bytes.resize(static_cast<std::size_t>(stream.gcount()));

    // Marks and zero bytes come first because a zero byte is also valid UTF-8: 41 00 would pass
    // the test below.
    if (const auto byMarks = lf_encodingByMarks(std::string_view(bytes).substr(0, 4))) return *byMarks;
    // An empty file has no marks and no invalid byte, so it counts as UTF-8 without BOM.
    return lf_isUtf8Sample(bytes, detectionSampleSize) ? encodingUtf8WithoutBom : encodingAnsi;
}

// Replaces the content of `lines`. False leaves it empty; a file that does not open fails without
// a status message, whereas an exception sets one.
bool gf_readFileAsUtf8(int encoding, const fs::path& path, std::vector<std::string>& lines) {
    lines.clear();
    try {
        if (encoding < encodingAnsi || encoding > encodingUtf8WithoutBom) {
            // Only encodingNoneFound gets this text. For a number such as 9 gf_encodingName throws
            // first, and the handler below reports that exception instead.
            throw std::runtime_error(fmt::format("file {} has unknown charset: {}", gf_pathText(path),
                                                 gf_encodingName(encoding)));
        }
        std::ifstream stream;
        if (!lf_openBinary(path, stream)) return false;
        switch (encoding) {
            case encodingUtf16Le:
            case encodingUtf16Be: gf_readUtf16Lines(stream, lines); break;
            case encodingUtf8WithBom:
                gf_stream2Lines(stream, lines);
                // A second mark after the first (which the splitting drops) goes too.
                if (!lines.empty() && lines.front().starts_with(utf8Bom)) lines.front().erase(0, utf8Bom.size());
                break;
            case encodingUtf8WithoutBom: gf_stream2Lines(stream, lines); break;
            // The range check above leaves only encodingAnsi for this branch. Lines are split as
            // raw bytes and then converted one by one.
            default: {
                std::vector<std::string> ansiLines;
                ansiLines.reserve(2048);
                gf_stream2Lines(stream, ansiLines);
                lines.reserve(ansiLines.size());
                for (const auto& line : ansiLines) lines.push_back(gf_ansiToUtf8(line));
                break;
            }
        }
        return true;
    } catch (const std::exception& e) {
        // Drops lines already added before the exception, so a caller never sees part of a file.
        lines.clear();
        gf_setStatusMessage(fmt::format("Read failed for '{}': {}", gf_pathText(path), e.what()), true);
        return false;
    }
}

// Appends to `lines` without clearing it. A stream that is not good, or whose size cannot be told,
// adds nothing.
void gf_stream2Lines(std::istream& stream, std::vector<std::string>& lines) {
    if (!stream.good()) return;
    const auto size = lf_streamSize(stream);
    if (!size) return;
    if (*size == 0) {
        lf_rewind(stream);
        return;
    }
    gf_splitLines(lf_readFromStart(stream, *size), lines);
}

void gf_splitLines(std::string_view text, std::vector<std::string>& lines) {
    // Removes one mark only. Text that is nothing but the mark yields no lines.
    if (text.starts_with(utf8Bom)) text.remove_prefix(utf8Bom.size());
    if (text.empty()) return;
    std::size_t pos = 0;
    while (true) {
        const auto feed = text.find('\n', pos);
        auto piece = text.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
        // Takes off a single carriage return, and only before a line feed or at the end of the
        // text; one inside a line stays.
        if (piece.ends_with('\r')) piece.remove_suffix(1);
        lines.emplace_back(piece);
        // A final line feed ends the last line and opens no new one: "a\nb\n" gives "a" and "b",
        // while "a\n\n" gives "a" and an empty line.
        if (feed == std::string_view::npos || feed + 1 == text.size()) break;
        pos = feed + 1;
    }
}

// The byte order comes from the stream's own mark, not from the encoding number the caller used. A
// lone surrogate makes wide_to_utf8 throw, which gf_readFileAsUtf8 catches.
void gf_readUtf16Lines(std::istream& stream, std::vector<std::string>& lines) {
    if (!stream.good()) return;
    const auto size = lf_streamSize(stream);
    if (!size) return;
    if (*size <= 1) {
        lf_rewind(stream);
        return;
    }
    const auto bytes = lf_readFromStart(stream, *size);
    if (bytes.size() % 2 != 0) return;
    const bool littleEndian = bytes.starts_with("\xFF\xFE");
    const bool bigEndian = bytes.starts_with("\xFE\xFF");
    if (!littleEndian && !bigEndian) return;
    // Splitting has to follow the conversion, because in UTF-16 a line feed is two bytes and the
    // byte 0A can be half of another character.
    gf_splitLines(wide_to_utf8(lf_utf16ToWide(std::string_view(bytes).substr(2), bigEndian)), lines);
}

// The returned pointer refers to this object's own list: it is valid while the object lives, and
// the next call refills that list. Bytes are not converted, `reserve` is only a capacity hint, and
// after a failed open the list is empty.
std::variant<const std::vector<std::string>*, std::string> TextFile::readAllLines(std::size_t reserve) {
    lines_.clear();
    std::ifstream stream;
    if (!lf_openBinary(path_, stream)) return std::string("open_failed");
    lines_.reserve(reserve);
    gf_stream2Lines(stream, lines_);
    return &lines_;
}

}  // namespace qdr
