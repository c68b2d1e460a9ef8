#include "airport_scan/airport_scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <thread>

#include "airport_scan/scan_messages.h"
#include "airport_scan/scan_sources.h"
#include "airport_scan/scan_text.h"
#include "airport_scan/tblo_zip.h"
#include "airports/airports_db.h"
#include "airports/apf_paths.h"
#include "core/app_shell.h"
#include "core/clock.h"
#include "core/file_io.h"
#include "core/folder_walk.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/window_port.h"
#include "platform/file_names.h"
#include "simlink/sim_install.h"

namespace fs = std::filesystem;

namespace qdr {

const fs::path scanLogPath = fs::path("output") / "info" / "AirportsScanLog.txt";

namespace {

constexpr std::size_t scanMessageRoom = 2048;
constexpr std::size_t longestPathBelowRoot = 249;  // characters
constexpr std::string_view fsBasePath = "fs-base";
constexpr std::array<std::string_view, 13> skipWords = {
    "tutorials",  "aircraft",      "bushtrip", "discovery", "point-of-interest",   "simobjects",       "vcockpits",
    "aig-aitraffic", "justflight-aircraft", "fsltl", "gsx-pro", "gsx-world", "landingchallenge"};
// Compared with case: a folder named Statics is read, one named statics is not.
constexpr std::array<std::string_view, 3> skippedFileWords = {"statics", "afcad updates", "_heliports"};
constexpr std::chrono::milliseconds futurePollStep{10};

AirportScanHooks scanHooks;

struct Worker {
    fs::path file;
    std::future<void> result;
    std::jthread thread;
};

// A folder the scan writes into. The scan fills `work`; only a scan that ran to its end puts it
// in place of `final` (whole, or file by file), so a stopped scan leaves the old files alone.
struct OutputFolder {
    fs::path final;
    fs::path work;
    bool replaceWhole = true;

    fs::path old() const { return fs::path(final).concat(".old"); }

    void prepare() const {
        // A scan that died between its two renames left the old files beside the folder.
        if (!fs::exists(final) && fs::exists(old())) fs::rename(old(), final);
        fs::remove_all(work);
        fs::create_directories(work);
    }
    void discard() const {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    void commit() const {
        std::string error;
        if (!gf_syncFilesToDisk(work, &error)) {
            throw std::runtime_error(fmt::format("cannot sync {} to disk: {}", gf_scanPathText(work), error));
        }
        if (!replaceWhole) {
            fs::create_directories(final);
            for (const auto& entry : fs::directory_iterator(work)) {
                if (entry.is_regular_file()) fs::rename(entry.path(), final / entry.path().filename());
            }
            fs::remove_all(work);
            return;
        }
        fs::remove_all(old());
        if (fs::exists(final)) fs::rename(final, old());
        fs::rename(work, final);
        fs::remove_all(old());
    }
};

struct ScanRun {
    AirportScanContext context;
    OutputFolder thirdparty;
    OutputFolder simaddon;
    ScanSources sources;
    std::vector<std::string> unreachable;  // links whose target is missing, as source keys
    bool stopped = false;                  // a stop flag ended the walk
    bool incomplete = false;  // a folder to walk was missing (a drive not mounted, say) or its walk failed
};

fs::path lf_below(const fs::path& path, const fs::path& root) { return path.lexically_relative(root); }

bool lf_tooLongBelowRoot(const std::string& belowText) { return gf_utf8Length(belowText) > longestPathBelowRoot; }

bool lf_isAirportFile(const fs::directory_entry& entry, const std::string& belowText) {
    if (gf_toLower(gf_scanPathText(entry.path().extension())) != ".bgl") return false;
    for (const auto word : skippedFileWords) {
        if (belowText.find(word) != std::string::npos) return false;
    }
    return gf_hasAirportSection(entry.path());
}

void lf_processBGLfile(const fs::path& path, const AirportScanContext& context) {
    const auto pathText = gf_scanPathText(path);
    try {
        const auto words = BglWords::load(path);
        if (!words) return;
        gf_walkBglAirports(*words, context.isSupported, [&](const BglAirportRecord& record) {
            gf_processAirportRecord(*words, record, path, context);
        });
    } catch (const BglFormatError& e) {
        gf_logWarning(fmt::format("Scenery file {} refused: {}", pathText, e.what()));
        gf_addScanMessage(fmt::format("{}{}: truncated or corrupt scenery file, not read further ({})", scanMark,
                                      pathText, e.what()));
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("Exception in lf_processBGLfile (std::ex): {} \u2014 {}", pathText, e.what()));
        throw;
    } catch (...) {
        gf_logWarning(fmt::format("Exception in lf_processBGLfile: {}", pathText));
        throw;
    }
}

Worker lf_startWorker(const fs::path& file, const AirportScanContext& context) {
    std::packaged_task<void()> task([&context, file] {
        if (scanHooks.beforeRead) scanHooks.beforeRead(file);
        lf_processBGLfile(file, context);
    });
    Worker worker{file, task.get_future(), {}};
    worker.thread = gf_startScanWorker(std::move(task));
    return worker;
}

// Waits up to `limit` of the clock for the worker's result.
bool lf_waitFor(std::future<void>& result, std::chrono::milliseconds limit) {
    const auto deadline = gf_steadyNow() + limit;
    for (;;) {
        if (result.wait_for(futurePollStep) == std::future_status::ready) return true;
        if (gf_steadyNow() >= deadline) return false;
    }
}

// Takes the oldest worker's result. A worker that has not ended after the wait is reported and
// then waited for: no worker outlives its walk.
void lf_collectOldest(std::deque<Worker>& workers, const std::function<void(const std::string&, const Worker&)>& report) {
    Worker& worker = workers.front();
    if (!lf_waitFor(worker.result, scanHooks.slowAfter)) {
        report(fmt::format("Future wait timed out after {} seconds",
                           std::chrono::duration_cast<std::chrono::seconds>(scanHooks.slowAfter).count()),
               worker);
        if (scanHooks.onSlowWorker) scanHooks.onSlowWorker(worker.file);
        worker.result.wait();
    }
    try {
        worker.result.get();
    } catch (const std::exception& e) {
        report(e.what(), worker);
    } catch (...) {
        report("unknown error", worker);
    }
    workers.pop_front();  // joins the worker's thread
}

// Too long for the skip rule below the scanned folder, or for the system's file calls (folders
// deep below a long Community path on Windows).
bool lf_pathTooLong(const fs::path& path, const fs::path& below) {
    return lf_tooLongBelowRoot(gf_scanPathText(below)) || !platform::gf_pathFitsSystem(path);
}

// A link or junction whose target cannot be reached (a drive not mounted, a folder moved away).
bool lf_isUnreachableLink(const fs::directory_entry& entry) {
    std::error_code ec;
    if (entry.is_regular_file(ec) || entry.is_directory(ec)) return false;  // reached, link or not
    const auto type = entry.symlink_status(ec).type();
    if (ec || type == fs::file_type::regular || type == fs::file_type::directory) return false;
    const auto target = fs::status(entry.path(), ec);
    return ec || !fs::exists(target);
}

void lf_reportUnreachable(const fs::directory_entry& entry, ScanRun& run) {
    std::error_code ec;
    const auto target = fs::read_symlink(entry.path(), ec);
    const auto text = fmt::format("{} is a link to {}, which cannot be reached: the airport files of its last scan "
                                  "stay, and the scan runs again at the next start",
                                  gf_scanPathText(entry.path()), ec ? "a folder" : gf_scanPathText(target));
    gf_addScanMessage(std::string(scanMark) + text);
    gf_logWarning(text);
    run.unreachable.push_back(gf_scanSourceKey(gf_pathFromScanFolder(entry.path(), run.context.scanRoot)));
}

// Starts a worker for the entry when it is a scenery file with airports.
WalkStep lf_visitEntry(const fs::directory_entry& entry, std::deque<Worker>& workers, ScanRun& run) {
    const auto& folder = run.context.scanRoot;
    const auto below = lf_below(entry.path(), folder);
    if (lf_pathTooLong(entry.path(), below)) {
        // Neither entered nor read; whether it is a folder may not even be known.
        gf_addScanMessage(fmt::format("{}{} skipped, its path is too long", scanMark, gf_scanPathText(entry.path())));
        return WalkStep::skipFolder;
    }
    if (gf_skipScanEntry(below)) return WalkStep::skipFolder;
    if (lf_isUnreachableLink(entry)) {
        lf_reportUnreachable(entry, run);
        return WalkStep::goOn;
    }
    if (!entry.is_regular_file() || !lf_isAirportFile(entry, gf_scanPathText(below))) return WalkStep::goOn;
    if (!gf_waitForScanWorkerSlot(&gf_stopPending)) return WalkStep::stop;
    workers.push_back(lf_startWorker(entry.path(), run.context));
    if (workers.size() > static_cast<std::size_t>(std::max(scanWorkersMax.load(), 1))) {
        lf_collectOldest(workers, [&](const std::string& error, const Worker& worker) {
            gf_addScanMessage(fmt::format("{} airports search aborted, futs inner,\n{}\n{}\n{}", scanMark, error,
                                          workers.size(), gf_scanPathText(worker.file)));
        });
    }
    return WalkStep::goOn;
}

// The recursive walk of one folder, which waits for every worker it started. A walk that could
// not see every entry (an error of the file system) is reported: its result is not complete.
WalkEnd lf_scanFolder(const fs::path& folder, ScanRun& run) {
    const auto folderText = gf_scanPathText(folder);
    gf_addScanMessage(fmt::format("Scanning for {} airports in {}", "addon ", folderText));
    run.context.scanRoot = folder;
    std::deque<Worker> workers;
    FolderWalk walk;
    walk.stop = &gf_stopPending;
    // An entry that cannot be handled (its status not readable, no thread for its worker) is
    // reported and passed by; only an error of the walk's own step ends the walk.
    walk.visit = [&](const fs::directory_entry& entry) {
        try {
            return lf_visitEntry(entry, workers, run);
        } catch (const std::exception& e) {
            gf_addScanMessage(
                fmt::format("{} airports search in folder {} aborted, cause: {}", scanMark, folderText, e.what()));
            return WalkStep::goOn;
        }
    };
    walk.onLoop = [](const fs::path& link, const fs::path& target) {
        gf_addScanMessage(fmt::format("{} leads to {}, which this scan has entered already: not entered again",
                                      gf_scanPathText(link), gf_scanPathText(target)));
    };
    FolderWalkResult result;
    try {
        result = gf_walkFolderTree(folder, walk);
    } catch (const std::exception& e) {
        result = {WalkEnd::failed, e.what()};
    }
    while (!workers.empty()) {
        lf_collectOldest(workers, [&](const std::string& error, const Worker& worker) {
            gf_addScanMessage(fmt::format("{} airports search in {} aborted, futs outer error: {} ({})", scanMark,
                                          folderText, error, gf_scanPathText(worker.file)));
        });
    }
    if (result.end == WalkEnd::failed) {
        const auto text = fmt::format("The walk of {} ended at an error: {}", folderText, result.error);
        gf_addScanMessage(std::string(scanMark) + text);
        gf_logWarning(text);
    }
    return result.end;
}

// Walks the folders; marks the run stopped when a stop flag ended the walk and incomplete when
// a folder could not be walked whole.
void lf_scanFolders(const std::vector<fs::path>& folders, ScanRun& run) {
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        const auto status = fs::status(folder);
        if (!fs::exists(status)) {
            gf_setStatusMessage(gf_scanPathText(folder) + " does not exist, skipped!", true);
            run.incomplete = true;
        } else if (fs::is_directory(status)) {
            const auto end = lf_scanFolder(folder, run);
            if (end == WalkEnd::stopped) run.stopped = true;
            if (end == WalkEnd::failed) run.incomplete = true;
            if (end != WalkEnd::complete) return;
        } else {
            gf_setStatusMessage(gf_scanPathText(folder) + " is not a folder name, skipped!", true);
            run.incomplete = true;
        }
    }
}

void lf_removePreviousScanLog() {
    std::error_code ec;
    fs::remove(scanLogPath, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        gf_log("problems with removing previous files (maybe still open?): " + ec.message());
    }
}

void lf_writeScanLog() {
    auto messages = gf_takeScanMessages();
    std::error_code ec;
    fs::create_directories(scanLogPath.parent_path(), ec);
    if (gf_writeLines2File(messages, scanLogPath)) {
        gf_log(gf_scanPathText(scanLogPath) + " written");
    } else {
        gf_logWarning(fmt::format("could not write {}", gf_scanPathText(scanLogPath)));
    }
}

// The walk, the scan log and the zip.
void lf_scanAllFolders(const std::vector<fs::path>& folders, ScanRun& run) {
    gf_log(fmt::format("The scan will search {} folder{}", folders.size(), gf_plural(static_cast<int>(folders.size()))));
    lf_removePreviousScanLog();
    tbloZipMade.store(0);
    gf_reserveScanMessages(scanMessageRoom);
    lf_scanFolders(folders, run);
    lf_writeScanLog();
    gf_clearStatusMessage();
    if (run.stopped || run.incomplete) return;
    gf_collectUnrecognisedAirports(gf_listXmlFiles(run.thirdparty.work), run.thirdparty.work, run.context.isSupported);
}

// The files of the packages behind unreachable links stay as the last scan left them.
void lf_keepUnreachable(const ScanRun& run, std::vector<ScanSource>& sources) {
    const auto lastSources = gf_loadScanSources();
    for (const OutputFolder* folder : {&run.thirdparty, &run.simaddon}) {
        if (!folder->replaceWhole) continue;  // the scan replaces none of its files wholesale
        auto kept = gf_keepUnreachableFiles(folder->final, folder->work, lastSources, run.unreachable);
        sources.insert(sources.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    }
}

void lf_switchScanOff() {
    SCAN_AIRPORTS.value = false;
    SCAN_AIRPORTS.saveBoolParameter();
    gf_setCheckBox(SCAN_AIRPORTS.controlId, false);
    gf_invalidateWindow(false);
}

AirportScanOutcome lf_runAirportScan(const std::vector<fs::path>& folders, ScanRun& run) {
    lf_scanAllFolders(folders, run);
    if (run.stopped || run.incomplete) {
        // What this scan could not see would be lost with the last scan's files.
        run.thirdparty.discard();
        run.simaddon.discard();
        gf_log(fmt::format("The airport scan {}: the airport files of the last scan stay, the scan runs again at the "
                           "next start",
                           run.stopped ? "was stopped before its end" : "could not walk every folder"));
        return run.stopped ? AirportScanOutcome::stopped : AirportScanOutcome::failed;
    }
    auto sources = run.sources.take();
    if (!run.unreachable.empty()) lf_keepUnreachable(run, sources);
    const bool found = gf_countFilesInFolder(run.thirdparty.work) > 0;
    run.thirdparty.commit();
    run.simaddon.commit();
    gf_saveScanSources(sources);
    if (!found) {
        gf_setStatusMessage("Warning: Scan has not found any add-on airports", true);
        gf_postStatusRepaint();
    }
    if (!run.unreachable.empty()) {
        gf_log("The airport scan could not reach every linked package: their airport files of the last scan stay, "
               "the scan runs again at the next start");
        return AirportScanOutcome::partial;
    }
    lf_switchScanOff();
    return found ? AirportScanOutcome::found : AirportScanOutcome::nothingFound;
}

void lf_prepareTbloFolder() {
    if (fs::exists(tbloFolder)) {
        gf_removeFilesFromDirectory(tbloFolder);
    } else {
        fs::create_directory(tbloFolder);
    }
}

std::vector<fs::path> lf_chosenSimFolders() {
    std::vector<fs::path> folders;
    folders.reserve(10);
    const auto add = [&folders](const fs::path& name) {
        auto path = gf_simInstallPath(name);
        if (path != name) folders.push_back(std::move(path));  // the bare name: no install path known
    };
    if (gf_isMsfs2020()) add(officialFolderName);
    add(communityFolderName);
    return folders;
}

}  // namespace

bool gf_skipScanEntry(const fs::path& pathBelowScanRoot) {
    const auto text = gf_scanPathText(pathBelowScanRoot);
    if (lf_tooLongBelowRoot(text)) return true;
    const auto lower = gf_toLower(text);
    if (lower.find(fsBasePath) != std::string::npos) return true;
    return std::any_of(skipWords.begin(), skipWords.end(),
                       [&lower](std::string_view word) { return lower.find(word) != std::string::npos; });
}

void gf_setAirportScanHooksForTests(AirportScanHooks hooks) { scanHooks = std::move(hooks); }

AirportScanOutcome gf_scanAirportFolders(const std::vector<fs::path>& folders) {
    gf_setStatusMessage("Scanning for addon airports ...", false);
    gf_log(fmt::format("\n++++++++++++++++++++++++ airports scan {} starts +++++++++++++++++++++++++++++", "automatic "));
    const bool msfs2020 = gf_isMsfs2020();
    IdentLocks identLocks;
    ScanRun run{{{}, {}, {}, msfs2020, &gf_isSupportedAirport, &identLocks, nullptr},
                {myThirdpartyFolder, fs::path(myThirdpartyFolder).concat(".scan"), true},
                {mySimaddonFolder, fs::path(mySimaddonFolder).concat(".scan"), msfs2020},
                {},
                {}};
    run.context.thirdpartyFolder = run.thirdparty.work;
    run.context.simaddonFolder = run.simaddon.work;
    run.context.sources = &run.sources;
    AirportScanOutcome outcome = AirportScanOutcome::failed;
    try {
        lf_prepareTbloFolder();
        run.thirdparty.prepare();
        run.simaddon.prepare();
        outcome = lf_runAirportScan(folders, run);
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "gf_scanAirports", e.what()));
        run.thirdparty.discard();
        run.simaddon.discard();
    }
    // The folder goes when it holds nothing worth keeping: no zip and no copies of a failed one.
    std::error_code ec;
    if (tbloZipMade.load() == 0 && gf_countFilesInFolder(tbloFolder) == 0) fs::remove_all(tbloFolder, ec);
    gf_invalidateWindow(false);
    gf_log("-------------------------- airports scan ends    ----------------------------\n");
    return outcome;
}

AirportScanOutcome gf_scanAirports() { return gf_scanAirportFolders(lf_chosenSimFolders()); }

}  // namespace qdr
