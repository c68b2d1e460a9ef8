#pragma once
// Small text pieces shared by the airport scan's messages.
#include <filesystem>
#include <string>
#include <string_view>

namespace qdr {

// Marks a scan message that needs the maker's or the user's attention.
inline constexpr std::string_view scanMark = "===> ";

// A path as valid UTF-8 for log lines and scan messages, whatever bytes it holds.
std::string gf_scanPathText(const std::filesystem::path& path);

}  // namespace qdr
