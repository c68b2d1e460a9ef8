#include "liveries/livery_walk.h"

#include <fmt/format.h>

#include <array>
#include <deque>
#include <future>
#include <string_view>
#include <thread>

#include "core/app_shell.h"
#include "core/encoding.h"
#include "core/folder_walk.h"
#include "core/log.h"
#include "liveries/cfg_lines.h"
#include "liveries/cfg_parser.h"
#include "liveries/livery_data.h"
#include "liveries/scan_lists.h"
#include "platform/file_names.h"

namespace fs = std::filesystem;

namespace qdr {

namespace {

using Reader = LiveryList (*)(int32_t, const fs::path&);

// Folders whose path below the package folder holds one of these words are not entered:
// airports, sceneries and converted duplicates of other packages.
constexpr std::array<std::string_view, 9> noDescentWords = {"airport",    "lvfr",      "mkstudios",
                                                            "simwings",   "fsdreamteam", "navigraph",
                                                            "flytampa",   "inibuilds", "_CVT_"};
constexpr std::size_t longestEnteredPath = 249;  // bytes of UTF-8

LiveryWalkHooks walkHooks;

struct Worker {
    fs::path file;
    std::future<LiveryList> result;
    std::jthread thread;
};

bool lf_isAircraftCfg(const fs::path& path) { return gf_equalsIgnoringCase(gf_pathText(path.filename()), "aircraft.cfg"); }

bool lf_stopsDescent(std::string_view pathBelowPackage) {
    for (const auto word : noDescentWords) {
        if (pathBelowPackage.find(word) != std::string_view::npos) return true;
    }
    return false;
}

Reader lf_readerFor(std::string_view pathText) {
    if (pathText.find("ivao_x-csl") != std::string_view::npos || pathText.find("IVAO_MTL") != std::string_view::npos) {
        return &gf_searchLiveriesinIVAOFile;
    }
    return &gf_searchLiveriesinFile;
}

// The worker owns what it is given (its file, its hook): one left running at a close may end
// long after the walk. What it reports goes to its own scan's lists, which refuse it once that
// scan has ended.
Worker lf_startWorker(Reader reader, int32_t rank, const fs::path& file) {
    std::packaged_task<LiveryList()> task(
        [reader, rank, file, scan = gf_liveryScanNumber(), beforeRead = walkHooks.beforeRead] {
            gf_bindWorkerToScan(scan);
            if (beforeRead) beforeRead(file);
            return reader(rank, file);
        });
    Worker worker{file, task.get_future(), {}};
    worker.thread = gf_startScanWorker(std::move(task));
    return worker;
}

// Waits for the oldest worker and moves its liveries to the end of scannedLiveries, noting their
// file in scannedSources. A worker that takes long is logged and still waited for, so no worker
// outlives the walk, unless the program closes: then it is left to end by itself.
void lf_collect(Worker& worker, ScanWorkerWait& waiting) {
    const bool ready = waiting.wait(
        [&](std::chrono::milliseconds step) { return worker.result.wait_for(step) == std::future_status::ready; },
        [&] {
            gf_logWarning(fmt::format("{} still not read after {} seconds, waiting for it", gf_pathText(worker.file),
                                      std::chrono::duration_cast<std::chrono::seconds>(walkHooks.slowAfter).count()));
            if (walkHooks.onSlowWorker) walkHooks.onSlowWorker(worker.file);
        });
    if (!ready) {
        gf_logWarning(fmt::format("{} still not read at the close: left to end by itself", gf_pathText(worker.file)));
        worker.thread.detach();
        return;
    }
    auto liveries = worker.result.get();
    const auto source = gf_walkKey(worker.file);
    for (const auto& livery : liveries) scannedSources.insert_or_assign(livery.title, source);
    scannedLiveries.insert(scannedLiveries.end(), std::make_move_iterator(liveries.begin()),
                           std::make_move_iterator(liveries.end()));
}

void lf_collectOldest(std::deque<Worker>& workers, ScanWorkerWait& waiting, std::string_view context) {
    try {
        lf_collect(workers.front(), waiting);
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}{}", context, e.what()));
    }
    workers.pop_front();  // joins the worker's thread, unless it was left to itself
}

void lf_reportTooLong(std::string_view pathText) {
    gf_logWarning(fmt::format("{} skipped, its path is too long", pathText));
}

// Starts a worker for an aircraft.cfg. The descent tests only keep the walk out of a folder;
// a file that lies directly in a folder that was entered is still taken.
WalkStep lf_visitEntry(const fs::directory_entry& entry, std::string_view packageText, std::deque<Worker>& workers,
                       ScanWorkerWait& waiting, int32_t rank) {
    const auto pathText = gf_pathText(entry.path());
    const auto below = std::string_view(pathText).substr(std::min(packageText.size(), pathText.size()));
    if (!platform::gf_pathFitsSystem(entry.path())) {
        // Beyond what the system's file calls take (MAX_PATH on Windows): neither entered nor
        // read, and whether it is a folder may not even be known.
        lf_reportTooLong(pathText);
        return WalkStep::skipFolder;
    }
    std::error_code ec;
    const auto status = entry.status(ec);
    const bool tooLong = pathText.size() > longestEnteredPath;
    if (tooLong && fs::is_directory(status)) lf_reportTooLong(pathText);
    const auto step = lf_stopsDescent(below) || tooLong ? WalkStep::skipFolder : WalkStep::goOn;
    if (!fs::is_regular_file(status) || ec || !lf_isAircraftCfg(entry.path())) return step;

    const Reader reader = lf_readerFor(pathText);
    if (!gf_waitForScanWorkerSlot(&gf_stopPending)) return WalkStep::stop;
    workers.push_back(lf_startWorker(reader, rank, entry.path()));
    if (workers.size() > static_cast<std::size_t>(std::max(scanWorkersMax.load(), 1))) {
        lf_collectOldest(workers, waiting, "liveries inner search aborted: ");
    }
    return step;
}

}  // namespace

void gf_setLiveryWalkHooksForTests(LiveryWalkHooks hooks) { walkHooks = std::move(hooks); }

LiveryWalkResult gf_searchLiveriesinFolder(int32_t rank, const fs::path& folder) {
    std::deque<Worker> workers;
    ScanWorkerWait waiting(walkHooks.slowAfter);
    const std::string packageText = gf_pathText(folder);
    LiveryWalkResult outcome;
    FolderWalk walk;
    walk.stop = &gf_stopPending;
    walk.visit = [&](const fs::directory_entry& entry) {
        try {
            return lf_visitEntry(entry, packageText, workers, waiting, rank);
        } catch (const std::exception& e) {
            gf_logWarning(fmt::format("liveries search in {} aborted, cause: {}", gf_pathText(entry.path()), e.what()));
            return WalkStep::goOn;
        }
    };
    walk.onGap = [&](const WalkGap& gap) { outcome.gaps.push_back(gap); };
    const auto result = gf_walkFolderTree(folder, walk);
    if (result.end == WalkEnd::failed) {
        gf_logWarning(fmt::format("liveries search in {} ended at an error: {}", packageText, result.error));
    }
    while (!workers.empty()) lf_collectOldest(workers, waiting, "liveries search aborted, futs outer, ");
    outcome.complete = result.end != WalkEnd::failed;
    return outcome;
}

}  // namespace qdr
