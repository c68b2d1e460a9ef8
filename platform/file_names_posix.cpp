/*
 * Compares file names byte for byte and sets the path limit from PATH_MAX.
 */
#include "platform/file_names.h"

#include <climits>

namespace qdr::platform {

const bool fileNamesIgnoreCase = false;
// PATH_MAX counts the closing zero.
const std::size_t longestPath = PATH_MAX - 1;

bool gf_sameFileName(const std::filesystem::path& a, const std::filesystem::path& b) { return a.native() == b.native(); }

}  // namespace qdr::platform
