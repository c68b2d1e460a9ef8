#include "ai_traffic/stand_departure.h"

#include <cmath>
#include <optional>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/stand_search.h"
#include "core/dbase_lookup.h"
#include "core/geometry.h"
#include "core/settings_keys.h"
#include "core/time_version.h"
#include "simlink/ai_commands.h"

namespace qdr {

namespace {

constexpr double standRadiusNm = 0.0458963282937365;    // 85 m
constexpr double outwardStepNm = 0.0016198704103671706;  // 3 m
constexpr double jumpAwayNm = 0.10799136069114472;      // 200 m
constexpr int32_t outwardMovesToLeave = 3;
constexpr double pushedBackSizes = 2.75;
constexpr double farAwaySizes = 6.0;
constexpr int64_t weekTicks = int64_t{604800} * 100;

double lf_distanceFromStand(const LiveAc& ac, const StreamEntry& entry) {
    return gf_distanceNM({ac.standLat, ac.standLon}, {entry.latitude, entry.longitude});
}

// Parked only a short while since it landed: the aircraft is towed rather than departing.
bool lf_isTowed(const LiveAc& ac) {
    int64_t limitSeconds = 0;
    switch (ac.category) {
        case acHeavy:
            limitSeconds = 3600;
            break;
        case acLarge:
            limitSeconds = 1500;
            break;
        case acBuzjets:
            limitSeconds = 900;
            break;
        default:
            return false;
    }
    const int64_t parkedFromTick = ac.posStream.front().playTick - weekTicks;
    return (gf_tickNow() - parkedFromTick) / 100 < limitSeconds;
}

// The data while the aircraft drives onto or stands at its stand: small moves are counted, a
// move away starts the departure, a jump far away removes the aircraft.
bool lf_checkAtStand(LiveAc& ac, StreamEntry& entry) {
    if (ac.simStatus == SimStatus::buffer || ac.simStatus == SimStatus::adding2sim) return false;
    MotionState& m = ac.motion;
    ac.standHeld = true;
    const double d = lf_distanceFromStand(ac, entry);
    const double radius = ac.prevMoveState == MoveState::parking ? 2.0 * standRadiusNm : standRadiusNm;
    if (d <= radius) {
        ac.parkedSince = gf_parkedSinceNow();
        if (m.lastStandDistNm == 0.0) {
            m.firstStandDistNm = d;
            m.lastStandDistNm = d;
            m.outwardMoves = 0;
            m.departurePending = false;
            return false;
        }
        if (d >= m.lastStandDistNm + outwardStepNm) {
            m.lastStandDistNm = d;
            ++m.outwardMoves;
            const double away = d - m.firstStandDistNm;
            if ((m.outwardMoves >= outwardMovesToLeave && away >= 0.5 * ac.sizeNm) || away > ac.sizeNm) {
                leaveStand(ac, entry);
                return true;
            }
        } else if (d <= m.lastStandDistNm - outwardStepNm) {
            m.outwardMoves = 0;
        }
        m.departurePending = false;
        return false;
    }
    if (ac.moveState == MoveState::parking) {
        // It drives on: the stand it was taking is not its stand.
        ac.setMoveState(MoveState::taxi);
        ac.clearStand();
        entry.stationary = false;
        return true;
    }
    if (d > jumpAwayNm) {
        lf_addRealStandOption(static_cast<int32_t>(ac.standId), ac, 3);
        removeAircraftFromSim(ac);
        return false;
    }
    leaveStand(ac, entry);
    return true;
}

// The heading the entry shows (radians), when it shows one.
std::optional<double> lf_entryHeading(const StreamEntry& entry) {
    if (entry.trueHeadingRad) return *entry.trueHeadingRad;
    if (entry.trackDeg != 0.0) return entry.trackDeg * degToRad;
    return std::nullopt;
}

// During the push-back the data only shows which way the tail swings; the first position that
// shows it fixes the turn.
bool lf_checkDuringPushBack(LiveAc& ac, const StreamEntry& entry) {
    MotionState& m = ac.motion;
    if (STRAIGHT_PBS_ONLY.value.load() || m.pushBackStage != 2 || m.turnKnown) return false;
    const auto heading = lf_entryHeading(entry);
    if (!heading) return false;
    m.turnRight = gf_normAngle(*heading - ac.posBlock.heading) > 0.0;
    m.turnKnown = true;
    return false;
}

// After the push-back the aircraft waits until the data shows it taxiing away.
bool lf_checkAfterPushBack(LiveAc& ac, StreamEntry& entry) {
    MotionState& m = ac.motion;
    const double d = gf_distanceNM({ac.posBlock.latitude, ac.posBlock.longitude}, {entry.latitude, entry.longitude});
    if ((d > pushedBackSizes * ac.sizeNm && d > m.lastDistAfterPushBackNm) || d > farAwaySizes * ac.sizeNm) {
        entry.stationary = false;
        if (ac.missCount > 0) {
            ac.posStream.front().playTick = gf_tickNow() + 1;
            ac.missCount = 0;
            gf_resyncWindows(m);
        }
        m.turnKnown = false;
        m.pushBackStage = 0;
        ac.setMoveState(MoveState::taxi);
        ac.clearStand();
        ac.holding = false;
        ac.holdStartTick = 0;
        return true;
    }
    if (!ac.holding) {
        ac.holding = true;
        ac.holdStartTick = gf_tickNow();
    }
    m.lastDistAfterPushBackNm = d;
    return false;
}

}  // namespace

bool checkPositionAtStand(LiveAc& ac, StreamEntry& entry) {
    switch (ac.moveState) {
        case MoveState::parking:
        case MoveState::parked:
            return lf_checkAtStand(ac, entry);
        case MoveState::pushing_back:
            return lf_checkDuringPushBack(ac, entry);
        case MoveState::pushed_back:
            return lf_checkAfterPushBack(ac, entry);
        default:
            return false;
    }
}

void leaveStand(LiveAc& ac, StreamEntry& entry) {
    MotionState& m = ac.motion;
    entry.stationary = false;
    m.departurePending = true;
    if (ac.prevMoveState == MoveState::parked) return;
    if (ac.missCount > 0) {
        if (ac.moveState == MoveState::parked && !ac.posStream.empty()) {
            if (m.landed) {
                m.towed = lf_isTowed(ac);
                m.landed = false;
            }
            ac.posStream.front().playTick = gf_tickNow() + 1;
        }
        ac.missCount = 0;
        gf_resyncWindows(m);
    }
    lf_addRealStandOption(static_cast<int32_t>(ac.standId), ac, 2);
    gf_setStandOccupied(static_cast<int32_t>(ac.standId), false);
    if (ac.moveState != MoveState::parked) ac.setMoveState(MoveState::parked);
}

}  // namespace qdr
