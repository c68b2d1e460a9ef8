#pragma once
// An owned operating-system file, for the few places that need more than a stream: a file
// only the user may read, writes that are on the disk before a rename, and the rename that
// replaces a file (CreateFileW, FlushFileBuffers and MoveFileExW on Windows).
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

#ifdef _WIN32
    using Native = void*;  // a HANDLE
    static inline Native const invalid = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
#else
    using Native = int;
    static constexpr Native invalid = -1;
#endif

    bool valid() const { return handle_ != invalid; }
    // Reads up to `size` bytes; fewer only at the end of the file.
    std::size_t readUpTo(void* buffer, std::size_t size, std::error_code& ec);
    void writeAll(const void* data, std::size_t size, std::error_code& ec);
    // Waits until what was written is on the disk.
    void sync(std::error_code& ec);
    // Closes now, so that a late write error is seen.
    void close(std::error_code& ec);

private:
    friend std::FILE* gf_createNewStream(const std::filesystem::path& path, bool binary);
    explicit FileHandle(Native handle) : handle_(handle) {}
    Native handle_ = invalid;
};

// Creates a file that must not exist yet and opens it as a C stream for writing; null on
// failure with errno set.
std::FILE* gf_createNewStream(const std::filesystem::path& path, bool binary);

// Flushes a C stream and waits until its bytes are on the disk.
void gf_syncStream(std::FILE* stream, std::error_code& ec);

// Waits until everything written to the file system that holds `path` is on the disk (one
// call after many files were written without a wait of their own).
void gf_syncFileSystemOf(const std::filesystem::path& path, std::error_code& ec);

// Renames `from` over `to`, replacing it, with the new name on the disk when it returns. While
// another process holds `to` open without sharing (a virus scanner, the simulator reading a
// flight plan) the rename is tried again for about a second; then the error is reported and
// both files are as they were.
void gf_renameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// The id of this process (unique names of temporary files).
uint32_t gf_processId();

}  // namespace qdr::platform
