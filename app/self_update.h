#pragma once
// The update check of each process start: versions.json from the download site names the
// newest program, data files, add-on airports of the 2024 simulator and scan versions; what is
// newer than what the program and its settings hold is fetched, checked and put in place.
#include <string_view>

#include "core/time_version.h"

namespace qdr {

// Where a new program version is unpacked for the user: install_new_version.exe,
// ReleaseNotes.pdf and README.txt (relative to the working folder).
inline constexpr std::string_view newVersionFolder = "new_version";

// Handles the keys of versions.json in the order "msfs", "simaddon" (2024 simulator only),
// "airports", "aig", "liveries", "addons", "dbase". Returns false only when a newer program
// was unpacked into newVersionFolder: the exit with NEW VERSION (delay 0) has then been
// requested and the later keys are left alone. True otherwise, also when versions.json cannot
// be fetched or is not a version list. Stores AIRPORTS_VERSION, AIG_VERSION, DBASE_VERSION and
// MYSIMADDON24_VERSION only after their files are in place, and switches SCAN_LIVERIES
// ("liveries") and SCAN_AIRPORTS ("addons") on, saved and checked, storing LIV_SCAN_VERSION
// and ADDONS_SCAN_VERSION. Throws std::filesystem::filesystem_error when versions.json cannot
// be removed or newVersionFolder cannot be prepared.
bool gf_checkForUpdates();

// Fetches setup_HMOR_d_v<version>.zip and unpacks its program into
// newVersionFolder/install_new_version.exe; true when it stands there whole.
bool gf_downloadNewVersion(const VersionData& version);

// When `version` is newer than MYSIMADDON24_VERSION or airports/my_simaddon is empty: fetches
// my_simaddon2024.zip and replaces the folder's files by the zip's, only when the whole zip
// was good; then stores the version. True when the folder was replaced.
bool gf_updateSimAddonAirports(const VersionData& version);

// airports/my_simaddon is missing or holds nothing.
bool gf_simAddonFolderEmpty();

}  // namespace qdr
