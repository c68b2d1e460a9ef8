#pragma once
// The chosen simulator's packages folder (holding "Community" and the official packages
// folder): found at start-up from the Steam edition's folder or the simulator's UserCfg.opt,
// stored in the install path setting, and joined with a sub-folder for the scans.
#include <filesystem>

namespace qdr {

extern const std::filesystem::path communityFolderName;     // "Community"
extern const std::filesystem::path officialFolderName;      // "Official" (MSFS 2020)
extern const std::filesystem::path official2024FolderName;  // "Official2024" (MSFS 2024)

// True when a packages folder was found and stored in the chosen simulator's setting.
bool gf_detectSimInstallation();
// The chosen simulator's install path joined with the sub-folder; just the sub-folder when the
// path is not known.
std::filesystem::path gf_simInstallPath(const std::filesystem::path& subFolder);
// The packages folder that UserCfg.opt names, when that folder exists; else empty.
std::filesystem::path gf_readInstalledPackagesPath();
// The packages folder that this UserCfg.opt names (its "InstalledPackagesPath" line), whether
// it exists or not; empty when the file cannot be read or names none.
std::filesystem::path gf_installedPackagesPathIn(const std::filesystem::path& userCfg);

}  // namespace qdr
