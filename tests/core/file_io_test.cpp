/*
 * Checks the functions that write, replace, clean up and back up files, by looking at what is left
 * on disk after each call. Success is a bool, and details go to an optional error string or to the
 * log. Replacement works through a temporary file next to the target, so several tests count
 * folder entries to show that none is left. The backup tests build on gf_backupName, whose results
 * chain from one generation to the next.
 */
#include "core/file_io.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/file_handle.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::logText;
using hmor::test::readFile;
using hmor::test::TempDir;
using hmor::test::writeFile;

namespace {

// Counts the direct entries, folders included, without going into subfolders. The
// default-constructed iterator marks the end, and a missing folder throws.
std::size_t entryCount(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(FileIo, WholeFileWriters) {
    TempDir dir;
    // The last argument asks for a closing line feed. The inner CR LF must come back byte for
    // byte, so no newline translation may happen on any platform.
    EXPECT_TRUE(qdr::gf_writeString2File("a\r\nb", dir / "s.txt", true));
    EXPECT_EQ(readFile(dir / "s.txt"), "a\r\nb\n");
    EXPECT_TRUE(qdr::gf_writeString2File("shorter", dir / "s.txt", false));
    EXPECT_EQ(readFile(dir / "s.txt"), "shorter");
    // The last line gets its line feed as well, and an empty string becomes a bare one.
    EXPECT_TRUE(qdr::gf_writeLines2File({"x", "", "y"}, dir / "l.txt"));
    EXPECT_EQ(readFile(dir / "l.txt"), "x\n\ny\n");
    // Missing parent folders are not created; the write fails instead.
    EXPECT_FALSE(qdr::gf_writeString2File("x", dir / "missing" / "s.txt", false));
    EXPECT_FALSE(qdr::gf_writeLines2File({"x"}, dir / "missing" / "l.txt"));
}

TEST(FileIo, FullDiskIsAFailedWrite) {
    // /dev/full opens normally but refuses data with a disk-full error. A short text may sit in a
    // buffer until the flush or close, so a writer that checks just the open and the write call
    // would report success.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    EXPECT_FALSE(qdr::gf_writeString2File("x", "/dev/full", true));
    EXPECT_FALSE(qdr::gf_writeLines2File({"x"}, "/dev/full"));
}

TEST(FileIo, ReplacementsSyncedLaterAsABatch) {
    TempDir dir;
    // With DiskSync::later the new content can be read at once, and one gf_syncFilesToDisk call on
    // the folder follows the last replacement. The nullptr means that no error text is wanted.
    EXPECT_TRUE(qdr::gf_replaceFileAtomically(dir / "a.xml", "a", nullptr, qdr::DiskSync::later));
    EXPECT_TRUE(qdr::gf_replaceFileAtomically(dir / "a.xml", "b", nullptr, qdr::DiskSync::later));
    EXPECT_EQ(readFile(dir / "a.xml"), "b");
    // Two replacements of one target leave just the target itself.
    EXPECT_EQ(entryCount(dir.path()), 1U);
    EXPECT_TRUE(qdr::gf_syncFilesToDisk(dir.path()));
    std::string error;
    EXPECT_FALSE(qdr::gf_syncFilesToDisk(dir / "missing", &error));
    EXPECT_FALSE(error.empty());
}

// A process killed between the write and the rename of an atomic replacement leaves its
// temporary file: those of other processes go, every other file stays.
TEST(FileIo, StaleTemporaryFilesOfOtherProcessesAreRemoved) {
    hmor::test::restartLog();
    TempDir dir;
    const auto self = qdr::platform::gf_processId();
    // A temporary name is a dot, the target's name, a process id, a second number and ".tmp"; the
    // process id tells whose file it is.
    const std::string stale = ".parameters.xml.4000000000.3.tmp";
    const std::string deep = "thirdparty/pub/.EGLL.xml.17.0.tmp";
    // Past the first two, each name breaks the pattern somewhere: no leading dot, a letter in
    // place of either number, no target name, or something after ".tmp".
    const std::vector<std::string> kept = {
        fmt::format(".parameters.xml.{}.0.tmp", self),  // this process may be writing it
        "parameters.xml", ".hidden.tmp", "x.17.0.tmp", ".x.17.a.tmp", ".x.b.0.tmp", ".17.0.tmp", ".x.17.0.tmp.bak",
    };
    for (const auto& name : kept) writeFile(dir / name, "k");
    writeFile(dir / stale, "s");
    writeFile(dir / deep, "s");

    // The call without subfolders has to come first; a recursive one would remove both stale files
    // and hide the difference.
    EXPECT_EQ(qdr::gf_removeStaleTempFiles(dir.path(), false), 1U);
    EXPECT_FALSE(fs::exists(dir / stale));
    EXPECT_TRUE(fs::exists(dir / deep)) << "only the folder itself";
    EXPECT_EQ(qdr::gf_removeStaleTempFiles(dir.path(), true), 1U);
    EXPECT_FALSE(fs::exists(dir / deep));
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_NE(logText().find("Removed a stale temporary file: " + hmor::test::genericSeparators((dir / stale).string())), std::string::npos);
    // A missing folder counts as nothing to remove, even for a recursive call.
    EXPECT_EQ(qdr::gf_removeStaleTempFiles(dir / "missing", true), 0U);
}

TEST(FileIo, AtomicReplacementKeepsTheOldFileOnFailure) {
    TempDir dir;
    writeFile(dir / "f.xml", "old");
    EXPECT_TRUE(qdr::gf_replaceFileAtomically(dir / "f.xml", "new"));
    EXPECT_EQ(readFile(dir / "f.xml"), "new");

    // A folder in the file's place cannot be replaced: it stays, and no temporary file is left.
    fs::create_directory(dir / "d.xml");
    std::string error;
    EXPECT_FALSE(qdr::gf_replaceFileAtomically(dir / "d.xml", "new", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(dir / "d.xml"));
    // The two entries are f.xml and the folder d.xml; a forgotten temporary file would be a third.
    EXPECT_EQ(entryCount(dir.path()), 2u);
    EXPECT_FALSE(qdr::gf_replaceFileAtomically(dir / "missing" / "f.xml", "new"));
}

// A zero goes in before the last dot, so applying the function again gives the next older
// generation: Log.txt, Log0.txt, Log00.txt. Without a dot the result is empty, and the saving
// functions refuse such a name.
TEST(FileIo, BackupNames) {
    EXPECT_EQ(qdr::gf_backupName("Log.txt"), "Log0.txt");
    EXPECT_EQ(qdr::gf_backupName("Log0.txt"), "Log00.txt");
    EXPECT_EQ(qdr::gf_backupName("a.b/file.tar.gz"), "a.b/file.tar0.gz");
    EXPECT_EQ(qdr::gf_backupName("README"), "");
}

TEST(FileIo, GenerationsAreCopiesAndAMissingFileIsNothingToSave) {
    TempDir dir;
    writeFile(dir / "Log.txt", "current");
    // The generation is a copy, so the source must still be there afterwards. No Log00.txt
    // appears, since there was no Log0.txt to pass on.
    EXPECT_TRUE(qdr::gf_saveUpto3GenerationsOf(dir / "Log.txt"));
    EXPECT_EQ(readFile(dir / "Log.txt"), "current");
    EXPECT_EQ(readFile(dir / "Log0.txt"), "current");
    EXPECT_FALSE(fs::exists(dir / "Log00.txt"));

    writeFile(dir / "p.xml", "one");
    EXPECT_TRUE(qdr::gf_save1GenerationOf(dir / "p.xml"));
    EXPECT_EQ(readFile(dir / "p0.xml"), "one");
    // A missing source is a success: there is nothing that an overwrite could destroy.
    EXPECT_TRUE(qdr::gf_save1GenerationOf(dir / "absent.xml"));
    EXPECT_FALSE(fs::exists(dir / "absent0.xml"));
}

TEST(FileIo, NameWithoutDotIsRefusedWithAWarning) {
    hmor::test::restartLog();
    TempDir dir;
    writeFile(dir / "README", "x");
    EXPECT_FALSE(qdr::gf_save1GenerationOf(dir / "README"));
    EXPECT_FALSE(qdr::gf_saveUpto3GenerationsOf(dir / "README"));
    const auto log = logText();
    EXPECT_NE(log.find("==> gf_save1GenerationOf: no dot in filename: " + hmor::test::genericSeparators((dir / "README").string()) + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("==> gf_saveUpto3GenerationsOf: no dot in filename: "), std::string::npos);
}

// The caller overwrites the file right after saving its generations, so a failed older step
// must not keep the current file from reaching gen0.
TEST(FileIo, FailedOlderGenerationStillSavesTheCurrentFile) {
    hmor::test::restartLog();
    TempDir dir;
    writeFile(dir / "Log.txt", "current");
    writeFile(dir / "Log0.txt", "previous");
    writeFile(dir / "Log00.txt", "older");
    fs::create_directory(dir / "Log000.txt");  // cannot be replaced by a file

    // False reports that one step failed, even though the later steps were carried out.
    EXPECT_FALSE(qdr::gf_saveUpto3GenerationsOf(dir / "Log.txt"));

    // The steps run from the oldest to the newest: Log00 to Log000 fails, then Log0 goes to Log00
    // and Log to Log0. In the opposite order Log0.txt would be overwritten before its text
    // "previous" had moved on.
    EXPECT_EQ(readFile(dir / "Log0.txt"), "current");
    EXPECT_EQ(readFile(dir / "Log00.txt"), "previous");
    EXPECT_EQ(readFile(dir / "Log.txt"), "current");
    EXPECT_NE(logText().find("==> copy " + hmor::test::genericSeparators((dir / "Log00.txt").string()) + " -> " + hmor::test::genericSeparators((dir / "Log000.txt").string()) +
                             " failed: "),
              std::string::npos);
    // Log.txt, Log0.txt, Log00.txt and the folder Log000.txt.
    EXPECT_EQ(entryCount(dir.path()), 4u);  // no temporary copy left behind
}

}  // namespace

// A reader that holds the file open (the simulator reading a flight plan, a virus scanner on
// parameters.xml) keeps Windows from replacing it; elsewhere the rename goes through.
TEST(FileIo, ReplacingAFileThatAReaderHoldsOpen) {
    TempDir dir;
    writeFile(dir / "held.xml", "old");
    std::string error;
    {
        // The inner block closes the reader before the last replacement is tried.
        std::ifstream reader(dir / "held.xml", std::ios::binary);
        ASSERT_TRUE(reader.is_open());
        // The result is kept in a variable because the expected value depends on the platform.
        const bool replaced = qdr::gf_replaceFileAtomically(dir / "held.xml", "new", &error);
#ifdef _WIN32
        EXPECT_FALSE(replaced);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(readFile(dir / "held.xml"), "old");
        EXPECT_EQ(entryCount(dir.path()), 1u) << "no temporary file is left behind";
#else
        EXPECT_TRUE(replaced) << error;
#endif
    }
    // Once the reader is gone the next replacement goes through.
    EXPECT_TRUE(qdr::gf_replaceFileAtomically(dir / "held.xml", "newer", &error)) << error;
    EXPECT_EQ(readFile(dir / "held.xml"), "newer");
}
