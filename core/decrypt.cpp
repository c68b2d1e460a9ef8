/*
 * Decrypts a libsodium secretstream file chunk by chunk into a plain file. Inside, failures travel
 * as exceptions; gf_streamDecryptWithKey turns them into a log line, removal of the output and
 * false. Each chunk is authenticated before its text is written, but a later one can still fail,
 * so the output counts as complete only after a true result. Key copy, stream state and plain
 * buffer are wiped on every way out.
 */
#include "core/decrypt.h"

#include <fmt/format.h>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/log.h"
#include "platform/file_handle.h"

namespace qdr {

// decrypt.h states these sizes itself so that its users need not include sodium.h; a mismatch with
// the library stops the build here.
static_assert(dataFileHeaderBytes == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(dataFileKeyBytes == crypto_secretstream_xchacha20poly1305_KEYBYTES);
static_assert(dataFileChunkOverheadBytes == crypto_secretstream_xchacha20poly1305_ABYTES);

namespace {

// Key and stream state that are wiped when they go out of scope.
template <typename T>
class Wiped {
public:
    Wiped() { sodium_memzero(&value_, sizeof value_); }
    // sodium_memzero is not optimised away as a plain memset before the end of a lifetime may be.
    // It works on raw bytes, so T must be a plain data type.
    ~Wiped() { sodium_memzero(&value_, sizeof value_); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    T& get() { return value_; }

private:
    T value_;
};

void lf_initSodium() {
    // The static runs sodium_init once, even with several threads arriving together, and keeps its
    // result. A return of 1 means already initialised, so only negative values are failures.
    static const int result = sodium_init();
    if (result < 0) throw std::runtime_error("libsodium could not be initialised");
}

using platform::FileHandle;

// Reads up to `size` bytes; fewer only at the end of the file.
std::size_t lf_readUpTo(FileHandle& file, unsigned char* buffer, std::size_t size, const std::filesystem::path& path) {
    std::error_code ec;
    const auto total = file.readUpTo(buffer, size, ec);
    if (ec) throw std::runtime_error(fmt::format("Could not read input file: {}: {}", gf_path2utf8(path), ec.message()));
    return total;
}

void lf_writeAll(FileHandle& file, const unsigned char* data, std::size_t size, const std::filesystem::path& path) {
    std::error_code ec;
    file.writeAll(data, size, ec);
    if (ec) throw std::runtime_error(fmt::format("Could not write output file: {}: {}", gf_path2utf8(path), ec.message()));
}

FileHandle lf_openInput(const std::filesystem::path& input) {
    std::error_code ec;
    auto file = FileHandle::openForReading(input, ec);
    if (ec) throw std::runtime_error("Could not open input file: " + gf_path2utf8(input));
    return file;
}

// The plain text must never be readable by other users, not even for a moment: a stale file
// (whatever its mode) is removed and the new one is created private to the user.
FileHandle lf_openOutput(const std::filesystem::path& output) {
    std::error_code ec;
    std::filesystem::remove(output, ec);
    auto file = FileHandle::createNew(output, true, ec);
    if (ec) throw std::runtime_error("Could not open output file: " + gf_path2utf8(output));
    return file;
}

void lf_decrypt(const std::filesystem::path& input, const std::filesystem::path& output, const DataFileKey& key) {
    lf_initSodium();
    Wiped<DataFileKey> localKey;
    localKey.get() = key;
    auto in = lf_openInput(input);
    auto out = lf_openOutput(output);

    std::array<unsigned char, dataFileHeaderBytes> header{};
    Wiped<crypto_secretstream_xchacha20poly1305_state> state;
    // The length is tested first, so init_pull does not see a partial header. A wrong key is not
    // noticed here but makes the first pull fail.
    if (lf_readUpTo(in, header.data(), header.size(), input) != header.size() ||
        crypto_secretstream_xchacha20poly1305_init_pull(&state.get(), header.data(), localKey.get().data()) != 0) {
        throw std::runtime_error("Invalid header or key");
    }

    std::vector<unsigned char> cipher(dataFileCipherChunkBytes, 0);
    Wiped<std::array<unsigned char, dataFilePlainChunkBytes>> plain;
    bool final = false;
    while (!final) {
        // Reads must match the chunk borders of the encrypted file: 4096 plain bytes take 4113. A
        // plain text of 10000 bytes is stored as a 24-byte header and chunks of 4113, 4113 and
        // 1825 bytes, 10075 in all.
        const auto got = lf_readUpTo(in, cipher.data(), cipher.size(), input);
        // A stream must end with its final chunk; anything shorter is a cut-off file.
        if (got == 0) throw std::runtime_error("Encrypted file ends before its final chunk");
        unsigned long long plainLength = 0;
        unsigned char tag = 0;
        // The pull checks the chunk against the running state, so changed, reordered or dropped
        // chunks fail, as does one shorter than the 17 overhead bytes. On success plainLength is
        // got - 17, which fits the 4096-byte buffer.
        if (crypto_secretstream_xchacha20poly1305_pull(&state.get(), plain.get().data(), &plainLength, &tag, cipher.data(), got,
                                                       nullptr, 0) != 0) {
            throw std::runtime_error("Decryption failed");
        }
        lf_writeAll(out, plain.get().data(), static_cast<std::size_t>(plainLength), output);
        final = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    }
    std::error_code ec;
    // Closed explicitly because a write error may surface only now, and a destructor could not
    // report it as a failure.
    out.close(ec);
    if (ec) throw std::runtime_error("Could not write output file: " + gf_path2utf8(output));
}

}  // namespace

bool gf_streamDecryptWithKey(const std::filesystem::path& input, const std::filesystem::path& output,
                             const DataFileKey& key) {
    try {
        lf_decrypt(input, output, key);
        return true;
    } catch (const std::exception& e) {
        gf_log(fmt::format("{} exception: {}", "gf_streamDecrypt", e.what()));
        // By now lf_decrypt's locals, the output handle among them, are destroyed. The output path
        // is cleared even when the input could not be opened, so an older file there is lost too.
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
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // present and gets removed.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return;
        // remove returns false without an error when the file vanished in the meantime; that is no
        // reason for a warning.
        if (!std::filesystem::remove(path, ec) && ec) {
            gf_logWarning(fmt::format("Warning: could not remove {}, errorcode: {}", gf_path2utf8(path), ec.message()));
        }
    } catch (...) {
        // Removal is best effort; its caller is often already handling another failure.
    }
}

}  // namespace qdr
