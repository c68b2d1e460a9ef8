#include "liveries/scan_driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/app_shell.h"
#include "core/dbase_lookup.h"
#include "core/encoding.h"
#include "core/errors.h"
#include "core/folder_walk.h"
#include "core/folders.h"
#include "core/kept_packages.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "liveries/livery_cache.h"
#include "liveries/livery_tables.h"
#include "liveries/livery_walk.h"
#include "liveries/package_detection.h"
#include "liveries/regcode_files.h"
#include "liveries/regcode_tables.h"
#include "liveries/scan_lists.h"
#include "liveries/scan_reports.h"
#include "liveries/similar_types.h"
#include "simlink/sim_install.h"

namespace fs = std::filesystem;

namespace qdr {

std::atomic<bool> liveriesProcessed{false};

namespace {

constexpr int32_t maxRank = 10;
std::atomic<bool> liveryTablesReserved{false};

// The package selector stays disabled while a scan runs and is enabled again however the
// scan ends.
class SelectorDisabled {
public:
    SelectorDisabled() { gf_enableControl(AI_PACKAGE_SELECTOR.controlId, false); }
    ~SelectorDisabled() { AI_PACKAGE_SELECTOR.enableControl(); }
    SelectorDisabled(const SelectorDisabled&) = delete;
    SelectorDisabled& operator=(const SelectorDisabled&) = delete;
};

// A scan starts and ends with empty lists, however it ends.
struct ScannedListsEmptied {
    ScannedListsEmptied() { emptyAll(); }
    ~ScannedListsEmptied() { emptyAll(); }
    ScannedListsEmptied(const ScannedListsEmptied&) = delete;
    ScannedListsEmptied& operator=(const ScannedListsEmptied&) = delete;
    static void emptyAll() {
        scannedLiveries.clear();
        scannedSources.clear();
        scannedUnchecked.clear();
        scannedUnseen.clear();
    }
};

void lf_setLiveryCount(std::size_t count) {
    gf_windowGlobals().liveryCount = static_cast<int64_t>(count);
    gf_invalidateWindow(true);
}

// What a walk could not see behind, with the rank of the folder it lies in.
struct RankedGap {
    WalkGap gap;
    std::string key;  // gf_walkKey of the entry
    int32_t rank = 0;
    bool packageItself = false;  // the package folder (or link) of the folder list
};

struct WalkTotal {
    std::size_t liveries = 0;
    bool complete = true;  // no walk ended at an error of the file system
    std::vector<RankedGap> gaps;
};

// Walks one existing folder (or a package link whose target cannot be reached) and counts what
// it found into the total.
void lf_walkFolder(int32_t rank, const fs::path& folder, WalkTotal& total) {
    const auto before = scannedLiveries.size();
    auto walked = gf_searchLiveriesinFolder(rank, folder);
    if (!walked.complete) total.complete = false;
    const bool folderItselfMissed = !walked.gaps.empty() && walked.gaps.front().entry == folder;
    for (auto& gap : walked.gaps) {
        auto key = gf_walkKey(gap.entry);
        const bool packageItself = gap.entry == folder;
        total.gaps.push_back({std::move(gap), std::move(key), rank, packageItself});
    }
    if (folderItselfMissed) return;
    const auto added = scannedLiveries.size() - before;
    const auto where = fmt::format("found in {}", gf_pathText(folder));
    if (added == 0) {
        gf_log(fmt::format("No liveries {}", where));
    } else {
        gf_log(fmt::format("{} liverie{} {}", added, gf_pluralULL(added), where));
    }
    total.liveries += added;
}

// Walks the existing folders in order, each one rank higher (at most 10). Ends early when a
// stop flag is set.
WalkTotal lf_walkFolders(const std::vector<fs::path>& folders) {
    int32_t rank = 0;
    WalkTotal total;
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        std::error_code ec;
        const auto status = fs::status(folder, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("status", folder, ec);
        if (fs::is_directory(status) || gf_isUnreachableLink(folder)) {
            rank = std::min(rank + 1, maxRank);
            if (gf_stopPending()) break;
            lf_walkFolder(rank, folder, total);
        } else if (fs::exists(status)) {
            gf_log(fmt::format("{} is not a folder name, skipped!", gf_pathText(folder)));
        } else {
            gf_log(fmt::format("{} does not exist, skipped!", gf_pathText(folder)));
        }
    }
    return total;
}

// For each airline and type only the liveries of the first folder that has any.
void lf_keepFirstFolderOnly(LiveryList& liveries) {
    std::map<std::pair<std::string, std::string>, int32_t> firstRank;
    for (const auto& livery : liveries) {
        auto [entry, added] = firstRank.try_emplace({livery.airl, livery.type}, livery.rank);
        if (!added) entry->second = std::min(entry->second, livery.rank);
    }
    std::erase_if(liveries, [&firstRank](const LiveryData& livery) {
        return livery.rank > firstRank.at({livery.airl, livery.type});
    });
}

// Whether the last scan found a livery below the entry; nothing when it cannot be told (no
// cache, liveries whose source the cache does not name, or an entry the last scan could not see
// behind either: that it found nothing there says nothing). Its damaged entries count too: the
// scan that could read them again must not be skipped.
std::optional<bool> lf_lastScanFoundBelow(const std::optional<LastLiveryScan>& lastScan, const std::string& key) {
    if (!lastScan) return std::nullopt;
    for (const auto& unseen : lastScan->unseen) {
        if (gf_keyIsWithin(key, unseen) || gf_keyIsWithin(unseen, key)) return std::nullopt;
    }
    bool unknown = false;
    const auto foundAt = [&](const std::string* source) {
        if (source == nullptr || source->empty()) {
            unknown = true;
            return false;
        }
        return gf_keyIsBelow(*source, key);
    };
    for (const auto& livery : lastScan->liveries) {
        const auto source = lastScan->sources.find(livery.title);
        if (foundAt(source == lastScan->sources.end() ? nullptr : &source->second)) return true;
    }
    for (const auto& source : lastScan->damagedSources) {
        if (foundAt(&source)) return true;
    }
    return unknown ? std::nullopt : std::optional<bool>(false);
}

// Names every gap in the log and keeps those that may hide a package's liveries. A package of
// the folder list that cannot be read is one, whatever the last scan found there: a package
// out of reach since before the last scan left nothing in the cache.
std::vector<RankedGap> lf_packageGaps(std::vector<RankedGap> gaps, const std::optional<LastLiveryScan>& lastScan) {
    std::vector<RankedGap> packages;
    for (auto& gap : gaps) {
        const auto foundBelow = gap.packageItself ? std::nullopt : lf_lastScanFoundBelow(lastScan, gap.key);
        const bool package = gf_gapHidesPackage(gap.gap, foundBelow);
        gf_logWarning(gf_gapMessage(gap.gap, package, "the liveries"));
        if (package) packages.push_back(std::move(gap));
    }
    return packages;
}

// Adds the last scan's liveries that came from below the packages this scan could not see, with
// the rank of the package each lies in, unless this scan found their title elsewhere. Where the
// last scan did not record a livery's source (a cache written before sources were), it stays
// once when this scan did not find it, marked unchecked (dropping it at once would lose a
// package's liveries while the package cannot be reached; keeping it again would keep a livery
// removed from a package that can be reached for as long as the other stays out of reach). It
// is ranked as the best of the packages it may have come from, so that prioritisation does not
// drop it for a package its own outranks.
void lf_keepLastScanLiveries(const std::vector<RankedGap>& packages, std::optional<LastLiveryScan> lastScan) {
    if (!lastScan || packages.empty()) return;
    std::set<std::string, std::less<>> found;
    for (const auto& livery : scannedLiveries) found.insert(livery.title);
    const int32_t bestMissedRank =
        std::min_element(packages.begin(), packages.end(), [](const RankedGap& a, const RankedGap& b) {
            return a.rank < b.rank;
        })->rank;
    std::size_t kept = 0;
    std::size_t keptUnchecked = 0;
    std::size_t dropped = 0;
    for (auto& livery : lastScan->liveries) {
        if (found.contains(livery.title)) continue;
        const auto source = lastScan->sources.find(livery.title);
        if (source != lastScan->sources.end()) {
            const auto package = std::find_if(packages.begin(), packages.end(), [&](const RankedGap& gap) {
                return gf_keyIsWithin(source->second, gap.key);
            });
            if (package == packages.end()) continue;
            livery.rank = package->rank;
            scannedSources.insert_or_assign(livery.title, source->second);
        } else if (lastScan->unchecked.contains(livery.title)) {
            ++dropped;
            continue;
        } else {
            livery.rank = bestMissedRank;
            scannedUnchecked.insert(livery.title);
            ++keptUnchecked;
        }
        scannedLiveries.push_back(std::move(livery));
        ++kept;
    }
    gf_log(fmt::format("{} liverie{} of the last scan kept until {} can be reached again", kept, gf_pluralULL(kept),
                       packages.size() == 1 ? "its package" : "their packages"));
    if (keptUnchecked > 0) {
        gf_logContinuation(fmt::format("{} of them of a source the last scan did not name: kept for this scan only",
                                       keptUnchecked));
    }
    if (dropped > 0) {
        gf_log(fmt::format("{} liverie{} of the last scan not kept again: kept once already, where from is not known",
                           dropped, gf_pluralULL(dropped)));
    }
}

void lf_finishScannedList(LiveryList& liveries) {
    if (LIG_PRIORITIZE.value.load()) lf_keepFirstFolderOnly(liveries);
    gf_sortLiveries(liveries);
    liveries.erase(std::unique(liveries.begin(), liveries.end()), liveries.end());
}

std::vector<fs::path> lf_detectFolders(const LiveryScanPlace& place, bool automatic) {
    std::vector<fs::path> folders;
    folders.reserve(maxRank);
    if (!automatic) {
        gf_collectManualFolders(folders);
    } else if (!place.community.empty()) {
        gf_findAutomaticFolders(place.community, folders);
    }
    return folders;
}

[[noreturn]] void lf_failNoFolders(bool automatic) {
    if (automatic) {
        throw UserErrorException(43, "Automatic scan has not found any AI packages, choose a different selection (or go "
                                     "to Manual mode, see Manual 5.2)");
    }
    gf_openManual();
    gf_openParametersFolder();
    throw UserErrorException(
        48, fmt::format("Exit {} first!   Then set one or more lfolder parameters to your liveries, see Manual 5.2", "HMOR"));
}

[[noreturn]] void lf_failNoLiveries(bool automatic) {
    if (!automatic) throw UserErrorException(53, "no liveries found");
    throw UserErrorException(143, "Automatic scan has not found any liveries, choose a different selection, or switch "
                                  "off automatic and set lfolder parameter(-s)");
}

// A start that does not scan uses the cache's liveries as the last scan found them, also those
// of a package whose link has lost its target since: such a link is noted as a scan notes it,
// so that the start names it. A source whose folder is there has every step of its way there.
void lf_noteUnreachableCachedPackages() {
    std::vector<std::string> ended;  // keys of the dead links and missing folders met so far
    for (const auto& source : gf_readLiveriesScannedSources()) {
        if (std::any_of(ended.begin(), ended.end(), [&](const std::string& key) { return gf_keyIsWithin(source, key); })) {
            continue;
        }
        const auto folder = gf_utf82path(source).parent_path();
        std::error_code ec;
        if (folder.empty() || fs::is_directory(fs::status(folder, ec))) continue;
        const auto gap = gf_unreachableLinkOnWay(folder);
        ended.push_back(gf_walkKey(gap ? gap->entry : folder));
        if (!gap) continue;
        gf_logWarning(fmt::format("{} is a link to {}, which cannot be reached: the liveries of its last scan stay in use",
                                  gf_pathText(gap->entry), gap->why));
        gf_noteKeptPackage(gap->entry, KeptResults::liveries);
    }
}

void lf_switchScanOff() {
    SCAN_LIVERIES.value = false;
    SCAN_LIVERIES.saveBoolParameter();
    gf_setCheckBox(SCAN_LIVERIES.controlId, false);
    gf_postStatusRepaint();
}

}  // namespace

LiveryScanPlace gf_chosenSimScanPlace(int32_t simulator) {
    auto community = gf_simInstallPath(communityFolderName);
    if (community == communityFolderName) community.clear();  // the bare name: no install path
    return {std::move(community), simulator};
}

LiveryScanOutcome gf_scanFolders(const std::vector<fs::path>& folders, int32_t simulator) {
    const ScannedListsEmptied emptied;
    gf_removeOldReports();
    const LiveryScanSession session;
    gf_readDontUseTitles();

    auto total = lf_walkFolders(folders);
    // A walk that the file system ended is no scan: the old cache stays.
    if (gf_stopPending() || !total.complete) return LiveryScanOutcome::stopped;
    std::vector<RankedGap> missed;
    if (!total.gaps.empty()) {
        auto lastScan = gf_readLastLiveryScan();
        missed = lf_packageGaps(std::move(total.gaps), lastScan);
        for (const auto& gap : missed) {
            scannedUnseen.push_back(gap.key);
            if (gap.gap.kind == WalkGapKind::unreachableLink) gf_noteKeptPackage(gap.gap.entry, KeptResults::liveries);
        }
        if (!missed.empty()) lf_keepLastScanLiveries(missed, std::move(lastScan));
    }
    if (scannedLiveries.empty()) {
        lf_setLiveryCount(0);
        return LiveryScanOutcome::noneFound;
    }
    if (folders.size() > 1) gf_log(fmt::format("{} in total", total.liveries));
    gf_convertLiveriesByDbase();
    lf_finishScannedList(scannedLiveries);
    gf_writeLiveriesScanned(simulator);
    ScannedListsEmptied::emptyAll();
    gf_writeScanReports();
    gf_clearStatusMessage();
    return missed.empty() ? LiveryScanOutcome::found : LiveryScanOutcome::partial;
}

LiveryScanOutcome gf_scanLiveries(const LiveryScanPlace& place) {
    const SelectorDisabled selector;
    const bool automatic = LIG_AUTOMATIC.value.load();
    gf_setStatusMessage(fmt::format("Scanning {}for liveries ...", LIG_PRIORITIZE.value.load() ? "prioritized " : ""),
                        false);
    gf_log(fmt::format("\n++++++++++++++++++++++++ liveries scan {} starts ++++++++++++++++++++++++++++++++",
                       automatic ? "automatic" : "manual"));
    const auto folders = lf_detectFolders(place, automatic);
    if (folders.empty()) lf_failNoFolders(automatic);
    const auto outcome = gf_scanFolders(folders, place.simulator);
    switch (outcome) {
        case LiveryScanOutcome::noneFound: lf_failNoLiveries(automatic);
        case LiveryScanOutcome::stopped:
            gf_log("Liveries scan stopped before its end; the next start scans again");
            return outcome;
        case LiveryScanOutcome::partial:
            gf_log("The livery scan could not see every package: their liveries of the last scan stay, the scan runs "
                   "again at the next start");
            break;
        case LiveryScanOutcome::found: lf_switchScanOff(); break;
    }
    // The tables built from the old cache are out of date: the next processing builds them anew,
    // also in a process that has built them before (a scan asked for during a run).
    liveriesProcessed = false;
    gf_log("\n++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++\n");
    gf_flushLog();
    return outcome;
}

void gf_buildLiveryTables(const LiveryList& liveries) {
    if (!gf_clearLiveryTables()) return;
    gf_buildAirlineTable(liveries);
    gf_buildAirlinePaxCargoTables();
    gf_addInlineRegcodes(liveries);
    gf_processOfflineRegcodes();
    gf_log(fmt::format("{} registration codes", regcodeLiveries.size()));
    gf_buildModelTables();
    gf_log(fmt::format("{} airlines, {} pax aircraft models and {} cargo aircraft models", airlineLiveries.size(),
                       paxModelLiveries.size(), cargoModelLiveries.size()));
    gf_buildSimilarModels();
    for (int category = acLight; category <= acRotorcraft; ++category) gf_logCategorySummary(category);
    gf_logGenericLiveries();
}

void gf_processScannedLiveries() {
    if (!SCAN_LIVERIES.value.load()) lf_noteUnreachableCachedPackages();
    if (liveriesProcessed.load()) {
        gf_log("Processing scanned liveries skipped; already done in previous start-up");
        scannedLiveries.clear();
        return;
    }
    if (gf_liveryTablesInUse()) {
        gf_logWarning("The livery tables are in use by a run and are not built again now");
        return;
    }
    gf_reserveLiveryTableBuckets();
    gf_readLiveriesScanned();
    lf_setLiveryCount(scannedLiveries.size());
    gf_buildLiveryTables(scannedLiveries);
    liveriesProcessed = true;
    gf_invalidateWindow(true);
    scannedLiveries.clear();
}

void gf_reserveLiveryTables() {
    if (!liveryTablesReserved.exchange(true)) {
        specialLiveryTitles.reserve(4096);
        genericLiveries[0].reserve(64);
        genericLiveries[1].reserve(128);
        genericLiveries[2].reserve(32);
    }
    gf_markLiveryTablesInUse(true);
}

void gf_releaseLiveryTables() { gf_markLiveryTablesInUse(false); }

}  // namespace qdr
