#pragma once
// How the file system names files. On Windows names that differ only in letter case name one
// file, and the ordinary file calls take paths shorter than MAX_PATH (260 UTF-16 units; a
// folder's listing appends "\*"); elsewhere names are compared byte for byte and paths may be
// PATH_MAX long.
#include <cstddef>
#include <filesystem>

namespace qdr::platform {

// True where names that differ only in letter case name one file.
extern const bool fileNamesIgnoreCase;

// Whether two names (or elements of paths) name the same entry of a folder: on Windows as the
// file system compares them, ignoring letter case; elsewhere byte for byte.
bool gf_sameFileName(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `path` is `folder` or lies below it, compared lexically element by element with
// gf_sameFileName. An empty folder holds nothing.
bool gf_isWithinFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

// The longest path, in the system's own units, that the file calls take here: a folder of
// that length can still be listed.
extern const std::size_t longestPath;

// Whether the system's file calls take `path` (made absolute first); a longer path can neither
// be listed nor opened.
bool gf_pathFitsSystem(const std::filesystem::path& path);

}  // namespace qdr::platform
