/*
 * Writes archives with ZipWriter, or with libzip directly where a special entry is needed, and
 * reads them back through ZipReader. The tests pin the block-wise reading, the directory flag and
 * the ZipError cases. They also pin that the target file changes at a successful close and at no
 * earlier point. Each test works in its own TempDir.
 */
#include "core/zip_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <string>

#include "core/encoding.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::readFile;
using hmor::test::TempDir;
using hmor::test::writeFile;

namespace {

std::vector<char> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Joins the blocks of one entry into a string. largestBlock is only ever raised, so the caller has
// to start it at 0. The receiver returns true to ask for more, because false would make readEntry
// throw.
std::string readWhole(const qdr::ZipReader& reader, std::size_t index, std::size_t blockSize,
                      std::size_t* largestBlock = nullptr) {
    std::string text;
    reader.readEntry(
        index,
        [&](std::span<const char> block) {
            if (largestBlock != nullptr) *largestBlock = std::max(*largestBlock, block.size());
            text.append(block.data(), block.size());
            return true;
        },
        blockSize);
    return text;
}

// Gives 43592 characters of changing numbers, so reading them with a limit of 1000 takes at least
// 44 blocks. The largest product, 4999 * 7919 = 39587081, still fits an int.
std::string bigText() {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += std::to_string(i * 7919) + ",";
    return text;
}

TEST(ZipArchive, WrittenEntriesReadBackInBlocks) {
    TempDir dir;
    const auto path = dir / "out" / "a.zip";
    // The writer does not make missing folders: closing into one that does not exist ends in a
    // ZipError.
    fs::create_directories(path.parent_path());
    {
        qdr::ZipWriter writer(path);
        writer.addData("EGLL.xml", bytesOf("<root/>\n"));
        writer.addData("sub/big.txt", bytesOf(bigText()));
        writer.addData("empty.txt", {});
        EXPECT_EQ(writer.entriesAdded(), 3U);
        // The reader below needs the finished file, and that exists only after close; leaving the
        // scope alone would discard the entries.
        writer.close();
    }
    qdr::ZipReader reader(path);
    ASSERT_EQ(reader.entryCount(), 3U);
    EXPECT_EQ(reader.entry(0).name, "EGLL.xml");
    EXPECT_EQ(reader.entry(1).name, "sub/big.txt");
    EXPECT_EQ(reader.entry(1).size, bigText().size());
    EXPECT_FALSE(reader.entry(1).isDirectory);
    std::size_t largest = 0;
    EXPECT_EQ(readWhole(reader, 1, 1000, &largest), bigText());
    // The block size is an upper limit, so the reader may hand over less at a time but not more.
    EXPECT_LE(largest, 1000U);
    // Eight bytes with a limit of 3 need at least three blocks, the last one not full.
    EXPECT_EQ(readWhole(reader, 0, 3), "<root/>\n");
    EXPECT_EQ(readWhole(reader, 2, 64), "");
    // Indexes run from 0 to 2 here, so 3 is the first one past the end.
    EXPECT_THROW(reader.entry(3), qdr::ZipError);
}

TEST(ZipArchive, DirectoryEntriesAreFlagged) {
    TempDir dir;
    const auto path = dir / "d.zip";
    int code = 0;
    zip* archive = zip_open(qdr::gf_path2utf8(path).c_str(), ZIP_CREATE, &code);
    ASSERT_NE(archive, nullptr);
    // libzip itself appends the slash to a directory name, which is why "folder" is read back as
    // "folder/".
    ASSERT_GE(zip_dir_add(archive, "folder", ZIP_FL_ENC_UTF_8), 0);
    ASSERT_EQ(zip_close(archive), 0);

    qdr::ZipReader reader(path);
    ASSERT_EQ(reader.entryCount(), 1U);
    EXPECT_EQ(reader.entry(0).name, "folder/");
    EXPECT_TRUE(reader.entry(0).isDirectory);
}

TEST(ZipArchive, ReadErrorsAreThrown) {
    TempDir dir;
    EXPECT_THROW(qdr::ZipReader(dir / "missing.zip"), qdr::ZipError);
    writeFile(dir / "text.zip", "this is no zip archive at all");
    EXPECT_THROW(qdr::ZipReader(dir / "text.zip"), qdr::ZipError);

    // A stored (uncompressed) entry whose bytes were changed fails its checksum.
    const auto path = dir / "crc.zip";
    {
        int code = 0;
        zip* archive = zip_open(qdr::gf_path2utf8(path).c_str(), ZIP_CREATE, &code);
        ASSERT_NE(archive, nullptr);
        static const char payload[] = "PAYLOAD-PAYLOAD-PAYLOAD";
        // With a last argument of 0 libzip neither copies nor frees the buffer and reads it only
        // in zip_close, so the payload has to live until then. The - 1 leaves out the terminating
        // zero: 23 bytes are stored.
        zip_source_t* source = zip_source_buffer(archive, payload, sizeof payload - 1, 0);
        const zip_int64_t index = zip_file_add(archive, "p.txt", source, 0);
        ASSERT_GE(index, 0);
        // Storing keeps the payload readable in the file. Deflated, its text could not be relied
        // on to be found and changed below.
        ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    auto bytes = readFile(path);
    const auto at = bytes.find("PAYLOAD-PAYLOAD");
    ASSERT_NE(at, std::string::npos);
    // One byte is replaced by another, so sizes and offsets stay right and the archive still
    // opens. The damage shows when the entry is read and its CRC compared.
    bytes[at] = 'X';
    writeFile(path, bytes);
    qdr::ZipReader reader(path);
    EXPECT_THROW(readWhole(reader, 0, 8), qdr::ZipError);

    // A receiver that stops the reading is not a complete read.
    qdr::ZipWriter writer(dir / "ok.zip");
    writer.addData("a.txt", bytesOf(bigText()));
    writer.close();
    qdr::ZipReader ok(dir / "ok.zip");
    EXPECT_THROW(ok.readEntry(0, [](std::span<const char>) { return false; }), qdr::ZipError);
}

TEST(ZipArchive, FailedOrMissingCloseWritesNothing) {
    TempDir dir;
    // The folder does not exist: the writing fails and says so (on Windows already the open).
    EXPECT_THROW(
        {
            qdr::ZipWriter lost(dir / "no-such-folder" / "x.zip");
            lost.addData("a.txt", bytesOf("a"));
            lost.close();
        },
        qdr::ZipError);

    // An archive without entries is refused instead of silently writing no file.
    writeFile(dir / "old.zip", "old");
    // Opening a writer on an existing file must leave that file as it is; the check after the
    // failed close relies on it.
    qdr::ZipWriter empty(dir / "old.zip");
    EXPECT_THROW(empty.close(), qdr::ZipError);
    EXPECT_EQ(readFile(dir / "old.zip"), "old");

    // Destroyed unclosed: neither a new file nor a replaced one.
    {
        qdr::ZipWriter dropped(dir / "dropped.zip");
        dropped.addData("a.txt", bytesOf("a"));
        qdr::ZipWriter replaced(dir / "old.zip");
        replaced.addData("a.txt", bytesOf("a"));
    }
    EXPECT_FALSE(fs::exists(dir / "dropped.zip"));
    EXPECT_EQ(readFile(dir / "old.zip"), "old");

    // A successful close replaces the old file.
    qdr::ZipWriter writer(dir / "old.zip");
    writer.addData("new.txt", bytesOf("new"));
    writer.close();
    // A successful close ends the writer's use: a second close and a late entry both throw.
    EXPECT_THROW(writer.close(), qdr::ZipError);
    EXPECT_THROW(writer.addData("late.txt", bytesOf("x")), qdr::ZipError);
    qdr::ZipReader reader(dir / "old.zip");
    // One entry means that the new archive took the old file's place and nothing was added to the
    // old content.
    ASSERT_EQ(reader.entryCount(), 1U);
    EXPECT_EQ(readWhole(reader, 0, 16), "new");
}

}  // namespace
