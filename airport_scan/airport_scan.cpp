#include "airport_scan/airport_scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <thread>

#include "airport_scan/scan_messages.h"
#include "airport_scan/scan_text.h"
#include "airport_scan/tblo_zip.h"
#include "airports/airports_db.h"
#include "airports/apf_paths.h"
#include "core/app_shell.h"
#include "core/clock.h"
#include "core/file_io.h"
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
    bool stopped = false;     // a stop flag ended the walk
    bool incomplete = false;  // a folder to walk was missing (a drive not mounted, say)
};

fs::path lf_below(const fs::path& path, const fs::path& root) { return path.lexically_relative(root); }

bool lf_tooLongBelowRoot(const std::string& belowText) { return gf_utf8Length(belowText) > longestPathBelowRoot; }

bool lf_isAirportFile(const fs::directory_entry& entry, const std::string& belowText) {
    if (gf_toLower(entry.path().extension().string()) != ".bgl") return false;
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

// Starts a worker for the entry when it is a scenery file with airports; false when a stop
// flag ended the walk.
bool lf_handleEntry(fs::recursive_directory_iterator& it, const fs::path& folder, std::deque<Worker>& workers,
                    const AirportScanContext& context) {
    const fs::directory_entry& entry = *it;
    const auto below = lf_below(entry.path(), folder);
    if (lf_pathTooLong(entry.path(), below)) {
        // Neither entered nor read; whether it is a folder may not even be known.
        it.disable_recursion_pending();
        gf_addScanMessage(fmt::format("{}{} skipped, its path is too long", scanMark, gf_scanPathText(entry.path())));
        return true;
    }
    if (gf_skipScanEntry(below)) {
        if (entry.is_directory()) it.disable_recursion_pending();
        return true;
    }
    if (!entry.is_regular_file() || !lf_isAirportFile(entry, gf_scanPathText(below))) return true;
    if (gf_stopPending() || !gf_waitForScanWorkerSlot(&gf_stopPending)) return false;
    workers.push_back(lf_startWorker(entry.path(), context));
    if (workers.size() > static_cast<std::size_t>(std::max(scanWorkersMax.load(), 1))) {
        lf_collectOldest(workers, [&](const std::string& error, const Worker& worker) {
            gf_addScanMessage(fmt::format("{} airports search aborted, futs inner,\n{}\n{}\n{}", scanMark, error,
                                          workers.size(), gf_scanPathText(worker.file)));
        });
    }
    return true;
}

// The recursive walk of one folder; false when a stop flag ended it.
bool lf_scanFolder(const fs::path& folder, AirportScanContext context) {
    const auto folderText = gf_scanPathText(folder);
    gf_addScanMessage(fmt::format("Scanning for {} airports in {}", "addon ", folderText));
    context.scanRoot = folder;
    std::deque<Worker> workers;
    bool walkedToEnd = true;
    std::error_code ec;
    // Packages are often links to folders elsewhere; the path limit ends any loop of links.
    fs::recursive_directory_iterator it(
        folder, fs::directory_options::follow_directory_symlink | fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        try {
            if (!lf_handleEntry(it, folder, workers, context)) {
                walkedToEnd = false;
                break;
            }
        } catch (const std::exception& e) {
            gf_addScanMessage(
                fmt::format("{} airports search in folder {} aborted, cause: {}", scanMark, folderText, e.what()));
        }
    }
    while (!workers.empty()) {
        lf_collectOldest(workers, [&](const std::string& error, const Worker& worker) {
            gf_addScanMessage(fmt::format("{} airports search in {} aborted, futs outer error: {} ({})", scanMark,
                                          folderText, error, gf_scanPathText(worker.file)));
        });
    }
    return walkedToEnd;
}

// Walks the folders; marks the run stopped when a stop flag ended the walk and incomplete when
// a folder could not be walked.
void lf_scanFolders(const std::vector<fs::path>& folders, ScanRun& run) {
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        const auto status = fs::status(folder);
        if (!fs::exists(status)) {
            gf_setStatusMessage(gf_scanPathText(folder) + " does not exist, skipped!", true);
            run.incomplete = true;
        } else if (fs::is_directory(status)) {
            if (!lf_scanFolder(folder, run.context)) {
                run.stopped = true;
                return;
            }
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

// The walk, the scan log and the zip; true when the publishers' folder holds a file.
bool lf_scanAllFolders(const std::vector<fs::path>& folders, ScanRun& run) {
    gf_log(fmt::format("The scan will search {} folder{}", folders.size(), gf_plural(static_cast<int>(folders.size()))));
    lf_removePreviousScanLog();
    tbloZipMade.store(0);
    gf_reserveScanMessages(scanMessageRoom);
    lf_scanFolders(folders, run);
    lf_writeScanLog();
    gf_clearStatusMessage();
    if (run.stopped || run.incomplete) return false;
    gf_collectUnrecognisedAirports(gf_listXmlFiles(run.thirdparty.work), run.thirdparty.work, run.context.isSupported);
    return gf_countFilesInFolder(run.thirdparty.work) > 0;
}

void lf_switchScanOff() {
    SCAN_AIRPORTS.value = false;
    SCAN_AIRPORTS.saveBoolParameter();
    gf_setCheckBox(SCAN_AIRPORTS.controlId, false);
    gf_invalidateWindow(false);
}

AirportScanOutcome lf_runAirportScan(const std::vector<fs::path>& folders, ScanRun& run) {
    const bool found = lf_scanAllFolders(folders, run);
    if (run.stopped || run.incomplete) {
        // What this scan could not see would be lost with the last scan's files.
        run.thirdparty.discard();
        run.simaddon.discard();
        gf_log(fmt::format("The airport scan {}: the airport files of the last scan stay, the scan runs again at the "
                           "next start",
                           run.stopped ? "was stopped before its end" : "could not walk every folder"));
        return run.stopped ? AirportScanOutcome::stopped : AirportScanOutcome::failed;
    }
    run.thirdparty.commit();
    run.simaddon.commit();
    if (!found) {
        gf_setStatusMessage("Warning: Scan has not found any add-on airports", true);
        gf_postStatusRepaint();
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
    ScanRun run{{{}, {}, {}, msfs2020, &gf_isSupportedAirport, &identLocks},
                {myThirdpartyFolder, fs::path(myThirdpartyFolder).concat(".scan"), true},
                {mySimaddonFolder, fs::path(mySimaddonFolder).concat(".scan"), msfs2020}};
    run.context.thirdpartyFolder = run.thirdparty.work;
    run.context.simaddonFolder = run.simaddon.work;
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
