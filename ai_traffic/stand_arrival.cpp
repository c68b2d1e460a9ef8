/*
 * Puts a stopped aircraft onto a stand by rewriting its position stream. try2Park picks a free
 * stand near the last position, removes aircraft in the way, copies the stand's place and id into
 * the aircraft and hands over to drive2Stand, which appends the timed way there. Once that way is
 * used up, arriveAtStand parks the aircraft, sends it back to taxiing or removes it. The two ends
 * are linked by the stand data kept in the aircraft, so that data must be set before the drive is
 * built.
 */
#include "ai_traffic/stand_arrival.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "ai_traffic/aircraft_config.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_services.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/ground_motion.h"
#include "ai_traffic/parking_planner.h"
#include "ai_traffic/rate_limited_log.h"
#include "ai_traffic/removal_rules.h"
#include "ai_traffic/spawning.h"
#include "ai_traffic/stand_options.h"
#include "ai_traffic/stand_search.h"
#include "airports/park_airport.h"
#include "core/geometry.h"
#include "core/log.h"

namespace qdr {

namespace {

constexpr double landedSearchNm = 0.029697624190064796;   // 55 m
constexpr double currentSearchNm = 0.010799136069114472;  // 20 m
constexpr double arrivedNm = 0.0010799136069114472;       // 2 m
// At 100 ticks a second, a drive lasts at least 1 s, even over no distance.
constexpr int32_t minDriveTicks = 100;
constexpr int64_t pauseOnStandTicks = 50;

LatLon lf_position(const StreamEntry& e) { return {e.latitude, e.longitude}; }
LatLon lf_present(const LiveAc& ac) { return {ac.posBlock.latitude, ac.posBlock.longitude}; }

}  // namespace

void try2Park(LiveAc& ac, bool landed) {
    MotionState& m = ac.motion;
    auto& stream = ac.posStream;
    if (stream.empty()) {
        gf_logWarning(fmt::format("{} empty sz?", "try2Park"));
        return;
    }
    const LatLon last = lf_position(stream.back());
    // The position is remembered before the search, so a search that finds nothing, or a stand
    // kept for the user, is not repeated until the last position of the stream changes.
    if (gf_samePlace(last, {m.standTriedLat, m.standTriedLon})) return;
    m.standTriedLat = last.lat;
    m.standTriedLon = last.lon;
    const FreeStand found =
        gf_findFreeStand(last.lat, last.lon, ac, landed ? landedSearchNm : currentSearchNm, landed);
    if (!found || gf_isKeptForUser(*found.stand)) return;
    Stand& stand = *found.stand;
    const auto id = static_cast<uint32_t>(stand.standId);
    // Only active aircraft already parked here give way. One still driving to the same stand is
    // left alone, and arriveAtStand settles which of the two keeps it.
    for (auto& other : liveAcList) {
        if (&other == &ac || other.standId != id || other.simStatus != SimStatus::active ||
            other.moveState != MoveState::parked)
            continue;
        gf_log(fmt::format("{:8}: {:8} removed, {} wants to park there", stand.name, other.callsign, ac.callsign));
        removeAircraftFromSim(other);
    }
    for (uint32_t adjacent : stand.adjacent) removeAdjacentParked(static_cast<int32_t>(adjacent), ac, stand);
    gf_takeFreeStand(found, ac);
    lf_claimStand(ac, stand);
    // These must be set before drive2Stand, which reads standHeading for the final track and the
    // target heading.
    ac.standLat = stand.latitude;
    ac.standLon = stand.longitude;
    ac.standHeading = stand.heading;
    ac.standId = id;
    ac.cargoStand = stand.cargo;
    // Only the front entry stays, and the drive starts from it, not from the last position that
    // was used for the search.
    stream.resize(1);
    // The way to the stand replaces whatever turn the segment had.
    m.clearCurve();
    m.turnInPlace = false;
    ac.setMoveState(MoveState::parking);
    drive2Stand(ac, stand.latitude, stand.longitude);
}

void drive2Stand(LiveAc& ac, double standLat, double standLon) {
    MotionState& m = ac.motion;
    auto& stream = ac.posStream;
    if (stream.empty()) {
        gf_logWarning(fmt::format("{} empty sz?", "drive2Stand"));
        return;
    }
    const double speed = gf_taxiSpeed(ac);
    const LatLon stand{standLat, standLon};
    const bool identical = gf_samePlace(lf_position(stream.back()), stand);
    // With 100 ticks a second, 55 m (0.0297 NM) at 10 kt gives 0.0297 * 360000 / 10, about 1069
    // ticks or 10.7 s.
    const int32_t ticks =
        std::max(gf_roundTicks(gf_distanceNM(lf_position(stream.back()), stand) * ticksPerHour / speed), minDriveTicks);
    // Both new entries are timed from the front, which is also the back after try2Park has cut the
    // stream to one entry.
    const int64_t frontTick = stream.front().playTick;
    StreamEntry onStand = stream.back();
    onStand.latitude = standLat;
    onStand.longitude = standLon;
    onStand.altitudeFt = ac.posBlock.altitude;
    onStand.groundSpeedKt = speed;
    onStand.trackDeg = ac.standHeading * radToDeg;
    onStand.playTick = frontTick + ticks;
    onStand.stationary = identical;
    onStand.bankRad = ac.posBlock.bank;
    // The start of the way gets the same speed as its end, whatever speed was received for it.
    stream.back().groundSpeedKt = speed;
    stream.push_back(onStand);
    StreamEntry pause = stream.back();
    pause.groundSpeedKt = 0.0;
    pause.stationary = true;
    pause.playTick = frontTick + pauseOnStandTicks + ticks;
    stream.push_back(pause);
    m.targetHeading = ac.standHeading;
    if (ac.missCount > 0) {
        ac.missCount = 0;
        gf_resyncWindows(m);
    }
}

void arriveAtStand(LiveAc& ac) {
    const auto standId = static_cast<int32_t>(ac.standId);
    Stand* stand = gf_findStand(standId);
    // A stand counts as held by its occupied flag or by another active aircraft parked under the
    // same id. When the id finds no stand, nobody holds it and the arrival goes on.
    const bool heldByAnother =
        stand != nullptr &&
        (stand->occupied || std::any_of(liveAcList.begin(), liveAcList.end(), [&](const LiveAc& other) {
             return &other != &ac && other.standId == ac.standId && other.moveState == MoveState::parked &&
                    other.simStatus == SimStatus::active;
         }));
    if (heldByAnother) {
        // Two aircraft drove to one stand: the later one leaves, the stand stays held.
        ac.missCount = 1;
        gf_logRule(EngineRule::standTaken,
                   fmt::format("{} removed: its stand {} is held by another aircraft", ac.longLabel(), stand->name));
        removeAircraftFromSim(ac);
        // Set after the removal, so the stand ends up occupied for the aircraft that remains,
        // whatever the removal did to the flag.
        gf_setStandOccupied(standId, true);
        return;
    }
    // More than 2 m off, the aircraft gives up the stand and taxies on instead of being shown
    // parked beside it.
    if (gf_distanceNM(lf_present(ac), {ac.standLat, ac.standLon}) > arrivedNm) {
        ac.setMoveState(MoveState::taxi);
        ac.clearStand();
        return;
    }
    MotionState& m = ac.motion;
    ac.setMoveState(MoveState::parked);
    if (m.towed) gf_log(fmt::format("          towed aircraft {} parks", ac.longLabel()));
    if (!ac.posStream.empty()) ac.posStream.front().stationary = true;
    ac.parkedSince = gf_parkedSinceNow();
    // A last distance of zero tells lf_checkAtStand that none has been measured yet. Clearing the
    // watch makes the standing place come from positions received after the arrival, not from
    // those of the drive.
    m.firstStandDistNm = 0.0;
    m.lastStandDistNm = 0.0;
    m.outwardMoves = 0;
    m.standWatch.clear();
    gf_setStandOccupied(standId, true);
    clearCargoAttribute(ac);
    gf_setParkedConfig(ac);
    gf_forgetAcConfig(ac);
    gf_log(fmt::format("{:8}: {:8} arrived at stand", lf_standName(standId), ac.callsign));
    twinCheckQueue.push_back(ac.trafficId);
    // A stand of a list that has been replaced is not learned.
    if (stand != nullptr) lf_addRealStandOption(standId, ac, 0);
    lf_checkMaxPark(0);
}

void clearCargoAttribute(LiveAc& ac) {
    if (ac.isCargo) return;
    Stand* stand = gf_findStand(static_cast<int32_t>(ac.standId));
    // Once the attribute is cleared, later arrivals return here, so the change is counted and
    // logged once for as long as the stand stays non-cargo.
    if (stand == nullptr || !stand->cargo) return;
    stand->cargo = false;
    stand->cargoChanged = true;
    ac.cargoStand = false;
    gf_countStandChange();
    gf_logWarning(fmt::format("{} stand: {}, cargo attribute set to false, {} parked here", gf_parkAirport().code,
                              stand->name, ac.longLabel()));
}

}  // namespace qdr
