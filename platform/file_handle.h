#pragma once
// An owned operating-system file, for the few places that need more than a stream: a file
// only the user may read, and writes that are on the disk before a rename.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace qdr::platform {

class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    static FileHandle openForReading(const std::filesystem::path& path, std::error_code& ec);
    // Creates a file that must not exist yet (a link in its place is refused too); a private
    // file can be read and written by the user alone.
    static FileHandle createNew(const std::filesystem::path& path, bool privateToUser, std::error_code& ec);

    bool valid() const { return fd_ >= 0; }
    // Reads up to `size` bytes; fewer only at the end of the file.
    std::size_t readUpTo(void* buffer, std::size_t size, std::error_code& ec);
    void writeAll(const void* data, std::size_t size, std::error_code& ec);
    // Waits until what was written is on the disk.
    void sync(std::error_code& ec);
    // Closes now, so that a late write error is seen.
    void close(std::error_code& ec);

private:
    explicit FileHandle(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Flushes a C stream and waits until its bytes are on the disk.
void gf_syncStream(std::FILE* stream, std::error_code& ec);

// Waits until everything written to the file system that holds `path` is on the disk (one
// call after many files were written without a wait of their own).
void gf_syncFileSystemOf(const std::filesystem::path& path, std::error_code& ec);

// The id of this process (unique names of temporary files).
uint32_t gf_processId();

}  // namespace qdr::platform
