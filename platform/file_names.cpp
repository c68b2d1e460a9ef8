/*
 * Tests lexically whether one path lies in another, and whether a path's absolute form is short
 * enough for the file calls.
 */
#include "platform/file_names.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace qdr::platform {

bool gf_isWithinFolder(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) return false;
    auto root = folder.lexically_normal();
    // A trailing separator leaves an empty last element, so "/a/b/" would not match "/a/b/c"
    // without this step.
    if (!root.has_filename()) root = root.parent_path();
    const auto target = path.lexically_normal();
    return std::mismatch(root.begin(), root.end(), target.begin(), target.end(), gf_sameFileName).first == root.end();
}

bool gf_pathFitsSystem(const fs::path& path) {
    if (path.is_absolute()) return path.native().size() <= longestPath;
    std::error_code ec;
    const auto absolute = fs::absolute(path, ec);
    return !ec && absolute.native().size() <= longestPath;
}

}  // namespace qdr::platform
