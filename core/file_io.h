#pragma once
// Whole-file writing, crash-safe replacement and the backup generations ("0", "00", "000"
// inserted before the extension's dot) kept before a file is overwritten.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qdr {

// True when the whole text reached the file (a full disk is a failure, not a success).
bool gf_writeString2File(std::string_view text, const std::filesystem::path& path, bool newline);
bool gf_writeLines2File(const std::vector<std::string>& lines, const std::filesystem::path& path);

// Writes the bytes to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so a crash at any moment leaves either the old or the new file whole.
// On failure the old file is untouched, the temporary file is removed and `error` says why.
bool gf_replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr);

// The backup name: "0" inserted before the last '.' of the path text; empty when there is no dot.
std::string gf_backupName(std::string_view pathText);

bool gf_save1GenerationOf(const std::filesystem::path& path);
bool gf_saveUpto3GenerationsOf(const std::filesystem::path& path);

}  // namespace qdr
