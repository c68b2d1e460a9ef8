/*
 * Decides which live and static aircraft leave the simulator and starts their removal: blocked
 * ones, ghosts, static twins of live flights, those parked too long and those in the way of the
 * user or of a parking aircraft. The functions search liveAcList and staticAcList, test state,
 * place or callsign, and hand a match to removeAircraftFromSim. That call must not take the entry
 * out of its list, because some loops here go on iterating after it. liveryRespawn differs: it
 * queues only the simulator object for removal and keeps the aircraft with a prepared position
 * stream.
 */
#include "ai_traffic/removal_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_services.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/rate_limited_log.h"
#include "ai_traffic/spawning.h"
#include "ai_traffic/stand_options.h"
#include "ai_traffic/week_slots.h"
#include "core/dbase_lookup.h"
#include "core/geometry.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "simlink/ai_commands.h"

namespace qdr {

namespace {

constexpr double collisionFactor = 1.1;
constexpr int32_t heavyParkedMinutes = 180;
constexpr int32_t otherParkedMinutes = 90;
// Counts in units of 100 nanoseconds, as parkedSince does, not in the engine ticks of tickCounter,
// which run at 100 a second.
constexpr int64_t ticksPerMinute = 60LL * 10'000'000;

struct AheadLimits {
    double distanceNm;
    double altitudeFt;
    double trackLineFt;
};
// The row is chosen by the limitSet argument of lf_removeIfAheadOfUser: 0 is the narrow set, 1 the
// wide one, and any other value makes at() throw.
constexpr std::array<AheadLimits, 2> aheadLimits{{{4.0, 1000.0, 700.0}, {6.0, 3000.0, 4000.0}}};

bool lf_isActiveParked(const LiveAc& ac) {
    return ac.simStatus == SimStatus::active && ac.moveState == MoveState::parked;
}

bool lf_standsOnStand(const LiveAc& ac) {
    return ac.moveState == MoveState::parked || ac.moveState == MoveState::pushing_back;
}

// The first active live aircraft that stands on the stand (parked or pushing back); null for an
// id below 1 or none. One still driving there, or being removed, is passed over: it does not
// hide the aircraft that stands there.
LiveAc* lf_liveOnStand(int32_t standId) {
    // The test has to come before the cast below, where -1 would turn into 4294967295.
    if (standId < 1) return nullptr;
    const auto it = std::find_if(liveAcList.begin(), liveAcList.end(), [&](const LiveAc& ac) {
        return ac.standId == static_cast<uint32_t>(standId) && ac.simStatus == SimStatus::active &&
               lf_standsOnStand(ac);
    });
    return it == liveAcList.end() ? nullptr : &*it;
}

// Whether the aircraft standing on the adjacent stand and one of the given type on the stand
// would touch: the sum of both half spans with a margin reaches the distance between the stands.
bool lf_wouldCollide(const Stand& adjacent, const std::string& typeOnAdjacent, const std::string& type,
                     const Stand& stand) {
    // The sum is compared with a distance in nautical miles, so the spans have to come in that
    // unit. With 0.010 and 0.012 the reach is 0.0242 nm, about 45 m, and stands closer together
    // than that collide.
    const double reach = (gf_getWingspan(typeOnAdjacent) + gf_getWingspan(type)) * collisionFactor;
    return reach >= gf_distanceNM({adjacent.latitude, adjacent.longitude}, {stand.latitude, stand.longitude});
}

StreamEntry lf_entryAtPresentPosition(const LiveAc& ac) {
    StreamEntry entry;
    entry.latitude = ac.posBlock.latitude;
    entry.longitude = ac.posBlock.longitude;
    entry.altitudeFt = ac.posBlock.altitude;
    entry.airborne = !ac.onGround;
    entry.trackDeg = ac.posBlock.heading * radToDeg;
    return entry;
}

// Leaves at least two entries in the stream: a new front that is due on the next tick, and behind
// it the entry that was in front before. A parked aircraft keeps nothing else, while a moving one
// keeps its remaining positions and so can go on from where it is now.
void lf_prepareRespawnStream(LiveAc& ac) {
    auto& stream = ac.posStream;
    // The calls of front() below need an entry, so an empty stream first gets one made from the
    // present position.
    if (stream.empty()) stream.push_back(lf_entryAtPresentPosition(ac));
    StreamEntry copy = stream.front();
    if (ac.moveState == MoveState::parked) {
        stream.resize(1);
        stream.front().stationary = true;
        stream.front().trackDeg = ac.posBlock.heading * radToDeg;
        copy.stationary = true;
    } else {
        copy.latitude = ac.posBlock.latitude;
        copy.longitude = ac.posBlock.longitude;
        copy.altitudeFt = ac.posBlock.altitude;
        copy.bankRad = ac.posBlock.bank;
        StreamEntry& front = stream.front();
        // The old front counts as standing only if the aircraft has already reached it; otherwise
        // it remains a point to move to.
        front.stationary = gf_samePlace({front.latitude, front.longitude}, {ac.posBlock.latitude, ac.posBlock.longitude});
    }
    copy.playTick = tickCounter.load() + 1;
    stream.push_front(copy);
}

// An empty callsign matches nothing; without that test it would match a static aircraft that has
// one of its own two callsigns empty.
bool lf_staticShowsFlight(const StaticAc& s, const std::string& callsign) {
    return !callsign.empty() && (callsign == s.origCallsign || callsign == s.altCallsign);
}

}  // namespace

// What happens depends on how far the aircraft has come: one still in the buffer is only flagged
// with eraseNow, one being added or active goes through removeAircraftFromSim, and one in a livery
// respawn or already being removed is left as it is. An unknown id does nothing.
void removeBlockedAc(uint32_t trafficId) {
    LiveAc* ac = gf_findLiveAc(trafficId);
    if (ac == nullptr) return;
    switch (ac->simStatus) {
        case SimStatus::buffer:
            gf_log(fmt::format("{} will be removed from buffer while blocked", ac->longLabel()));
            ac->eraseNow = true;
            return;
        case SimStatus::adding2sim:
        case SimStatus::active:
            // A creation still waiting is withdrawn: the blocked aircraft must not appear.
            gf_log(fmt::format("{} removed from simulator immediately while blocked", ac->longLabel()));
            removeAircraftFromSim(*ac);
            return;
        case SimStatus::liveryrespawn:
        case SimStatus::removingfromsim:
            return;
    }
}

// Returns true when the aircraft was removed. The user's own heading plays no part: the aircraft
// must be near in distance and altitude, and must be heading away from the user along a line that
// passes close to the user.
bool lf_removeIfAheadOfUser(LiveAc& ac, int limitSet) {
    const AheadLimits& limits = aheadLimits.at(static_cast<std::size_t>(limitSet));
    const UserAcData user = engineUserAcData.get();
    const LatLon userPosition{user.latitude, user.longitude};
    const LatLon position{ac.posBlock.latitude, ac.posBlock.longitude};
    const double distance = gf_distanceNM(userPosition, position);
    if (distance > limits.distanceNm || std::fabs(ac.posBlock.altitude - user.altitude) >= limits.altitudeFt)
        return false;
    const double angle = gf_normAngle(ac.posBlock.heading - gf_bearing(userPosition, position));
    const double feet = distance * feetPerNm;
    // A positive cosine means the user lies behind the aircraft; the sine gives the user's
    // sideways distance from its track line. At 1 nm, about 6076 ft, an angle of 5 degrees gives
    // some 530 ft, within the 700 ft of set 0, while 10 degrees gives some 1055 ft and the
    // aircraft stays.
    if (std::cos(angle) * feet <= 0.0 || std::fabs(std::sin(angle)) * feet > limits.trackLineFt) return false;
    gf_logRule(EngineRule::aheadOfUser,
               fmt::format("{} removed: close ahead of you ({:.1f} nm)", ac.longLabel(), distance));
    removeAircraftFromSim(ac);
    return true;
}

// The stream is prepared from the present position and motion state before the object is queued
// for removal. An exception is logged and not passed on, so the caller does not learn of it.
void liveryRespawn(LiveAc& ac) {
    try {
        lf_prepareRespawnStream(ac);
        ac.simStatus = SimStatus::liveryrespawn;
        ac.motion.storedHeading = ac.posBlock.heading;
        // After a livery reset the aircraft chooses its stand anew, its own one included.
        if (ac.moveState == MoveState::birth) gf_setStandOccupied(static_cast<int32_t>(ac.standId), false);
        // Zero also stands for no selection here, so an aircraft without an object must not match
        // it. The selection is cleared because its object is about to go.
        if (ac.objectId != 0 && ac.objectId == callsign2ObjectIdSelection.load()) {
            callsign2ObjectIdSelection = 0;
            gf_clearCallsign2ObjectIdCombo();
        }
        if (ac.objectId != 0)
            removeDeque.push_back(ac.objectId);
        else
            gf_logWarning(fmt::format("{} removing act {} with objectid=0 ?", "liveryRespawn", ac.longLabel()));
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "liveryRespawn", e.what()));
    }
}

// Expects the callsign without the mark: for ABC123 it looks for ABC123_ and removes the first one
// not already being removed. The marked callsign is also noted in ghostCallsigns.
void removeGhost(const std::string& callsign) {
    const std::string ghost = callsign + "_";
    const auto it = std::find_if(liveAcList.begin(), liveAcList.end(), [&](const LiveAc& ac) {
        return ac.callsign == ghost && ac.simStatus != SimStatus::removingfromsim;
    });
    if (it == liveAcList.end()) return;
    if (it->moveState == MoveState::parked)
        gf_log(fmt::format("{:8}: {:8} is a ghost and will be removed, continue with {}",
                           lf_standName(static_cast<int32_t>(it->standId)), ghost, callsign));
    else
        gf_log(fmt::format("          {:8} is a ghost and will be removed, continue with {}", ghost, callsign));
    ghostCallsigns.push_back(ghost);
    removeAircraftFromSim(*it);
}

// The mark is taken off the callsign asked for, but not off those in the list: asking for ABC123_
// finds a live ABC123, while a live ABC123_ does not count. An aircraft still in the buffer does
// count.
bool isCallsignLive(const std::string& callsign) {
    const std::string flight = gf_withoutGhostMark(callsign);
    return std::any_of(liveAcList.begin(), liveAcList.end(), [&](const LiveAc& ac) {
        return ac.simStatus != SimStatus::removingfromsim && ac.callsign == flight;
    });
}

// Removes at most one static aircraft per call, the first active one that matches. A live aircraft
// without a callsign is passed over, even if its registration would match.
void gf_removeStaticTwins(const LiveAc& ac) {
    if (ac.callsign.empty()) return;
    const bool ghost = gf_isGhostCallsign(ac.callsign);
    const std::string flight = gf_withoutGhostMark(ac.callsign);
    for (auto& s : staticAcList) {
        if (s.simStatus != SimStatus::active) continue;
        // The traffic id is compared only for a parkOrigin of 0, and an empty registration never
        // matches, or two aircraft without one would pass as twins. A ghost is also compared
        // without its mark, since a static aircraft may show the plain callsign.
        const bool twin = (s.parkOrigin == 0 && s.twinTrafficId == ac.trafficId) ||
                          (!ac.registration.empty() && ac.registration == s.registration) ||
                          lf_staticShowsFlight(s, ac.callsign) || lf_staticShowsFlight(s, ac.altCallsign) ||
                          (ghost && lf_staticShowsFlight(s, flight));
        if (twin) {
            removeAircraftFromSim(s);
            return;
        }
    }
}

void gf_removeAllStaticAc() {
    for (auto& ac : staticAcList) {
        if (ac.simStatus == SimStatus::active || ac.simStatus == SimStatus::adding2sim) removeAircraftFromSim(ac);
    }
    // Erasing waits until the loop is over, as it would upset the iteration; entries without the
    // eraseCancelled flag stay in the list.
    std::erase_if(staticAcList, [](const StaticAc& ac) { return ac.eraseCancelled; });
}

// Takes at most one aircraft off the stand, a static one before a live one. A live aircraft that
// is pushing back is left alone, unlike in lf_liveOnStand. An empty or unknown name does nothing.
void gf_clearStand(const std::string& standName) {
    if (standName.empty()) return;
    const Stand* stand = gf_findStandNamed(standName);
    if (stand == nullptr) return;
    const auto id = static_cast<uint32_t>(stand->standId);
    const auto onStand = [&](const SimAc& ac) { return ac.standId == id && ac.simStatus == SimStatus::active; };
    const auto staticAc = std::find_if(staticAcList.begin(), staticAcList.end(), onStand);
    if (staticAc != staticAcList.end()) {
        removeAircraftFromSim(*staticAc);
        return;
    }
    const auto live = std::find_if(liveAcList.begin(), liveAcList.end(),
                                   [&](const LiveAc& ac) { return onStand(ac) && ac.moveState == MoveState::parked; });
    if (live != liveAcList.end()) removeAircraftFromSim(*live);
}

// Without withMean it only counts, and the window value stays untouched.
int64_t gf_countParkedLiveAc(bool withMean) {
    int64_t count = 0;
    int64_t halfHours = 0;
    const WeekSlot now = weekSlotNow.load();
    for (const auto& ac : liveAcList) {
        if (!lf_isActiveParked(ac)) continue;
        ++count;
        if (withMean && gf_isValidSlot(ac.parkSlot) && gf_isValidSlot(now)) halfHours += gf_slotAge(ac.parkSlot, now);
    }
    if (withMean) {
        auto& window = gf_windowGlobals();
        // The sum is in half hours, so dividing by twice the count gives hours, and half an hour
        // is added: ages of 2, 4 and 6 slots give 12 / 6 + 0.5 = 2.5. The zero case avoids a
        // division by zero.
        const float mean = count == 0 ? 0.0F
                                      : static_cast<float>(static_cast<double>(halfHours) /
                                                               (2.0 * static_cast<double>(count)) +
                                                           0.5);
        const float shown = window.averageFitLive.load();
        // The status area is redrawn only when the value changes; a NaN counts as a change.
        if (std::isnan(shown) || shown != mean) {
            window.averageFitLive = mean;
            gf_invalidateArea(statusArea, false);
        }
    }
    return count;
}

void gf_clearWayForTaxiingAc() {
    if (staticAcList.empty()) return;
    for (auto& ac : liveAcList) {
        if (ac.simStatus != SimStatus::active || !ac.onGround ||
            (ac.moveState != MoveState::taxi && ac.moveState != MoveState::parking))
            continue;
        // An aircraft that has not moved since its last check is skipped. That position is only
        // read in this loop, which relies on it being moved on elsewhere.
        if (gf_samePlace({ac.posBlock.latitude, ac.posBlock.longitude}, {ac.lastCheckLat, ac.lastCheckLon}))
            continue;
        lf_makeWayForLiveAc(ac);
    }
}

// Ends after the first removal, so further duplicates wait for another call. A static aircraft
// matches by a registration that is not empty, or by the live callsign with a star behind it, such
// as ABC123* for ABC123.
void gf_removeStaticDuplicates() {
    for (const auto& live : liveAcList) {
        if (live.simStatus != SimStatus::active || !live.onGround) continue;
        for (auto& s : staticAcList) {
            if (s.simStatus != SimStatus::active) continue;
            if ((!live.registration.empty() && live.registration == s.registration) ||
                s.callsign == live.callsign + "*") {
                removeAircraftFromSim(s);
                return;
            }
        }
    }
}

void listParkedLiveAc() {
    parkedLiveList.clear();
    const int64_t now = gf_parkedSinceNow();
    const bool initialLoadOnly = INITIAL_LOAD_ONLY.value.load();
    for (auto& ac : liveAcList) {
        if (!lf_isActiveParked(ac)) continue;
        // The clamp turns a parking time that lies in the future into 0 and keeps the value within
        // the 32 bits of the cast below. Whole minutes count: 90 minutes and 59 seconds are 90 and
        // still allowed, 91 are too many unless the aircraft is heavy.
        const int64_t parked = std::clamp<int64_t>((now - ac.parkedSince) / ticksPerMinute, 0, INT32_MAX);
        // A held stand counts as 0 minutes, so its aircraft never exceeds the limit and sorts
        // among the newest.
        const auto minutes = ac.standHeld ? 0 : static_cast<int32_t>(parked);
        const int32_t allowed = ac.category == acHeavy ? heavyParkedMinutes : otherParkedMinutes;
        if (initialLoadOnly || minutes <= allowed) {
            parkedLiveList.push_back({ac.callsign, 0, ac.standId, minutes});
        } else {
            gf_logRule(EngineRule::parkedTooLong,
                       fmt::format("{:8}: {} removed: parked {} minutes, longer than the {} allowed",
                                   lf_standName(static_cast<int32_t>(ac.standId)), ac.callsign, minutes, allowed));
            removeAircraftFromSim(ac);
        }
    }
    // Shortest parked first; the stable sort keeps aircraft with equal minutes in the order of
    // liveAcList.
    std::stable_sort(parkedLiveList.begin(), parkedLiveList.end(),
                     [](const ParkedLiveEntry& a, const ParkedLiveEntry& b) { return a.minutesParked < b.minutesParked; });
}

// Makes room for the given aircraft on its stand by removing a live neighbour whose wings would
// touch it. Nothing happens when no active aircraft stands on the adjacent stand or that stand is
// not found.
void removeAdjacentParked(int32_t adjacentStandId, const LiveAc& ac, const Stand& stand) {
    LiveAc* occupant = lf_liveOnStand(adjacentStandId);
    if (occupant == nullptr) return;
    const Stand* adjacent = gf_findStand(adjacentStandId);
    if (adjacent == nullptr || !lf_wouldCollide(*adjacent, occupant->acType, ac.acType, stand)) return;
    gf_log(fmt::format("{:8}: {:8} removed by parking {} at adjacent and possibly colliding stand {}", adjacent->name,
                       occupant->callsign, ac.callsign, stand.name));
    removeAircraftFromSim(*occupant);
}

// Asks the same wing question as removeAdjacentParked but removes nothing. An occupant without a
// callsign, or with the callsign of the aircraft itself, is no obstacle, and neither is an
// adjacent stand that cannot be found.
bool canParkAt(int32_t adjacentStandId, const LiveAc& ac, const Stand& stand) {
    const LiveAc* occupant = lf_liveOnStand(adjacentStandId);
    if (occupant == nullptr) return true;
    if (occupant->callsign.empty() || occupant->callsign == ac.callsign) return true;
    const Stand* adjacent = gf_findStand(adjacentStandId);
    return adjacent == nullptr || !lf_wouldCollide(*adjacent, occupant->acType, ac.acType, stand);
}

}  // namespace qdr
