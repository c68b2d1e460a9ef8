/*
 * Encrypts plain bytes into a libsodium secretstream: a header, then chunks that must be written
 * and decrypted in the order they were made. A StreamEncryptor holds the cipher state, which moves
 * on with each pushed chunk. gf_encryptBytes drives one encryptor over a whole text, and
 * gf_encryptFile puts file reading and replacing around that.
 */
#include "tools/stream_encrypt.h"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/file_io.h"

namespace qdr::tools {

struct StreamEncryptor::State {
    crypto_secretstream_xchacha20poly1305_state value{};
    // Wipes the key material; a plain memset before the memory is freed could be optimised away.
    ~State() { sodium_memzero(&value, sizeof value); }
};

StreamEncryptor::StreamEncryptor(const DataFileKey& key) : state_(std::make_unique<State>()) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    // init_push writes the header straight into this buffer, so it must have its full size first.
    header_.resize(dataFileHeaderBytes);
    crypto_secretstream_xchacha20poly1305_init_push(&state_->value, reinterpret_cast<unsigned char*>(header_.data()),
                                                    key.data());
}

StreamEncryptor::~StreamEncryptor() = default;

std::string StreamEncryptor::push(std::string_view plain, bool final) {
    if (plain.size() > dataFilePlainChunkBytes) throw std::invalid_argument("chunk larger than 4096 bytes");
    std::string cipher(plain.size() + dataFileChunkOverheadBytes, '\0');
    unsigned long long cipherLength = 0;
    const unsigned char tag = final ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0;
    crypto_secretstream_xchacha20poly1305_push(&state_->value, reinterpret_cast<unsigned char*>(cipher.data()),
                                               &cipherLength, reinterpret_cast<const unsigned char*>(plain.data()),
                                               plain.size(), nullptr, 0, tag);
    // The length reported by libsodium decides what is kept of the buffer.
    cipher.resize(static_cast<std::size_t>(cipherLength));
    return cipher;
}

std::string gf_encryptBytes(std::string_view plain, const DataFileKey& key) {
    StreamEncryptor encryptor(key);
    std::string out = encryptor.header();
    out.reserve(out.size() + plain.size() + (plain.size() / dataFilePlainChunkBytes + 1) * dataFileChunkOverheadBytes);
    std::size_t offset = 0;
    // The body runs once even for empty text, which gives the empty final chunk. 5000 bytes give
    // pieces of 4096 and 904; 8192 give two full pieces, the second tagged final, with no empty
    // one after it.
    do {
        const auto piece = plain.substr(offset, dataFilePlainChunkBytes);
        offset += piece.size();
        out += encryptor.push(piece, offset >= plain.size());
    } while (offset < plain.size());
    return out;
}

void gf_encryptFile(const std::filesystem::path& input, const std::filesystem::path& output, const DataFileKey& key) {
    std::ifstream in(input, std::ios::binary);
    if (!in) throw std::runtime_error("Could not open input file: " + input.string());
    const std::string plain{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::runtime_error("Could not read input file: " + input.string());
    std::string error;
    // The output is touched only after the whole input has been read and encrypted, so an earlier
    // failure leaves an existing output file as it was.
    if (!gf_replaceFileAtomically(output, gf_encryptBytes(plain, key), &error)) {
        throw std::runtime_error("Could not write output file: " + output.string() + ": " + error);
    }
}

}  // namespace qdr::tools
