/*
 * Works out who made the package around a scenery file, going from the cheapest evidence to the
 * dearest. gf_findPublisher first matches the path below the scanned folder and opens a manifest
 * only when the path names nobody. gf_searchManifest then tries one guessed folder and after it
 * the folders from the file upwards, stopping at the first manifest that reads as a JSON object.
 * From that manifest the manufacturer is matched before the creator. The outcome of each stage
 * goes to the shared scan messages.
 */
#include "airport_scan/publisher.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "airport_scan/scan_messages.h"
#include "airport_scan/scan_text.h"
#include "core/dbase_lookup.h"
#include "core/encoding.h"
#include "core/strings.h"
#include "platform/file_names.h"

namespace fs = std::filesystem;

namespace qdr {

namespace {

// True for folders strictly below the scan root: with root C:/Community, C:/Community/pkg gives
// "pkg" and passes, C:/Other gives "../Other" and fails, and the root itself gives "." and fails.
// An empty root sets no limit, so the caller needs its own stop.
bool lf_isWithin(const fs::path& folder, const fs::path& scanRoot) {
    if (scanRoot.empty()) return true;
    const auto relative = folder.lexically_normal().lexically_relative(scanRoot.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// A missing key, null, {} and [] count as empty text. Other values that are not strings throw,
// which gf_searchManifest catches, ending its search.
std::string lf_textValue(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if ((it->is_object() || it->is_array()) && it->empty()) return {};
    if (!it->is_string()) throw std::runtime_error(fmt::format("manifest value \"{}\" is no text", key));
    return it->get<std::string>();
}

// The error_code form makes a folder that is missing or cannot be queried a plain "nothing here"
// instead of an exception that would end the search.
std::optional<ManifestInfo> lf_tryManifestIn(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return std::nullopt;
    const auto manifest = gf_findManifestFile(folder);
    if (manifest.empty()) return std::nullopt;
    gf_addScanMessage(gf_pathText(manifest) + " found");
    auto info = gf_readManifest(manifest);
    if (!info.found) return std::nullopt;
    return info;
}

// The first guess: the Community folder's package and its next folder (Community/pkg/scenery),
// or the whole path when it ends before; nothing without a Community folder.
std::optional<fs::path> lf_communityGuess(const fs::path& bglPath, const fs::path& scanRoot) {
    // For Community/pkg/scenery/x.bgl, `after` becomes 0 at Community, 1 at pkg and 2 at scenery,
    // so the result is the path down to scenery. Community/x.bgl ends at 1 and returns the file's
    // own path, in which gf_findManifestFile finds nothing because it is no directory.
    const auto split = gf_splitAtScanFolder(bglPath, scanRoot);
    fs::path folder = split.above;
    int after = -1;
    for (const auto& part : split.below) {
        folder /= part;
        if (after < 0) {
            if (gf_toUpper(gf_pathText(part)) == "COMMUNITY") after = 0;
        } else if (++after == 2) {
            return folder;
        }
    }
    if (after < 0) return std::nullopt;
    return bglPath;
}

}  // namespace

fs::path gf_findManifestFile(const fs::path& folder) {
    if (!fs::is_directory(folder)) return {};
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto& path = entry.path();
        // Where names ignore letter case, Manifest.json is the simulator's manifest.json too.
        if (platform::gf_sameFileName(path.filename(), "manifest.json") && entry.is_regular_file()) return path;
    }
    return {};
}

ManifestInfo gf_readManifest(const fs::path& manifestPath) {
    // Packages are made with many tools: a manifest in UTF-16 or in the Windows code page is
    // read as well as one in UTF-8.
    const auto encoding = gf_detectEncoding(manifestPath);
    std::vector<std::string> lines;
    if (encoding == encodingNoneFound || !gf_readFileAsUtf8(encoding, manifestPath, lines))
        throw std::runtime_error("cannot read " + gf_pathText(manifestPath));
    // The lines joined without separators.
    std::string text;
    // Valid JSON needs no line break between its tokens, so joining the lines does not change what
    // it means.
    for (const auto& line : lines) text += line;
    // A bare carriage return inside a string would make the parser refuse the whole manifest.
    std::erase(text, '\r');
    const auto json = nlohmann::json::parse(text);
    ManifestInfo info;
    if (!json.is_object()) return info;
    info.manufacturer = lf_textValue(json, "manufacturer");
    info.creator = lf_textValue(json, "creator");
    info.title = lf_textValue(json, "title");
    // Set last, after the three texts were read: a value of the wrong kind throws before this, so
    // a half-read manifest is never reported as found.
    info.found = true;
    return info;
}

ManifestInfo gf_searchManifest(const fs::path& bglPath, const fs::path& scanRoot) {
    try {
        if (const auto guess = lf_communityGuess(bglPath, scanRoot)) {
            if (auto info = lf_tryManifestIn(*guess)) return *info;
        }
        // Climbs from the file's own folder towards the scan root. lf_isWithin refuses the root
        // itself, so a manifest lying directly in it is not taken for the package's.
        for (auto folder = bglPath.parent_path(); !folder.empty() && lf_isWithin(folder, scanRoot);
             folder = folder.parent_path()) {
            if (auto info = lf_tryManifestIn(folder)) return *info;
            // At the top of a drive parent_path returns the same folder, and with an empty scan
            // root this is what ends the loop.
            if (folder == folder.parent_path()) break;
        }
    } catch (const std::exception& e) {
        gf_addScanMessage(fmt::format("exception in gf_searchManifest: {}", e.what()));
    }
    return {};
}

PublisherResult gf_findPublisher(const fs::path& bglPath, const fs::path& scanRoot) {
    PublisherResult result;
    gf_addScanMessage(fmt::format("\nTry to find publisher in: {}", gf_pathText(bglPath)));
    // Compared as UTF-8: a folder name in another encoding must not end the airport's processing.
    const fs::path below = gf_pathText(gf_splitAtScanFolder(bglPath, scanRoot).below);
    if (gf_pathContainsNoCase(below, "microsoft-airport") || gf_pathContainsNoCase(below, "asobo-airport")) {
        result.publisher = "simaddon";
        gf_addScanMessage("from filename => publisher simaddon");
        return result;
    }
    if (auto publisher = gf_findPublisherInPath(below)) {
        result.publisher = *publisher;
        gf_addScanMessage(fmt::format("publisher '{}' found", result.publisher));
        return result;
    }
    const auto manifest = gf_searchManifest(bglPath, scanRoot);
    if (!manifest.found) {
        gf_addScanMessage(fmt::format("{}No publisher found", scanMark));
        return result;
    }
    // Copied before the matching, so the caller gets both texts even when neither leads to a known
    // publisher.
    result.manufacturer = manifest.manufacturer;
    result.creator = manifest.creator;
    if (!result.manufacturer.empty()) {
        if (auto publisher = gf_findPublisherInPath(result.manufacturer)) {
            result.publisher = *publisher;
            gf_addScanMessage(fmt::format("from manifest.json: manufacturer '{}' => publisher '{}'",
                                          result.manufacturer, result.publisher));
            return result;
        }
    }
    // Reached only when the manufacturer was empty or matched no publisher.
    if (!result.creator.empty()) {
        if (auto publisher = gf_findPublisherInPath(result.creator)) {
            result.publisher = *publisher;
            gf_addScanMessage(
                fmt::format("from manifest.json: creator '{}' => publisher '{}'", result.creator, result.publisher));
            return result;
        }
    }
    gf_addScanMessage(fmt::format("no valid info found in manifest about publisher, manufacturer:'{}', creator:'{}' {}",
                                  result.manufacturer, result.creator, gf_pathText(bglPath)));
    return result;
}

}  // namespace qdr
