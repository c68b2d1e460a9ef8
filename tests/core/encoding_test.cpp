/*
 * Checks the way from raw file bytes to UTF-8 lines, from single conversions up to whole-file
 * reads. The conversion tests work on strings in memory. The detection and reading tests write
 * bytes to a temporary folder, and most reads take their encoding from gf_detectEncoding and pass
 * it to gf_readFileAsUtf8. A failed read shows as a false return and, for some causes, as text in
 * the window globals' status, which is shared state, so the reading fixture clears it around each
 * test.
 */
#include "core/encoding.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include <sstream>
#include <stdexcept>

#include "core/status.h"
#include "core/window_globals.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::TempDir;
using hmor::test::writeFile;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The return value is copied before the lock is released, so the caller holds its own string and
// needs no mutex.
std::string statusText() {
    auto& g = qdr::gf_windowGlobals();
    std::lock_guard lock(g.statusMutex);
    return g.statusText;
}

// Starts from an empty vector because gf_splitLines appends to what it is given.
std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> lines;
    qdr::gf_splitLines(text, lines);
    return lines;
}

TEST(Utf8Wide, ConvertsBothWaysAndThrowsOnInvalidInput) {
    EXPECT_EQ(qdr::utf8_to_wide(""), L"");
    EXPECT_EQ(qdr::wide_to_utf8(L""), "");
    // The emoji takes four bytes in UTF-8 but one or two wchar_t depending on the platform; the
    // wide literal follows the platform, so one expectation fits both.
    EXPECT_EQ(qdr::utf8_to_wide("K\xC3\xB6ln \xF0\x9F\x98\x80"), L"K\u00F6ln \U0001F600");
    EXPECT_EQ(qdr::wide_to_utf8(L"K\u00F6ln \U0001F600"), "K\xC3\xB6ln \xF0\x9F\x98\x80");

    // Four ways to be invalid: an encoded surrogate, an overlong form, a character cut by the end
    // of the text, and a code point above U+10FFFF.
    for (std::string_view bad : {"\xED\xA0\x80", "\xC0\x80", "ab\xC3", "\xF4\x90\x80\x80"}) {
        // The exception is caught by hand because its message is compared too; ADD_FAILURE is
        // reached when the call returns normally.
        try {
            qdr::utf8_to_wide(bad);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "utf8_to_wide: invalid UTF-8");
        }
    }
    // A low surrogate with no high surrogate before it, which is invalid for either width of
    // wchar_t.
    std::vector<std::wstring> badWide = {std::wstring(1, wchar_t(0xDC00))};
    // 0x110000 is one past the last code point and fits a four-byte wchar_t alone, so a two-byte
    // platform skips this case.
    if constexpr (sizeof(wchar_t) == 4) badWide.emplace_back(1, static_cast<wchar_t>(0x110000));
    for (const std::wstring& bad : badWide) {
        try {
            qdr::wide_to_utf8(bad);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "wide_to_utf8: invalid UTF-16");
        }
    }
    EXPECT_EQ(qdr::gf_path2utf8(qdr::gf_utf82path("/a/\xC3\xA9.txt")), "/a/\xC3\xA9.txt");
    // A name that is no valid text of the system: bytes that are not UTF-8, or on Windows a lone
    // surrogate.
#ifdef _WIN32
    EXPECT_THROW(qdr::gf_path2utf8(fs::path(std::wstring(L"/a/") + wchar_t(0xD800) + L".txt")), std::runtime_error);
#else
    EXPECT_THROW(qdr::gf_path2utf8(fs::path("/a/\xE9.txt")), std::runtime_error);
#endif
}

// The text of a path for messages never throws: what is no valid text of the system becomes
// U+FFFD, the rest stays as it is (path::string() throws on Windows for such a name).
TEST(PathText, NamesThatAreNoTextBecomeReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(qdr::gf_pathText(fs::path()), "");
    EXPECT_EQ(qdr::gf_pathText(qdr::gf_utf82path("/a/K\xC3\xB6ln.txt")), "/a/K\xC3\xB6ln.txt");
#ifdef _WIN32
    const fs::path bad(std::wstring(L"/a/") + wchar_t(0xD800) + L".txt");
    EXPECT_THROW(static_cast<void>(bad.string()), std::exception);
#else
    const fs::path bad("/a/\xE9.txt");
#endif
    // The one bad unit gives exactly one U+FFFD, and the dot right after it survives.
    EXPECT_EQ(qdr::gf_pathText(bad), "/a/" + replacement + ".txt");
}

// ASCII bytes pass unchanged, while higher ones grow to two or three bytes: E9 becomes C3 A9 and
// 80 becomes the euro sign E2 82 AC. The five bytes that Windows-1252 leaves undefined map to the
// code point of the same value, so 81 becomes U+0081, written C2 81, and no input byte is lost.
TEST(AnsiToUtf8, Windows1252IncludingUndefinedBytes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"caf\xE9", "caf\xC3\xA9"},
        {"\x80 \x99", "\xE2\x82\xAC \xE2\x84\xA2"},
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"\x9F\xFF", "\xC5\xB8\xC3\xBF"},
    };
    for (const auto& [ansi, utf8] : cases) EXPECT_EQ(qdr::gf_ansiToUtf8(ansi), utf8);
}

TEST(EncodingName, NamesAndOutOfRange) {
    EXPECT_EQ(qdr::gf_encodingName(0), "ANSI");
    EXPECT_EQ(qdr::gf_encodingName(3), "UTF8_with_BOM");
    EXPECT_EQ(qdr::gf_encodingName(4), "UTF8_without_BOM");
    EXPECT_EQ(qdr::gf_encodingName(5), "none_found");
    // The values just outside both ends of the range 0 to 5. The exact message matters because
    // gf_readFileAsUtf8 passes it on in its status text.
    for (int bad : {-1, 6}) {
        try {
            qdr::gf_encodingName(bad);
            ADD_FAILURE() << bad;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid map<K, T> key");
        }
    }
}

// A byte order mark decides when it is complete; half a UTF-8 mark (EF BB) counts as ANSI. Without
// a mark, the position of the zero bytes tells the two UTF-16 orders apart, yet a zero alone is
// not enough: 41 42 00 43 stays UTF-8. Detection accepts the encoded surrogate ED A0 80 as UTF-8,
// although utf8_to_wide rejects it.
TEST(DetectEncoding, ByteTable) {
    // In the first sample case 4095 letters put C3 at byte 4096, the last one sampled, and A9 just
    // behind it, so judging the sample alone would wrongly give ANSI. With 4094 letters, two of
    // the emoji's four bytes lie inside the sample.
    const struct {
        std::string bytes;
        qdr::FileEncoding expected;
    } cases[] = {
        {"", qdr::encodingUtf8WithoutBom},
        {"A", qdr::encodingUtf8WithoutBom},
        {"\xEF\xBB\xBFx", qdr::encodingUtf8WithBom},
        {"\xEF\xBB", qdr::encodingAnsi},
        {"\xFF\xFE\x41\x00", qdr::encodingUtf16Le},
        {"\xFE\xFF\x00\x41", qdr::encodingUtf16Be},
        {std::string("\x41\x00\x42\x00", 4), qdr::encodingUtf16Le},
        {std::string("\x00\x41\x00\x42", 4), qdr::encodingUtf16Be},
        {std::string("\x41\x00\x42", 3), qdr::encodingUtf16Le},
        {std::string("\x41\x00", 2), qdr::encodingUtf16Le},
        {std::string("\x41\x42\x00\x43", 4), qdr::encodingUtf8WithoutBom},
        {"\xC3\xA9", qdr::encodingUtf8WithoutBom},
        {"\xC3", qdr::encodingAnsi},
        {"\xC0\x80", qdr::encodingAnsi},
        {"\xE0\x80\x80", qdr::encodingAnsi},
        {"\xE0\xA0\x80", qdr::encodingUtf8WithoutBom},
        {"\xED\xA0\x80", qdr::encodingUtf8WithoutBom},
        {"\xF0\x8F\xBF\xBF", qdr::encodingAnsi},
        {"\xF4\x90\x80\x80", qdr::encodingAnsi},
        {"\xF5\x80\x80\x80", qdr::encodingAnsi},
        {"ab\xC3(", qdr::encodingAnsi},
        {"caf\xE9", qdr::encodingAnsi},
        // A character cut by the 4096-byte sample is whole in the file; one cut by the end
        // of the file is not.
        {std::string(4095, 'a') + "\xC3\xA9" + std::string(903, 'b'), qdr::encodingUtf8WithoutBom},
        {std::string(4094, 'a') + "\xF0\x9F\x98\x80", qdr::encodingUtf8WithoutBom},
        {std::string(4095, 'a') + "\xC3", qdr::encodingAnsi},
        {std::string(4095, 'a') + "\xC3(", qdr::encodingAnsi},
        // Invalid bytes after the sample are not looked at.
        {std::string(4096, 'a') + "\xFF", qdr::encodingUtf8WithoutBom},
    };
    TempDir dir;
    int index = 0;
    for (const auto& c : cases) {
        const auto path = dir / fmt::format("f{}", index++);
        writeFile(path, c.bytes);
        // index has already moved on to the next case, hence the minus one in the message.
        EXPECT_EQ(qdr::gf_detectEncoding(path), c.expected) << "case " << index - 1;
    }
    // A missing file and a folder are reported through the return value, not by an exception.
    EXPECT_EQ(qdr::gf_detectEncoding(dir / "missing.txt"), qdr::encodingNoneFound);
    EXPECT_EQ(qdr::gf_detectEncoding(dir.path()), qdr::encodingNoneFound);
}

// A line feed ends a line, so a final one opens no further empty line and "\n" alone is one empty
// line. One carriage return is dropped before the line feed or at the end of the text: "a\r\r\n"
// keeps "a\r". A UTF-8 mark is skipped at the start and kept elsewhere.
TEST(SplitLines, LineTable) {
    const struct {
        std::string_view text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"a", {"a"}},
        {"a\r\r\nb\r", {"a\r", "b"}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB\xBFx\ny", {"x", "y"}},
        {"x\xEF\xBB\xBF", {"x\xEF\xBB\xBF"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.text), c.lines) << testing::PrintToString(std::string(c.text));

    // Lines already in the vector stay, so callers can collect several texts in one vector.
    std::vector<std::string> lines{"kept"};
    qdr::gf_splitLines("new", lines);
    EXPECT_THAT(lines, ElementsAre("kept", "new"));
}

// The status text outlives a single test, so it is cleared before and after each one; otherwise a
// message from one test could satisfy or break the check of another.
class ReadFileTest : public ::testing::Test {
protected:
    void SetUp() override { qdr::gf_clearStatusError(); }
    void TearDown() override { qdr::gf_clearStatusError(); }

    // Writes the bytes, detects their encoding and reads them.
    std::vector<std::string> detectAndRead(std::string_view bytes, qdr::FileEncoding expected) {
        const auto path = dir / "input.txt";
        writeFile(path, bytes);
        const auto encoding = qdr::gf_detectEncoding(path);
        EXPECT_EQ(encoding, expected);
        // Unlike gf_splitLines, the read replaces the content of the vector; if it appended,
        // "stale" would turn up in the returned lines.
        std::vector<std::string> lines{"stale"};
        // A non-fatal check, since the ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(qdr::gf_readFileAsUtf8(encoding, path, lines));
        return lines;
    }

    TempDir dir;
};

// "Zoë 😀" on the first line, "ab" on the second.
constexpr std::string_view utf16Le("\xFF\xFEZ\0o\0\xEB\0 \0\x3D\xD8\x00\xDE\r\0\n\0a\0b\0", 22);
// The length is given because a literal alone would end at its first zero byte. The 22 bytes are
// the two-byte mark and ten two-byte units: Z, o, ë, space, two surrogates for the emoji, CR, LF,
// a and b.
constexpr std::string_view utf16Be("\xFE\xFF\0Z\0o\0\xEB\0 \xD8\x3D\xDE\x00\0\r\0\n\0a\0b", 22);
constexpr std::string_view zoeSmile = "Zo\xC3\xAB \xF0\x9F\x98\x80";

TEST_F(ReadFileTest, EachEncodingReadsAsUtf8Lines) {
    EXPECT_THAT(detectAndRead(utf16Le, qdr::encodingUtf16Le), ElementsAre(zoeSmile, "ab"));
    EXPECT_THAT(detectAndRead(utf16Be, qdr::encodingUtf16Be), ElementsAre(zoeSmile, "ab"));
    EXPECT_THAT(detectAndRead("\xEF\xBB\xBFZo\xC3\xAB\r\nab\r\n", qdr::encodingUtf8WithBom), ElementsAre("Zo\xC3\xAB", "ab"));
    // Two marks in a row both disappear, so neither ends up in the first line.
    EXPECT_THAT(detectAndRead("\xEF\xBB\xBF\xEF\xBB\xBFx\n", qdr::encodingUtf8WithBom), ElementsAre("x"));
    EXPECT_THAT(detectAndRead("Zo\xC3\xAB\nab", qdr::encodingUtf8WithoutBom), ElementsAre("Zo\xC3\xAB", "ab"));
    EXPECT_THAT(detectAndRead("Zo\xEB \x80\r\nab\r\n", qdr::encodingAnsi), ElementsAre("Zo\xC3\xAB \xE2\x82\xAC", "ab"));
    EXPECT_THAT(detectAndRead("", qdr::encodingUtf8WithoutBom), IsEmpty());
    // Successful reads leave the status empty.
    EXPECT_EQ(statusText(), "");
}

// These inputs count as read successfully, because detectAndRead expects true, but they give no
// lines. The five-byte case has a mark, one whole unit and half a unit, and even the whole "a" is
// not returned.
TEST_F(ReadFileTest, Utf16WithoutMarkOrOfOddSizeGivesNoLines) {
    EXPECT_THAT(detectAndRead(std::string_view("a\0b\0", 4), qdr::encodingUtf16Le), IsEmpty());
    EXPECT_THAT(detectAndRead(std::string_view("\xFF\xFE\x61\x00\x62", 5), qdr::encodingUtf16Le), IsEmpty());
    EXPECT_THAT(detectAndRead("\xFF\xFE", qdr::encodingUtf16Le), IsEmpty());
}

TEST_F(ReadFileTest, LoneSurrogateFailsWithStatusMessage) {
    const auto path = dir / "lone.txt";
    // After the mark come "a", the high surrogate D83D and "b", where a low surrogate would have
    // to follow.
    writeFile(path, std::string_view("\xFF\xFE\x61\x00\x3D\xD8\x62\x00", 8));
    std::vector<std::string> lines;
    EXPECT_FALSE(qdr::gf_readFileAsUtf8(qdr::encodingUtf16Le, path, lines));
    EXPECT_THAT(lines, IsEmpty());
    // The exception of wide_to_utf8 does not leave the read: its text becomes the tail of the
    // status message.
    EXPECT_EQ(statusText(), "Read failed for '" + path.string() + "': wide_to_utf8: invalid UTF-16");
}

TEST_F(ReadFileTest, UnknownCharsetAndMissingFile) {
    const auto missing = dir / "missing.txt";
    std::vector<std::string> lines{"stale"};
    // With a valid encoding, a file that cannot be opened gives false and an emptied vector but no
    // status text.
    EXPECT_FALSE(qdr::gf_readFileAsUtf8(qdr::encodingUtf8WithoutBom, missing, lines));
    EXPECT_THAT(lines, IsEmpty());
    EXPECT_EQ(statusText(), "");

    // Detection gives encodingNoneFound for the missing file, and that value, unlike the case
    // above, does produce a message; the path appears in it twice.
    EXPECT_FALSE(qdr::gf_readFileAsUtf8(qdr::gf_detectEncoding(missing), missing, lines));
    EXPECT_EQ(statusText(), fmt::format("Read failed for '{0}': file {0} has unknown charset: none_found", missing.string()));

    writeFile(dir / "a.txt", "a\n");
    // 9 has no encoding name, so the lookup error of gf_encodingName becomes the message although
    // the file exists.
    EXPECT_FALSE(qdr::gf_readFileAsUtf8(9, dir / "a.txt", lines));
    EXPECT_EQ(statusText(), fmt::format("Read failed for '{}': invalid map<K, T> key", (dir / "a.txt").string()));
}

TEST(StreamLines, ReadsWholeStreamFromItsStart) {
    std::istringstream stream("one\ntwo\n");
    std::string first;
    // Moves the read position past "one"; the line still has to appear below, so gf_stream2Lines
    // must go back to the start.
    std::getline(stream, first);
    std::vector<std::string> lines{"before"};
    qdr::gf_stream2Lines(stream, lines);
    EXPECT_THAT(lines, ElementsAre("before", "one", "two"));

    std::istringstream empty("");
    qdr::gf_stream2Lines(empty, lines);
    // An empty stream must come back without its end-of-file or fail bits set, and the three lines
    // gathered so far stay.
    EXPECT_TRUE(empty.good());
    EXPECT_EQ(lines.size(), 3u);
}

TEST(TextFileRead, LinesOrOpenFailed) {
    TempDir dir;
    writeFile(dir / "list.txt", "x\r\ny\n");
    qdr::TextFile file(dir / "list.txt");
    auto result = file.readAllLines(16);
    // Fatal on purpose: std::get<0> below would throw if the result held the error text.
    ASSERT_TRUE(std::holds_alternative<const std::vector<std::string>*>(result));
    EXPECT_THAT(*std::get<0>(result), ElementsAre("x", "y"));
    // A second call on the same object gives the lines again, so reading does not use them up.
    EXPECT_THAT(*std::get<0>(file.readAllLines(0)), ElementsAre("x", "y"));

    qdr::TextFile missing(dir / "nope.txt");
    result = missing.readAllLines(16);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "open_failed");
}

}  // namespace
