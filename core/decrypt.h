#pragma once
// The program's encrypted data files (dbase.enc, airports.enc, AIG-regcodes.enc): a libsodium
// XChaCha20-Poly1305 secretstream of 4096-byte plain chunks, decrypted into a plain XML file
// that exists only while its reader runs.
#include <array>
#include <cstddef>
#include <filesystem>

namespace qdr {

inline constexpr std::size_t dataFileKeyBytes = 32;
inline constexpr std::size_t dataFileHeaderBytes = 24;
inline constexpr std::size_t dataFilePlainChunkBytes = 4096;
inline constexpr std::size_t dataFileChunkOverheadBytes = 17;
inline constexpr std::size_t dataFileCipherChunkBytes = dataFilePlainChunkBytes + dataFileChunkOverheadBytes;

using DataFileKey = std::array<unsigned char, dataFileKeyBytes>;

// The one key of all data files.
const DataFileKey& gf_dataFileKey();

// Decrypts `input` into `output` (created readable by the user only). True when the stream was
// complete and authentic up to its final chunk; after any failure the reason is logged
// ("gf_streamDecrypt exception: ...") and no output file is left.
bool gf_streamDecrypt(const std::filesystem::path& input, const std::filesystem::path& output);
// The same with another key (tests).
bool gf_streamDecryptWithKey(const std::filesystem::path& input, const std::filesystem::path& output,
                             const DataFileKey& key);

// Deletes the plain file when it exists; a failed removal is logged, never thrown.
void gf_removeDecrypted(const std::filesystem::path& path) noexcept;

// Removes a decrypted plain file when the reader leaves its scope, on every way out.
class DecryptedFileGuard {
public:
    explicit DecryptedFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
    ~DecryptedFileGuard() { gf_removeDecrypted(path_); }
    DecryptedFileGuard(const DecryptedFileGuard&) = delete;
    DecryptedFileGuard& operator=(const DecryptedFileGuard&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace qdr
