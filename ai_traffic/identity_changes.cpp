#include "ai_traffic/identity_changes.h"

#include <fmt/format.h>

#include <string>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_services.h"
#include "ai_traffic/removal_rules.h"
#include "ai_traffic/stand_options.h"
#include "ai_traffic/stand_search.h"
#include "airports/park_airport.h"
#include "core/dbase_lookup.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "liveries/livery_tables.h"

namespace qdr {

namespace {

// A callsign the aircraft could be created under: the service also sends callsigns that are
// no callsigns ("@@@@@@@@", nine characters and more), for which the aircraft flies under its
// registration.
bool lf_isUsableCallsign(const std::string& callsign) {
    TrafficAc probe;
    probe.callsign = callsign;
    return probe.hasValidCs();
}

void lf_takeIfChanged(std::string& mine, const std::string& received) {
    if (!received.empty() && received != mine) mine = received;
}

// The database's operator when it has one, else its airline.
const std::string& lf_operatorOrAirline(const DbaseInfo& info) { return info.opr.empty() ? info.airl : info.opr; }

// A registration the database lists without its type leaves the type alone (as the intake and
// the spawn do): an empty type would find no livery, and the aircraft would be lost.
void lf_takeDbaseType(LiveAc& ac, const DbaseInfo& info) {
    if (!info.type.empty()) ac.acType = info.type;
}

// What a livery reset changes; put back when the aircraft is not created again.
struct LiverySnapshot {
    std::string title;
    MoveState moveState;
    MoveState prevMoveState;

    explicit LiverySnapshot(const LiveAc& ac)
        : title(ac.liveryTitle), moveState(ac.moveState), prevMoveState(ac.prevMoveState) {}

    void restore(LiveAc& ac) const {
        if (ac.liveryTitle == title && ac.moveState == moveState) return;
        ac.liveryTitle = title;
        if (!title.empty()) liveryMemory[ac.trafficId] = title;
        ac.moveState = moveState;
        ac.prevMoveState = prevMoveState;
    }
};

// Changes of an aircraft in the simulator; true when it is to be created again.
bool lf_changesCallForRespawn(LiveAc& ac, TrafficRecord& record, bool& applyPosition) {
    const bool routeChanged = !lf_updateRoute(ac, record);
    const bool registrationOk = lf_checkRegistration(ac, record);
    const std::string& callsign = record.callsign;
    if (lf_isUsableCallsign(callsign) && callsign != ac.callsign && callsign != ac.registration) {
        if (!gf_isGhostCallsign(callsign)) {
            removeGhost(callsign);
        } else if (isCallsignLive(callsign)) {
            applyPosition = false;  // the record belongs to a ghost of a live flight
            return false;
        }
        ac.callsign = callsign;
        ac.origCallsign = callsign;
        ac.altCallsign.clear();
        return true;
    }
    return !registrationOk || routeChanged;
}

}  // namespace

bool lf_checkIdentityChanges(LiveAc& ac, TrafficRecord& record) {
    if (ac.motion.departing || ac.motion.approach) return true;
    if (ac.simStatus == SimStatus::buffer) {
        lf_updateBufferedIdentity(ac, record);
        return true;
    }
    if (ac.simStatus != SimStatus::active || ac.moveState == MoveState::pushing_back || ac.missCount > 0) return true;
    const LiverySnapshot before(ac);
    bool applyPosition = true;
    if (!lf_changesCallForRespawn(ac, record, applyPosition)) {
        before.restore(ac);
        return applyPosition;
    }
    if (!GUID_CHANGES.value.load()) {
        // The identity is taken over, but the object keeps its livery and motion.
        before.restore(ac);
        return true;
    }
    gf_log(fmt::format("          {} respawns", ac.csRegRouteLabel()));
    liveryRespawn(ac);
    return false;
}

void lf_updateBufferedIdentity(LiveAc& ac, const TrafficRecord& record) {
    lf_takeIfChanged(ac.destination, record.destination);
    lf_takeIfChanged(ac.origin, record.origin);
    lf_takeIfChanged(ac.callsign, record.callsign);
    lf_takeIfChanged(ac.registration, record.registration);
}

bool lf_updateRoute(LiveAc& ac, const TrafficRecord& record) {
    bool filled = false;
    if (!record.destination.empty() && ac.destination.empty()) {
        ac.destination = record.destination;
        filled = true;
    }
    if (!record.origin.empty() && ac.origin.empty()) {
        ac.origin = record.origin;
        filled = true;
    }
    const bool destinationChanged =
        !record.destination.empty() && !ac.destination.empty() && record.destination != ac.destination;
    const bool originChanged = !record.origin.empty() && !ac.origin.empty() && record.origin != ac.origin;
    bool changed = destinationChanged && originChanged;
    if (changed) {
        // A flight that turned back to the park airport keeps its route.
        const std::string parkIata = gf_parkAirport().iata;
        if (!parkIata.empty() && ac.origin == parkIata && record.destination == ac.origin) changed = false;
    }
    if (changed) {
        ac.origin = record.origin;
        ac.destination = record.destination;
        if (ac.onGround && ac.moveState != MoveState::parking && ac.moveState != MoveState::parked) {
            if (ac.moveState != MoveState::taxi) ac.setMoveState(MoveState::taxi);
            ac.motion.targetHeading = ac.posBlock.heading;
        }
    }
    return !filled && !changed;
}

bool lf_checkRegistration(LiveAc& ac, TrafficRecord& record) {
    if (record.registration.empty()) return true;
    bool result = true;
    if (ac.registration.empty() || (ac.callsign == ac.registration && record.registration != ac.registration))
        result = !lf_checkRegistrationLivery(ac, record);
    else if (record.registration != ac.registration)
        result = !lf_checkNewRegistration(ac, record);
    ac.registration = record.registration;
    return result;
}

bool lf_checkNewRegistration(LiveAc& ac, TrafficRecord& record) {
    const auto known = gf_findDbaseRecord(record.registration);
    if (!known) return false;
    if (known->airl == ac.airline && known->type == ac.acType) return false;
    if (!known->opr.empty() && known->opr == ac.airline) return false;
    TrafficAc fromCallsign;
    fromCallsign.callsign = record.callsign;
    if (!lf_airlineFromCallsign(fromCallsign)) return false;
    record.airline = fromCallsign.airline;
    if (record.airline != known->airl && (known->opr.empty() || known->opr != record.airline)) return false;
    ac.airline = lf_operatorOrAirline(*known);
    lf_takeDbaseType(ac, *known);
    if (ac.standId >= 1 && ac.moveState == MoveState::parked)
        lf_addRealStandOption(static_cast<int32_t>(ac.standId), ac, 0);
    lf_resetLivery(ac);
    return true;
}

bool lf_checkRegistrationLivery(LiveAc& ac, const TrafficRecord& record) {
    const auto painted = regcodeLiveries.find(record.registration);
    if (painted != regcodeLiveries.end()) {
        if (painted->second == ac.liveryTitle) return false;
        if (const auto known = gf_findDbaseRecord(record.registration)) {
            ac.airline = known->airl;
            lf_takeDbaseType(ac, *known);
        }
        lf_resetLivery(ac);
        return true;
    }
    if (record.registration == ac.registration) return false;
    const auto known = gf_findDbaseRecord(record.registration);
    if (!known || (known->airl == ac.airline && known->type == ac.acType) ||
        (!known->opr.empty() && known->opr == ac.airline))
        return false;
    ac.airline = lf_operatorOrAirline(*known);
    lf_takeDbaseType(ac, *known);
    lf_resetLivery(ac);
    return true;
}

void lf_resetLivery(LiveAc& ac) {
    liveryMemory.erase(ac.trafficId);
    ac.liveryTitle.clear();
    if (ac.moveState != MoveState::birth) ac.setMoveState(MoveState::birth);
}

}  // namespace qdr
