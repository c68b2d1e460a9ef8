/*
 * Finds the packages folder of the chosen simulator and keeps it in the settings, from which later
 * paths are built. Detection tries the Steam edition's Packages folder first, then the folder
 * named by the first UserCfg.opt that exists. Either counts only if it holds Community and the
 * chosen simulator's official folder, and the settings are written only after that check.
 * gf_isMsfs2020() picks the folder names and the setting alike, so the simulator must be chosen
 * before detection runs.
 */
#include "simlink/sim_install.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "core/app_shell.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/settings_keys.h"
#include "simlink/sim_client.h"

namespace qdr {

namespace fs = std::filesystem;

// The header's extern declarations give these constants external linkage; without them a const at
// namespace scope would be private to this source file.
const fs::path communityFolderName{"Community"};
const fs::path officialFolderName{"Official"};
const fs::path official2024FolderName{"Official2024"};

namespace {

constexpr std::string_view packagesKey = "InstalledPackagesPath";
constexpr std::size_t userCfgReserve = 32;

std::string lf_storePackageName() {
    return gf_isMsfs2020() ? "Microsoft.FlightSimulator_8wekyb3d8bbwe" : "Microsoft.Limitless_8wekyb3d8bbwe";
}

std::string lf_steamFolderName() {
    return gf_isMsfs2020() ? "Microsoft Flight Simulator" : "Microsoft Flight Simulator 2024";
}

StringParameter& lf_installPathSetting() { return gf_isMsfs2020() ? MSFS_INSTALL_PATH : MSFS_2024_INSTALL_PATH; }

// The places UserCfg.opt may be, in the order they are tried; none below an unknown folder.
std::vector<fs::path> lf_userCfgCandidates() {
    const fs::path local = gf_getLocalAppDataPath();
    const fs::path roaming = gf_getRoamingAppDataPath();
    std::vector<fs::path> candidates;
    // An empty base folder would turn the candidate into a relative path, looked up in the current
    // directory.
    if (!local.empty()) candidates.push_back(local / "Packages" / lf_storePackageName() / "LocalCache" / "UserCfg.opt");
    if (!roaming.empty()) candidates.push_back(roaming / lf_steamFolderName() / "UserCfg.opt");
    if (!local.empty()) {
        // The last two places are tried for both simulators, so a file found here may name the
        // other one's packages; lf_isSimPackagesFolder rejects those for lack of the right
        // official folder.
        candidates.push_back(local / "Packages" / "Microsoft.FlightDashboard_8wekyb3d8bbwe" / "LocalCache" /
                             "UserCfg.opt");
        candidates.push_back(local / "MSFSPackages" / "UserCfg.opt");
    }
    return candidates;
}

fs::path lf_findUserCfgOpt() {
    for (const auto& candidate : lf_userCfgCandidates()) {
        // The first existing file ends the search, even if it then turns out to name no packages
        // folder.
        if (fs::exists(candidate)) return candidate;
        gf_log(fmt::format("MSFS detection, not found: {}", gf_path2utf8(candidate)));
    }
    return {};
}

// The text between the first double quote and the next; the whole line without quotes.
std::string lf_quotedValue(const std::string& line) {
    const std::size_t first = line.find('"');
    if (first == std::string::npos) return line;
    const std::size_t second = line.find('"', first + 1);
    // A lone quote gives an empty text. With InstalledPackagesPath "D:\MSFS" the quotes are at 22
    // and 30, so 7 characters from 23 are taken: D:\MSFS.
    if (second == std::string::npos) return {};
    return line.substr(first + 1, second - first - 1);
}

fs::path lf_steamPackagesPath() {
    const fs::path roaming = gf_getRoamingAppDataPath();
    if (roaming.empty()) return {};
    const fs::path packages = roaming / lf_steamFolderName() / "Packages";
    if (!fs::exists(packages)) return {};
    gf_log(fmt::format("Steam packages: {}", gf_path2utf8(packages)));
    return packages;
}

bool lf_isSimPackagesFolder(const fs::path& path) {
    if (path.empty()) return false;
    const fs::path& official = gf_isMsfs2020() ? officialFolderName : official2024FolderName;
    // With MSFS 2024 chosen, a folder holding Community and Official but no Official2024 fails.
    return fs::is_directory(path) && fs::is_directory(path / communityFolderName) && fs::is_directory(path / official);
}

}  // namespace

fs::path gf_installedPackagesPathIn(const fs::path& userCfg) {
    TextFile file(userCfg);
    const auto read = file.readAllLines(userCfgReserve);
    const auto* lines = std::get_if<const std::vector<std::string>*>(&read);
    if (lines == nullptr) return {};
    const auto isKeyLine = [](const std::string& line) {
        return line.size() >= packagesKey.size() && line.find(packagesKey) != std::string::npos;
    };
    const auto keyLine = std::find_if((*lines)->begin(), (*lines)->end(), isKeyLine);
    if (keyLine == (*lines)->end()) return {};
    return gf_utf82path(lf_quotedValue(*keyLine));
}

fs::path gf_readInstalledPackagesPath() {
    const fs::path userCfg = lf_findUserCfgOpt();
    if (userCfg.empty()) {
        gf_log("No UserCfg.opt found?");
        return {};
    }
    const fs::path packages = gf_installedPackagesPathIn(userCfg);
    if (packages.empty()) {
        gf_log("UserCfg.opt: InstalledPackagesPath=???");
        return {};
    }
    gf_log(fmt::format("UserCfg.opt: InstalledPackagesPath={}", gf_path2utf8(packages)));
    // The path is logged before this check, so the log shows a configured folder that does not
    // exist.
    if (!fs::is_directory(packages)) return {};
    return packages;
}

bool gf_detectSimInstallation() {
    fs::path found = lf_steamPackagesPath();
    // An empty path fails the check too, so a missing Steam folder also leads to UserCfg.opt.
    if (!lf_isSimPackagesFolder(found)) found = gf_readInstalledPackagesPath();
    if (!lf_isSimPackagesFolder(found)) return false;
    const std::string text = gf_path2utf8(found);
    lf_installPathSetting().setStringParameter(text);
    ALL_INSTALL_PATH.value.set(text);
    gf_showStringParameter(ALL_INSTALL_PATH);
    return true;
}

fs::path gf_simInstallPath(const fs::path& subFolder) {
    const std::string installPath = lf_installPathSetting().value.get();
    // An absolute subFolder would replace the install path, as operator/ does, so callers pass a
    // relative one.
    return installPath.empty() ? subFolder : gf_utf82path(installPath) / subFolder;
}

}  // namespace qdr
