/*
 * Collects the folders to scan for liveries, either by looking for known package names in the
 * community folder or by reading the ten manual folder settings. For the automatic way the
 * selector text is split into families, each family gives a Finder, and lf_find appends at most
 * one folder for it; the user folder is searched last, whatever the selector. The functions append
 * to the caller's list without clearing it, so its order is the search order.
 */
#include "liveries/package_detection.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/encoding.h"
#include "core/errors.h"
#include "core/folder_walk.h"
#include "core/log.h"
#include "core/settings_keys.h"

namespace fs = std::filesystem;

namespace qdr {

namespace {

struct Finder {
    std::string_view selectorName;
    std::array<std::string_view, 2> markers;  // an entry qualifies when its name holds one
    std::string_view logName;
};

constexpr Finder aigFinder{"AIG", {"aig-aitraffic-oci", ""}, "AIG"};
constexpr Finder fsltlFinder{"FSLTL", {"fsltl-traffic-base", ""}, "FSLTL"};
constexpr Finder jfFinder{"JF", {"justflight-aircraft-traffic-fleet", "justflight-fstraffic-module"}, "JF"};
constexpr Finder mtlFinder{"MTL", {"IVAO_MTL", ""}, "IVAO_MTL"};
constexpr Finder userFinder{"", {"user-aitraffic", ""}, "user-aitraffic"};

const Finder& lf_finderOf(PackageFamily family) {
    switch (family) {
        case PackageFamily::aig: return aigFinder;
        case PackageFamily::fsltl: return fsltlFinder;
        case PackageFamily::jf: return jfFinder;
        case PackageFamily::mtl: break;
    }
    return mtlFinder;
}

bool lf_isNamed(const Finder& finder, const std::string& name) {
    if (name.find("_CVT_") != std::string::npos) return false;
    // An unused marker is empty and must be skipped, since searching for an empty text succeeds in
    // every name.
    return std::any_of(finder.markers.begin(), finder.markers.end(), [&](std::string_view marker) {
        return !marker.empty() && name.find(marker) != std::string::npos;
    });
}

// A package is a folder or a link to one. A link whose target cannot be reached counts too (the
// scan then keeps the package's liveries of the last scan), but only when no reachable package
// of the family is there: an old link left beside the real package must not hide it.
void lf_find(const Finder& finder, const fs::path& community, std::vector<fs::path>& folders) {
    std::error_code ec;
    fs::directory_iterator it(community, ec);
    if (ec) throw fs::filesystem_error("directory_iterator::directory_iterator", community, ec);
    // The first reachable folder ends the search, and directory entries come in no specified
    // order, so with two matching packages either may be taken. A dead link met before the real
    // folder is only kept aside, and the real folder still wins.
    std::optional<fs::path> found;
    std::optional<fs::path> unreachable;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (!lf_isNamed(finder, gf_pathText(it->path().filename()))) continue;
        std::error_code statusError;
        // Follows links; thanks to the error code a dead link yields false here instead of an
        // exception.
        if (fs::is_directory(it->path(), statusError)) {
            found = it->path();
            break;
        }
        if (!unreachable && gf_isUnreachableLink(it->path())) unreachable = it->path();
    }
    if (!found) found = std::move(unreachable);
    if (!found) return;
    // Logged before the push_back, which moves the path out of `found`.
    gf_log(fmt::format("Automatic {} scan found folder: '{}'", finder.logName, gf_pathText(*found)));
    gf_flushLog();
    folders.push_back(std::move(*found));
}

}  // namespace

// Gives no value when a name is unknown or repeated. An empty text or a trailing separator
// produces an empty name, which matches no family, so a returned list has at least one entry.
std::optional<std::vector<PackageFamily>> gf_packageFamiliesOf(std::string_view selectorValue) {
    constexpr std::array<PackageFamily, 4> all = {PackageFamily::aig, PackageFamily::fsltl, PackageFamily::jf,
                                                  PackageFamily::mtl};
    std::vector<PackageFamily> families;
    std::size_t start = 0;
    while (true) {
        // After a three-character name the separator is found at 3 and the next name starts at 5.
        // A comma without the space stays part of the name, which then matches nothing.
        const auto comma = selectorValue.find(", ", start);
        const auto name = selectorValue.substr(start, comma == std::string_view::npos ? comma : comma - start);
        const auto found = std::find_if(all.begin(), all.end(),
                                        [&](PackageFamily f) { return lf_finderOf(f).selectorName == name; });
        if (found == all.end() || std::find(families.begin(), families.end(), *found) != families.end()) {
            return std::nullopt;
        }
        families.push_back(*found);
        if (comma == std::string_view::npos) break;
        start = comma + 2;
    }
    return families;
}

void gf_findPackageFolder(PackageFamily family, const fs::path& community, std::vector<fs::path>& folders) {
    lf_find(lf_finderOf(family), community, folders);
}

void gf_findUserAiTrafficFolder(const fs::path& community, std::vector<fs::path>& folders) {
    lf_find(userFinder, community, folders);
}

void gf_findAutomaticFolders(const fs::path& community, std::string_view selectorValue, std::vector<fs::path>& folders) {
    // Parsed as a whole before the first search, so a bad selector throws with `folders`
    // unchanged.
    const auto families = gf_packageFamiliesOf(selectorValue);
    if (!families) throw std::runtime_error(fmt::format("{} not set", "AI_PACKAGE_SELECTOR"));
    for (const auto family : *families) gf_findPackageFolder(family, community, folders);
    gf_findUserAiTrafficFolder(community, folders);
}

void gf_findAutomaticFolders(const fs::path& community, std::vector<fs::path>& folders) {
    const auto index = AI_PACKAGE_SELECTOR.findCurrentIndex();
    if (!index) throw std::runtime_error(fmt::format("{} not set", AI_PACKAGE_SELECTOR.name));
    gf_findAutomaticFolders(community, AI_PACKAGE_SELECTOR.options[*index], folders);
}

void gf_collectManualFolders(std::vector<fs::path>& folders) {
    for (const StringParameter* setting : {&lfolder0, &lfolder1, &lfolder2, &lfolder3, &lfolder4, &lfolder5, &lfolder6,
                                           &lfolder7, &lfolder8, &lfolder9}) {
        const auto value = setting->value.get();
        if (value.empty()) continue;
        const fs::path folder = gf_utf82path(value);
        std::error_code ec;
        // With an error code, exists is also false when the path cannot be examined, which ends in
        // the same exception. The folders of earlier settings are already in the list by then.
        if (!fs::exists(folder, ec)) {
            gf_logWarning(fmt::format("{}: '{}' does not exist", setting->name, value));
            throw UserErrorException(
                243, fmt::format("the path pointed to by parameter '{}' does not exist, see Log.txt!", setting->name));
        }
        folders.push_back(folder);
    }
}

}  // namespace qdr
