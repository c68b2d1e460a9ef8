/*
 * Holds a named lock as an flock on a file; fd_ is set only when the lock was won, and the kernel
 * releases it if the process dies.
 */
#include "platform/emulation/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace qdr::platform {

namespace {

// Characters that cannot stand in a file name become '_'.
std::string lf_fileNameOf(std::string_view name) {
    std::string out;
    // Example: "a$b/c" becomes "a_b_c".
    for (char c : name) out += (c == '\\' || c == '/' || c == '$') ? '_' : c;
    return out;
}

std::string lf_runtimeFolder() {
    // A relative path is ignored, as it would depend on the working folder.
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && dir[0] == '/') return dir;
    return "/tmp";
}

}  // namespace

NamedMutex::NamedMutex(std::string_view name) : path_(lf_runtimeFolder() + "/" + lf_fileNameOf(name) + ".lock") {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // LOCK_NB fails at once instead of waiting for the holder.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

NamedMutex::~NamedMutex() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

}  // namespace qdr::platform
