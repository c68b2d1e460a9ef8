#include "airport_scan/scan_text.h"

#include <algorithm>

#include "core/encoding.h"
#include "core/strings.h"

namespace fs = std::filesystem;

namespace qdr {

std::string gf_scanPathText(const fs::path& path) {
    try {
        return gf_path2utf8(path);
    } catch (const std::exception&) {
        // Bytes that are no UTF-8 are read as Windows-1252, so the line stays readable.
        return gf_ansiToUtf8(path.string());
    }
}

ScanPathSplit gf_splitAtScanFolder(const fs::path& path, const fs::path& scanRoot) {
    const auto root = scanRoot.lexically_normal();
    if (root.empty() || !root.has_parent_path()) return {{}, path};
    auto relative = path.lexically_normal().lexically_relative(root.parent_path());
    if (relative.empty() || *relative.begin() == "..") return {{}, path};
    return {root.parent_path(), std::move(relative)};
}

fs::path gf_pathFromScanFolder(const fs::path& path, const fs::path& scanRoot) {
    auto split = gf_splitAtScanFolder(path, scanRoot);
    if (!split.above.empty()) return std::move(split.below);
    fs::path fromCommunity;
    for (const auto& part : path) {
        if (fromCommunity.empty() && gf_toUpper(gf_scanPathText(part)) != "COMMUNITY") continue;
        fromCommunity /= part;
    }
    return fromCommunity.empty() ? path.filename() : fromCommunity;
}

std::string gf_scanSourceKey(const fs::path& fromScanFolder) {
    auto text = gf_scanPathText(fromScanFolder);
    if constexpr (fs::path::preferred_separator != '/') {
        std::replace(text.begin(), text.end(), static_cast<char>(fs::path::preferred_separator), '/');
    }
    return text;
}

}  // namespace qdr
