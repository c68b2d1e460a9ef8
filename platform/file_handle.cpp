/*
 * Wraps a POSIX file descriptor so that it has one owner, with -1 in fd_ standing for no file. The
 * open functions give a new descriptor to a FileHandle, moves pass it on and leave -1 behind, and
 * close or the destructor ends it. Each failure is turned from errno into the caller's error_code,
 * and success clears that code. The free functions at the end flush a C stream or a whole file
 * system.
 */
#include "platform/file_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qdr::platform {

namespace {

// Call this straight after the failed call, because a later call may overwrite errno.
std::error_code lf_lastError() { return {errno, std::generic_category()}; }

}  // namespace

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this check a self-move would close the descriptor and then keep its dead number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileHandle FileHandle::openForReading(const std::filesystem::path& path, std::error_code& ec) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ec = fd < 0 ? lf_lastError() : std::error_code();
    return FileHandle(fd);
}

FileHandle FileHandle::createNew(const std::filesystem::path& path, bool privateToUser, std::error_code& ec) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, privateToUser ? 0600 : 0644);
    ec = fd < 0 ? lf_lastError() : std::error_code();
    return FileHandle(fd);
}

std::size_t FileHandle::readUpTo(void* buffer, std::size_t size, std::error_code& ec) {
    ec.clear();
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    while (total < size) {
        const auto got = ::read(fd_, bytes + total, size - total);
        // Zero bytes means the end of the file, so a short total with ec clear is not an error.
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            ec = lf_lastError();
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    return total;
}

void FileHandle::writeAll(const void* data, std::size_t size, std::error_code& ec) {
    ec.clear();
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        // write may take only part of the data: if 4 of 10 bytes go out, the next round offers the
        // other 6.
        const auto put = ::write(fd_, bytes + done, size - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            ec = lf_lastError();
            return;
        }
        done += static_cast<std::size_t>(put);
    }
}

void FileHandle::sync(std::error_code& ec) { ec = ::fsync(fd_) != 0 ? lf_lastError() : std::error_code(); }

void FileHandle::close(std::error_code& ec) {
    // The member is emptied first, so the destructor cannot close the same number again, even when
    // close fails.
    const int fd = std::exchange(fd_, -1);
    ec = (fd >= 0 && ::close(fd) != 0) ? lf_lastError() : std::error_code();
}

void gf_syncStream(std::FILE* stream, std::error_code& ec) {
    ec = (std::fflush(stream) != 0 || ::fsync(::fileno(stream)) != 0) ? lf_lastError() : std::error_code();
}

uint32_t gf_processId() { return static_cast<uint32_t>(::getpid()); }

void gf_syncFileSystemOf(const std::filesystem::path& path, std::error_code& ec) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ec = lf_lastError();
        return;
    }
    ec = ::syncfs(fd) != 0 ? lf_lastError() : std::error_code();
    ::close(fd);
}

}  // namespace qdr::platform
