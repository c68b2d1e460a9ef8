#include "core/folder_walk.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::TempDir;
using hmor::test::writeFile;

namespace {

// A close request must end a walk however many entries are left, also in a tree without a
// single file that the visitor acts on (a loop of links once walked such trees for minutes).
TEST(FolderWalk, StopIsAskedBeforeEveryEntry) {
    TempDir dir;
    for (int i = 0; i < 20; ++i) writeFile(dir / fmt::format("f{}", i) / "readme.txt", "");
    int visited = 0;
    qdr::FolderWalk walk;
    walk.stop = [&] { return visited == 3; };
    walk.visit = [&](const fs::directory_entry&) {
        ++visited;
        return qdr::WalkStep::goOn;
    };
    EXPECT_EQ(qdr::gf_walkFolderTree(dir.path(), walk).end, qdr::WalkEnd::stopped);
    EXPECT_EQ(visited, 3);

    visited = 0;
    walk.stop = {};
    walk.visit = [&](const fs::directory_entry&) { return ++visited == 5 ? qdr::WalkStep::stop : qdr::WalkStep::goOn; };
    EXPECT_EQ(qdr::gf_walkFolderTree(dir.path(), walk).end, qdr::WalkEnd::stopped);
    EXPECT_EQ(visited, 5);
}

}  // namespace
