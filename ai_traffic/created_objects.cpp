#include "ai_traffic/created_objects.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "ai_traffic/aircraft_config.h"
#include "ai_traffic/creation_handover.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_services.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/flight_plans.h"
#include "ai_traffic/removal_rules.h"
#include "core/dbase_lookup.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/settings_keys.h"
#include "simlink/ai_commands.h"
#include "simlink/sim_client.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"

namespace qdr {

namespace {

constexpr uint32_t activationTicks = 200;
constexpr uint32_t activated = std::numeric_limits<uint32_t>::max();
constexpr double minCgHeightFt = 1.0;
constexpr double maxCgHeightFt = 35.0;
constexpr double minGroundPitch = -0.017453292519943295;  // -1 degree, excluded
constexpr double maxGroundPitch = 0.04363323129985824;    // 2.5 degrees
constexpr double defaultGroundPitch = 0.012217304763960306;  // 0.7 degrees

// The entries of this tick, taken over so that the simulator thread never waits for the engine.
std::vector<NewObjectEntry> entries;

constexpr int64_t firstBackOffTicks = 2 * 60 * 100;
constexpr int64_t longestBackOffTicks = 32 * 60 * 100;
constexpr std::size_t backOffsKept = 1024;

struct BackOff {
    int64_t untilTick = 0;
    int64_t ticks = 0;  // the length of the last pause
};
std::unordered_map<uint32_t, BackOff> creationBackOffs;

void lf_backOff(const TrafficAc& ac, std::string_view why) {
    const int64_t now = tickCounter.load();
    if (creationBackOffs.size() >= backOffsKept)
        std::erase_if(creationBackOffs, [&](const auto& entry) { return entry.second.untilTick <= now; });
    BackOff& backOff = creationBackOffs[ac.trafficId];
    backOff.ticks = backOff.ticks == 0 ? firstBackOffTicks : std::min(2 * backOff.ticks, longestBackOffTicks);
    backOff.untilTick = now + backOff.ticks;
    gf_log(fmt::format("{} {}, not created again for {} minutes", ac.longLabel(), why, backOff.ticks / 6000));
}

bool lf_frontOnGround(const LiveAc& ac) { return !ac.posStream.empty() && !ac.posStream.front().airborne; }

// An object whose record no longer exists is taken out of the simulator again.
void lf_removeOrphan(uint32_t objectId, uint32_t recordId) {
    gf_logWarning(fmt::format("object {} of record {} that no longer exists is removed", gf_objectId2Str(objectId),
                              recordId));
    removeDeque.push_back(objectId);
}

void lf_onLiveCreated(NewObjectEntry entry) {
    if (gf_isUserObjectId(entry.objectId)) return;
    LiveAc* ac = gf_findLiveAc(entry.recordId);
    if (ac == nullptr) {
        lf_removeOrphan(entry.objectId, entry.recordId);
        return;
    }
    ac->objectId = entry.objectId;
    ac->motion.agl = entry.value2;
    gf_takeOverCreatedObject(*ac);
    if (lf_frontOnGround(*ac)) lf_settleOnGround(*ac);
    // The simulator sets a flight plan only on an aircraft its AI flies: released and frozen
    // after it, before the first position is sent.
    lf_attachFlightPlan(*ac);
    gf_releaseAndFreezeAc(entry.objectId);
    gf_reportRequestFailure(gf_requestStaticCg(entry.objectId), "SimConnect request StaticCG fails");
    entry.reserved = 0;
    activatedList.push_back(entry);
}

void lf_onStaticCreated(NewObjectEntry entry) {
    StaticAc* ac = gf_findStaticAc(entry.recordId);
    if (ac == nullptr) {
        lf_removeOrphan(entry.objectId, entry.recordId);
        return;
    }
    // Known at once, so that a removal before the activation finds the object.
    ac->objectId = entry.objectId;
    entry.reserved = 0;
    activatedList.push_back(entry);
}

// The simulator reports the object on the ground for the first time: a touchdown.
void lf_touchDown(LiveAc& ac) {
    MotionState& m = ac.motion;
    // A climb-out that met the ground again ends as a landing, not as a take-off from there.
    const bool fromTakeOff = ac.moveState == MoveState::take_off;
    if (fromTakeOff) {
        ac.setMoveState(MoveState::flying);
        m.departing = false;
    }
    m.segmentVerticalRateFpm = 0.0;
    m.arriving = true;
    if (m.flareStage != 0 || m.approach || fromTakeOff) {
        m.landed = true;
        // A rotorcraft sets down where it stands: no roll-out to drive on without data.
        m.landingRoll = ac.category != acRotorcraft;
        m.touchdownHeading = ac.posBlock.heading;
        m.approach = false;
        m.noseLowering = true;
        gf_setAcSpoilers(ac, true);
        // A light aircraft has no control data to set, but its pitch and bank settle all the same.
        if (ac.category != acLight) gf_setAcControlData(ac, true);
        if (ac.onGroundSlots == 0) {
            gf_log(fmt::format("{} ! onGround slots {:.1f}", ac.callsign, 0.0));
            m.bankRate = 0.0;
            m.pitchRate = ac.groundPitch;
        } else {
            const double slots = ac.onGroundSlots;
            m.bankRate = (0.0 - ac.posBlock.bank) / slots;
            m.pitchRate = (ac.groundPitch - ac.posBlock.pitch) / slots;
        }
        twinCheckQueue.push_back(ac.trafficId);
    }
    ac.onGround = true;
    m.altRate = 0.0;
    m.takeOffCountdown = 1;
}

void lf_onObjectReport(const NewObjectEntry& entry) {
    LiveAc* ac = gf_findLiveAcByObjectId(entry.objectId);
    if (ac == nullptr) return;
    // In a take-off the simulator reports the ground until the aircraft has climbed off it; one
    // that sinks (its data lead down) and meets the ground has touched down again.
    const bool climbingOut = ac->moveState == MoveState::take_off && ac->motion.altRate >= 0.0;
    const bool touchdown = entry.recordId == 1 && !ac->onGround && ac->motion.takeOffCountdown < 2 &&
                           ac->simStatus != SimStatus::removingfromsim && !climbingOut;
    if (touchdown) lf_touchDown(*ac);
    ac->motion.agl = entry.value2;
    if (ac->onGround || ac->motion.takeOffCountdown >= 2) ac->posBlock.altitude = entry.value1 + ac->cgHeightFt;
}

void lf_onStaticCgReport(const NewObjectEntry& entry) {
    LiveAc* ac = gf_findLiveAcByObjectId(entry.objectId);
    if (ac == nullptr) return;
    if (entry.value1 >= minCgHeightFt && entry.value1 <= maxCgHeightFt) ac->cgHeightFt = entry.value1;
    const bool pitchUsable = entry.value2 > minGroundPitch && entry.value2 <= maxGroundPitch;
    ac->groundPitch = pitchUsable ? entry.value2 : defaultGroundPitch;
}

// Only the simulator's refusal of its model says the livery cannot be created; a duplicate, a
// creation that was never identified or one refused for another cause ends the record without
// counting its livery.
void lf_onCreateFailed(const NewObjectEntry& entry) {
    const bool refused = entry.value1 == static_cast<double>(CreateFailure::refusedBySim);
    std::optional<TrafficAc> record;
    if (gf_isLiveTrafficId(entry.recordId)) {
        const auto it = std::find_if(liveAcList.begin(), liveAcList.end(),
                                     [&](const LiveAc& ac) { return ac.trafficId == entry.recordId; });
        if (it == liveAcList.end()) return;
        record = *it;
        gf_eraseLiveAcAt(static_cast<std::size_t>(it - liveAcList.begin()));
    } else {
        const auto it = std::find_if(staticAcList.begin(), staticAcList.end(),
                                     [&](const StaticAc& ac) { return ac.trafficId == entry.recordId; });
        if (it == staticAcList.end()) return;
        record = *it;
        gf_eraseStaticAcAt(static_cast<std::size_t>(it - staticAcList.begin()));
    }
    if (refused) lf_liveryRefused(*record);
    // Made again at once, it would only meet the same end: it waits, longer each time.
    if (!gf_isLiveTrafficId(entry.recordId)) return;
    if (entry.value1 == static_cast<double>(CreateFailure::notIdentified))
        lf_backOff(*record, "never showed up in the simulator");
    else if (entry.value1 == static_cast<double>(CreateFailure::refusedOther))
        lf_backOff(*record, "was refused by the simulator");
}

void lf_handleEntry(const NewObjectEntry& entry) {
    switch (entry.kind) {
        case NewObjectKind::liveCreated:
            lf_onLiveCreated(entry);
            return;
        case NewObjectKind::staticCreated:
            lf_onStaticCreated(entry);
            return;
        case NewObjectKind::objectRemoved:
            gf_removeFlightPlan(entry.objectId);
            return;
        case NewObjectKind::objectReport:
            lf_onObjectReport(entry);
            return;
        case NewObjectKind::staticCgReport:
            lf_onStaticCgReport(entry);
            return;
        case NewObjectKind::blockedCallsign:
            removeBlockedAc(entry.recordId);
            return;
        case NewObjectKind::createFailed:
            lf_onCreateFailed(entry);
            return;
    }
}

void lf_activateStatic(NewObjectEntry& entry) {
    StaticAc* ac = gf_findStaticAc(entry.recordId);
    entry.reserved = activated;
    if (ac == nullptr) {
        lf_removeOrphan(entry.objectId, entry.recordId);
        return;
    }
    ac->simStatus = SimStatus::active;
    ac->objectId = entry.objectId;
    gf_setParkedConfig(*ac);
    gf_log(fmt::format("{:8}: {:8} parked", lf_standName(static_cast<int32_t>(ac->standId)), ac->callsign));
    if (ac->cancelPending) removeAircraftFromSim(*ac);
}

void lf_configureAirborne(LiveAc& ac) {
    gf_engineAutoStart(ac.objectId);
    gf_setAcSpoilers(ac, false);
    AcLights lights;
    lights.nav = 1;
    lights.beacon = 1;
    lights.landing = ac.posBlock.altitude > 10000.0 ? 0 : 1;
    lights.taxi = 0;
    lights.strobes = 1;
    lights.logo = lights.landing;
    lights.cabin = ac.motion.agl >= 2000.0 ? 1 : 0;
    gf_setAcLights(ac, lights);
}

void lf_configureOnGround(LiveAc& ac) {
    gf_setAcSpoilers(ac, false);
    const bool parked = ac.moveState == MoveState::parked;
    AcLights lights;
    if (parked) {
        gf_engineAutoShutdown(ac.objectId);
        lights.nav = NAV_LIGHTS_WHILE_PARKED.value.load() ? 1 : 0;
    } else {
        gf_engineAutoStart(ac.objectId);
        lights.nav = 1;
    }
    lights.beacon = parked ? 0 : 1;
    lights.landing = 0;
    lights.taxi = ac.moveState == MoveState::taxi ? 1 : 0;
    lights.strobes = 0;
    lights.logo = 1;
    lights.cabin = 1;
    gf_setAcLights(ac, lights);
    gf_setThrottle(ac, ac.category == acRotorcraft ? 4 : 0);
    gf_setFlaps(ac, ac.moveState == MoveState::taxi ? 1 : 0);
}

void lf_activateLive(NewObjectEntry& entry) {
    LiveAc* ac = gf_findLiveAc(entry.recordId);
    entry.reserved = activated;
    if (ac == nullptr) {
        lf_removeOrphan(entry.objectId, entry.recordId);
        return;
    }
    if (ac->posStream.empty() || ac->posStream.front().airborne)
        lf_configureAirborne(*ac);
    else
        lf_configureOnGround(*ac);
    if (ac->movedBeforeActive) {
        // Its motion set the lights of its flight before these: they come again at its next
        // segment, as they would had it started now.
        ac->movedBeforeActive = false;
        ac->motion.cruiseConfigSet = false;
        ac->motion.lowAltitudeLightsSet = false;
    }
    ac->simStatus = SimStatus::active;
    if (ac->cancelPending) removeAircraftFromSim(*ac);
}

}  // namespace

void gf_handleNewObjectIds() {
    entries.clear();
    {
        std::lock_guard lock(newObjectMutex);
        entries.swap(newObjectList);
    }
    // Every entry is worked off even when one fails: an entry left behind could be a created
    // object that would then stay in the simulator for good. The first failure is raised after.
    std::exception_ptr failure;
    for (const auto& entry : entries) {
        try {
            lf_handleEntry(entry);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (!activatedList.empty()) lf_activateCreatedObjects();
    if (failure) std::rethrow_exception(failure);
}

void lf_activateCreatedObjects() {
    bool anyActivated = false;
    for (auto& entry : activatedList) {
        if (entry.reserved == activated) continue;
        if (entry.reserved < activationTicks) {
            ++entry.reserved;
            if (entry.kind == NewObjectKind::liveCreated && (entry.reserved == 50 || entry.reserved == 100))
                gf_toggleAllLights(entry.objectId);
            continue;
        }
        if (entry.kind == NewObjectKind::staticCreated)
            lf_activateStatic(entry);
        else
            lf_activateLive(entry);
        anyActivated = true;
    }
    if (anyActivated) std::erase_if(activatedList, [](const NewObjectEntry& e) { return e.reserved == activated; });
}

void lf_settleOnGround(LiveAc& ac) {
    ac.onGround = true;
    gf_setAcGear(ac, true);
    ac.motion.altRate = 0.0;
    if (ac.moveState == MoveState::parked) {
        ac.parkSlot = weekSlotNow.load();
        const std::string standName = lf_standName(static_cast<int32_t>(ac.standId));
        gf_log(fmt::format("{:8}: {:8} parks", standName, ac.callsign));
        std::erase_if(parkActionList, [&](const ParkAction& action) { return action.standId == ac.standId; });
        for (auto& parked : staticAcList) {
            if (parked.simStatus != SimStatus::active || parked.standId != ac.standId) continue;
            gf_log(fmt::format("{:8}: {:8} parks over static {} ", standName, ac.callsign, parked.callsign));
            removeAircraftFromSim(parked);
            break;
        }
    }
    ac.motion.takeOffCountdown = 1;
}

bool gf_creationBackedOff(uint32_t trafficId) {
    const auto it = creationBackOffs.find(trafficId);
    return it != creationBackOffs.end() && tickCounter.load() < it->second.untilTick;
}

void gf_resetCreationBackOff() { creationBackOffs.clear(); }

void lf_attachFlightPlan(LiveAc& ac) {
    if (ac.origin.empty() || ac.destination.empty()) return;
    bool attached = false;
    const auto path = lf_flightPlanPath(ac.objectId);
    if (lf_writeFlightPlan(path, ac)) {
        if (gf_isMsfs2020()) {
            const auto sent = gf_sendAiFlightPlan(ac.objectId, path);
            attached = sent && *sent;
        } else {
            attached = true;
        }
    }
    ac.hasFlightPlan = attached;
    if (!attached) gf_logWarning(fmt::format("{} creating a flight plan failed", ac.shortLabel()));
}

void gf_removeFlightPlan(uint32_t objectId) {
    std::erase_if(activatedList, [&](const NewObjectEntry& e) { return e.objectId == objectId; });
    const auto live = std::find_if(liveAcList.begin(), liveAcList.end(),
                                   [&](const LiveAc& ac) { return ac.objectId == objectId; });
    if (live != liveAcList.end()) {
        // The file is named by the object id: a respawned aircraft gets a new one with its object.
        if (live->hasFlightPlan) {
            std::error_code error;
            std::filesystem::remove(lf_flightPlanPath(objectId), error);
            if (error) gf_log(fmt::format("gf_removeFlightPlan: {}", error.message()));
            live->hasFlightPlan = false;
        }
        if (live->simStatus == SimStatus::liveryrespawn) {
            live->simStatus = SimStatus::buffer;
            live->throttleLevel = 5;
            live->flapsIndex = 4;
            live->objectId = 0;
            return;
        }
        // The simulator may remove an object nobody asked it to.
        gf_releaseStandOf(*live);
        liveAcList.erase(live);
        return;
    }
    const auto parked = std::find_if(staticAcList.begin(), staticAcList.end(),
                                     [&](const StaticAc& ac) { return ac.objectId == objectId; });
    if (parked != staticAcList.end()) gf_eraseStaticAcAt(static_cast<std::size_t>(parked - staticAcList.begin()));
}

}  // namespace qdr
