#include "core/decrypt.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"

namespace qdr {

static_assert(dataFileHeaderBytes == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(dataFileKeyBytes == crypto_secretstream_xchacha20poly1305_KEYBYTES);
static_assert(dataFileChunkOverheadBytes == crypto_secretstream_xchacha20poly1305_ABYTES);

namespace {

// An owned POSIX file descriptor.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd& operator=(UniqueFd&&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, so that a failing close (a late write error) is seen.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Key and stream state that are wiped when they go out of scope.
template <typename T>
class Wiped {
public:
    Wiped() { sodium_memzero(&value_, sizeof value_); }
    ~Wiped() { sodium_memzero(&value_, sizeof value_); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    T& get() { return value_; }

private:
    T value_;
};

void lf_initSodium() {
    static const int result = sodium_init();
    if (result < 0) throw std::runtime_error("libsodium could not be initialised");
}

// Reads up to `size` bytes; fewer only at the end of the file.
std::size_t lf_readUpTo(int fd, unsigned char* buffer, std::size_t size, const std::filesystem::path& path) {
    std::size_t total = 0;
    while (total < size) {
        const auto got = ::read(fd, buffer + total, size - total);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(fmt::format("Could not read input file: {}: {}", path.string(), std::strerror(errno)));
        }
        total += static_cast<std::size_t>(got);
    }
    return total;
}

void lf_writeAll(int fd, const unsigned char* data, std::size_t size, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < size) {
        const auto put = ::write(fd, data + done, size - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(fmt::format("Could not write output file: {}: {}", path.string(), std::strerror(errno)));
        }
        done += static_cast<std::size_t>(put);
    }
}

UniqueFd lf_openInput(const std::filesystem::path& input) {
    UniqueFd fd(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw std::runtime_error("Could not open input file: " + input.string());
    return fd;
}

// The plain text must never be readable by other users, not even for a moment: a stale file
// (whatever its mode) is removed and the new one is created with mode 0600.
UniqueFd lf_openOutput(const std::filesystem::path& output) {
    std::error_code ec;
    std::filesystem::remove(output, ec);
    UniqueFd fd(::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) throw std::runtime_error("Could not open output file: " + output.string());
    return fd;
}

void lf_decrypt(const std::filesystem::path& input, const std::filesystem::path& output, const DataFileKey& key) {
    lf_initSodium();
    Wiped<DataFileKey> localKey;
    localKey.get() = key;
    auto in = lf_openInput(input);
    auto out = lf_openOutput(output);

    std::array<unsigned char, dataFileHeaderBytes> header{};
    Wiped<crypto_secretstream_xchacha20poly1305_state> state;
    if (lf_readUpTo(in.get(), header.data(), header.size(), input) != header.size() ||
        crypto_secretstream_xchacha20poly1305_init_pull(&state.get(), header.data(), localKey.get().data()) != 0) {
        throw std::runtime_error("Invalid header or key");
    }

    std::vector<unsigned char> cipher(dataFileCipherChunkBytes, 0);
    Wiped<std::array<unsigned char, dataFilePlainChunkBytes>> plain;
    bool final = false;
    while (!final) {
        const auto got = lf_readUpTo(in.get(), cipher.data(), cipher.size(), input);
        // A stream must end with its final chunk; anything shorter is a cut-off file.
        if (got == 0) throw std::runtime_error("Encrypted file ends before its final chunk");
        unsigned long long plainLength = 0;
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(&state.get(), plain.get().data(), &plainLength, &tag, cipher.data(), got,
                                                       nullptr, 0) != 0) {
            throw std::runtime_error("Decryption failed");
        }
        lf_writeAll(out.get(), plain.get().data(), static_cast<std::size_t>(plainLength), output);
        final = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    }
    if (!out.close()) throw std::runtime_error("Could not write output file: " + output.string());
}

}  // namespace

bool gf_streamDecryptWithKey(const std::filesystem::path& input, const std::filesystem::path& output,
                             const DataFileKey& key) {
    try {
        lf_decrypt(input, output, key);
        return true;
    } catch (const std::exception& e) {
        gf_log(fmt::format("{} exception: {}", "gf_streamDecrypt", e.what()));
        gf_removeDecrypted(output);
        return false;
    }
}

bool gf_streamDecrypt(const std::filesystem::path& input, const std::filesystem::path& output) {
    return gf_streamDecryptWithKey(input, output, gf_dataFileKey());
}

void gf_removeDecrypted(const std::filesystem::path& path) noexcept {
    try {
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return;
        if (!std::filesystem::remove(path, ec) && ec) {
            gf_logWarning(fmt::format("Warning: could not remove {}, errorcode: {}", path.string(), ec.message()));
        }
    } catch (...) {
        // Removal is best effort; its caller is often already handling another failure.
    }
}

}  // namespace qdr
