/*
 * Encrypts known texts with the stream encryptor of the tools and checks what gf_streamDecrypt
 * makes of them, whole, damaged, cut short or unreachable. A success has to give back the same
 * bytes in a file that only the user may open. A failure has to return false, log its reason and
 * leave no plain file at the output path, not even one from an earlier run.
 */
#include "core/decrypt.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/file_rights.h"
#include "tests/support/test_env.h"
#include "tools/stream_encrypt.h"

namespace fs = std::filesystem;
using hmor::test::readFile;
using hmor::test::TempDir;
using hmor::test::writeFile;

namespace {

// The pattern differs from chunk to chunk, so a repeated or swapped chunk would show: byte 0 is
// 'a', while byte 4096 is (28672 + 1) % 26 = 21, a 'v'.
std::string plainOfSize(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return text;
}

class DecryptTest : public ::testing::Test {
protected:
    void SetUp() override { hmor::test::restartLog(); }

    // Decrypts `encrypted` from data.enc into data.xml.
    bool decrypt(const std::string& encrypted) {
        writeFile(input, encrypted);
        return qdr::gf_streamDecrypt(input, output);
    }
    // Restarts the log after the check, so a second failure in the same test cannot pass on the
    // message of the first.
    void expectFailure(const std::string& reason) {
        EXPECT_FALSE(fs::exists(output));
        EXPECT_NE(hmor::test::logText().find("gf_streamDecrypt exception: " + reason + "\n"), std::string::npos)
            << hmor::test::logText();
        hmor::test::restartLog();
    }

    // `input` and `output` are built from `dir`, so it has to be declared before them.
    TempDir dir;
    fs::path input = dir / "data.enc";
    fs::path output = dir / "data.xml";
};

// Sizes around the chunk boundary put the final tag on a short chunk, a full chunk or an
// empty one; each must come back byte for byte.
TEST_F(DecryptTest, RoundTripsAroundChunkBoundaries) {
    for (const std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u}) {
        const auto plain = plainOfSize(size);
        const auto encrypted = qdr::tools::gf_encryptBytes(plain);
        // The file is a 24-byte header plus 17 extra bytes per chunk of up to 4096. An empty text
        // still needs one chunk to carry the final tag; 4097 bytes need two: 24 + 4097 + 34 =
        // 4155.
        const std::size_t chunks = size == 0 ? 1 : (size + 4095) / 4096;
        EXPECT_EQ(encrypted.size(), 24 + size + 17 * chunks) << size;
        ASSERT_TRUE(decrypt(encrypted)) << size;
        EXPECT_EQ(readFile(output), plain) << size;
        EXPECT_TRUE(hmor::test::onlyTheUserMayOpen(output)) << size;
    }
}

TEST_F(DecryptTest, FinalTagOnAnEmptyChunkAndBytesAfterAFullFinalChunk) {
    const auto plain = plainOfSize(4096);
    qdr::tools::StreamEncryptor emptyLast(qdr::gf_dataFileKey());
    auto file = emptyLast.header();
    file += emptyLast.push(plain, false);
    file += emptyLast.push("", true);
    ASSERT_TRUE(decrypt(file));
    EXPECT_EQ(readFile(output), plain);

    // The text fills its chunk, so the added bytes begin exactly at a chunk border. Decryption
    // ends at the final tag and they never reach the output.
    ASSERT_TRUE(decrypt(qdr::tools::gf_encryptBytes(plain) + "bytes after the final chunk"));
    EXPECT_EQ(readFile(output), plain);
}

TEST_F(DecryptTest, StaleOutputIsReplacedByAPrivateFile) {
    // The old text is longer than the new one and open to everybody, so both a leftover tail and
    // inherited rights would be noticed.
    writeFile(output, "an older, longer plain file from an earlier run");
    fs::permissions(output, fs::perms::all);
    ASSERT_TRUE(decrypt(qdr::tools::gf_encryptBytes("<root/>")));
    EXPECT_EQ(readFile(output), "<root/>");
    EXPECT_TRUE(hmor::test::onlyTheUserMayOpen(output));
}

TEST_F(DecryptTest, FlippedByteInTheSecondChunkFailsAndLeavesNoPlainFile) {
    auto file = qdr::tools::gf_encryptBytes(plainOfSize(8192));
    // The first encrypted chunk takes 4096 + 17 = 4113 bytes after the header, so this byte lies
    // in the second. The first chunk is still intact, and its text must not survive the failure.
    file[24 + 4113 + 100] ^= 0x01;
    EXPECT_FALSE(decrypt(file));
    expectFailure("Decryption failed");
}

TEST_F(DecryptTest, WrongKeyFails) {
    qdr::DataFileKey otherKey{};
    otherKey[0] = 1;
    EXPECT_FALSE(decrypt(qdr::tools::gf_encryptBytes(plainOfSize(100), otherKey)));
    // The header is accepted under any key here; the wrong one shows only when the first chunk is
    // decrypted.
    expectFailure("Decryption failed");
}

TEST_F(DecryptTest, StreamCutBeforeItsFinalChunkFails) {
    const auto file = qdr::tools::gf_encryptBytes(plainOfSize(8192));
    // Cut at a chunk border, what is left decrypts without an error. Only the missing final tag
    // reveals the loss.
    EXPECT_FALSE(decrypt(file.substr(0, 24 + 4113)));
    expectFailure("Encrypted file ends before its final chunk");
    EXPECT_FALSE(decrypt(file.substr(0, 24)));
    expectFailure("Encrypted file ends before its final chunk");
}

TEST_F(DecryptTest, FileShorterThanTheHeaderFails) {
    // One byte less than the 24-byte header.
    EXPECT_FALSE(decrypt(qdr::tools::gf_encryptBytes("x").substr(0, 23)));
    expectFailure("Invalid header or key");
}

TEST_F(DecryptTest, MissingInputRemovesAStaleOutput) {
    // Old text has to go even when the input cannot be opened, or a reader could take it for the
    // new result.
    writeFile(output, "stale plain text");
    EXPECT_FALSE(qdr::gf_streamDecrypt(dir / "missing.enc", output));
    expectFailure("Could not open input file: " + hmor::test::genericSeparators((dir / "missing.enc").string()));
}

TEST_F(DecryptTest, UnwritableOutputFails) {
    writeFile(input, qdr::tools::gf_encryptBytes("x"));
    const auto inMissingFolder = dir / "no such folder" / "data.xml";
    // This path is not `output`, so expectFailure cannot be used here.
    EXPECT_FALSE(qdr::gf_streamDecrypt(input, inMissingFolder));
    EXPECT_NE(hmor::test::logText().find("Could not open output file: " + hmor::test::genericSeparators(inMissingFolder.string())), std::string::npos);
}

TEST_F(DecryptTest, RemovingAMissingFileLogsNothing) {
    const auto before = hmor::test::logText();
    qdr::gf_removeDecrypted(dir / "never there.xml");
    EXPECT_EQ(hmor::test::logText(), before);
}

TEST_F(DecryptTest, GuardRemovesThePlainFileWhenTheReaderThrows) {
    ASSERT_TRUE(decrypt(qdr::tools::gf_encryptBytes("<root/>")));
    // The guard is destroyed while the exception leaves the block, so the file is gone before the
    // check below.
    EXPECT_THROW(
        {
            const qdr::DecryptedFileGuard guard(output);
            throw std::runtime_error("reader failed");
        },
        std::runtime_error);
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(DecryptTest, EncryptedFixtureFileDecrypts) {
    const auto plainPath = hmor::test::fixturePath("dbase.xml");
    qdr::tools::gf_encryptFile(plainPath, input);
    ASSERT_TRUE(qdr::gf_streamDecrypt(input, output));
    EXPECT_EQ(readFile(output), readFile(plainPath));
}

}  // namespace
