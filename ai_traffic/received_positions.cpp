#include "ai_traffic/received_positions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "ai_traffic/air_fixes.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/lift_off.h"
#include "ai_traffic/rate_limited_log.h"
#include "ai_traffic/stand_departure.h"
#include "ai_traffic/take_off_roll.h"
#include "ai_traffic/taxi_legs.h"
#include "core/dbase_lookup.h"
#include "core/geometry.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "simlink/ai_commands.h"

namespace qdr {

namespace {

constexpr std::size_t maxStreamSize = 200;
constexpr double nearPlaceDeg = 0.00015;
constexpr int64_t pauseTicks = 1500;
constexpr std::size_t pauseLookBack = 6;
// A pause the aircraft drove through: the data went on between 2/3 and 3/2 of the way its speed
// carries it, give or take 30 m.
constexpr double staleSpeedRatio = 1.5;
constexpr double staleNoiseNm = 30.0 / 1852.0;
constexpr double behindDeg = 90.0;
constexpr double reversedDeg = 150.0;
constexpr double offTrackAfterGapDeg = 100.0;
constexpr double landingSpeedCutKt = 40.0;
// The farthest a waiting aircraft can have taxied while its data paused: 30 kt, or as fast as its
// data now go (a take-off run begun meanwhile), and the noise.
constexpr double resumedTaxiKt = 30.0;
constexpr double resumedTaxiNoiseM = 50.0;

bool lf_samePlace(const StreamEntry& a, const StreamEntry& b) {
    return gf_samePlace({a.latitude, a.longitude}, {b.latitude, b.longitude});
}

bool lf_nearPlace(const StreamEntry& a, const StreamEntry& b) {
    return std::fabs(a.latitude - b.latitude) < nearPlaceDeg && std::fabs(a.longitude - b.longitude) < nearPlaceDeg;
}

bool lf_standsOnTheGround(const StreamEntry& e) {
    return !e.airborne && (e.stationary || (!e.groundSpeedMissing && e.groundSpeedKt < standingKt));
}

// A position near where the aircraft stands is the noise of its data: it stands on where it stood.
// What its own record showed stays its own: its time, a lift-off candidate (a copy of one would
// confirm it) and its surface flag (a vertical lift-off's first record, its flag cleared, stands
// where the aircraft stood).
void lf_standOn(StreamEntry& entry, const StreamEntry& last) {
    const StreamEntry own = entry;
    entry = last;
    entry.playTick = own.playTick;
    entry.dataTick = own.dataTick;
    entry.groundSpeedKt = 0.0;
    entry.stationary = true;
    entry.liftOffCandidate = own.liftOffCandidate;
    entry.setDownHeld = own.setDownHeld;
    entry.surfaceFlag = own.surfaceFlag;
}

// The angle in degrees between the present heading and the bearing from one entry to another.
double lf_offHeadingDeg(const LiveAc& ac, const StreamEntry& from, const StreamEntry& to) {
    const double bearing = gf_bearing({from.latitude, from.longitude}, {to.latitude, to.longitude});
    return std::fabs(gf_normAngle(bearing - ac.posBlock.heading)) * radToDeg;
}

bool lf_activeInTheAir(const LiveAc& ac) { return ac.simStatus == SimStatus::active && !ac.onGround; }

// Back in step with the data after dead reckoning: the next segment starts at once.
void lf_resync(LiveAc& ac) {
    ac.missCount = 0;
    gf_resyncWindows(ac.motion);
    ac.posStream.front().playTick = gf_tickNow() + 1;
    ac.holding = false;
}

// The data went on from where the aircraft moved before the pause as far as its speed carries it
// in the time: the pause was the receiver repeating a stale position (coverage on the ground is
// poor), not the aircraft standing.
bool lf_droveThroughPause(const StreamEntry& moving, const StreamEntry& entry, double apartNm) {
    const double hours = static_cast<double>(entry.playTick - moving.playTick) / ticksPerHour;
    const double carriedNm = (moving.groundSpeedKt + entry.groundSpeedKt) / 2.0 * hours;
    return carriedNm > 0.0 && apartNm >= carriedNm / staleSpeedRatio - staleNoiseNm &&
           apartNm <= carriedNm * staleSpeedRatio + staleNoiseNm;
}

// A ground pause in the stream that the new moving entry ends: the standing entries go when the
// pause was short or the receiver only repeated a stale position. A stop of the aircraft itself
// (lining up, holding short) stays, or it would drive on before its data do.
void lf_trimGroundPause(LiveAc& ac, const StreamEntry& entry) {
    auto& stream = ac.posStream;
    if (entry.airborne || stream.empty() || !stream.back().stationary) return;
    if (entry.stationary) {
        if (std::all_of(stream.begin(), stream.end(), [](const StreamEntry& e) { return e.stationary; }))
            stream.resize(1);
        return;
    }
    if (stream.size() < 3) return;
    const std::size_t lastIndex = stream.size() - 1;
    const std::size_t lowest = lastIndex >= pauseLookBack ? lastIndex - pauseLookBack + 1 : 0;
    for (std::size_t i = lastIndex; i-- > lowest;) {
        const StreamEntry& moving = stream[i];
        if (moving.stationary) continue;
        const bool shortPause = stream.back().playTick - moving.playTick < pauseTicks;
        const double apartNm = gf_distanceNM({entry.latitude, entry.longitude}, {moving.latitude, moving.longitude});
        if (shortPause || lf_droveThroughPause(moving, entry, apartNm)) stream.resize(i + 1);
        return;
    }
}

// A record of a landing aircraft's data that stands on the ground: the first one is kept, as the
// place and time from which the data no longer show the roll-out of the landing.
void lf_noteDataStood(LiveAc& ac, const StreamEntry& entry) {
    if (lf_standsOnTheGround(entry) && !ac.motion.dataStoodTick) ac.motion.dataStoodTick = entry.playTick;
}

// On approach or in the landing roll a position behind the aircraft (90 degrees or more off its
// heading) takes up to two entries with it instead of turning the aircraft round. False when the
// position itself is to be dropped.
bool lf_dropEntriesBehind(LiveAc& ac, const StreamEntry& entry) {
    auto& stream = ac.posStream;
    // Where the data stood still the aircraft stands too: a position that lies behind that is
    // their noise, not a way back.
    const auto behind = [&]() {
        return !lf_standsOnTheGround(stream.back()) && lf_offHeadingDeg(ac, stream.back(), entry) >= behindDeg;
    };
    if (stream.size() >= 2) {
        if (behind()) {
            const bool heldThree = stream.size() >= 3;
            stream.pop_back();
            if (heldThree && behind()) stream.pop_back();
        }
        return true;
    }
    const double off = lf_offHeadingDeg(ac, stream.back(), entry);
    if (ac.motion.approach && off >= behindDeg) return false;
    if (ac.motion.landingRoll && off >= reversedDeg) {
        if (ac.missCount > 0) return false;
        StreamEntry here = stream.back();
        here.latitude = ac.posBlock.latitude;
        here.longitude = ac.posBlock.longitude;
        here.playTick = gf_tickNow() + 1;
        stream.back() = here;
    }
    return true;
}

// A waiting aircraft's data that comes back on the ground after a gap, as far away as it can
// have driven meanwhile, at a taxiing speed or at the speed its data show now: coverage on the
// ground is poor, and the aircraft drives on to it.
bool lf_drivenSinceHolding(const LiveAc& ac, const StreamEntry& entry, double metres) {
    if (entry.airborne || ac.posStream.front().airborne) return false;
    const double seconds = static_cast<double>(std::max<int64_t>(entry.playTick - ac.holdStartTick, 0)) / 100.0;
    const double mps = std::max(resumedTaxiKt, entry.groundSpeedMissing ? 0.0 : entry.groundSpeedKt) * 1852.0 / 3600.0;
    return metres <= mps * seconds + resumedTaxiNoiseM;
}

}  // namespace

void decodeExisting(LiveAc& ac, const StreamEntry& received) {
    try {
        auto& stream = ac.posStream;
        StreamEntry entry = received;
        if (stream.size() > maxStreamSize) {
            gf_logRule(EngineRule::tooManyPositions,
                       fmt::format("{} removed: more than {} positions waiting", ac.longLabel(), maxStreamSize));
            removeAircraftFromSim(ac);
            return;
        }
        if (ac.holding && !stream.empty()) {
            const StreamEntry& front = stream.front();
            const double metres =
                gf_distanceNM({entry.latitude, entry.longitude}, {front.latitude, front.longitude}) * 1852.0;
            if (metres > HOLDING_THRESHOLD_METERS.value.load() && !lf_drivenSinceHolding(ac, entry, metres)) {
                ac.holding = false;
                ac.holdStartTick = 0;
                gf_logRule(EngineRule::holdingMovedAway,
                           fmt::format("{} removed: its data resumed {:.0f} m away, too far to drive to", ac.longLabel(), metres));
                removeAircraftFromSim(ac);
                return;
            }
        }
        if (ac.moveState == MoveState::birth) {
            if (stream.empty() || !checkNearPos(ac, entry)) return;
            entry.playTick = std::max(entry.playTick, stream.back().playTick + 1);
            gf_confirmLiftOff(ac, entry);
            stream.push_back(entry);
            gf_checkAirborneFixes(ac);
            return;
        }
        if (!checkExtendingSituations(ac, entry)) return;
        lf_trimGroundPause(ac, entry);
        if (!stream.empty()) entry.playTick = std::max(entry.playTick, stream.back().playTick + 1);
        if (!gf_fitTaxiLeg(ac, entry)) return;
        gf_confirmLiftOff(ac, entry);
        gf_checkDeparture(ac, entry);
        stream.push_back(entry);
        gf_checkAirborneFixes(ac);
        if (stream.size() == 2 && stream[0].stationary && stream[1].stationary) {
            stream[0].playTick = gf_tickNow() + 1;
            stream[0].groundSpeedKt = stream[1].groundSpeedKt;
        }
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{} exception {}", "decodeExisting", e.what()));
        throw;
    }
}

bool checkNearPos(LiveAc& ac, StreamEntry& entry) {
    if (ac.posStream.empty()) return true;
    const StreamEntry& last = ac.posStream.back();
    const bool identical = lf_samePlace(entry, last);
    entry.stationary = identical;
    // A rotorcraft hovers where its positions stay: in the air they are its way. On the ground
    // they scatter around where it stands, like any aircraft's (its next position in the air
    // is its lift-off).
    if (ac.category == acRotorcraft && (entry.airborne || entry.liftOffCandidate || !gf_dataOnGround(ac))) return true;
    const bool departing = ac.motion.departing;
    // Still up while its data stand: an aeroplane's repeats are dropped, but a rotorcraft sets
    // down vertically on to them and stands there as long as they do.
    const bool stillUp = lf_activeInTheAir(ac) && gf_fixedWing(ac.category);
    if (identical) {
        if (entry.airborne || stillUp) return false;
        if (departing && entry.groundSpeedKt > 0.0 && last.groundSpeedKt >= 30.0) return false;
        if (entry.groundSpeedKt > 0.0) entry.groundSpeedKt = 0.0;
        return true;
    }
    if (lf_nearPlace(entry, last)) {
        if (entry.airborne || stillUp) return false;
        if (departing && entry.groundSpeedKt > 0.0 && last.groundSpeedKt >= 50.0) return false;
        lf_standOn(entry, last);
        return true;
    }
    return !(entry.groundSpeedKt == 0.0 && (departing || entry.airborne) && last.groundSpeedKt >= 50.0);
}

bool checkExtendingSituations(LiveAc& ac, StreamEntry& entry) {
    switch (ac.moveState) {
        case MoveState::parking:
        case MoveState::parked:
        case MoveState::pushing_back:
        case MoveState::pushed_back:
            return checkPositionAtStand(ac, entry);
        default:
            break;
    }
    // A rotorcraft sets down where its data do: nothing of its positions lies behind a roll-out,
    // and those about a hover or a pad scatter every way.
    if ((ac.motion.approach || ac.motion.landingRoll) && gf_fixedWing(ac.category)) return checkNewPosDuringLanding(ac, entry);
    if (!checkNearPos(ac, entry)) return false;
    if (ac.missCount <= 0) return true;
    if (ac.posStream.empty()) {
        gf_logWarning(fmt::format("{} empty sz?", "checkExtendingSituations"));
        return false;
    }
    if (!ac.onGround && lf_offHeadingDeg(ac, ac.posStream.back(), entry) >= offTrackAfterGapDeg) return false;
    lf_resync(ac);
    return true;
}

bool checkNewPosDuringLanding(LiveAc& ac, StreamEntry& entry) {
    auto& stream = ac.posStream;
    if (stream.empty()) {
        gf_logWarning(fmt::format("{} empty sz?", "checkNewPosDuringLanding"));
        return false;
    }
    lf_noteDataStood(ac, entry);
    if (lf_samePlace(entry, stream.back())) return false;
    // Where the data stood still after the landing their positions scatter around the place: no
    // way back, the aircraft stands there until they move on.
    const bool aroundStand = !entry.airborne && lf_standsOnTheGround(stream.back()) &&
                             (lf_nearPlace(entry, stream.back()) || lf_standsOnTheGround(entry));
    if (!aroundStand && !lf_dropEntriesBehind(ac, entry)) return false;
    if (ac.missCount > 0) {
        ac.missCount = 0;
        gf_resyncWindows(ac.motion);
    }
    const StreamEntry& last = stream.back();
    if (aroundStand) {
        lf_standOn(entry, last);
        return true;
    }
    if (lf_samePlace(entry, last)) {
        entry.stationary = true;
        lf_noteDataStood(ac, entry);
        return true;
    }
    entry.stationary = false;
    // The roll-out only slows down; after a stop the data may speed up into a take-off run.
    if (entry.groundSpeedKt > last.groundSpeedKt && entry.groundSpeedKt > landingSpeedCutKt &&
        !ac.motion.dataStoodTick)
        entry.groundSpeedKt = last.groundSpeedKt;
    return true;
}

}  // namespace qdr
