/*
 * Cuts scenery paths at the scanned folder, so that messages and files can show them without the
 * part above it.
 */
#include "airport_scan/scan_text.h"

#include "core/encoding.h"
#include "core/strings.h"

namespace fs = std::filesystem;

namespace qdr {

ScanPathSplit gf_splitAtScanFolder(const fs::path& path, const fs::path& scanRoot) {
    const auto root = scanRoot.lexically_normal();
    if (root.empty() || !root.has_parent_path()) return {{}, path};
    // Measured from the root's parent to keep the root's name: with root D:/Sim/Community,
    // D:/Sim/Community/pkg/x.bgl splits into D:/Sim and Community/pkg/x.bgl.
    auto relative = path.lexically_normal().lexically_relative(root.parent_path());
    if (relative.empty() || *relative.begin() == "..") return {{}, path};
    return {root.parent_path(), std::move(relative)};
}

fs::path gf_pathFromScanFolder(const fs::path& path, const fs::path& scanRoot) {
    auto split = gf_splitAtScanFolder(path, scanRoot);
    if (!split.above.empty()) return std::move(split.below);
    fs::path fromCommunity;
    for (const auto& part : path) {
        if (fromCommunity.empty() && gf_toUpper(gf_pathText(part)) != "COMMUNITY") continue;
        fromCommunity /= part;
    }
    return fromCommunity.empty() ? path.filename() : fromCommunity;
}

}  // namespace qdr
