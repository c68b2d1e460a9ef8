#pragma once
// Small text and path pieces shared by the airport scan's messages and files.
#include <filesystem>
#include <string>
#include <string_view>

namespace qdr {

// Marks a scan message that needs the maker's or the user's attention.
inline constexpr std::string_view scanMark = "===> ";

// A scenery path split where the scanned folder begins: `above` is the user's own part,
// `below` starts with the scanned folder's name ("Community/pkg/scenery/x.bgl"). A path that
// does not lie in the scanned folder is all `below`.
struct ScanPathSplit {
    std::filesystem::path above;
    std::filesystem::path below;
};
ScanPathSplit gf_splitAtScanFolder(const std::filesystem::path& path, const std::filesystem::path& scanRoot);

// What the scan's files keep of a path: from the scanned folder down, never the user's folders
// above it (they hold the account name). A path outside the scanned folder is cut at its first
// "Community" folder, or else to its file name.
std::filesystem::path gf_pathFromScanFolder(const std::filesystem::path& path, const std::filesystem::path& scanRoot);

}  // namespace qdr
