/*
 * Carries out the file operations on POSIX systems, where the native handle is a descriptor and a
 * negative value means no file. Descriptors from open belong to a FileHandle until it is closed,
 * destroyed or moved from. Reading and writing loop over partial transfers, and errors are
 * reported through errno-based codes. Written data is handed to the system by writeAll, and sync
 * then waits for the disk.
 */
#include "platform/file_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qdr::platform {

namespace {

std::error_code lf_lastError() { return {errno, std::generic_category()}; }

}  // namespace

FileHandle::~FileHandle() {
    // A close error is lost here; a writer that needs to see it calls close(ec) first.
    if (handle_ >= 0) ::close(handle_);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, invalid)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(handle_);
        handle_ = std::exchange(other.handle_, invalid);
    }
    return *this;
}

FileHandle FileHandle::openForReading(const std::filesystem::path& path, std::error_code& ec) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ec = fd < 0 ? lf_lastError() : std::error_code();
    return FileHandle(fd);
}

FileHandle FileHandle::createNew(const std::filesystem::path& path, bool privateToUser, std::error_code& ec) {
    // O_EXCL makes an existing name fail instead of being opened, and O_CLOEXEC keeps the
    // descriptor out of programs started by exec. The umask can still remove bits from the mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, privateToUser ? 0600 : 0644);
    ec = fd < 0 ? lf_lastError() : std::error_code();
    return FileHandle(fd);
}

std::size_t FileHandle::readUpTo(void* buffer, std::size_t size, std::error_code& ec) {
    ec.clear();
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    while (total < size) {
        const auto got = ::read(handle_, bytes + total, size - total);
        if (got == 0) break;
        if (got < 0) {
            // A signal interrupted the call before any byte was moved, so the same range is asked
            // for again.
            if (errno == EINTR) continue;
            ec = lf_lastError();
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    // After an error this still counts the bytes that reached the buffer before it.
    return total;
}

void FileHandle::writeAll(const void* data, std::size_t size, std::error_code& ec) {
    ec.clear();
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const auto put = ::write(handle_, bytes + done, size - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            ec = lf_lastError();
            return;
        }
        done += static_cast<std::size_t>(put);
    }
}

void FileHandle::sync(std::error_code& ec) { ec = ::fsync(handle_) != 0 ? lf_lastError() : std::error_code(); }

void FileHandle::close(std::error_code& ec) {
    const int fd = std::exchange(handle_, invalid);
    ec = (fd >= 0 && ::close(fd) != 0) ? lf_lastError() : std::error_code();
}

std::FILE* gf_createNewStream(const std::filesystem::path& path, bool binary) {
    // The "x" makes fopen fail when the name already exists, with errno left for the caller.
    return std::fopen(path.c_str(), binary ? "wbx" : "wx");
}

void gf_syncStream(std::FILE* stream, std::error_code& ec) {
    // The order matters: fflush moves the stream's buffer to the system, and only then can fsync
    // put those bytes on the disk.
    ec = (std::fflush(stream) != 0 || ::fsync(::fileno(stream)) != 0) ? lf_lastError() : std::error_code();
}

void gf_renameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
    std::filesystem::rename(from, to, ec);
}

uint32_t gf_processId() { return static_cast<uint32_t>(::getpid()); }

void gf_syncFileSystemOf(const std::filesystem::path& path, std::error_code& ec) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ec = lf_lastError();
        return;
    }
    // The error is read before close, which could change errno.
    ec = ::syncfs(fd) != 0 ? lf_lastError() : std::error_code();
    ::close(fd);
}

}  // namespace qdr::platform
