#pragma once
// Whole-file writing, crash-safe replacement and the backup generations ("0", "00", "000"
// inserted before the extension's dot) kept before a file is overwritten.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qdr {

// True when the whole text reached the file (a full disk is a failure, not a success).
bool gf_writeString2File(std::string_view text, const std::filesystem::path& path, bool newline);
bool gf_writeLines2File(const std::vector<std::string>& lines, const std::filesystem::path& path);

// When a replacement's bytes reach the disk: before the rename, or with one gf_syncFilesToDisk
// after a batch of files that is put in place as a whole afterwards (the airport scan's folder).
enum class DiskSync { eachFile, later };

// Writes the bytes to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so a crash at any moment leaves either the old or the new file whole.
// On failure the old file is untouched, the temporary file is removed and `error` says why.
bool gf_replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr,
                              DiskSync sync = DiskSync::eachFile);
// Waits until every file written below `folder` without its own wait is on the disk.
bool gf_syncFilesToDisk(const std::filesystem::path& folder, std::string* error = nullptr);

// Removes the temporary files of gf_replaceFileAtomically and of the backup copies that an earlier
// process left in the folder when it ended between a write and its rename (names
// ".NAME.PID.N.tmp" with another process id), with `recursive` also in its sub-folders. Other
// files are never touched. The number removed.
std::size_t gf_removeStaleTempFiles(const std::filesystem::path& folder, bool recursive);

// The backup name: "0" inserted before the last '.' of the path text; empty when there is no dot.
std::string gf_backupName(std::string_view pathText);

bool gf_save1GenerationOf(const std::filesystem::path& path);
bool gf_saveUpto3GenerationsOf(const std::filesystem::path& path);

}  // namespace qdr
