/*
 * Checks the program's log: the exact text of its three writers, when it reaches the disk, how
 * older logs are renamed at a start, and which folder is used. The log is one program-wide state,
 * so the fixture closes it before and after each test and gives every test a folder of its own.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include "core/app_shell.h"
#include "core/errors.h"
#include "core/time_version.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::readFile;
using hmor::test::TempDir;
using hmor::test::writeFile;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { qdr::gf_closeLog(); }
    void TearDown() override {
        // The empty function takes out a fixed clock, which would otherwise outlast the test that
        // set it.
        qdr::gf_setSystemClockForTests({});
        qdr::gf_closeLog();
    }
    TempDir dir;
};

TEST_F(LogTest, WritersAreSilentWhileClosed) {
    qdr::gf_log("x");
    qdr::gf_logWarning("x");
    qdr::gf_logContinuation("x");
    EXPECT_FALSE(qdr::gf_isLogOpen());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(LogTest, HeaderAndExactBytesOfTheThreeWriters) {
    // Second 0 fixes the header's time at the start of 1970, so the whole file can be compared
    // byte for byte.
    qdr::gf_setSystemClockForTests([] { return int64_t{0}; });
    qdr::gf_initLogIn(dir.path());
    qdr::gf_log("plain");
    qdr::gf_logWarning("x");
    qdr::gf_logContinuation("x");
    qdr::gf_log("");
    qdr::gf_logWarning("");
    qdr::gf_closeLog();
    EXPECT_EQ(readFile(dir / "Log.txt"),
              "Thu Jan 01 00:00:00 1970 (utc) HMOR version 11.10.9 for MSFS 2020/2024\n"
              "plain\n"
              "==> x\n"
              "          x\n"
              "\n"
              "==> \n");
}

TEST_F(LogTest, WarningIsOnDiskAtOnce) {
    qdr::gf_initLogIn(dir.path());
    qdr::gf_log("before");
    qdr::gf_logWarning("now");
    // Read while the log is still open: the warning must bring the plain line before it to the
    // disk too.
    const auto text = readFile(dir / "Log.txt");
    EXPECT_NE(text.find("before\n==> now\n"), std::string::npos);
}

TEST_F(LogTest, StartMovesOlderLogsBackOneGeneration) {
    writeFile(dir / "Log.txt", "run3\n");
    writeFile(dir / "Log0.txt", "run2\n");
    writeFile(dir / "Log00.txt", "run1\n");
    qdr::gf_initLogIn(dir.path());
    qdr::gf_closeLog();
    EXPECT_EQ(readFile(dir / "Log000.txt"), "run1\n");
    EXPECT_EQ(readFile(dir / "Log00.txt"), "run2\n");
    EXPECT_EQ(readFile(dir / "Log0.txt"), "run3\n");
    // The time takes 24 characters and a space follows, so the rest of the header starts at 25.
    EXPECT_EQ(readFile(dir / "Log.txt").find("(utc) HMOR version 11.10.9"), 25u);
}

TEST_F(LogTest, InitLogUsesTheProgramFolderNotTheWorkingFolder) {
    const auto saved = qdr::gf_programFolder();
    TempDir elsewhere;
    const auto cwd = fs::current_path();
    fs::current_path(elsewhere.path());
    qdr::gf_setProgramFolder(dir.path());
    qdr::gf_initLog();
    qdr::gf_closeLog();
    qdr::gf_setProgramFolder(saved);
    // The working folder is put back before elsewhere is destroyed, as Windows does not remove a
    // folder in use as one.
    fs::current_path(cwd);
    EXPECT_TRUE(fs::exists(dir / "Log.txt"));
    EXPECT_FALSE(fs::exists(elsewhere / "Log.txt"));
}

TEST_F(LogTest, OpenFailureThrows) {
    EXPECT_THROW(qdr::gf_initLogIn(dir / "missing" / "deeper"), std::runtime_error);
    EXPECT_FALSE(qdr::gf_isLogOpen());
}

TEST(UserErrorException, TextCarriesTheNumberExceptFor99) {
    // Number 99 leaves the bare text, while 0 is shown like other numbers, even before an empty
    // text.
    EXPECT_STREQ(qdr::UserErrorException(99, "x").what(), "x");
    EXPECT_STREQ(qdr::UserErrorException(61, "x").what(), "61: x");
    EXPECT_STREQ(qdr::UserErrorException(0, "").what(), "0: ");
}

}  // namespace
