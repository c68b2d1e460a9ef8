#include "platform/file_names.h"

#include <windows.h>

#include <climits>

namespace qdr::platform {

const bool fileNamesIgnoreCase = true;
// "\*" and the closing zero still fit into MAX_PATH.
const std::size_t longestPath = MAX_PATH - 3;

bool gf_sameFileName(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto& left = a.native();
    const auto& right = b.native();
    if (left.size() != right.size()) return false;
    if (left.size() > static_cast<std::size_t>(INT_MAX)) return left == right;
    // The ordinal comparison without case is the one the file system makes (no locale).
    const int size = static_cast<int>(left.size());
    return ::CompareStringOrdinal(left.c_str(), size, right.c_str(), size, TRUE) == CSTR_EQUAL;
}

}  // namespace qdr::platform
