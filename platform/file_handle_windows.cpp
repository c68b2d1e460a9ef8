/*
 * Carries out the file operations with Win32 handles, where INVALID_HANDLE_VALUE means no file. A
 * FileHandle owns its handle until it is closed, moved from or, in gf_createNewStream, handed to a
 * C runtime descriptor. Win32 failures become system-category codes from GetLastError, while the
 * stream flush reports errno. The helpers at the top build the access rights for private files and
 * decide which rename errors are worth another attempt.
 */
#include "platform/file_handle.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace qdr::platform {

namespace {

// Call this before any other Win32 call, which may replace the thread's last error.
std::error_code lf_lastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// The string form of the process's user ("S-1-5-21-..."); empty when it cannot be read.
std::wstring lf_userSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    // The first query has no buffer and serves only to learn the size; the second fills a buffer
    // of that size.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::wstring text;
    LPWSTR sid = nullptr;
    // The Sid pointer leads into buffer, so the buffer has to stay alive until the text form has
    // been made.
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
        text = sid;
        ::LocalFree(sid);
    }
    ::CloseHandle(token);
    return text;
}

// Only the user may open a private file; the folder's rights are not inherited.
class PrivateSecurity {
public:
    PrivateSecurity() {
        const auto sid = lf_userSid();
        if (sid.empty()) return;
        // "P" blocks inherited entries, and the single allow entry gives full file access to this
        // user's SID.
        const std::wstring rights = L"D:P(A;;FA;;;" + sid + L")";
        if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(rights.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                   nullptr)) {
            attributes_.lpSecurityDescriptor = descriptor_;
        }
    }
    // The descriptor was allocated by the conversion call and is released with LocalFree, which
    // accepts null. CreateFileW must therefore be done with it before this object goes, as it is
    // in createNew.
    ~PrivateSecurity() { ::LocalFree(descriptor_); }
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;
    SECURITY_ATTRIBUTES* attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    // FALSE keeps child processes from inheriting the file's handle.
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// Another process has the file open without sharing it, for a moment as a rule.
bool lf_heldByAnother(DWORD error) {
    // ERROR_ACCESS_DENIED can also be a lasting refusal, such as missing rights; gf_renameOver
    // then uses up its attempts before it reports the error.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

}  // namespace

FileHandle::~FileHandle() {
    if (handle_ != invalid) ::CloseHandle(handle_);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, invalid)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (handle_ != invalid) ::CloseHandle(handle_);
        handle_ = std::exchange(other.handle_, invalid);
    }
    return *this;
}

FileHandle FileHandle::openForReading(const std::filesystem::path& path, std::error_code& ec) {
    // Full sharing lets other processes write, rename or delete the file while it is being read.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ec = file == INVALID_HANDLE_VALUE ? lf_lastError() : std::error_code();
    return FileHandle(file);
}

FileHandle FileHandle::createNew(const std::filesystem::path& path, bool privateToUser, std::error_code& ec) {
    PrivateSecurity security;
    // CREATE_NEW fails on any existing name, a link included.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, privateToUser ? security.attributes() : nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ec = file == INVALID_HANDLE_VALUE ? lf_lastError() : std::error_code();
    return FileHandle(file);
}

std::size_t FileHandle::readUpTo(void* buffer, std::size_t size, std::error_code& ec) {
    ec.clear();
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    while (total < size) {
        // ReadFile takes a 32-bit count, so large requests go in pieces of at most 1 GiB: 2.5 GiB
        // is read as 1, 1 and 0.5. A plain cast would turn exactly 4 GiB into 0, which would look
        // like the end of the file.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - total, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(handle_, bytes + total, want, &got, nullptr)) {
            ec = lf_lastError();
            break;
        }
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) break;
        total += got;
    }
    return total;
}

void FileHandle::writeAll(const void* data, std::size_t size, std::error_code& ec) {
    ec.clear();
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        // The same 1 GiB limit as in readUpTo keeps the count within a DWORD and above zero while
        // data remains.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD put = 0;
        if (!::WriteFile(handle_, bytes + done, want, &put, nullptr)) {
            ec = lf_lastError();
            return;
        }
        done += put;
    }
}

void FileHandle::sync(std::error_code& ec) { ec = ::FlushFileBuffers(handle_) ? std::error_code() : lf_lastError(); }

void FileHandle::close(std::error_code& ec) {
    // Emptying the member first keeps the destructor from closing the handle a second time.
    // Closing an empty FileHandle reports success.
    HANDLE file = std::exchange(handle_, invalid);
    ec = (file != invalid && !::CloseHandle(file)) ? lf_lastError() : std::error_code();
}

std::FILE* gf_createNewStream(const std::filesystem::path& path, bool binary) {
    std::error_code ec;
    auto file = FileHandle::createNew(path, false, ec);
    if (ec) {
        // Callers expect errno, as from fopen, so the Win32 code is mapped: an existing file gives
        // EEXIST and every other failure EACCES.
        errno = ec.value() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
        return nullptr;
    }
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.handle_), binary ? _O_BINARY : _O_TEXT);
    // The handle still belongs to file here, so its destructor closes it.
    if (descriptor < 0) return nullptr;
    file.handle_ = FileHandle::invalid;  // the descriptor owns it now
    std::FILE* stream = ::_fdopen(descriptor, binary ? "wb" : "w");
    // Closing the descriptor also closes the Win32 handle beneath it, which file no longer owns.
    if (stream == nullptr) ::_close(descriptor);
    return stream;
}

void gf_syncStream(std::FILE* stream, std::error_code& ec) {
    // fflush has to come first, since _commit only reaches bytes that have left the stream's
    // buffer. Both are C runtime calls, so the error comes from errno and not GetLastError.
    if (std::fflush(stream) != 0 || ::_commit(::_fileno(stream)) != 0) {
        ec = {errno, std::generic_category()};
        return;
    }
    ec.clear();
}

// Windows has no call for a whole file system that an ordinary user may make: every file
// below the folder is flushed on its own.
void gf_syncFileSystemOf(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    std::filesystem::recursive_directory_iterator it(path, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // A separate code is used so that an entry whose type cannot be read is skipped without
        // ending the walk.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        // FlushFileBuffers needs a handle with write access, although nothing is written here. A
        // file that cannot be opened this way ends the walk with its error.
        HANDLE file = ::CreateFileW(it->path().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            ec = lf_lastError();
            return;
        }
        const bool flushed = ::FlushFileBuffers(file) != 0;
        if (!flushed) ec = lf_lastError();
        ::CloseHandle(file);
    }
}

void gf_renameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
    using namespace std::chrono_literals;
    constexpr int attempts = 20;
    for (int attempt = 1;; ++attempt) {
        // The write-through flag makes the call wait until the move has been carried out on the
        // disk.
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            ec.clear();
            return;
        }
        const DWORD error = ::GetLastError();
        ec = {static_cast<int>(error), std::system_category()};
        // Other errors return at once. For a file that stays held, 20 attempts have 19 pauses of
        // 50 ms between them, about 950 ms, and ec then keeps the last error.
        if (!lf_heldByAnother(error) || attempt == attempts) return;
        std::this_thread::sleep_for(50ms);
    }
}

uint32_t gf_processId() { return static_cast<uint32_t>(::GetCurrentProcessId()); }

}  // namespace qdr::platform
