/*
 * Checks how file names are compared, when a path lies within a folder and how long a path may be.
 * The expected answers follow fileNamesIgnoreCase, so the same tables serve systems that tell
 * letter case apart and systems that do not.
 */
#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using qdr::platform::fileNamesIgnoreCase;

namespace {

TEST(FileNames, LetterCaseAsTheFileSystemSeesIt) {
    hmor::test::TempDir dir;
    hmor::test::writeFile(dir / "ICAO.txt", "x");
    // The answer agrees with the file system this test runs on.
    EXPECT_EQ(fs::exists(dir / "Icao.txt"), fileNamesIgnoreCase);

    // The accented pair checks that case folding goes beyond ASCII, and the trailing blank that
    // nothing is trimmed.
    const struct {
        const char8_t* a;
        const char8_t* b;
        bool sameWithoutCase;
    } cases[] = {
        {u8"ICAO.txt", u8"ICAO.txt", true},     {u8"ICAO.txt", u8"Icao.TXT", true},
        {u8"Community", u8"community", true},   {u8"\u00c9t\u00e9", u8"\u00e9T\u00c9", true},
        {u8"ICAO.txt", u8"ICAO.txt ", false},   {u8"a", u8"b", false},
        {u8"EHAM.xml", u8"EHAM.xm", false},
    };
    for (const auto& c : cases) {
        const fs::path a(c.a);
        const fs::path b(c.b);
        // Identical names match everywhere; names differing only in case match only where the file
        // system ignores case.
        const bool same = a.native() == b.native() || (fileNamesIgnoreCase && c.sameWithoutCase);
        EXPECT_EQ(qdr::platform::gf_sameFileName(a, b), same) << a << " " << b;
    }
}

TEST(FileNames, WithinAFolderElementByElement) {
    // Joining with an empty path adds a trailing separator, and "Program Files" without one must
    // still count as within it.
    const fs::path folder = fs::path("Program Files") / "";
    // "Program Files (x86)" begins with the folder's text but is another element, and ".." leads
    // out again, so a plain prefix test would get both wrong.
    const struct {
        fs::path path;
        bool within;          // names compared byte for byte
        bool withinIgnoring;  // where the file system ignores letter case
    } cases[] = {
        {fs::path("Program Files") / "HMOR", true, true},
        {fs::path("Program Files"), true, true},
        {fs::path("program files") / "HMOR", false, true},
        {fs::path("Program Files (x86)") / "HMOR", false, false},
        {fs::path("Program Files") / ".." / "Users", false, false},
        {fs::path("Users"), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qdr::platform::gf_isWithinFolder(c.path, folder), fileNamesIgnoreCase ? c.withinIgnoring : c.within)
            << c.path;
    }
    // An empty folder contains nothing, rather than everything.
    EXPECT_FALSE(qdr::platform::gf_isWithinFolder("Program Files", fs::path()));
}

TEST(FileNames, LongestPathTheSystemTakes) {
    hmor::test::TempDir dir;
    const auto base = fs::absolute(dir.path()) / "";
    // Pads the folder with 'a' to exactly the given length: a base of 20 and a length of 100 give
    // 80 letters. The length must not be below that of the base, as the subtraction is unsigned.
    const auto ofLength = [&](std::size_t length) {
        return fs::path(base.native() + fs::path::string_type(length - base.native().size(), 'a'));
    };
    EXPECT_TRUE(qdr::platform::gf_pathFitsSystem(ofLength(qdr::platform::longestPath)));
    EXPECT_FALSE(qdr::platform::gf_pathFitsSystem(ofLength(qdr::platform::longestPath + 1)));
    // A relative path counts with the folder it is relative to.
    const auto relativeOfLength = [](std::size_t length) {
        return fs::path(fs::path::string_type(length - (fs::current_path() / "").native().size(), 'a'));
    };
    EXPECT_TRUE(qdr::platform::gf_pathFitsSystem(relativeOfLength(qdr::platform::longestPath)));
    EXPECT_FALSE(qdr::platform::gf_pathFitsSystem(relativeOfLength(qdr::platform::longestPath + 1)));
}

}  // namespace
