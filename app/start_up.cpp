/*
 * Takes one run of the program from its first check to its close-down: settings, updates, data
 * files, scans, then the threads and the main loop. lf_startUpSteps holds the order, and
 * lf_startUpHMOR wraps it and turns exceptions into a status text and an exit reason. Steps that
 * want to end the run request a stop instead of returning a result, so gf_stopPending is asked
 * between the stages. Some work, such as the update check, is skipped when a start is a restart
 * within the same process. Two flags record which finished scans a restart should switch off.
 */
#include "app/start_up.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "ai_traffic/flight_plans.h"
#include "ai_traffic/park_airports.h"
#include "ai_traffic/week_slots.h"
#include "airport_scan/airport_scan.h"
#include "airport_scan/tblo_zip.h"
#include "airports/airports_db.h"
#include "airports/apf_paths.h"
#include "app/app_main.h"
#include "app/close_down.h"
#include "app/controls.h"
#include "app/edit_boxes.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "app/parking_controls.h"
#include "app/run_start.h"
#include "app/run_state.h"
#include "app/self_update.h"
#include "app/settings_migration.h"
#include "app/time_shift.h"
#include "core/app_shell.h"
#include "core/clock.h"
#include "core/dbase.h"
#include "core/download.h"
#include "core/encoding.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/kept_packages.h"
#include "core/log.h"
#include "core/message_box.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "liveries/livery_cache.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_driver.h"
#include "simlink/sim_install.h"
#include "traffic_service/rt_client.h"

namespace qdr {

namespace fs = std::filesystem;

namespace {

constexpr int64_t holdOffSeconds = 2;

// Scans still on after this start's scans that a restart switches off.
std::atomic<bool> liveryScanOffAtRestart{false};
std::atomic<bool> airportScanOffAtRestart{false};

// The data folders in the order they are created (relative to the working folder).
const char* const dataFolders[] = {
    "output",          "output/info",           "output/errors",        "airports",           "airports/learned",
    "airports/learned/stock", "airports/learned/simaddon", "airports/learned/thirdparty", "airports/my_simaddon",
    "airports/my_thirdparty", "input/my_regcodes",
};

// A missing path gives false, but any other failure, such as denied access, is thrown, so that an
// unreadable folder is not taken for one that has to be created.
bool lf_isFolder(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("status", path, ec);
    return fs::is_directory(status);
}

void lf_checkProgramFolder() {
    // The presence of "docs" shows that the working folder is the right one; the data folders are
    // named relative to it, so a wrong one would have them created elsewhere.
    if (!lf_isFolder("docs")) throw UserErrorException(41, fmt::format("{} must be run from the {} folder!", programShortName, programShortName));
}

int32_t lf_simulatorNumber() { return gf_isMsfs2020() ? 1 : 2; }

StringParameter& lf_installPathParameter() { return gf_isMsfs2020() ? MSFS_INSTALL_PATH : MSFS_2024_INSTALL_PATH; }

// The install path names the folder that holds "Community", never "Community" itself.
void lf_dropCommunityEnding() {
    StringParameter& parameter = lf_installPathParameter();
    // Works on a copy of the value, because the parameter itself is rewritten in the loop.
    const std::string path = parameter.value.get();
    for (const std::string_view ending : {"\\Community", "/Community"}) {
        // The size test comes first so that the subtraction cannot wrap around on a short path.
        // "D:\Sim\Community" becomes "D:\Sim"; the comparison is letter for letter.
        if (path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0) {
            parameter.setStringParameter(path.substr(0, path.size() - ending.size()));
            return;
        }
    }
}

// A process killed between an atomic write and its rename leaves the temporary file beside the
// file; once per process they go from the folders the program writes its own files in.
void lf_removeStaleTempFiles() {
    const std::pair<fs::path, bool> folders[] = {{gf_dataFolder(), false},
                                                 {gf_programFolder(), false},
                                                 {liveriesScannedPath.parent_path(), false},
                                                 {gf_myParkAirportsPath().parent_path(), false},
                                                 {learnedFolder, true}};
    for (const auto& [folder, recursive] : folders) gf_removeStaleTempFiles(folder, recursive);
}

void lf_applyStoredTimeShift() {
    gf_fillComboBox(TIME_SHIFT_DAYS);
    gf_fillComboBox(TIME_SHIFT_HOURS);
    gf_fillComboBox(TIME_SHIFT_MINS);
    gf_enableControl(KEEP_SIM_TIME_PAR.controlId, true);
    const bool followSim = SIM_TIME.value.load();
    // Following the simulator's time takes precedence: a stored shift is then not applied.
    // Otherwise it is applied only if at least one of the three lists differs from its default.
    if (followSim) {
        lf_applySimTime();
    } else if (TIME_SHIFT_DAYS.value.load() != TIME_SHIFT_DAYS.defaultValue ||
               TIME_SHIFT_HOURS.value.load() != TIME_SHIFT_HOURS.defaultValue ||
               TIME_SHIFT_MINS.value.load() != TIME_SHIFT_MINS.defaultValue) {
        gf_applyTimeShift(gf_listedTimeShift(), true);
    }
    // The lists are usable only while the simulator's time is not followed.
    gf_enableTimeLists(!followSim);
    gf_enableControl(SIM_TIME.controlId, true);
}

void lf_readDatabases() {
    // dbaseRead keeps its value over a restart in the same process, so the database is read once,
    // while the airports are read at every start. The flag is set only after success.
    if (!dbaseRead.load()) {
        if (!gf_readDbase()) throw std::runtime_error("reading data files failed!");
        dbaseRead = true;
    }
    if (!gf_readAirports()) throw std::runtime_error("reading airports failed!");
}

// Copies the path of the simulator in use into the one control shared by both simulators. Called
// again after a detection, which may have filled the path.
void lf_showInstallPath() {
    ALL_INSTALL_PATH.value.set(lf_installPathParameter().value.get());
    gf_enableControl(ALL_INSTALL_PATH.controlId, true);
    gf_showStringParameter(ALL_INSTALL_PATH);
}

// The livery tables are cleared here, between runs, where no matcher reads them.
void lf_applyLiveryRequests() {
    // exchange takes the request and clears it in one atomic step; a request arriving afterwards
    // stays set for the next start.
    if (liveryCacheRemovalRequested.exchange(false)) {
        std::error_code ec;
        fs::remove(liveriesScannedPath, ec);
        if (ec) gf_logWarning(fmt::format("Could not remove {}: {}", gf_path2utf8(liveriesScannedPath), ec.message()));
    }
    if (liveryReloadRequested.exchange(false)) {
        gf_clearLiveryTables();
        // Marks the cleared tables as not loaded.
        liveriesProcessed = false;
    }
}

void lf_runScans() {
    gf_initScanWorkers();
    gf_forgetKeptPackages();
    // Must come before the scan: done later, a pending removal would delete the file that the scan
    // has just written.
    lf_applyLiveryRequests();
    bool liveryScanUnfinished = false;
    if (SCAN_LIVERIES.value.load()) {
        // Any outcome but `found` counts as unfinished, which keeps the scan switched on for the
        // next start.
        liveryScanUnfinished =
            gf_scanLiveries(gf_chosenSimScanPlace(lf_simulatorNumber())) != LiveryScanOutcome::found;
    }
    // Without a run the liveries are not needed: a scan that a stop cut short may have left no
    // file to load, which is no error (the next start scans and loads them).
    if (!gf_stopPending()) gf_processScannedLiveries();
    // Production mode ends here, after the livery scan it exists for: its close request comes
    // only now, since a scan ends early once a stop is requested.
    if (productionMode.load()) lf_closeRequest();
    // Stays false when the scan is not run at all, be it switched off or prevented by a stop.
    bool airportScanUnfinished = false;
    if (!gf_stopPending() && SCAN_AIRPORTS.value.load()) {
        auto& window = gf_windowGlobals();
        // The counts shown in the window are emptied for the duration of the scan;
        // lf_countAddonAirports fills them again.
        window.simaddonAirportsCount = 0;
        window.thirdpartyAirportsCount = 0;
        gf_invalidateArea(topInfoArea, true);
        const auto outcome = gf_scanAirports();
        // Unlike for the liveries, `nothingFound` is a finished scan here: having no add-on
        // airports is a valid result.
        airportScanUnfinished = outcome != AirportScanOutcome::found && outcome != AirportScanOutcome::nothingFound;
        // The window paints its line about tblo.zip from its own flag.
        window.tbloZipMade = tbloZipMade.load() != 0;
        gf_invalidateArea(optionsArea, true);
    }
    gf_rememberScansAtRunStart(liveryScanUnfinished, airportScanUnfinished);
}

// Runs after the update check and the scans, as both can change what these folders hold.
void lf_countAddonAirports() {
    auto& window = gf_windowGlobals();
    window.thirdpartyAirportsCount = static_cast<int64_t>(gf_countFilesInFolder(fs::path("airports") / "my_thirdparty"));
    window.simaddonAirportsCount = static_cast<int64_t>(gf_countFilesInFolder(fs::path("airports") / "my_simaddon"));
    gf_invalidateArea(topInfoArea, true);
}

void lf_applyStoredDestination() {
    const std::string code = DESTINATION.value.get();
    // With no code, or one that gf_findAirport does not know, no destination is set and the stored
    // text stays. The airports must have been read before this.
    if (code.empty()) return;
    if (const AirportData* airport = gf_findAirport(code)) lf_setDestination(code, LatLon{airport->lat, airport->lon});
}

// The service host, download site and license key of the settings; an empty setting leaves
// the address as it is (the program's own, or one a test has set).
std::string lf_withoutFinalSlash(std::string address) {
    while (!address.empty() && address.back() == '/') address.pop_back();
    // A setting made of slashes only is empty by now and so counts as not set. Cutting them
    // matters because lf_siteUrl puts its own slash between site and path.
    return address;
}

void lf_applyServiceSettings() {
    if (const std::string site = lf_withoutFinalSlash(DOWNLOAD_SITE.value.get()); !site.empty()) gf_setDownloadSite(site);
    // Starts from the configuration in use and changes just the fields that have a setting, so the
    // others keep their values.
    RtServiceConfig config = gf_rtServiceConfig();
    if (const std::string host = lf_withoutFinalSlash(RT_API_HOST.value.get()); !host.empty()) config.apiHost = host;
    if (const std::string key = RT_LICENSE_KEY.value.get(); !key.empty()) config.licenseKey = key;
    gf_setRtServiceConfig(std::move(config));
}

void lf_stayOnTop() {
    // Without a window there is nothing to do. The flags make SetWindowPos ignore the four zeros,
    // so only the stacking order changes and the window keeps its place and size.
    if (HWND window = gf_mainWindow()) {
        SetWindowPos(window, ALWAYS_ON_TOP.value.load() ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE);
    }
}

void lf_endRun() {
    gf_flushLog();
    lf_closingDown();
}

// A start that cannot go on ends as closed by the user, unless a stop with its own reason ended
// it (a failed login, changed settings): a close here would cancel that reason's restart.
void lf_closeUnlessStopReasoned() {
    if (!exitRequested.load()) gf_requestClose();
}

void lf_stopPath() {
    lf_closeUnlessStopReasoned();
    lf_endRun();
}

// Steps 1 to 16 of a start; false when it ended on the stop path.
void lf_startUpSteps() {
    // Comes before the settings are read, so that a start from a wrong folder writes nothing
    // there.
    lf_checkProgramFolder();
    lf_startUpChecks();
    lf_runScans();
    // Also catches a stop requested inside lf_startUpChecks, for example after a new program
    // version was unpacked: that function just returns early.
    if (gf_stopPending()) return lf_stopPath();
    lf_serviceHoldOff();
    if (gf_stopPending()) return lf_stopPath();
    lf_countAddonAirports();
    if (gf_stopPending()) return lf_stopPath();
    gf_createFlightPlanFolder();
    lf_readMyParkAirports();
    // lf_prepareOptionControls switched this button off; it becomes usable once the park airports
    // have been read for the first time.
    gf_enableControl(reReadButton.controlId, true);
    lf_applyStoredDestination();
    lf_stayOnTop();
    // When the threads do not start, the run closes without entering the main loop, and a stop
    // reason that is already set is kept.
    if (lf_startThreads()) {
        lf_mainLoop();
    } else {
        lf_closeUnlessStopReasoned();
    }
    lf_endRun();
}

// Sets the exit reason without requesting a stop, whereas lf_systemError requests the exit itself.
// Used for user errors and for exceptions of unknown type.
void lf_systemErrorWithoutStop(std::string_view text) {
    gf_setStatusError(text.empty() ? std::string_view("Unknown exception") : text);
    exitReason = ExitReason::systemError;
}

void lf_systemError(std::string_view text) {
    gf_setStatusError(text);
    gf_requestExit(ExitReason::systemError, 0);
}

}  // namespace

void gf_rememberScansAtRunStart(bool liveryScanUnfinished, bool airportScanUnfinished) {
    // The switch is read after the scans. A scan that is on and finished gives true and is
    // switched off at a restart; one that was cut short gives false and stays on, so that it is
    // repeated.
    liveryScanOffAtRestart = SCAN_LIVERIES.value.load() && !liveryScanUnfinished;
    airportScanOffAtRestart = SCAN_AIRPORTS.value.load() && !airportScanUnfinished;
}

// Recognises the two scans by their address, as they are single global objects; any other check
// box gives false.
bool gf_restartSwitchesScanOff(const CheckBoxParameter& scan) {
    if (&scan == &SCAN_LIVERIES) return liveryScanOffAtRestart.load();
    if (&scan == &SCAN_AIRPORTS) return airportScanOffAtRestart.load();
    return false;
}

// If a stop was already requested on the token, the callback below runs at once while it is being
// constructed; it is unregistered when this function ends. The handlers go from special to
// general, because the first one that matches is taken: format_error and bad_alloc placed after
// std::exception would never be reached.
void lf_startUpHMOR(std::stop_token stop) {
    // The process ends: the run ends as if the window's close button was pressed.
    const std::stop_callback closeOnStop(stop, [] { gf_requestClose(); });
    try {
        lf_startUpSteps();
        return;
    } catch (const UserErrorException& e) {
        lf_systemErrorWithoutStop(e.what());
    } catch (const fmt::format_error& e) {
        gf_setStatusError(fmt::format("std::format error: {}", e.what()));
        lf_systemError(e.what());
    } catch (const std::bad_alloc& e) {
        lf_systemError(e.what());
    } catch (const std::exception& e) {
        lf_systemError(e.what());
    } catch (...) {
        lf_systemErrorWithoutStop("Unknown exception");
    }
    // Reached only after an exception. A run without one has already closed down inside
    // lf_startUpSteps.
    lf_endRun();
}

void lf_startUpChecks() {
    // Loads the settings, so it must precede everything below that reads one, beginning with the
    // service addresses.
    gf_migrateParameters();
    lf_applyServiceSettings();
    gf_invalidateArea(topInfoArea, true);
    gf_flushLog();
    lf_prepareOptionControls();
    // Done before lf_showInstallPath, so the window shows the shortened path.
    lf_dropCommunityEnding();
    lf_createDataFolders();
    // restartPending is false only at the first start of the process, so neither the cleaning nor
    // the update check is repeated by a restart.
    if (!restartPending.load()) lf_removeStaleTempFiles();
    // False means that a new program version is ready and the exit has been requested, so reading
    // the databases would be wasted work.
    if (!restartPending.load() && !gf_checkForUpdates()) return;
    lf_applyStoredTimeShift();
    gf_updateWeekSlotNow();
    lf_readDatabases();
    lf_showInstallPath();
    if (ALL_INSTALL_PATH.value.get().empty()) {
        if (!gf_detectSimInstallation()) {
            throw UserErrorException(
                150, "No install path detected. Type the full path to your Community folder above, then press Enter");
        }
        // The detection may have found a path, so the control is filled a second time.
        lf_showInstallPath();
    }
    gf_invalidateArea(optionsArea, true);
    gf_flushLog();
}

void lf_prepareOptionControls() {
    gf_fillComboBoxes();
    for (const auto& spec : gf_controlTable()) {
        // Check boxes and drop-down lists are enabled by their type in the control table; the
        // controls named one by one below are treated separately.
        if (spec.type == ControlType::checkBox || spec.type == ControlType::dropDownList) {
            gf_enableControl(spec.control->controlId, true);
        }
    }
    gf_enableControl(BLOCK_CALLSIGN.controlId, true);
    // These stay disabled until a later step makes them usable. The casts give the different
    // control types one common pointer type, which the braced list needs.
    for (const WinControl* control :
         {static_cast<const WinControl*>(&tbloButton), static_cast<const WinControl*>(&blockButton),
          static_cast<const WinControl*>(&reReadButton), static_cast<const WinControl*>(&cs2oidButton),
          static_cast<const WinControl*>(&flushStaticButton), static_cast<const WinControl*>(&CALLSIGN_2_OBJECTID),
          static_cast<const WinControl*>(&DESTINATION), static_cast<const WinControl*>(&MAX_FIT_FL)}) {
        gf_enableControl(control->controlId, false);
    }
    // Unblocking makes sense only while a call sign is blocked.
    gf_enableControl(unblockButton.controlId, !BLOCK_CALLSIGN.value.get().empty());
    // Set again at every start, so a value chosen in an earlier run is not kept.
    parking_percentage.value = 30;
    gf_showIntParameter(parking_percentage);
    nowButtonAllowed = true;
    gf_fillComboBox(MAX_FIT_FL);
    gf_selectMaxFitFl();
    gf_enableParkingOptions();
}

void lf_createDataFolders() {
    for (const char* folder : dataFolders) {
        if (lf_isFolder(folder)) continue;
        std::error_code ec;
        // Creates missing parents too, so the order of the list is not critical. The error is
        // thrown together with the folder's path, which then appears in the status text.
        fs::create_directories(folder, ec);
        if (ec) throw fs::filesystem_error("create_directories", fs::path(folder), ec);
    }
    for (const char* name : {"AIG-regcodes0.xml", "AIG-regcodes00.xml"}) {
        const fs::path path = fs::path("input") / name;
        std::error_code ec;
        const bool exists = fs::exists(path, ec);
        if (ec) throw fs::filesystem_error("exists", path, ec);
        // remove also returns false when the file has vanished since the test; only with an error
        // code set is that a failure.
        if (exists && !fs::remove(path, ec) && ec) throw fs::filesystem_error("remove", path, ec);
    }
}

bool lf_closeRequest() {
    // Read before gf_requestClose below, so the result tells whether a close had been requested
    // before this call.
    const bool wasRequested = closeRequested.load() != 0;
    if (!productionMode.load()) return wasRequested;
    exitCode = 0;
    gf_requestClose();
    return wasRequested;
}

// Keeps two visits to the service at least holdOffSeconds apart, counting from LAST_EPOCH_TIME.
// With 2 seconds: 1 elapsed second leaves a wait of 1, and 5 elapsed seconds leave none.
void lf_serviceHoldOff() {
    const int64_t elapsed = gf_systemEpochTime() - static_cast<int64_t>(LAST_EPOCH_TIME.value.load());
    if (elapsed >= holdOffSeconds) return;
    // If the clock was set back, elapsed is negative. Without the max, -30 would give a wait of 32
    // seconds; with it, the wait is 2.
    const int64_t hold = holdOffSeconds - std::max<int64_t>(elapsed, 0);
    gf_setStatusMessage(fmt::format("Holding for {} seconds... (RT API cannot be revisited within {} seconds)", hold,
                                    holdOffSeconds),
                        true);
    // Sleeps in pieces of one second so that a stop is noticed within about that time.
    for (int64_t i = 0; i < hold && !gf_stopPending(); ++i) gf_sleepFor(std::chrono::seconds(1));
}

}  // namespace qdr
