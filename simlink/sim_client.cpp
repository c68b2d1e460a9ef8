/*
 * Keeps one simulator connection per run on its own thread, from the first attempt to the close.
 * SimClient retries loading the library and opening the connection, publishes the handle to other
 * threads, registers events and data definitions, then polls for messages until its stop token is
 * requested. Whatever ends that, an exception included, lf_endSimClient runs last and closes the
 * handle, which SimClient owns as a local. A lost connection is latched in disconnectHandled, so
 * it ends the run once. gf_resetSimLinkRunState clears the shared state between runs and needs the
 * thread to be finished.
 */
#include "simlink/sim_client.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <map>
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
#include "platform/simconnect.h"
#include "platform/simconnect_library.h"
#include "platform/timer_period.h"
#include "simlink/creations.h"
#include "simlink/own_objects.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"

namespace qdr {

std::atomic<bool> simRunning{false};
std::atomic<bool> simNotYetConnected{true};

namespace {

// Taken after a failed library load or open, so a stop request during the wait is noticed after
// about 100 ms.
constexpr auto openRetryPause = std::chrono::milliseconds(100);
// Windows' default timer tick is far coarser than this, so the pause is short only while
// lf_waitAndDispatch holds its ScopedTimerPeriod.
constexpr auto dispatchPause = std::chrono::milliseconds(1);
constexpr const char* threadLabel = "SimClient";

// Set by the first gf_onSimDisconnected of a run; cleared when SimClient starts and by the reset
// between runs.
std::atomic<bool> disconnectHandled{false};

// The set-up calls of the connection by their packet ids (SimConnect thread only).
std::map<uint32_t, std::string> setupCalls;

// Call it straight after the call it describes: SimConnect gives only the id of the last packet
// sent. If the query fails or gives 0, nothing is stored and gf_setupCallOfPacket later returns an
// empty text.
void lf_rememberSetupCall(HANDLE handle, std::string what) {
    DWORD packetId = 0;
    if (SUCCEEDED(SimConnect_GetLastSentPacketID(handle, &packetId)) && packetId != 0)
        setupCalls[packetId] = std::move(what);
}


// One SimConnect_AddToDataDefinition call. Rows sharing a defineId build one block, so their order
// and types must match what the dispatcher reads: for defineObjectsAroundUser, doubles at bytes 0
// and 8, an INT64 at 16 and a 32-byte text at 24, 56 bytes in all.
struct DataRow {
    uint32_t defineId;
    const char* datumName;
    const char* unitsName;  // null: no units
    SIMCONNECT_DATATYPE datumType;
};

// In the order of the calls, which is the order of the values in each block.
constexpr DataRow dataRows[] = {
    {defineUserTitle, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV},
    {defineUserModel, "ATC MODEL", nullptr, SIMCONNECT_DATATYPE_STRING32},
    {defineUserOnGround, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64},
    {defineAiPosition, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {defineAiPosition, "Plane Longitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {defineAiPosition, "Plane Pitch degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {defineAiPosition, "Plane Bank degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {defineAiPosition, "Plane Heading degrees true", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {defineAiPosition, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {defineAiPosition, "Vertical Speed", "feet per second", SIMCONNECT_DATATYPE_FLOAT64},
    {defineAiPosition, "Airspeed True", "knots", SIMCONNECT_DATATYPE_FLOAT64},
    {defineUserData, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {defineUserData, "Plane Longitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {defineUserData, "Plane Pitch degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {defineUserData, "Plane Bank degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {defineUserData, "Plane Heading degrees true", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {defineUserData, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {defineUserData, "Plane Alt Above Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {defineUserData, "Ground Velocity", "knots", SIMCONNECT_DATATYPE_FLOAT64},
    {defineUserData, "ZULU TIME", "Seconds", SIMCONNECT_DATATYPE_INT64},
    {defineUserData, "ZULU DAY OF YEAR", "Number", SIMCONNECT_DATATYPE_INT64},
    {defineUserData, "ZULU YEAR", "Number", SIMCONNECT_DATATYPE_INT64},
    {defineUserData, "LIGHT STATES", "Mask", SIMCONNECT_DATATYPE_INT64},
    {defineStaticCg, "Static CG to Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {defineStaticCg, "Static Pitch", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {defineObjectsAroundUser, "Plane Alt Above Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {defineObjectsAroundUser, "Ground Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {defineObjectsAroundUser, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64},
    {defineObjectsAroundUser, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32},
    {defineSpoilersThrottles, "SPOILERS HANDLE POSITION", "percent", SIMCONNECT_DATATYPE_FLOAT64},
    {defineSpoilersThrottles, "GENERAL ENG THROTTLE LEVER POSITION:1", "percent", SIMCONNECT_DATATYPE_FLOAT64},
    {defineSpoilersThrottles, "GENERAL ENG THROTTLE LEVER POSITION:2", "percent", SIMCONNECT_DATATYPE_FLOAT64},
};

// Pairs an id chosen by this program with the simulator's name for the event; messages and later
// calls carry only the id.
struct NamedEvent {
    uint32_t id;
    const char* name;
};

// ObjectAdded and ObjectRemoved maintain the list of announced objects, and the Frame message
// makes the dispatcher age creations and flush the send queues.
constexpr NamedEvent systemEvents[] = {
    {systemEventSim, "Sim"},
    {systemEventObjectAdded, "ObjectAdded"},
    {systemEventObjectRemoved, "ObjectRemoved"},
    {systemEventFlightLoaded, "FlightLoaded"},
    {systemEventFrame, "Frame"},
};

// Mapping an event does not put it in the notification group: that takes an entry in groupEvents
// as well.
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

std::string lf_rowText(const DataRow& row) {
    // Null units become an empty text because fmt does not accept a null string pointer; the TITLE
    // row reads 'TITLE' in ''.
    return fmt::format("'{}' in '{}' (definition {})", row.datumName, row.unitsName ? row.unitsName : "",
                       row.defineId);
}

void lf_addToSimEventGroup(HANDLE handle, uint32_t eventId) {
    SimConnect_AddClientEventToNotificationGroup(handle, simEventGroup, eventId, TRUE);
}

// The handle becomes null even when the close fails, so a repeated call does nothing and no handle
// is closed twice.
void lf_closeSimConnect(HANDLE& handle) {
    if (handle == nullptr) return;
    if (SUCCEEDED(SimConnect_Close(handle)))
        gf_log("SimConnect closed ok");
    else
        gf_logWarning("Closing SimConnect failed?!");
    handle = nullptr;
}

// Used only while waiting for a connection. Once connected, the pump watches the stop token alone.
bool lf_stopWaiting(const std::stop_token& stop) {
    return exitRequested.load() || closeRequested.load() != 0 || stop.stop_requested();
}

// Loads the simulator's library (each round until it is there): a missing one is said once,
// in the log and the status line, and waited for as for a simulator that is not running.
bool lf_libraryReady(bool& told, std::string& missing) {
    const platform::SimConnectLibrary library = platform::gf_loadSimConnect();
    if (!library.loaded) {
        // Compared with the last text told: the same reason is not repeated on each 100 ms round,
        // but a changed one is reported.
        if (library.text != missing) {
            missing = library.text;
            gf_logWarning(missing);
            gf_setStatusMessage(missing, false);
            gf_flushLog();
        }
        return false;
    }
    if (!told && !library.text.empty()) gf_log(library.text);
    told = true;
    return true;
}

// Waits for the simulator, then pumps its messages until the stop token is requested.
void lf_waitAndDispatch(const std::stop_token& stop, HANDLE& handle) {
    bool firstRound = true;
    bool libraryTold = false;
    std::string libraryMissing;
    while (!lf_stopWaiting(stop)) {
        if (!lf_libraryReady(libraryTold, libraryMissing)) {
            std::this_thread::sleep_for(openRetryPause);
            continue;
        }
        if (firstRound) {
            firstRound = false;
            gf_setStatusMessage(fmt::format("Waiting for MSFS 20{} ...", gf_isMsfs2020() ? "20" : "24"), true);
            gf_flushLog();
        }
        lf_closeSimConnect(handle);
        if (FAILED(SimConnect_Open(&handle, "HMOR", nullptr, 0, nullptr, 0))) {
            // Keeps the next round and lf_endSimClient from closing a handle that was never
            // opened.
            handle = nullptr;
            std::this_thread::sleep_for(openRetryPause);
            continue;
        }
        gf_setSimConnection(handle);
        // Stays false if the connection is lost later; only the reset between runs sets it again.
        simNotYetConnected = false;
        gf_setupSimConnect(handle);
        const platform::ScopedTimerPeriod resolution;  // 1 ms while connected
        // An exit or close request alone does not end this loop, so frames go on flushing the
        // queues during the close-down. After a lost connection it also keeps polling until the
        // token is requested.
        while (!stop.stop_requested()) {
            // A handler's exception is rethrown from here and leaves for the catch blocks of
            // SimClient.
            gf_dispatchSimMessages(handle);
            std::this_thread::sleep_for(dispatchPause);
        }
        // There is no reconnecting within a run.
        return;
    }
}

// Every way out: the park airport learns the user's stand, the window forgets the connection,
// other threads stop using the handle, and only then is it closed. At the close, an object the
// simulator named since the close-down's last round of removals goes first: the simulator keeps
// a closed connection's objects, and nothing could reach it afterwards.
void lf_endSimClient(const std::stop_token& stop, HANDLE& handle) {
    try {
        // Only for an ordinary stop: when an exception ended the pump with no stop requested, or a
        // request error is set, no removals are sent.
        if (stop.stop_requested() && !simRequestError.load()) gf_removeOwnObjectsNow();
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

void gf_setupSimConnect(HANDLE handle) {
    // Packet ids belong to one connection; an old entry could put the wrong name to a refused
    // call.
    setupCalls.clear();
    // Makes a flight loaded before the first running "Sim" event count as the first flight instead
    // of ending the run.
    simSeenRunning = false;
    // Request ids name creations of one connection only; a new one may name objects or not.
    gf_forgetCreations();
    for (const auto& event : systemEvents) {
        // The result is not tested: SimConnect reports a refused name later, as an exception
        // message carrying the packet id remembered on the next line.
        SimConnect_SubscribeToSystemEvent(handle, event.id, event.name);
        lf_rememberSetupCall(handle, fmt::format("the system event '{}'", event.name));
    }
    for (const auto& row : dataRows) {
        // The 0.0F is the change threshold, so no difference is too small to count as a change.
        SimConnect_AddToDataDefinition(handle, row.defineId, row.datumName, row.unitsName, row.datumType, 0.0F,
                                       SIMCONNECT_UNUSED);
        lf_rememberSetupCall(handle, lf_rowText(row));
    }
    for (const auto& event : clientEvents) {
        SimConnect_MapClientEventToSimEvent(handle, event.id, event.name);
        lf_rememberSetupCall(handle, fmt::format("the event '{}'", event.name));
    }
    // Follows the mapping loop because the group refers to the ids mapped there. These calls are
    // not remembered, so a refusal of one has no set-up text.
    for (uint32_t eventId : groupEvents) lf_addToSimEventGroup(handle, eventId);
    SimConnect_SetNotificationGroupPriority(handle, simEventGroup, SIMCONNECT_GROUP_PRIORITY_HIGHEST);
}

std::string gf_setupCallOfPacket(uint32_t packetId) {
    const auto it = setupCalls.find(packetId);
    return it == setupCalls.end() ? std::string() : it->second;
}

void gf_onSimDisconnected() {
    // Test and set in one step: a QUIT followed by failing dispatches or an exception still
    // requests the exit once.
    if (disconnectHandled.exchange(true)) return;
    simRunning = false;
    // With an exit already under way the loss is expected, so it is neither logged nor given as a
    // new exit reason.
    if (exitRequested.load()) return;
    gf_log(fmt::format("{} Flight Simulator no longer connected, {} will stop ...", gf_timeNowHHMMSS(), "HMOR"));
    gf_requestExit(ExitReason::simWasClosed, 0);
}

void gf_resetSimDisconnected() { disconnectHandled = false; }

bool gf_simDisconnectHandled() { return disconnectHandled.load(); }

bool gf_simGone() { return gf_simDisconnectHandled(); }

void SimClient(std::stop_token stop) {
    gf_resetSimDisconnected();
    gf_setSimConnection(nullptr);
    HANDLE handle = nullptr;
    try {
        lf_waitAndDispatch(stop, handle);
    } catch (const UserErrorException& error) {
        // A user error, such as the wrong simulator answering, shows its text but does not count
        // as a lost connection, unlike the two handlers below.
        gf_setStatusError(*error.what() != '\0' ? error.what() : "Unknown exception");
    } catch (const std::exception& error) {
        gf_setStatusError(*error.what() != '\0' ? error.what() : "Unknown exception");
        gf_onSimDisconnected();
    } catch (...) {
        gf_setStatusError(fmt::format("Exception in {}", threadLabel));
        gf_onSimDisconnected();
    }
    // Reached on every path, since the handlers above let nothing through. The handle is still
    // null if the wait ended before an open succeeded.
    lf_endSimClient(stop, handle);
}

void gf_resetSimLinkRunState() {
    {
        // The block ends the lock before the calls below, so gf_clearOwnObjects takes its own
        // mutex with this one released.
        std::lock_guard lock(simQueueMutex);
        for (auto& buffer : positionBuffers) buffer.clear();
        // Filling and sending must start on different buffers, whichever way the pointers stood
        // when the last run ended.
        positionFillBuffer = &positionBuffers[0];
        positionSendBuffer = &positionBuffers[1];
        eventQueue.clear();
        createQueue.clear();
        removeQueue.clear();
        hSimConnect = nullptr;
    }
    gf_forgetCreations();
    // Belongs to the SimConnect thread and has no lock, which is why that thread must not be
    // running here.
    addedObjectIds.clear();
    gf_clearOwnObjects();
    simSeenRunning = false;
    gf_resetFlightPlanReports();
    simRunning = false;
    simRequestError = false;
    // Until the new run learns it, gf_updateParkAirportFromUser returns without reporting a stand.
    userOnGroundKnown = false;
    asGenLogged = false;
    userObjectId = userObjectIdBeforeFirstReply;
    simNotYetConnected = true;
    gf_resetSimDisconnected();
}

}  // namespace qdr
