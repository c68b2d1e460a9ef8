#pragma once
// Makes the program's encrypted data files: a secretstream header, then one chunk per 4096
// plain bytes, the last one tagged final (an empty plain text gives one empty final chunk).
#include <filesystem>
#include <string>
#include <string_view>

#include "core/decrypt.h"

namespace qdr::tools {

// Pushes chunks one by one, for callers that need an unusual layout (tests).
class StreamEncryptor {
public:
    explicit StreamEncryptor(const DataFileKey& key);
    ~StreamEncryptor();
    StreamEncryptor(const StreamEncryptor&) = delete;
    StreamEncryptor& operator=(const StreamEncryptor&) = delete;

    // The 24-byte stream header; write it first.
    const std::string& header() const { return header_; }
    // One encrypted chunk of at most 4096 plain bytes.
    std::string push(std::string_view plain, bool final);

private:
    struct State;
    std::string header_;
    std::unique_ptr<State> state_;
};

// The whole encrypted file for a plain text.
std::string gf_encryptBytes(std::string_view plain, const DataFileKey& key = gf_dataFileKey());

// Encrypts the file `input` into `output`; throws std::runtime_error on failure.
void gf_encryptFile(const std::filesystem::path& input, const std::filesystem::path& output,
                    const DataFileKey& key = gf_dataFileKey());

}  // namespace qdr::tools
