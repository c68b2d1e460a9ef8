// Paths with characters outside the system's ANSI code page: the user's name is part of every
// data path, and Windows gives no narrow text for such a name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/encoding.h"
#include "core/file_io.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::readFile;
using hmor::test::TempDir;

namespace {

// Latin-1, Greek and CJK together fit no single ANSI code page.
const std::vector<std::string> names = {"Zo\u00eb", "\u03a9\u03bc\u03ad\u03b3\u03b1", "\u4e2d\u6587",
                                        "Zo\u00eb \u03a9 \u4e2d \u2708"};

TEST(NonAnsiPaths, NamesSurviveTheWayToAPathAndBack) {
    TempDir dir;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto path = dir.path() / qdr::gf_utf82path(name);
        EXPECT_EQ(qdr::gf_path2utf8(path.filename()), name);
        EXPECT_TRUE(qdr::gf_writeString2File("x", path, false));
        EXPECT_TRUE(fs::exists(qdr::gf_utf82path(qdr::gf_path2utf8(path))));
    }
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(dir.path())) listed.push_back(qdr::gf_path2utf8(entry.path().filename()));
    std::sort(listed.begin(), listed.end());
    auto expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST(NonAnsiPaths, WritingReplacingAndBackingUpInAFolderOutsideTheCodePage) {
    TempDir dir;
    const auto folder = dir.path() / qdr::gf_utf82path(names.back());
    fs::create_directories(folder);
    const auto file = folder / "parameters.xml";
    ASSERT_TRUE(qdr::gf_replaceFileAtomically(file, "first"));
    ASSERT_TRUE(qdr::gf_saveUpto3GenerationsOf(file));
    ASSERT_TRUE(qdr::gf_replaceFileAtomically(file, "second"));
    EXPECT_EQ(readFile(file), "second");
    EXPECT_EQ(readFile(folder / "parameters0.xml"), "first");

    std::vector<std::string> lines;
    EXPECT_TRUE(qdr::gf_readFileAsUtf8(qdr::gf_detectEncoding(file), file, lines));
    EXPECT_EQ(lines, std::vector<std::string>{"second"});
}

}  // namespace
