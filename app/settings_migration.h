#pragma once
// Carries parameters.xml over from the program version that last used it: a first start turns
// both scans on, settings of a version too old to convert are replaced by defaults (the old
// file kept as parameters0.xml), and a newer old version loses the keys and working-folder
// files that the program no longer uses.
#include <string_view>

#include "core/time_version.h"

namespace qdr {

// The oldest version whose settings are carried over key by key.
inline constexpr VersionData oldestMigratableVersion{11, 0, 2};

// The first start-up check. Loads the settings and migrates them. PROGRAM_VERSION is set to
// the program's version only once the migration has succeeded, so a failed one is tried again
// at the next start. Throws std::filesystem::filesystem_error (a leftover that cannot be
// removed) or std::runtime_error (the settings could not be backed up before the defaults).
void gf_migrateParameters();

// Takes a key that the program no longer uses out of parameters.xml; true when it was there.
bool gf_removeOldParameter(std::string_view key);

}  // namespace qdr
