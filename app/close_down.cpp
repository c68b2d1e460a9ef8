#include "app/close_down.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "ai_traffic/created_objects.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_services.h"
#include "ai_traffic/flight_plans.h"
#include "ai_traffic/park_airports.h"
#include "ai_traffic/parking_step.h"
#include "ai_traffic/traffic_intake.h"
#include "app/app_main.h"
#include "app/main_window.h"
#include "app/run_start.h"
#include "app/run_state.h"
#include "app/start_up.h"
#include "core/app_shell.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/message_box.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "liveries/livery_matcher.h"
#include "liveries/scan_driver.h"
#include "platform/thread_name.h"
#include "simlink/ai_commands.h"
#include "simlink/sim_client.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/reader_threads.h"
#include "traffic_service/traffic_reader.h"
#include "traffic_service/weather_reader.h"

namespace qdr {

namespace {

using std::chrono::milliseconds;

constexpr auto readerStopLimit = std::chrono::seconds(30);
constexpr auto removalDrainLimit = std::chrono::seconds(5);
// How long the simulator may take to make an object from when its creation was sent (it loads
// the model, which takes seconds, for some models up to half a minute): the close waits for a
// creation that long and no longer.
constexpr auto creationLoadLimit = std::chrono::seconds(40);
constexpr int32_t newFlightWaitSeconds = 10;

// Removes every object of the run at once, each once: the removals the engine had not yet
// passed on, the ones queued for the next frame, and the objects of the records whose removal
// was not asked for yet. Sent without waiting for a frame: a paused simulator sends none. The
// number of removals sent.
int lf_removeObjectsOfRun() {
    std::vector<uint32_t> objectIds(removeDeque.begin(), removeDeque.end());
    removeDeque.clear();
    const auto remove = [&objectIds](SimAc& ac) {
        if (ac.objectId == 0 || ac.simStatus == SimStatus::buffer) return;
        // A record that is leaving already had its removal queued (just above, or sent before).
        const bool leaving = ac.simStatus == SimStatus::removingfromsim || ac.simStatus == SimStatus::liveryrespawn;
        if (!leaving) objectIds.push_back(ac.objectId);
        // Gone from the simulator: the later steps (leaving the park airport) must not remove it again.
        ac.objectId = 0;
        ac.simStatus = SimStatus::removingfromsim;
    };
    for (auto& ac : liveAcList) remove(ac);
    for (auto& ac : staticAcList) remove(ac);
    return gf_removeObjectsNow(objectIds);
}

// The simulator's reports of this round. One that fails (the refused livery that ends the run)
// must not break off the removals, nor the close-down: every other report is still worked off.
void lf_takeReports() {
    try {
        gf_handleNewObjectIds();
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "lf_removeAiObjects", e.what()));
    }
}

bool lf_simulatorReachable() {
    return gf_windowGlobals().simConnectedFlag.load() && !simRequestError.load() && !gf_simGone();
}

// A creation sent that the simulator has not made yet and may still make within the close's bound.
bool lf_creationStillLoading(SteadyTime now) {
    const auto unmade = gf_creationsNotYetMade();
    return std::any_of(unmade.begin(), unmade.end(),
                       [&](const CreationNotMade& creation) { return now - creation.sentAt < creationLoadLimit; });
}

// Removes every object of the run from the simulator before the SimConnect thread stops, so no
// aircraft of this run stays behind: no further creation is sent, the objects the simulator has
// reported meanwhile get their records, every object the simulator made for the link's
// creations goes too (identified or not: one created where no search reaches is never
// identified), and the objects of creations still on their way are removed as the simulator
// names them, until two rounds in a row find nothing more and no creation sent still waits for
// its object. A creation is waited for until the simulator has had creationLoadLimit for it, and
// removals that keep coming for removalDrainLimit. The log counts the removals sent.
void lf_removeAiObjects() {
    if (!lf_simulatorReachable()) return;
    {
        std::lock_guard lock(simQueueMutex);
        createQueue.clear();
    }
    int removals = 0;
    int quietRounds = 0;
    const auto start = gf_steadyNow();
    while (lf_simulatorReachable()) {
        lf_takeReports();
        const int sent = lf_removeObjectsOfRun() + gf_removeOwnObjectsNow();
        removals += sent;
        const bool quiet = sent == 0 && gf_creationsAwaitingObject() == 0;
        quietRounds = quiet ? quietRounds + 1 : 0;
        const SteadyTime now = gf_steadyNow();
        if (quietRounds >= 2 || (now - start >= removalDrainLimit && !lf_creationStillLoading(now))) break;
        gf_requestObjectsAroundUser(objectSearchRadius.load());
        gf_sleepFor(milliseconds(200));
    }
    if (removals > 0) gf_log(fmt::format("{} AI aircraft removed from the simulator", removals));
}

// The readers stop and log out while the run's objects leave the simulator: a request under way,
// a logout whose name lookup hangs and the wait for creations still loading take their time side
// by side, not one after the other.
void lf_stopReadersWhileRemoving() {
    std::exception_ptr readerFailure;
    {
        std::jthread readers(gf_clockedThreadBody([&readerFailure] {
            platform::gf_setThreadName("Reader stop");
            try {
                gf_stopRtReaders(readerStopLimit);
            } catch (...) {
                readerFailure = std::current_exception();
            }
        }));
        lf_removeAiObjects();
        gf_stopSimClient();
    }
    if (readerFailure) std::rethrow_exception(readerFailure);
}

// What the close had to give up, once the SimConnect thread has ended: the creations whose object
// the simulator had not made. Each such object would stay in the simulator, out of the program's
// reach, so the log names them by their ATC ids. A simulator that is gone makes none.
void lf_logCreationsGivenUp() {
    if (gf_simGone()) return;
    const auto unmade = gf_creationsNotYetMade();
    if (unmade.empty()) return;
    std::string atcIds;
    for (const auto& creation : unmade) atcIds += (atcIds.empty() ? "" : ", ") + creation.atcId;
    gf_logWarning(fmt::format("{} creations not yet made by the simulator at the close: {}", unmade.size(), atcIds));
}

// A SYSTEM ERROR keeps its text on the screen until the user closes the window, or until a
// stop with a restart reason comes (an install path typed after error 150). In production
// mode nobody is there to close it: the program ends with a failure code.
void lf_waitWhileErrorShown() {
    if (productionMode.load()) {
        exitCode = 1;
        return;
    }
    while (closeRequested.load() == 0 && !(exitRequested.load() && gf_restartsRun(static_cast<int>(exitReason.load())))) {
        gf_sleepFor(milliseconds(500));
    }
    if (closeRequested.load() != 0) {
        // Logged also while the error text still hides ordinary messages.
        const std::string text = fmt::format("User closed {}", programShortName);
        gf_log(text);
        gf_setStatusMessage(text, false);
    }
}

void lf_clearRunSettings() {
    for (EditParameter* parameter : {&DESTINATION, &BLOCK_CALLSIGN}) {
        parameter->value.set(std::string());
        parameter->saveStringParameter();
        gf_showStringParameter(*parameter);
    }
}

void lf_endTimeShift() {
    timeShiftActive = 0;
    if (KEEP_SIM_TIME_PAR.value.load()) {
        if (SIM_TIME.value.load()) lf_resetTimeShiftParameters();
        return;
    }
    SIM_TIME.value = false;
    SIM_TIME.saveBoolParameter();
    lf_resetTimeShiftParameters();
}

// Scans that ran at this start and are still on would run again at every automatic restart;
// a scan the user asked for during the run is kept for the next start, and so is one that could
// not see every package.
void lf_switchScansOff() {
    for (CheckBoxParameter* scan : {&SCAN_LIVERIES, &SCAN_AIRPORTS}) {
        if (!scan->value.load() || !gf_restartSwitchesScanOff(*scan)) continue;
        scan->value = false;
        scan->saveBoolParameter();
        gf_setCheckBox(scan->controlId, false);
    }
}

void lf_resetWindowState() {
    auto& window = gf_windowGlobals();
    gf_clearStatusError();
    for (auto* text : {&window.simNameText, &window.userTitleText, &window.userStandText, &window.rtAccountText,
                       &window.shownObjectIdText, &window.parkAirportLabelText, &window.parkFileText,
                       &window.reservedStandName}) {
        text->set(std::string());
    }
    window.secondsCounter = 0;
    window.rtSessionActive = false;
    window.simConnectedFlag = false;
    window.simRunningFlag = false;
    window.userTypeKnownFlag = true;
    window.rtNotStarted = true;
    window.timeLabelsActive = true;
    window.displayQnh = 0;
    window.averageFitLive = -1.0F;
    window.averageFitStatic = -1.0F;
    window.liveCountShown = 0;
    window.parkedLiveShown = 0;
    window.staticShown = 0;
    window.trafficReaderState = lampStopped;
    window.weatherReaderState = lampStopped;
    gf_invalidateWindow(true);
}

void lf_postToWindow(bool restart) {
    if (HWND window = gf_mainWindow()) PostMessageW(window, restart ? startUpMessage : quitMessage, 0, 0);
}

bool lf_closeDownSteps() {
    const ExitReason reason = exitReason.load();
    gf_log(fmt::format("Exiting: {}", gf_exitReasonText(reason)));
    gf_closeTrafficIntake();
    const bool hadSession = !weatherReader.sessionGuidCopy().empty();
    lf_stopReadersWhileRemoving();
    if (hadSession) {
        LAST_EPOCH_TIME.value = LAST_EPOCH_TIME.clamp(static_cast<int32_t>(
            std::min<int64_t>(gf_systemEpochTime(), LAST_EPOCH_TIME.maximum)));
        LAST_EPOCH_TIME.saveIntParameter();
    }
    if (exitReason.load() == ExitReason::systemError) lf_waitWhileErrorShown();
    gf_leaveParkAirport();
    liveryMemory.clear();
    gf_removeFlightPlanFolder();
    lf_clearRunSettings();
    lf_endTimeShift();
    ghostCallsigns.clear();
    gf_logMatchingSummary();
    gf_logNoMatchList();
    gf_joinSimClient();
    lf_logCreationsGivenUp();
    gf_releaseLiveryTables();

    const ExitReason finalReason = exitReason.load();
    bool restart = gf_restartsRun(static_cast<int>(finalReason));
    if (restart) {
        gf_clearStatusError();
        gf_setStatusMessage("Prepare for a restart ...", true);
        if (finalReason != ExitReason::newSettings) lf_switchScansOff();
        restart = lf_restartCountdown();
        if (restart) lf_resetRunState();
        // The reset keeps a close that came after the countdown: the program then ends.
        if (restart && closeRequested.load() != 0) {
            gf_log("Restart cancelled: the window was closed");
            restart = false;
        }
    }
    restartPending = restart;
    if (!restart && finalReason == ExitReason::newFlight) {
        gf_setStatusMessage(
            fmt::format("New flight detected, {} will close, please restart manually ...", programShortName), true);
        // The message stays 10 s; a close meanwhile ends the program at once.
        for (int32_t second = 0; second < newFlightWaitSeconds && closeRequested.load() == 0; ++second) {
            gf_sleepFor(std::chrono::seconds(1));
        }
    }
    return restart;
}

}  // namespace

bool gf_restartsRun(int reason) {
    const auto value = static_cast<ExitReason>(reason);
    return value == ExitReason::newSettings || value == ExitReason::simconnectError || value == ExitReason::readerError;
}

void lf_closingDown() {
    bool restart = false;
    try {
        restart = lf_closeDownSteps();
    } catch (const std::exception& e) {
        gf_setStatusMessage(fmt::format("{} exception {}", "lf_closingDown", e.what()), true);
        restart = false;
        restartPending = false;
        exitCode = 1;
    }
    // The last line is in the file before the GUI thread may end the process.
    gf_flushLog();
    lf_postToWindow(restart);
}

bool lf_restartCountdown() {
    const int32_t delay = exitDelay.load();
    if (delay <= 0) return true;
    gf_log(fmt::format("Restarting after {} seconds", delay));
    gf_log(std::string(48, '-'));
    for (int32_t n = delay; n >= 1; --n) {
        if (closeRequested.load() != 0) {
            gf_log("Restart cancelled: the window was closed");
            return false;
        }
        gf_setStatusMessage(fmt::format("Restarting after {} second{}", n, gf_plural(n)), false);
        gf_sleepFor(std::chrono::seconds(1));
    }
    if (closeRequested.load() != 0) {
        gf_log("Restart cancelled: the window was closed");
        return false;
    }
    gf_log("Restart countdown finished");
    return true;
}

void lf_resetRunState() {
    gf_resetRtReaders();
    gf_resetSimLinkRunState();
    userAcData.set(UserAcData{});
    newUserData = false;
    gf_resetTrafficLists();
    gf_dropParkAirportRequests();
    lf_resetWindowState();
    if (gf_resetExitState()) gf_requestClose();
    gf_resetMainLoopState();
    engineUserAcData.set(UserAcData{});
    rtProfessional = 0;
}

void lf_resetTimeShiftParameters() {
    for (ComboParameter* parameter : {&TIME_SHIFT_DAYS, &TIME_SHIFT_HOURS, &TIME_SHIFT_MINS}) {
        parameter->value = parameter->clamp(0);
        parameter->saveIntParameter();
    }
}

}  // namespace qdr
