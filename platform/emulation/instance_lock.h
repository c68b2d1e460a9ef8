#pragma once
// The named single-instance mutex, held as an exclusive lock on a file in the runtime folder.
#include <string>
#include <string_view>

namespace qdr::platform {

class NamedMutex {
public:
    // Takes the lock named `name` ("Local\$HMOR$"); owned() tells whether this process got it.
    explicit NamedMutex(std::string_view name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool owned() const { return fd_ >= 0; }
    const std::string& lockPath() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace qdr::platform
