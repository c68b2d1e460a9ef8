#pragma once
// A thin owner of libzip archives: reading an existing archive entry by entry in blocks, and
// writing a new archive from data in memory. Every failure throws ZipError with libzip's reason.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace qdr {

class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ZipArchiveCloser {
    void operator()(zip* archive) const noexcept;  // discards: nothing is written
};
using ZipHandle = std::unique_ptr<zip, ZipArchiveCloser>;

struct ZipEntryInfo {
    std::string name;  // as stored in the archive, "/" between folders
    uint64_t size = 0;  // uncompressed bytes
    bool isDirectory = false;
};

// Receives one block of an entry; returns false to stop reading.
using ZipBlockSink = std::function<bool(std::span<const char> block)>;

// An existing archive opened for reading (with libzip's consistency check).
class ZipReader {
public:
    explicit ZipReader(const std::filesystem::path& path);

    std::size_t entryCount() const;
    ZipEntryInfo entry(std::size_t index) const;
    // Hands the entry's bytes to the sink in blocks of at most `blockSize`. Throws when the
    // entry cannot be read, fails its checksum, is shorter or longer than its stated size, or
    // when the sink stops the reading.
    void readEntry(std::size_t index, const ZipBlockSink& sink, std::size_t blockSize = 64 * 1024) const;

private:
    std::filesystem::path path_;
    ZipHandle archive_;
};

// A new archive; an existing file at the path is replaced only by a successful close. An
// archive that is destroyed without close() leaves no file behind.
class ZipWriter {
public:
    explicit ZipWriter(const std::filesystem::path& path);

    // The archive keeps the bytes until it is closed.
    void addData(std::string_view entryName, std::vector<char> bytes);
    std::size_t entriesAdded() const { return buffers_.size(); }
    // Compresses and writes the archive; throws when it could not be written whole. The writer
    // is closed either way: a refused archive lets go of the file at once (on Windows an open
    // archive keeps its file from being replaced by another).
    void close();

private:
    std::filesystem::path path_;
    ZipHandle archive_;
    std::vector<std::vector<char>> buffers_;
};

}  // namespace qdr
