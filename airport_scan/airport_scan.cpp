#include "airport_scan/airport_scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "airport_scan/scan_messages.h"
#include "airport_scan/scan_sources.h"
#include "airport_scan/scan_text.h"
#include "airport_scan/tblo_zip.h"
#include "airports/airports_db.h"
#include "airports/apf_paths.h"
#include "core/app_shell.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/file_io.h"
#include "core/folder_walk.h"
#include "core/folders.h"
#include "core/kept_packages.h"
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
            throw std::runtime_error(fmt::format("cannot sync {} to disk: {}", gf_pathText(work), error));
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

// One scan. Its workers share it: a worker left to end by itself at a close keeps it alive.
struct ScanRun : std::enable_shared_from_this<ScanRun> {
    AirportScanContext context;
    OutputFolder thirdparty;
    OutputFolder simaddon;
    ScanSources sources;
    IdentLocks identLocks;
    std::optional<std::vector<ScanSource>> lastSources;  // the last scan's list, when there is one
    std::vector<std::string> lastUnseen;  // what the last scan could not see behind, as source keys
    std::vector<std::string> unreachable;  // what may hide packages of the last scan, as source keys
    bool stopped = false;                  // a stop flag ended the walk
    bool incomplete = false;  // a folder to walk was missing (a drive not mounted, say) or its walk failed
};

fs::path lf_below(const fs::path& path, const fs::path& root) { return path.lexically_relative(root); }

bool lf_tooLongBelowRoot(const std::string& belowText) { return gf_utf8Length(belowText) > longestPathBelowRoot; }

bool lf_isAirportFile(const fs::directory_entry& entry, const std::string& belowText) {
    if (gf_toLower(gf_pathText(entry.path().extension())) != ".bgl") return false;
    for (const auto word : skippedFileWords) {
        if (belowText.find(word) != std::string::npos) return false;
    }
    return gf_hasAirportSection(entry.path());
}

void lf_processBGLfile(const fs::path& path, const AirportScanContext& context) {
    const auto pathText = gf_pathText(path);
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

Worker lf_startWorker(const fs::path& file, std::shared_ptr<const ScanRun> run) {
    std::packaged_task<void()> task([run = std::move(run), file] {
        if (scanHooks.beforeRead) scanHooks.beforeRead(file);
        lf_processBGLfile(file, run->context);
    });
    Worker worker{file, task.get_future(), {}};
    worker.thread = gf_startScanWorker(std::move(task));
    return worker;
}

// Takes the oldest worker's result. A worker that has not ended after the wait is reported and
// then waited for: no worker outlives its walk, unless the program closes: then it is left to
// end by itself.
void lf_collectOldest(std::deque<Worker>& workers, ScanWorkerWait& waiting,
                      const std::function<void(const std::string&, const Worker&)>& report) {
    Worker& worker = workers.front();
    const bool ready = waiting.wait(
        [&](std::chrono::milliseconds step) { return worker.result.wait_for(step) == std::future_status::ready; },
        [&] {
            report(fmt::format("Future wait timed out after {} seconds",
                               std::chrono::duration_cast<std::chrono::seconds>(scanHooks.slowAfter).count()),
                   worker);
            if (scanHooks.onSlowWorker) scanHooks.onSlowWorker(worker.file);
        });
    if (!ready) {
        const auto text = fmt::format("{} still being read at the close: left to end by itself", gf_pathText(worker.file));
        gf_addScanMessage(std::string(scanMark) + text);
        gf_logWarning(text);
        worker.thread.detach();
        workers.pop_front();
        return;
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
    return lf_tooLongBelowRoot(gf_pathText(below)) || !platform::gf_pathFitsSystem(path);
}

// Whether the last scan wrote a file from below the entry; nothing when it cannot be told (no
// list, files whose source the list does not know, or an entry the last scan could not see
// behind either: that it wrote nothing from there says nothing).
std::optional<bool> lf_lastScanFoundBelow(const ScanRun& run, const std::string& key) {
    if (!run.lastSources) return std::nullopt;
    for (const auto& unseen : run.lastUnseen) {
        if (gf_keyIsWithin(key, unseen) || gf_keyIsWithin(unseen, key)) return std::nullopt;
    }
    bool unknown = false;
    for (const auto& source : *run.lastSources) {
        if (source.source.empty()) unknown = true;
        if (gf_keyIsBelow(source.source, key)) return true;
    }
    return unknown ? std::nullopt : std::optional<bool>(false);
}

// Names the gap in the scan log and the log; what may hide a package of the last scan keeps its
// files and leaves the scan on.
void lf_reportGap(const WalkGap& gap, ScanRun& run) {
    auto key = gf_walkKey(gf_pathFromScanFolder(gap.entry, run.context.scanRoot));
    const bool package = gf_gapHidesPackage(gap, lf_lastScanFoundBelow(run, key));
    const auto text = gf_gapMessage(gap, package, "the airport files");
    gf_addScanMessage(std::string(scanMark) + text);
    gf_logWarning(text);
    if (!package) return;
    run.unreachable.push_back(std::move(key));
    if (gap.kind == WalkGapKind::unreachableLink) gf_noteKeptPackage(gap.entry, KeptResults::airportFiles);
}

// Starts a worker for the entry when it is a scenery file with airports.
WalkStep lf_visitEntry(const fs::directory_entry& entry, std::deque<Worker>& workers, ScanWorkerWait& waiting,
                       ScanRun& run) {
    const auto& folder = run.context.scanRoot;
    const auto below = lf_below(entry.path(), folder);
    if (lf_pathTooLong(entry.path(), below)) {
        // Neither entered nor read; whether it is a folder may not even be known.
        gf_addScanMessage(fmt::format("{}{} skipped, its path is too long", scanMark, gf_pathText(entry.path())));
        return WalkStep::skipFolder;
    }
    if (gf_skipScanEntry(below)) return WalkStep::skipFolder;
    std::error_code ec;
    if (!entry.is_regular_file(ec) || !lf_isAirportFile(entry, gf_pathText(below))) return WalkStep::goOn;
    if (!gf_waitForScanWorkerSlot(&gf_stopPending)) return WalkStep::stop;
    workers.push_back(lf_startWorker(entry.path(), run.shared_from_this()));
    if (workers.size() > static_cast<std::size_t>(std::max(scanWorkersMax.load(), 1))) {
        lf_collectOldest(workers, waiting, [&](const std::string& error, const Worker& worker) {
            gf_addScanMessage(fmt::format("{} airports search aborted, futs inner,\n{}\n{}\n{}", scanMark, error,
                                          workers.size(), gf_pathText(worker.file)));
        });
    }
    return WalkStep::goOn;
}

// The recursive walk of one folder, which waits for every worker it started. A walk that could
// not see every entry (an error of the file system) is reported: its result is not complete.
WalkEnd lf_scanFolder(const fs::path& folder, ScanRun& run) {
    const auto folderText = gf_pathText(folder);
    gf_addScanMessage(fmt::format("Scanning for {} airports in {}", "addon ", folderText));
    run.context.scanRoot = folder;
    std::deque<Worker> workers;
    ScanWorkerWait waiting(scanHooks.slowAfter);
    FolderWalk walk;
    walk.stop = &gf_stopPending;
    // An entry that cannot be handled (its status not readable, no thread for its worker) is
    // reported and passed by; only an error of the walk's own step ends the walk.
    walk.visit = [&](const fs::directory_entry& entry) {
        try {
            return lf_visitEntry(entry, workers, waiting, run);
        } catch (const std::exception& e) {
            gf_addScanMessage(
                fmt::format("{} airports search in folder {} aborted, cause: {}", scanMark, folderText, e.what()));
            return WalkStep::goOn;
        }
    };
    walk.onLoop = [](const fs::path& link, const fs::path& target) {
        gf_addScanMessage(fmt::format("{} leads to {}, which this scan has entered already: not entered again",
                                      gf_pathText(link), gf_pathText(target)));
    };
    walk.onGap = [&run](const WalkGap& gap) { lf_reportGap(gap, run); };
    FolderWalkResult result;
    try {
        result = gf_walkFolderTree(folder, walk);
    } catch (const std::exception& e) {
        result = {WalkEnd::failed, e.what()};
    }
    while (!workers.empty()) {
        lf_collectOldest(workers, waiting, [&](const std::string& error, const Worker& worker) {
            gf_addScanMessage(fmt::format("{} airports search in {} aborted, futs outer error: {} ({})", scanMark,
                                          folderText, error, gf_pathText(worker.file)));
        });
    }
    // A worker left running at a close took its airports along: the walk is not whole.
    if (waiting.gaveUp() && result.end == WalkEnd::complete) result.end = WalkEnd::stopped;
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
            gf_setStatusMessage(gf_pathText(folder) + " does not exist, skipped!", true);
            run.incomplete = true;
        } else if (fs::is_directory(status)) {
            const auto end = lf_scanFolder(folder, run);
            if (end == WalkEnd::stopped) run.stopped = true;
            if (end == WalkEnd::failed) run.incomplete = true;
            if (end != WalkEnd::complete) return;
        } else {
            gf_setStatusMessage(gf_pathText(folder) + " is not a folder name, skipped!", true);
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
        gf_log(gf_pathText(scanLogPath) + " written");
    } else {
        gf_logWarning(fmt::format("could not write {}", gf_pathText(scanLogPath)));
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
    for (const OutputFolder* folder : {&run.thirdparty, &run.simaddon}) {
        if (!folder->replaceWhole) continue;  // the scan replaces none of its files wholesale
        auto kept = gf_keepUnreachableFiles(folder->final, folder->work, run.lastSources, run.unreachable);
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
    gf_saveScanSources(sources, run.unreachable);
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
    const auto text = gf_pathText(pathBelowScanRoot);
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
    const auto shared = std::make_shared<ScanRun>();
    ScanRun& run = *shared;
    run.thirdparty = {myThirdpartyFolder, fs::path(myThirdpartyFolder).concat(".scan"), true};
    run.simaddon = {mySimaddonFolder, fs::path(mySimaddonFolder).concat(".scan"), msfs2020};
    run.context = {{}, run.thirdparty.work, run.simaddon.work, msfs2020, &gf_isSupportedAirport, &run.identLocks,
                   &run.sources};
    AirportScanOutcome outcome = AirportScanOutcome::failed;
    try {
        run.lastSources = gf_loadScanSources(&run.lastUnseen);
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
