#include "simlink/sim_client.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "core/app_shell.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "platform/emulation/simconnect.h"
#include "platform/timer_period.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"

namespace qdr {

namespace qp = platform;

std::atomic<bool> simRunning{false};
std::atomic<bool> simNotYetConnected{true};

namespace {

constexpr auto openRetryPause = std::chrono::milliseconds(100);
constexpr auto dispatchPause = std::chrono::milliseconds(1);
constexpr const char* threadLabel = "SimClient";

std::atomic<bool> disconnectHandled{false};


struct DataRow {
    uint32_t defineId;
    const char* datumName;
    const char* unitsName;  // null: no units
    qp::SimDatumType datumType;
};

// In the order of the calls, which is the order of the values in each block.
constexpr DataRow dataRows[] = {
    {defineUserTitle, "TITLE", nullptr, qp::SimDatumType::stringV},
    {defineUserModel, "ATC MODEL", nullptr, qp::SimDatumType::string32},
    {defineUserOnGround, "SIM ON GROUND", "Bool", qp::SimDatumType::int64},
    {defineAiPosition, "Plane Latitude", "degree", qp::SimDatumType::float64},
    {defineAiPosition, "Plane Longitude", "degree", qp::SimDatumType::float64},
    {defineAiPosition, "Plane Pitch degrees", "radians", qp::SimDatumType::float64},
    {defineAiPosition, "Plane Bank degrees", "radians", qp::SimDatumType::float64},
    {defineAiPosition, "Plane Heading degrees true", "radians", qp::SimDatumType::float64},
    {defineAiPosition, "Plane Altitude", "feet", qp::SimDatumType::float64},
    {defineAiPosition, "Vertical Speed", "feet per second", qp::SimDatumType::float64},
    {defineAiPosition, "Airspeed True", "knots", qp::SimDatumType::float64},
    {defineUserData, "Plane Latitude", "degree", qp::SimDatumType::float64},
    {defineUserData, "Plane Longitude", "degree", qp::SimDatumType::float64},
    {defineUserData, "Plane Pitch degrees", "radians", qp::SimDatumType::float64},
    {defineUserData, "Plane Bank degrees", "radians", qp::SimDatumType::float64},
    {defineUserData, "Plane Heading degrees true", "radians", qp::SimDatumType::float64},
    {defineUserData, "Plane Altitude", "feet", qp::SimDatumType::float64},
    {defineUserData, "Plane Alt Above Ground", "feet", qp::SimDatumType::float64},
    {defineUserData, "Ground Velocity", "knots", qp::SimDatumType::float64},
    {defineUserData, "ZULU TIME", "Seconds", qp::SimDatumType::int64},
    {defineUserData, "ZULU DAY OF YEAR", "Number", qp::SimDatumType::int64},
    {defineUserData, "ZULU YEAR", "Number", qp::SimDatumType::int64},
    {defineUserData, "LIGHT STATES", "Mask", qp::SimDatumType::int64},
    {defineStaticCg, "Static CG to Ground", "feet", qp::SimDatumType::float64},
    {defineStaticCg, "Static Pitch", "radians", qp::SimDatumType::float64},
    {defineObjectsAroundUser, "Plane Alt Above Ground", "feet", qp::SimDatumType::float64},
    {defineObjectsAroundUser, "Ground Altitude", "feet", qp::SimDatumType::float64},
    {defineObjectsAroundUser, "SIM ON GROUND", "Bool", qp::SimDatumType::int64},
    {defineObjectsAroundUser, "ATC ID", nullptr, qp::SimDatumType::string32},
    {defineSpoilersThrottles, "SPOILERS HANDLE POSITION", "percent", qp::SimDatumType::float64},
    {defineSpoilersThrottles, "GENERAL ENG THROTTLE LEVER POSITION:1", "percent", qp::SimDatumType::float64},
    {defineSpoilersThrottles, "GENERAL ENG THROTTLE LEVER POSITION:2", "percent", qp::SimDatumType::float64},
};

struct NamedEvent {
    uint32_t id;
    const char* name;
};

constexpr NamedEvent systemEvents[] = {
    {systemEventSim, "Sim"},
    {systemEventObjectAdded, "ObjectAdded"},
    {systemEventObjectRemoved, "ObjectRemoved"},
    {systemEventFlightLoaded, "FlightLoaded"},
    {systemEventFrame, "Frame"},
};

constexpr NamedEvent clientEvents[] = {
    {eventGearSet, "GEAR_SET"},
    {eventEngineAutoStart, "ENGINE_AUTO_START"},
    {eventEngineAutoShutdown, "ENGINE_AUTO_SHUTDOWN"},
    {eventThrottleSet, "THROTTLE_SET"},
    {eventFlapsSet, "FLAPS_SET"},
    {eventSpoilersSet, "SPOILERS_SET"},
    {eventNavLightsSet, "NAV_LIGHTS_SET"},
    {eventBeaconLightsSet, "BEACON_LIGHTS_SET"},
    {eventLandingLightsSet, "LANDING_LIGHTS_SET"},
    {eventTaxiLightsSet, "TAXI_LIGHTS_SET"},
    {eventStrobesSet, "STROBES_SET"},
    {eventLogoLightsSet, "LOGO_LIGHTS_SET"},
    {eventCabinLightsSet, "CABIN_LIGHTS_SET"},
    {eventAllLightsToggle, "ALL_LIGHTS_TOGGLE"},
    {eventFreezeLatLonSet, "FREEZE_LATITUDE_LONGITUDE_SET"},
    {eventFreezeAltitudeSet, "FREEZE_ALTITUDE_SET"},
    {eventFreezeAttitudeSet, "FREEZE_ATTITUDE_SET"},
};

// Every mapped client event but ENGINE_AUTO_START.
constexpr uint32_t groupEvents[] = {
    eventNavLightsSet, eventBeaconLightsSet,   eventLandingLightsSet,   eventTaxiLightsSet,
    eventStrobesSet,   eventLogoLightsSet,     eventCabinLightsSet,     eventAllLightsToggle,
    eventFlapsSet,     eventSpoilersSet,       eventGearSet,            eventEngineAutoShutdown,
    eventThrottleSet,  eventFreezeLatLonSet,   eventFreezeAltitudeSet,  eventFreezeAttitudeSet,
};

void lf_addToSimEventGroup(qp::SimHandle handle, uint32_t eventId) {
    qp::SimConnect_AddClientEventToNotificationGroup(handle, simEventGroup, eventId, true);
}

void lf_closeSimConnect(qp::SimHandle& handle) {
    if (handle == nullptr) return;
    if (qp::gf_simSucceeded(qp::SimConnect_Close(handle)))
        gf_log("SimConnect closed ok");
    else
        gf_logWarning("Closing SimConnect failed?!");
    handle = nullptr;
}

bool lf_stopWaiting(const std::stop_token& stop) {
    return exitRequested.load() || closeRequested.load() != 0 || stop.stop_requested();
}

// Waits for the simulator, then pumps its messages until the stop token is requested.
void lf_waitAndDispatch(const std::stop_token& stop, qp::SimHandle& handle) {
    bool firstRound = true;
    while (!lf_stopWaiting(stop)) {
        if (firstRound) {
            firstRound = false;
            gf_setStatusMessage(fmt::format("Waiting for MSFS 20{} ...", gf_isMsfs2020() ? "20" : "24"), true);
            gf_flushLog();
        }
        lf_closeSimConnect(handle);
        if (!qp::gf_simSucceeded(qp::SimConnect_Open(&handle, "HMOR", nullptr, 0, nullptr, 0))) {
            handle = nullptr;
            std::this_thread::sleep_for(openRetryPause);
            continue;
        }
        gf_setSimConnection(handle);
        simNotYetConnected = false;
        gf_setupSimConnect(handle);
        const qp::ScopedTimerPeriod resolution;  // 1 ms while connected
        while (!stop.stop_requested()) {
            qp::SimConnect_CallDispatch(handle, &gf_simDispatchProc, nullptr);
            std::this_thread::sleep_for(dispatchPause);
        }
        return;
    }
}

// Every way out: the park airport learns the user's stand, the window forgets the connection,
// other threads stop using the handle, and only then is it closed.
void lf_endSimClient(qp::SimHandle& handle) {
    try {
        gf_updateParkAirportFromUser();
        gf_windowGlobals().simConnectedFlag = false;
        gf_invalidateArea(topInfoArea, false);
    } catch (...) {
        // Nothing here may keep the connection from being closed.
    }
    gf_setSimConnection(nullptr);
    lf_closeSimConnect(handle);
}

}  // namespace

void gf_setupSimConnect(qp::SimHandle handle) {
    for (const auto& event : systemEvents) qp::SimConnect_SubscribeToSystemEvent(handle, event.id, event.name);
    for (const auto& row : dataRows)
        qp::SimConnect_AddToDataDefinition(handle, row.defineId, row.datumName, row.unitsName, row.datumType, 0.0F,
                                           qp::simUnusedDatumId);
    for (const auto& event : clientEvents) qp::SimConnect_MapClientEventToSimEvent(handle, event.id, event.name);
    for (uint32_t eventId : groupEvents) lf_addToSimEventGroup(handle, eventId);
    qp::SimConnect_SetNotificationGroupPriority(handle, simEventGroup, qp::simHighestGroupPriority);
}

void gf_onSimDisconnected() {
    if (disconnectHandled.exchange(true)) return;
    simRunning = false;
    if (exitRequested.load()) return;
    gf_log(fmt::format("{} Flight Simulator no longer connected, {} will stop ...", gf_timeNowHHMMSS(), "HMOR"));
    gf_requestExit(ExitReason::simWasClosed, 0);
}

void gf_resetSimDisconnected() { disconnectHandled = false; }

void SimClient(std::stop_token stop) {
    gf_resetSimDisconnected();
    gf_setSimConnection(nullptr);
    qp::SimHandle handle = nullptr;
    try {
        lf_waitAndDispatch(stop, handle);
    } catch (const UserErrorException& error) {
        gf_setStatusError(*error.what() != '\0' ? error.what() : "Unknown exception");
    } catch (const std::exception& error) {
        gf_setStatusError(*error.what() != '\0' ? error.what() : "Unknown exception");
        gf_onSimDisconnected();
    } catch (...) {
        gf_setStatusError(fmt::format("Exception in {}", threadLabel));
        gf_onSimDisconnected();
    }
    lf_endSimClient(handle);
}

void gf_resetSimLinkRunState() {
    {
        std::lock_guard lock(simQueueMutex);
        for (auto& buffer : positionBuffers) buffer.clear();
        positionFillBuffer = &positionBuffers[0];
        positionSendBuffer = &positionBuffers[1];
        eventQueue.clear();
        createQueue.clear();
        removeQueue.clear();
        hSimConnect = nullptr;
    }
    pendingCreationList.clear();
    addedObjectIds.clear();
    expiredCreations.clear();
    runObjectIds.clear();
    simRunning = false;
    simRequestError = false;
    userOnGroundKnown = false;
    asGenLogged = false;
    userObjectId = userObjectIdBeforeFirstReply;
    simNotYetConnected = true;
    gf_resetSimDisconnected();
}

}  // namespace qdr
