/*
 * Checks where the program finds its application data folders. The first test replaces folders for
 * a limited scope; the others ask the system lookup directly, with one variant for Windows and one
 * built on environment variables. The scoped objects put their changes in force only while they
 * live, so the blocks decide what each check sees.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using qdr::platform::KnownFolder;

namespace {

TEST(KnownFolders, ATestsFolderStandsInForTheSystemsOne) {
    hmor::test::TempDir dir;
    {
        const hmor::test::ScopedKnownFolder roaming(KnownFolder::RoamingAppData, dir.path());
        EXPECT_EQ(qdr::platform::SHGetKnownFolderPath(KnownFolder::RoamingAppData), dir.path());
        // nullopt stands for a folder the system cannot name, and the lookup then gives an empty
        // result.
        const hmor::test::ScopedKnownFolder missing(KnownFolder::LocalAppData, std::nullopt);
        EXPECT_FALSE(qdr::platform::SHGetKnownFolderPath(KnownFolder::LocalAppData));
    }
    // Outside the block the replacement has ended, so the temporary folder must no longer be
    // returned.
    EXPECT_NE(qdr::platform::SHGetKnownFolderPath(KnownFolder::RoamingAppData), dir.path());
}

#ifdef _WIN32
TEST(KnownFolders, TheSystemsFoldersExist) {
    for (const auto folder : {KnownFolder::RoamingAppData, KnownFolder::LocalAppData, KnownFolder::ProgramFiles}) {
        const auto path = qdr::platform::gf_systemKnownFolder(folder);
        // The lines below dereference the result, so the test has to stop here if it is empty.
        ASSERT_TRUE(path);
        EXPECT_TRUE(path->is_absolute());
        EXPECT_TRUE(fs::is_directory(*path)) << path->string();
    }
    const auto roaming = qdr::platform::gf_systemKnownFolder(KnownFolder::RoamingAppData);
    const auto local = qdr::platform::gf_systemKnownFolder(KnownFolder::LocalAppData);
    EXPECT_NE(roaming, local);
    const auto exe = qdr::platform::gf_executableFolder();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(fs::is_directory(*exe));
}
#else
TEST(KnownFolders, TheXdgFoldersOrTheHomeFolder) {
    hmor::test::TempDir dir;
    {
        const hmor::test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
        // Without XDG_DATA_HOME the local folder falls back to .local/share under HOME, while
        // XDG_CONFIG_HOME is taken as it is. ProgramFiles has no counterpart here and stays empty.
        const hmor::test::ScopedEnv data("XDG_DATA_HOME", nullptr);
        const hmor::test::ScopedEnv home("HOME", (dir / "home").string());
        EXPECT_EQ(qdr::platform::gf_systemKnownFolder(KnownFolder::RoamingAppData), dir / "config");
        EXPECT_EQ(qdr::platform::gf_systemKnownFolder(KnownFolder::LocalAppData), dir / "home" / ".local/share");
        EXPECT_FALSE(qdr::platform::gf_systemKnownFolder(KnownFolder::ProgramFiles));
    }
    // With neither HOME nor XDG_CONFIG_HOME there is nothing to build a path from, so the result
    // is empty and not a relative path.
    const hmor::test::ScopedEnv home("HOME", nullptr);
    const hmor::test::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_FALSE(qdr::platform::gf_systemKnownFolder(KnownFolder::RoamingAppData));
}
#endif

}  // namespace
