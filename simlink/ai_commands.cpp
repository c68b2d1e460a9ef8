/*
 * Turns what the engine wants of its aircraft into SimConnect traffic along two paths. Client
 * events and removals are only queued, in eventQueue and removeDeque, while the release-and-freeze
 * step and the requests for data or a flight plan call the simulator at once. Flaps and throttle
 * keep their last index in the aircraft, so an unchanged one queues nothing. A removal follows the
 * aircraft's simStatus, because what has to be undone depends on how far its creation got.
 */
#include "simlink/ai_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>

#include "airports/stands.h"
#include "core/dbase_lookup.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/random.h"
#include "core/settings_keys.h"
#include "core/status.h"
// Before windows.h (through the SimConnect header), whose macros carry the names of its constants.
#include "platform/win32_text.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_request.h"

namespace qdr {

namespace {

constexpr uint32_t spoilersOn = 16383;
// Flaps 0..3; index 4 (accepted by the range check) is full flaps like 3.
constexpr std::array<uint32_t, 4> flapsValues{0, 3072, 10240, 16383};
// One value for each index from 0 to highestIndex, so gf_setThrottle needs no clamping after its
// range check; the flaps table is one entry shorter and does.
constexpr std::array<uint32_t, 5> throttleValues{0, 4914, 8191, 11468, 16383};
constexpr int32_t highestIndex = 4;

// Appends the whole group under one lock, so the events of a call stay together and in order, and
// no other holder of simQueueMutex sees half of them.
void lf_queueEvents(std::initializer_list<AiEventCmd> events) {
    std::lock_guard lock(simQueueMutex);
    eventQueue.insert(eventQueue.end(), events.begin(), events.end());
}

bool lf_isHelicopter(const SimAc& aircraft) { return aircraft.category == acRotorcraft; }

// Engine thread only, like the removals that call it.
void (*standReleaser)(SimAc& aircraft) = nullptr;

// Filters out aircraft that are not live and the case of no installed releaser, so the removal
// branches can call it without checks of their own.
void lf_releaseStand(SimAc& aircraft) {
    if (aircraft.isLive() && standReleaser != nullptr) standReleaser(aircraft);
}

}  // namespace

// Sends every switch, the zeros included, so the result does not depend on how the lights stood
// before.
void gf_setLights(uint32_t objectId, const AcLights& lights) {
    lf_queueEvents({{objectId, eventNavLightsSet, lights.nav},
                    {objectId, eventBeaconLightsSet, lights.beacon},
                    {objectId, eventLandingLightsSet, lights.landing},
                    {objectId, eventTaxiLightsSet, lights.taxi},
                    {objectId, eventStrobesSet, lights.strobes},
                    {objectId, eventLogoLightsSet, lights.logo},
                    {objectId, eventCabinLightsSet, lights.cabin}});
}

void gf_setNavLights(uint32_t objectId, uint32_t value) { lf_queueEvents({{objectId, eventNavLightsSet, value}}); }

void gf_setCabinLights(uint32_t objectId, uint32_t value) { lf_queueEvents({{objectId, eventCabinLightsSet, value}}); }

void gf_toggleAllLights(uint32_t objectId) { lf_queueEvents({{objectId, eventAllLightsToggle, 0}}); }

void gf_engineAutoStart(uint32_t objectId) { lf_queueEvents({{objectId, eventEngineAutoStart, 0}}); }

void gf_engineAutoShutdown(uint32_t objectId) { lf_queueEvents({{objectId, eventEngineAutoShutdown, 0}}); }

// Unlike flaps and throttle, spoilers and gear keep no last value in the aircraft, so each call
// for an airplane queues an event.
void gf_setSpoilers(const SimAc& aircraft, bool on) {
    if (lf_isHelicopter(aircraft)) return;
    lf_queueEvents({{aircraft.objectId, eventSpoilersSet, on ? spoilersOn : 0}});
}

void gf_setGear(const SimAc& aircraft, bool down) {
    if (lf_isHelicopter(aircraft)) return;
    lf_queueEvents({{aircraft.objectId, eventGearSet, down ? 1u : 0u}});
}

void gf_setFlaps(SimAc& aircraft, int32_t index) {
    // The index is stored even when it is out of range, so repeating a wrong one stops here and
    // the warning below is not logged on each call.
    if (lf_isHelicopter(aircraft) || index == aircraft.flapsIndex) return;
    aircraft.flapsIndex = index;
    if (index < 0 || index > highestIndex) {
        gf_logWarning("gf_setFlaps: invalid flaps index");
        return;
    }
    // Index 4 passes the range check but the table ends at slot 3: min(4, 3) gives 3 and the value
    // 16383, while index 2 gives 10240.
    const auto slot = std::min(static_cast<std::size_t>(index), flapsValues.size() - 1);
    lf_queueEvents({{aircraft.objectId, eventFlapsSet, flapsValues[slot]}});
}

void gf_setThrottle(SimAc& aircraft, int32_t index) {
    if (index == aircraft.throttleLevel) return;
    aircraft.throttleLevel = index;
    // Index 3 sends 11468. An index such as -1 is remembered but sends nothing, so the next valid
    // index counts as a change and goes out.
    if (index < 0 || index > highestIndex) return;
    lf_queueEvents({{aircraft.objectId, eventThrottleSet, throttleValues[static_cast<std::size_t>(index)]}});
}

// Throttle and flaps queue nothing when they already stand at 0; the engine shutdown and the
// lights are queued on each call.
void gf_setParkedConfig(SimAc& aircraft) {
    gf_setThrottle(aircraft, 0);
    gf_setFlaps(aircraft, 0);
    gf_engineAutoShutdown(aircraft.objectId);
    // Fields not set below keep their default of 0, so beacon, landing, taxi and strobe lights are
    // switched off, not left as they were.
    AcLights lights;
    lights.nav = NAV_LIGHTS_WHILE_PARKED.value.load() ? 1 : 0;
    lights.logo = 1;
    // The whole condition binds before the question mark, so a cargo stand gives 0 without drawing
    // a random number.
    lights.cabin = !aircraft.cargoStand && gf_random(10) < 9 ? 1 : 0;
    gf_setLights(aircraft.objectId, lights);
}

// At once, not at the next frame: the frame's positions go out before its events, and the
// simulator's AI fights the positions of an object that is not yet released and frozen.
void gf_releaseAndFreezeAc(uint32_t objectId) {
    // The lock spans the null test and all the calls, so no other holder of simQueueMutex gets in
    // between the release and the freezes.
    std::lock_guard lock(simQueueMutex);
    if (hSimConnect == nullptr) return;
    SimConnect_AIReleaseControl(hSimConnect, objectId, requestReleaseControl);
    for (const uint32_t freeze : {eventFreezeLatLonSet, eventFreezeAltitudeSet, eventFreezeAttitudeSet}) {
        // A failed freeze is reported and the loop goes on, so the remaining ones are still tried.
        if (FAILED(SimConnect_TransmitClientEvent(hSimConnect, objectId, freeze, 1, simEventGroup, 0)))
            gf_setStatusMessage(fmt::format("SimConnect TransmitClientEvent: {} fails", freeze), true);
    }
}

bool gf_erasePendingCreation(std::deque<AiCreateCmd>& deque, uint32_t recordId) {
    return std::erase_if(deque, [&](const AiCreateCmd& c) { return c.recordId == recordId; }) > 0;
}

void gf_setStandReleaser(void (*releaser)(SimAc& aircraft)) { standReleaser = releaser; }

// By sim status: a record that never reached the simulator is dropped; one whose creation is
// still waiting has it withdrawn, or (already sent) is removed when its object shows up; any
// other leaves the simulator through the removal deque, once. In each case a live aircraft that
// stands on its stand frees it.
void removeAircraftFromSim(SimAc& aircraft) {
    switch (aircraft.simStatus) {
        case SimStatus::buffer:
            // This only marks the record; nothing is erased here, so the caller's reference stays
            // usable.
            aircraft.eraseNow = true;
            lf_releaseStand(aircraft);
            return;
        case SimStatus::adding2sim:
            // An earlier call already found the creation sent and left its object to be removed on
            // arrival.
            if (aircraft.cancelPending) return;
            // The places where a creation can still wait are tried in turn and the first hit ends
            // the search; only when all of them miss is it taken as sent.
            if (gf_erasePendingCreation(liveCreateDeque, aircraft.trafficId) ||
                gf_erasePendingCreation(staticCreateDeque, aircraft.trafficId) ||
                gf_withdrawQueuedCreation(aircraft.trafficId))
                aircraft.eraseCancelled = true;
            else
                aircraft.cancelPending = true;
            lf_releaseStand(aircraft);
            return;
        case SimStatus::removingfromsim:
            return;
        case SimStatus::active:
        case SimStatus::liveryrespawn:
            break;
    }
    if (aircraft.isLive()) {
        lf_releaseStand(aircraft);
        // The selection must not keep the id of an object that is leaving. The test for 0 keeps an
        // aircraft without an object from matching an empty selection.
        if (aircraft.objectId != 0 && aircraft.objectId == callsign2ObjectIdSelection.load()) {
            callsign2ObjectIdSelection = 0;
            gf_clearCallsign2ObjectIdCombo();
        }
    }
    // Later calls now stop at the removingfromsim case, so the object id is queued once. An
    // aircraft without an object id changes status too, but has nothing to queue.
    aircraft.simStatus = SimStatus::removingfromsim;
    if (aircraft.objectId == 0)
        gf_logWarning(fmt::format("{} removing act {}, with objectid=0 ?", "removeAircraftFromSim", aircraft.longLabel()));
    else
        removeDeque.push_back(aircraft.objectId);
}

std::optional<bool> gf_requestObjectsAroundUser(uint32_t radiusMeters) {
    if (simRequestError.load()) return std::nullopt;
    // Airplanes and helicopters are types of their own: one request each.
    const auto result = gf_sendSimRequest([&](HANDLE handle) {
        const HRESULT airplanes = SimConnect_RequestDataOnSimObjectType(
            handle, requestObjectsAroundUser, defineObjectsAroundUser, radiusMeters, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
        // A failed first request ends the search with its error; the helicopter request is then
        // not sent.
        if (FAILED(airplanes)) return airplanes;
        return SimConnect_RequestDataOnSimObjectType(handle, requestHelicoptersAroundUser, defineObjectsAroundUser,
                                                     radiusMeters, SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER);
    });
    if (!result) return std::nullopt;
    const bool sent = SUCCEEDED(*result);
    // This count is the clock by which gf_ageCreations measures waiting, so it moves only when a
    // search went out, and by one for the pair of requests.
    if (sent) ++objectSearchCount;
    return sent;
}

std::optional<bool> gf_requestStaticCg(uint32_t objectId) {
    if (simRequestError.load()) return std::nullopt;
    const auto result = gf_sendSimRequest([&](HANDLE handle) {
        return SimConnect_RequestDataOnSimObject(handle, requestStaticCg, defineStaticCg, objectId,
                                                 SIMCONNECT_PERIOD_ONCE);
    });
    if (!result) return std::nullopt;
    return SUCCEEDED(*result);
}

std::optional<bool> gf_setSpoilersAndThrottles(uint32_t objectId, double spoilers, double throttle1, double throttle2) {
    if (simRequestError.load()) return std::nullopt;
    // The simulator reads these as one block of 3 * 8 = 24 bytes, so their order must match the
    // fields of defineSpoilersThrottles.
    std::array<double, 3> values{spoilers, throttle1, throttle2};
    const auto result = gf_sendSimRequest([&](HANDLE handle) {
        return SimConnect_SetDataOnSimObject(handle, defineSpoilersThrottles, objectId, 0, 0, sizeof(values),
                                             values.data());
    });
    if (!result) return std::nullopt;
    return SUCCEEDED(*result);
}

std::optional<bool> gf_sendAiFlightPlan(uint32_t objectId, const std::filesystem::path& planFile) {
    if (simRequestError.load()) return std::nullopt;
    // The simulator takes the path as narrow text in the system's code page, without the
    // extension ".pln", which it adds itself.
    std::filesystem::path named = planFile;
    // Only the last extension goes: "a.b.pln" becomes "a.b".
    named.replace_extension();
    const auto narrow = platform::gf_pathInAnsiCodePage(named);
    // Such a path counts as not sent, so gf_reportRequestFailure raises no request error for it.
    if (!narrow) {
        gf_logWarning(fmt::format("The flight plan {} is not sent: its path cannot be written in the system's code page",
                                  gf_path2utf8(planFile)));
        return std::nullopt;
    }
    // A reference into narrow, which has to outlive the call that receives path.c_str().
    const std::string& path = *narrow;
    const auto result = gf_sendSimRequest([&](HANDLE handle) {
        return SimConnect_AISetAircraftFlightPlan(handle, objectId, path.c_str(), requestFlightPlan);
    });
    if (!result) return std::nullopt;
    return SUCCEEDED(*result);
}

void gf_reportRequestFailure(const std::optional<bool>& sent, std::string_view warning) {
    // The empty case is tested first because *sent may not be read without a value.
    if (!sent || *sent) return;
    gf_logWarning(warning);
    gf_simConnectRequestError();
}

}  // namespace qdr
