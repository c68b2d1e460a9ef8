/*
 * Remembers which scenery file each written airport file came from, and uses that to carry files
 * over from one scan to the next. During a scan ScanSources gathers the entries under a lock.
 * gf_saveScanSources and gf_loadScanSources write and read them as XML, so their element and
 * attribute names must stay the same on both sides. gf_keepUnreachableFiles joins the loaded list
 * with the files really present in the last folder and lets lf_keep decide on each file the new
 * scan did not write.
 */
#include "airport_scan/scan_sources.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <map>

#include "airport_scan/scan_text.h"
#include "airports/apf_paths.h"
#include "core/encoding.h"
#include "core/folder_walk.h"
#include "core/folders.h"
#include "core/log.h"

namespace fs = std::filesystem;

namespace qdr {

const fs::path scanSourcesPath = fs::path(airportsFolderName) / "scan_sources.xml";

namespace {

// Whether the file of the last scan belongs to what could not be reached this time. A file the
// last list does not name (a list lost or older than the folder) is kept: keeping too much
// lasts one scan, dropping a file loses it until the package is back.
bool lf_keep(const std::vector<const ScanSource*>& known, const std::vector<std::string>& unreachable) {
    if (known.empty()) return true;
    for (const auto* entry : known) {
        // An entry without a source says no more than a missing entry, so the file is kept as
        // well.
        if (entry->source.empty()) return true;
        // One unreachable source is enough: a file listed with two sceneries stays when either
        // lies behind an unreachable entry.
        for (const auto& link : unreachable) {
            if (gf_keyIsWithin(entry->source, link)) return true;
        }
    }
    return false;
}

}  // namespace

void ScanSources::add(ScanSource source) {
    std::lock_guard lock(mutex_);
    sources_.push_back(std::move(source));
}

std::vector<ScanSource> ScanSources::take() {
    std::lock_guard lock(mutex_);
    std::vector<ScanSource> taken;
    taken.swap(sources_);
    return taken;
}

std::optional<std::vector<ScanSource>> gf_loadScanSources(std::vector<std::string>* unseen) {
    pugi::xml_document document;
    // A missing file and one that does not parse both end here, with `unseen` left untouched.
    if (!document.load_file(scanSourcesPath.c_str())) return std::nullopt;
    const auto root = document.child("scan_sources");
    std::vector<ScanSource> sources;
    // A missing attribute reads as an empty string, so an entry without a source loads as one of
    // unknown origin.
    for (const auto file : root.children("file")) {
        sources.push_back({file.attribute("folder").as_string(), file.attribute("name").as_string(),
                           file.attribute("source").as_string()});
    }
    if (unseen != nullptr) {
        for (const auto entry : root.children("unseen")) {
            std::string key = entry.attribute("source").as_string();
            if (!key.empty()) unseen->push_back(std::move(key));
        }
    }
    return sources;
}

bool gf_saveScanSources(const std::vector<ScanSource>& sources, const std::vector<std::string>& unseen) {
    pugi::xml_document document;
    auto root = document.append_child("scan_sources");
    for (const auto& source : sources) {
        auto file = root.append_child("file");
        file.append_attribute("folder").set_value(source.folder.c_str());
        file.append_attribute("name").set_value(source.file.c_str());
        file.append_attribute("source").set_value(source.source.c_str());
    }
    for (const auto& key : unseen) root.append_child("unseen").append_attribute("source").set_value(key.c_str());
    return gf_saveXmlUtf8(document, scanSourcesPath);
}

std::vector<ScanSource> gf_keepUnreachableFiles(const fs::path& lastFolder, const fs::path& newFolder,
                                                const std::optional<std::vector<ScanSource>>& lastSources,
                                                const std::vector<std::string>& unreachable) {
    std::vector<ScanSource> kept;
    if (!fs::is_directory(lastFolder)) return kept;
    // Compared with the `folder` text of the entries, so lastFolder must not end in a separator,
    // which would make this name empty.
    const auto folderName = gf_pathText(lastFolder.filename());
    // A multimap, because several sceneries may have yielded the same file name. The folder test
    // keeps an EHAM.xml of the other scan folder out.
    std::multimap<std::string, const ScanSource*> byFile;
    if (lastSources) {
        for (const auto& source : *lastSources) {
            if (source.folder == folderName) byFile.emplace(source.file, &source);
        }
    }
    for (const auto& entry : fs::directory_iterator(lastFolder)) {
        // A file the new scan wrote wins over the old one. The test is also needed because
        // copy_file without options throws when its target exists.
        if (!entry.is_regular_file() || fs::exists(newFolder / entry.path().filename())) continue;
        const auto name = gf_pathText(entry.path().filename());
        std::vector<const ScanSource*> known;
        for (auto [it, end] = byFile.equal_range(name); it != end; ++it) known.push_back(it->second);
        // Without a list every file counts as unknown.
        if (!lf_keep(known, unreachable)) continue;
        // Made only once there is a file to keep, so a scan that keeps nothing creates no empty
        // folder here.
        fs::create_directories(newFolder);
        fs::copy_file(entry.path(), newFolder / entry.path().filename());
        gf_log(fmt::format("{} of the last scan kept until its package can be reached again",
                           gf_pathText(entry.path())));
        // An unlisted file still gets an entry, with the empty source that lf_keep reads as
        // unknown.
        if (known.empty()) kept.push_back({folderName, name, {}});
        for (const auto* source : known) kept.push_back(*source);
    }
    return kept;
}

}  // namespace qdr
