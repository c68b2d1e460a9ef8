#include "app/run_start.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <gsl/gsl>
#include <mutex>
#include <thread>

#include "ai_traffic/engine_hooks.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/parking_step.h"
#include "ai_traffic/traffic_intake.h"
#include "ai_traffic/week_slots.h"
#include "app/main_loop.h"
#include "app/parking_controls.h"
#include "app/time_shift.h"
#include "core/app_shell.h"
#include "core/clock.h"
#include "core/engine_shared.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "liveries/scan_driver.h"
#include "platform/thread_name.h"
#include "simlink/sim_client.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_queues.h"
#include "simlink/sim_request.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/login.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/reader_threads.h"
#include "traffic_service/traffic_reader.h"
#include "traffic_service/weather_reader.h"

namespace qdr {

namespace {

using std::chrono::milliseconds;

std::mutex simClientMutex;
std::jthread simClientThread;  // under simClientMutex

constexpr double noPositionDeg = 0.0001;
constexpr int sessionWaits = 10;
constexpr int qnhWaits = 10;
constexpr int trafficTimeWaits = 150;
constexpr auto receivingLimit = std::chrono::seconds(10);

bool lf_noPosition(const UserAcData& user) {
    return std::fabs(user.latitude) <= noPositionDeg && std::fabs(user.longitude) <= noPositionDeg;
}

void lf_invalidateTopPanel() { gf_invalidateArea(topInfoArea, true); }

// Sleeps one step of a wait; false when a stop is requested.
bool lf_waitStep(milliseconds step) {
    if (gf_stopPending()) return false;
    gf_sleepFor(step);
    return !gf_stopPending();
}

void lf_startSimClient() {
    gf_joinSimClient();
    std::lock_guard lock(simClientMutex);
    simClientThread = std::jthread([](std::stop_token stop) {
        platform::gf_setThreadName("SimClient");
        SimClient(std::move(stop));
    });
}

// The once-a-second user sample that clocks the main loop.
void lf_requestUserSample() {
    const auto result = gf_sendSimRequest([](HANDLE handle) {
        return SimConnect_RequestDataOnSimObject(handle, requestUserOnGround, defineUserOnGround,
                                                 SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND);
    });
    if (result && FAILED(*result)) {
        gf_logWarning("SimConnect request ac gnd/air fails");
        gf_simConnectRequestError();
    }
}

// The time controls are for professional accounts only: others get shift 0 and no kept shift.
void lf_timeControlsByLogin() {
    const bool professional = rtProfessional.load() != 0;
    lf_enableTimeControls(professional);
    if (professional) return;
    gf_windowGlobals().timeLabelsActive = false;
    gf_applyTimeShift(0, true);
    if (KEEP_SIM_TIME_PAR.value.load()) {
        KEEP_SIM_TIME_PAR.value = false;
        KEEP_SIM_TIME_PAR.saveBoolParameter();
        gf_setCheckBox(KEEP_SIM_TIME_PAR.controlId, false);
    }
    lf_invalidateTopPanel();
}

bool lf_waitForSession() {
    for (int i = 0; i < sessionWaits && weatherReader.sessionGuidCopy().empty(); ++i) {
        if (!lf_waitStep(milliseconds(300))) return false;
    }
    return true;
}

bool lf_waitForQnh() {
    for (int i = 0; i < qnhWaits && gf_windowGlobals().displayQnh.load() == 0; ++i) {
        if (!lf_waitStep(milliseconds(300))) return false;
        lf_rereadParkAirports();
    }
    return true;
}

void lf_copyUserPositionToReader() {
    const UserAcData user = engineUserAcData.get();
    trafficReader.queryCentre.set(LatLon{user.latitude, user.longitude});
}

// A Traffic Reader that has not entered its receiving loop after 10 s ends the run for a restart.
void lf_waitForReceiving() {
    const auto start = gf_steadyNow();
    while (!trafficReader.firstTrafficSeen.load()) {
        if (gf_steadyNow() - start > receivingLimit) {
            gf_log("TrafficReader receiving timed out after 10 seconds?");
            gf_requestServiceRetry();
            return;
        }
        if (!lf_waitStep(milliseconds(100))) return;
    }
}

}  // namespace

void gf_stopSimClient() {
    std::lock_guard lock(simClientMutex);
    if (simClientThread.joinable()) simClientThread.request_stop();
}

void gf_joinSimClient() {
    std::jthread held;
    {
        std::lock_guard lock(simClientMutex);
        held = std::move(simClientThread);
    }
    if (held.joinable()) {
        held.request_stop();
        held.join();
    }
}

bool gf_simClientRunning() {
    std::lock_guard lock(simClientMutex);
    return simClientThread.joinable();
}

bool lf_waitForSimAndUser() {
    while (!simRunning.load() || simRequestError.load()) {
        if (!lf_waitStep(milliseconds(100))) return false;
    }
    if (gf_stopPending()) return false;
    lf_requestUserSample();
    while (!userOnGroundKnown.load() || lf_noPosition(engineUserAcData.get())) {
        engineUserAcData.set(gf_requestUserAcPosition());
        if (!userOnGroundKnown.load() || lf_noPosition(engineUserAcData.get())) {
            if (!lf_waitStep(milliseconds(500))) return false;
        }
    }
    gf_requestUserAcTitleAndModel();
    while (lf_noPosition(engineUserAcData.get())) {
        engineUserAcData.set(gf_requestUserAcPosition());
        if (!lf_waitStep(milliseconds(200))) return false;
    }
    return true;
}

void lf_waitForTrafficTime() {
    const auto seconds = [] { return gsl::narrow<int64_t>(std::llround(trafficEpochTime.load())); };
    for (int i = 0; i < trafficTimeWaits && seconds() == 0; ++i) {
        if (!lf_waitStep(milliseconds(100))) return;
    }
    if (seconds() == 0) gf_log("No traffic in this region?");
}

bool lf_startThreads() {
    auto& window = gf_windowGlobals();
    window.rtSessionActive = false;
    window.simConnectedFlag = false;
    lf_invalidateTopPanel();

    gf_reserveTrafficLists();
    gf_reserveLiveryTables();
    gf_resetSimConnectQueues();
    gf_installEngineHooks();
    gf_setUserAcStandNameSource(gf_standNameOfUserAc);
    lf_invalidateTopPanel();

    lf_startSimClient();
    if (!lf_waitForSimAndUser()) return false;
    if (AUTO_RANGE.value.load()) lf_autoRange();
    if (gf_stopPending()) return false;
    window.rtNotStarted = false;
    lf_invalidateTopPanel();
    if (gf_stopPending()) return false;

    gf_openBufferedIntake();
    gf_setQueryBox();
    Authenticater();
    window.trafficReaderState = lampNoData;
    lf_invalidateTopPanel();
    window.weatherReaderState = lampNoData;
    lf_invalidateTopPanel();
    lf_timeControlsByLogin();

    if (!lf_waitForSession()) return false;
    gf_launchWeatherReader();
    if (!lf_waitForQnh()) return false;
    // The reader asks for the buffered history at once: its range test needs the user's position
    // before that, or it drops the whole history and nothing shows until the live replies play.
    // It keeps records on the ground only at the park airport, so on the ground that airport is
    // chosen (and its parking begun) now rather than at the main loop's first step, which then
    // finds it set. In the air the first step still chooses it, with its later fill.
    if (userOnGround.load()) gf_parkingStep(true);
    // A close while the step waited for the park airport's files ends the start here.
    if (gf_stopPending()) return false;
    lf_copyUserPositionToReader();
    gf_launchTrafficReader();
    if (!lf_waitStep(milliseconds(300))) return false;
    lf_copyUserPositionToReader();
    lf_waitForTrafficTime();
    gf_updateWeekSlotNow();
    lf_waitForReceiving();
    return true;
}

}  // namespace qdr
