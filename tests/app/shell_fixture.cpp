/*
 * Puts the program's global state back to its starting values around each shell test and reads the
 * status line for assertions. resetShellState sets the settings, the run's flags and the window's
 * shown values, then resets the queues and the engine's lists. ShellTest calls it both before and
 * after a test, because globals would otherwise carry over to the next test in the same process.
 */
#include "tests/app/shell_fixture.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/parking_step.h"
#include "ai_traffic/traffic_intake.h"
#include "app/app_main.h"
#include "app/parking_controls.h"
#include "app/run_state.h"
#include "core/app_shell.h"
#include "core/engine_shared.h"
#include "core/parameters_file.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "simlink/sim_client.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/traffic_reader.h"
#include "traffic_service/weather_reader.h"

namespace hmor::test {

namespace {

void lf_settingsToDefaults() {
    for (auto* p : qdr::boolParameters) p->value = p->defaultValue;
    for (auto* p : qdr::intParameters) p->value = p->defaultValue;
    for (auto* p : qdr::comboParameters) p->value = p->defaultValue;
    for (auto* p : qdr::stringParameters) p->value.set(p->defaultValue);
    for (auto* p : qdr::editParameters) p->value.set(p->defaultValue);
    qdr::parking_percentage.value = qdr::parking_percentage.defaultValue;
    qdr::MAX_FIT_FL.value = qdr::MAX_FIT_FL.defaultValue;
    qdr::ALL_INSTALL_PATH.value.set({});
    qdr::CALLSIGN_2_OBJECTID.value.set({});
    // One empty string inside the braces, which is not the same argument as the bare {} passed
    // above.
    qdr::callsign2ObjectIdList->set({std::string()});
    std::error_code ec;
    // With an error code this overload does not throw when the system refuses the removal, so the
    // reset goes on; a missing file is no error.
    std::filesystem::remove(qdr::gf_parametersPath(), ec);
}

void lf_runStateToStart() {
    qdr::gf_resetExitState();
    qdr::exitDelay = 0;
    qdr::restartPending = false;
    qdr::productionMode = false;
    qdr::exitCode = 0;
    qdr::gf_resetMainLoopState();
    // The braced list deduces a single pointer type, so a flag of another type needs its own line.
    for (auto* flag : {&qdr::flushStaticRequested, &qdr::rereadRequested, &qdr::objectIdListRequested,
                       &qdr::clearNoMatchRequested, &qdr::pendingParkTrafficOnly, &qdr::liveryCacheRemovalRequested,
                       &qdr::liveryReloadRequested}) {
        *flag = false;
    }
    qdr::parkingRefreshCountdown = 20;
    qdr::lastSimZuluTime = 0;
    qdr::shownObjectId = 0;
    qdr::nowButtonAllowed = false;
    qdr::newUserData = false;
    qdr::simRunning = false;
    qdr::simRequestError = false;
    qdr::simZuluEpochTime = 0;
    qdr::rtProfessional = 0;
    qdr::timeShiftActive = 0;
    qdr::trafficEpochTime = 0.0;
    qdr::trafficReader.toffset = 0;
    qdr::weatherReader.toffset = 0;
    qdr::queryRangeNm = 40.0;
    qdr::userAcData.set({});
    qdr::engineUserAcData.set({});
    qdr::userOnGround = false;
}

void lf_windowToStart() {
    auto& window = qdr::gf_windowGlobals();
    qdr::gf_clearStatusError();
    window.secondsCounter = 0;
    window.parkingBusy = false;
    window.displayQnh = 0;
    window.liveCountShown = 0;
    window.parkedLiveShown = 0;
    window.staticShown = 0;
    window.shownObjectIdText.set({});
    window.timeLabelsActive = true;
    window.nextRefreshMinutesShown = 0;
}

}  // namespace

// The helpers hold no lock across their writes, so a running program is ended first, as
// ShownProgramTest::TearDown does.
void resetShellState() {
    lf_settingsToDefaults();
    lf_runStateToStart();
    lf_windowToStart();
    qdr::gf_resetSimConnectQueues();
    qdr::gf_reserveTrafficLists();
    qdr::gf_resetTrafficLists();
    qdr::gf_closeTrafficIntake();
}

std::string shownStatus() {
    auto& window = qdr::gf_windowGlobals();
    // One lock covers the test and the copy, and the returned string is built before it is
    // released. With "41: ..." as error text, a "Holding for 1 seconds..." message stays hidden.
    std::lock_guard lock(window.statusMutex);
    return window.statusErrorText.empty() ? window.statusText : window.statusErrorText;
}

// Empty when no error stands, so a test can tell an error from a plain message.
std::string statusError() {
    auto& window = qdr::gf_windowGlobals();
    std::lock_guard lock(window.statusMutex);
    return window.statusErrorText;
}

// Derived fixtures call this before their own set-up: ShownProgramTest starts its program once
// state, port and hooks are in place.
void ShellTest::SetUp() {
    resetShellState();
    restartLog();
    qdr::gf_installWindowPort(window);
    qdr::gf_installShellControlHooks();
}

void ShellTest::TearDown() {
    // Taken out before the reset, and before the fixture's own window member is destroyed.
    qdr::gf_installWindowPort(nullptr);
    resetShellState();
}

}  // namespace hmor::test
