#include "ai_traffic/live_update.h"

#include <fmt/format.h>
#include <gsl/narrow>

#include <algorithm>
#include <cmath>
#include <exception>

#include "ai_traffic/approach.h"
#include "ai_traffic/creation_handover.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/ground_motion.h"
#include "ai_traffic/stand_arrival.h"
#include "ai_traffic/landing_field.h"
#include "ai_traffic/motion_warnings.h"
#include "ai_traffic/rate_limited_log.h"
#include "ai_traffic/spawning.h"
#include "core/dbase_lookup.h"
#include "core/geometry.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/strings.h"
#include "simlink/ai_commands.h"
#include "simlink/sim_queues.h"
#include "traffic_service/reader_inputs.h"

namespace qdr {

namespace {

// A rotorcraft still in the air whose data stand on the ground below it sets down on to them: by
// the time they stood there, at 300 ft/min at least and 1500 ft/min at most.
constexpr double setDownFtPerTick = 300.0 / 6000.0;
constexpr double setDownMaxFtPerTick = 1500.0 / 6000.0;

bool lf_settingDown(const LiveAc& ac) {
    return ac.category == acRotorcraft && !ac.onGround && !ac.posStream.empty() && !ac.posStream.front().airborne;
}

// Straight down, level and without turning: the segment before may have left its rates.
void lf_setDownOnto(LiveAc& ac, const StreamEntry& next) {
    if (ac.category != acRotorcraft || ac.onGround || next.airborne) return;
    const std::optional<double> elevation = gf_landingElevation(ac);
    if (!elevation) return;
    MotionState& m = ac.motion;
    const auto ticks = static_cast<double>(std::max<int64_t>(next.playTick - gf_tickNow(), minSegmentTicks));
    const double toGround = *elevation + ac.cgHeightFt - ac.posBlock.altitude;
    m.altRate = toGround >= 0.0 ? 0.0 : std::clamp(std::min(toGround / ticks, -setDownFtPerTick), -setDownMaxFtPerTick, 0.0);
    m.segmentVerticalRateFpm = m.altRate * 6000.0;
    m.headingRate = 0.0;
    m.pitchRate = 0.0;
    m.bankRate = (0.0 - ac.posBlock.bank) / ticks;
}

constexpr int64_t holdStepTicks = 300;
constexpr double hoverSegmentKt = 5.0;
// In the air an aircraft late or early against its data flies back to them at most this much
// faster or slower than its own speed.
constexpr double airSpeedRatio = 1.1;
// An object found later than expected is behind its data: it catches up at most this much faster.
constexpr double catchUpSpeedRatio = 1.3;
constexpr int64_t ticksPerMinute = 6000;
constexpr double holdSeparationFactor = 1.2;
constexpr int32_t airSteps = 8;
constexpr int32_t groundSteps = 10;
constexpr double airStepSeconds = 8.0;
constexpr double groundStepSeconds = 3.0;
constexpr int64_t parkedStepTicks = int64_t{604800} * 100;  // a week
constexpr double rangeEdgeMarginNm = 0.5;
constexpr double userKnownDeg = 0.0001;
constexpr double airborneOnlyHeightFt = 1000.0;
// Extending the stream twice in one segment start means the extension itself is refused.
constexpr int maxExtensionsPerStart = 2;

bool lf_eraseFlags(const LiveAc& ac) { return ac.eraseNow || ac.eraseCancelled; }


std::string lf_failureText(std::string_view function, const std::exception& e, const LiveAc& ac) {
    return fmt::format("{}: {} {}, sz:{}, fs:{}, st:{}", function, e.what(), ac.longLabel(), ac.posStream.size(),
                       gf_moveStateName(ac.moveState), gf_simStatusName(ac.simStatus));
}

void lf_warnStreamEmpty(const LiveAc& ac) {
    const AiPositionBlock& b = ac.posBlock;
    gf_logWarning(fmt::format("{} stream empty ? {}, hexid:{}, objectid:{}, alt:{:.0f} ft, lalo:{}, TAS:{:.0f}",
                              "updateLiveAc", ac.longLabel(), ac.trafficId, gf_objectId2Str(ac.objectId), b.altitude,
                              fmt::format("{:.6f},{:.6f}", b.latitude, b.longitude), b.airspeedTrue));
}

void lf_warnObjectIdZero(const LiveAc& ac) {
    gf_logWarning(fmt::format("{} objectid=0? hexid: {},cs:{}, reg:{}, aimo:{} sz:{}", "updateLiveAc", ac.trafficId,
                              ac.callsign, ac.registration, ac.airlineTypeLabel(), ac.posStream.size()));
}

// An aircraft in the air never stands still; only rotorcraft hover.
void lf_dropStationaryTargets(LiveAc& ac) {
    auto& stream = ac.posStream;
    while (stream.size() >= 2 && !ac.onGround && ac.category != acRotorcraft && stream[1].stationary)
        stream.erase(stream.begin() + 1);
}

// Another taxiing aircraft close enough to be in the way of one that waits.
bool lf_otherTaxiingNear(const LiveAc& ac) {
    // Every waiting aircraft looks at all the others: most are told apart cheaply.
    const DistanceProbe here({ac.posBlock.latitude, ac.posBlock.longitude});
    return std::any_of(liveAcList.begin(), liveAcList.end(), [&](const LiveAc& other) {
        if (&other == &ac || !other.onGround || other.moveState != MoveState::taxi ||
            other.simStatus != SimStatus::active || other.objectId == ac.objectId)
            return false;
        const double limit = (ac.sizeNm + other.sizeNm) * holdSeparationFactor;
        return here.within({other.posBlock.latitude, other.posBlock.longitude}, limit);
    });
}

// Waiting on a taxiway: a copy of the front 3 s later, standing.
bool lf_holdOnTaxiway(LiveAc& ac) {
    if (lf_otherTaxiingNear(ac)) {
        ac.holding = false;
        ac.holdStartTick = 0;
        return false;
    }
    const int64_t now = gf_tickNow();
    if (ac.holding) {
        const int64_t minutes = (now - ac.holdStartTick) / ticksPerMinute;
        if (AIRBORNE_ONLY.value.load() || minutes > MAX_HOLDING_MINUTES.value.load()) return false;
    } else {
        ac.holdStartTick = now;
    }
    ac.holding = true;
    StreamEntry copy = ac.posStream.front();
    copy.playTick += holdStepTicks;
    copy.groundSpeedKt = 0.0;
    copy.stationary = true;
    ac.posStream.push_back(copy);
    ac.missCount = 1;
    return true;
}

bool lf_categoryFliesOn(int32_t category) {
    switch (category) {
        case acLight:
            return LIGHT_AIRCRAFT.value.load();
        case acHighPerf:
            return HIGH_PERF_AIRCRAFT.value.load();
        case acRotorcraft:
            return HELICOPTERS.value.load();
        case acBuzjets:
        case acLarge:
        case acHeavy:
            return true;
        default:
            return false;
    }
}

bool lf_nearRangeEdge(const LiveAc& ac) {
    const UserAcData user = engineUserAcData.get();
    if (std::fabs(user.latitude) <= userKnownDeg && std::fabs(user.longitude) <= userKnownDeg) return false;
    const double distance =
        gf_distanceNM({user.latitude, user.longitude}, {ac.posBlock.latitude, ac.posBlock.longitude});
    return distance >= queryRangeNm.load() - rangeEdgeMarginNm;
}

// The dead-reckoning steps allowed when the data has just run out; 0 when the aircraft goes.
int32_t lf_deadReckoningSteps(const LiveAc& ac) {
    if (!lf_categoryFliesOn(ac.category)) return 0;
    if (ac.onGround) return ac.moveState == MoveState::parked ? 1 : groundSteps;
    if (lf_nearRangeEdge(ac)) return 0;
    if (AIRBORNE_ONLY.value.load()) {
        const ParkAirportRecord airport = parkAirport.get();
        const double elevation = airport.isSet() ? airport.elevationFt : 0.0;
        if (std::fabs(ac.posBlock.altitude - elevation) < airborneOnlyHeightFt) return 0;
    }
    return airSteps;
}

// The speed of a dead-reckoning step on the ground; false when the aircraft stands.
bool lf_groundReckoningSpeed(const LiveAc& ac, StreamEntry& entry) {
    const double g = entry.groundSpeedKt;
    if (ac.motion.departing) {
        if (g <= 30.0) {
            entry.groundSpeedKt = 40.0;
        } else if (g <= 60.0) {
            entry.groundSpeedKt = 80.0;
        } else if (g <= 100.0) {
            entry.groundSpeedKt = 110.0;
        } else if (g <= 140.0) {
            entry.groundSpeedKt = 150.0;
            entry.verticalRateFpm = 600.0;
        } else if (g <= 160.0) {
            entry.groundSpeedKt = 170.0;
            entry.verticalRateFpm = 1200.0;
        } else {
            entry.groundSpeedKt = 180.0;
            entry.verticalRateFpm = 2400.0;
        }
        return true;
    }
    if (ac.motion.landingRoll) {
        if (g >= 140.0)
            entry.groundSpeedKt = 100.0;
        else if (g >= 100.0)
            entry.groundSpeedKt = 80.0;
        else if (g >= 80.0)
            entry.groundSpeedKt = 60.0;
        else if (g >= 60.0)
            entry.groundSpeedKt = 30.0;
        else
            entry.groundSpeedKt = 20.0;
        entry.verticalRateFpm = 0.0;
        return true;
    }
    return false;
}

// Found later than its creation expected, it is behind its data by more than it would make up at
// its usual margin soon: it flies back to them a little faster, however far behind, until it
// reaches them at that margin. False once it has.
bool lf_catchUp(LiveAc& ac, int32_t travelTicks) {
    StreamEntry& second = ac.posStream[1];
    const int64_t now = gf_tickNow();
    if (static_cast<double>(second.playTick - now) * airSpeedRatio >= static_cast<double>(travelTicks)) {
        ac.motion.catchingUp = false;
        return false;
    }
    second.playTick = now + std::max(gf_ticksTowardData(ac, travelTicks, catchUpSpeedRatio), minSegmentTicks);
    return true;
}

void lf_standStill(StreamEntry& entry) {
    entry.groundSpeedKt = 0.0;
    entry.stationary = true;
}

}  // namespace

bool updateLiveAc(LiveAc& ac) {
    try {
        if (ac.simStatus == SimStatus::buffer) {
            lf_checkBeforeSpawn(ac);
            return lf_eraseFlags(ac);
        }
        if (!gf_objectMoved(ac)) return lf_eraseFlags(ac);
        if (ac.posStream.empty()) {
            lf_warnStreamEmpty(ac);
            removeAircraftFromSim(ac);
            return lf_eraseFlags(ac);
        }
        if (gf_tickNow() >= ac.posStream.front().playTick) nextPosMain(ac);
        if (!gf_objectMoved(ac)) return lf_eraseFlags(ac);
        const bool standing = ac.posStream.front().stationary;
        ac.posBlock.verticalSpeed = ac.motion.segmentVerticalRateFpm / 60.0;
        ac.posBlock.airspeedTrue = standing ? 0.0 : ac.motion.segmentSpeedKt;
        if (!standing || lf_settingDown(ac)) moveOneTick(ac);
        if (ac.objectId != 0) {
            positionFillBuffer->push_back({ac.posBlock, ac.objectId});
        } else {
            lf_warnObjectIdZero(ac);
            removeAircraftFromSim(ac);
        }
    } catch (const std::exception& e) {
        // An aircraft whose motion cannot go on would stand frozen in the simulator.
        gf_motionWarning(MotionWarning::tick, lf_failureText("updateLiveAc", e, ac));
        removeAircraftFromSim(ac);
    }
    return lf_eraseFlags(ac);
}

void nextPosMain(LiveAc& ac) {
    try {
        int extensions = 0;
        while (true) {
            // An entry that extendStream has just added stays, even when it stands.
            if (extensions == 0) lf_dropStationaryTargets(ac);
            if (ac.posStream.size() >= 2) break;
            if (extensions == maxExtensionsPerStart || !extendStream(ac)) {
                gf_logRule(EngineRule::notExtendable,
                           fmt::format("{} removed: its positions ran out and could not be extended", ac.longLabel()));
                removeAircraftFromSim(ac);
                return;
            }
            ++extensions;
        }
        beginSegment(ac);
    } catch (const std::exception& e) {
        gf_motionWarning(MotionWarning::segment, lf_failureText("nextPosMain", e, ac));
        throw;
    }
}

void beginSegment(LiveAc& ac) {
    MotionState& m = ac.motion;
    auto& stream = ac.posStream;

    m.clearCurve();
    {
        const StreamEntry& front = stream[0];
        StreamEntry& second = stream[1];
        if (!second.stationary && gf_samePlace({front.latitude, front.longitude}, {second.latitude, second.longitude}))
            second.stationary = true;
        if (!second.stationary)
            m.targetHeading = gf_bearing({front.latitude, front.longitude}, {second.latitude, second.longitude});
    }
    if (ac.onGround)
        nextPosGround(ac);
    else
        timeAirSegment(ac);
    if (stream.size() < 2) return;
    StreamEntry& next = stream[1];
    if (next.stationary) {
        m.latRate = 0.0;
        m.lonRate = 0.0;
        if (!m.landingRoll && !m.departing) gf_shrinkWindows(m);
        lf_setDownOnto(ac, next);
    } else {
        const int64_t now = gf_tickNow();
        // A segment never lasts less than 25 ticks; the entry is reached at its end.
        next.playTick = std::max(next.playTick, now + minSegmentTicks);
        const auto ticks = static_cast<double>(next.playTick - now);
        m.latRate = (next.latitude - ac.posBlock.latitude) / ticks;
        m.lonRate = gf_normLongitude(next.longitude - ac.posBlock.longitude) / ticks;
        if (ac.onGround)
            setGroundSegment(ac);
        else
            setAirSegment(ac);
    }
    stream.pop_front();
}

void timeAirSegment(LiveAc& ac) {
    const StreamEntry& front = ac.posStream[0];
    const StreamEntry& second = ac.posStream[1];
    if (second.stationary) {
        if (ac.category == acRotorcraft) timeGroundSegment(ac);
        return;
    }
    const double distance =
        gf_distanceNM({ac.posBlock.latitude, ac.posBlock.longitude}, {second.latitude, second.longitude});
    // A rotorcraft slower than a hover-taxi: its positions scatter about where it hovers, and the
    // segment takes its data's time rather than its speed's (half a knot over the noise's metres).
    if (ac.category == acRotorcraft && ac.missCount <= 0 && segmentSpeed(ac) < hoverSegmentKt) {
        retimeNextPos(ac, gsl::narrow<int32_t>(std::max<int64_t>(second.playTick - gf_tickNow(), minSegmentTicks)));
        return;
    }
    double speed = 0.0;
    if (ac.motion.approach && !second.airborne)
        speed = front.groundSpeedKt > 0.0 ? front.groundSpeedKt : 100.0;
    else if (ac.missCount > 0 && second.groundSpeedKt > 0.0)
        speed = second.groundSpeedKt;  // an extrapolated entry: each step takes its own time
    else
        speed = segmentSpeed(ac);
    const int32_t travel = gf_roundTicks(distance * ticksPerHour / speed);
    if (ac.missCount <= 0 && ac.motion.catchingUp && lf_catchUp(ac, travel)) return;
    // After dead reckoning each step takes its own time; else the aircraft flies back to its data.
    const int32_t ticks = ac.missCount > 0 ? travel : gf_ticksTowardData(ac, travel, airSpeedRatio);
    retimeNextPos(ac, std::max(ticks, minSegmentTicks));
}

bool extendStream(LiveAc& ac) {
    const MotionState& m = ac.motion;
    if (ac.moveState == MoveState::parking) {
        arriveAtStand(ac);
    } else if (ac.moveState == MoveState::pushed_back ||
               (ac.moveState == MoveState::taxi && !m.departing && !m.landingRoll)) {
        return lf_holdOnTaxiway(ac);
    }
    if (ac.missCount < 0) return false;
    if (ac.missCount > 1) {
        deadReckon(ac, ac.missCount - 1);
        return true;
    }
    if (ac.missCount == 1) {
        ac.missCount = -1;
        return false;
    }
    const int32_t steps = lf_deadReckoningSteps(ac);
    if (steps == 0) return false;
    ac.motion.deadReckonSteps = 0;
    deadReckon(ac, steps);
    return true;
}

void deadReckon(LiveAc& ac, int32_t steps) {
    MotionState& m = ac.motion;
    ac.missCount = steps;
    ++m.deadReckonSteps;
    StreamEntry entry = ac.posStream.front();
    const bool parked = ac.moveState == MoveState::parked;
    const double stepSeconds = ac.onGround ? groundStepSeconds : airStepSeconds;
    if (entry.stationary || parked) {
        lf_standStill(entry);
    } else if (ac.onGround && !lf_groundReckoningSpeed(ac, entry)) {
        lf_standStill(entry);
    } else {
        if (!ac.onGround) {
            if (!m.approach)
                entry.groundSpeedKt = std::max(entry.groundSpeedKt * 0.95, 1.0);
            else if (m.deadReckonSteps >= 4)
                entry.groundSpeedKt = std::max(entry.groundSpeedKt * 0.9, 1.0);
        }
        const double feet = stepSeconds * 100.0 * entry.groundSpeedKt * feetPerNm / ticksPerHour;
        const LatLon reached = gf_destination({entry.latitude, entry.longitude}, ac.posBlock.heading, feet);
        entry.stationary = gf_samePlace(reached, {entry.latitude, entry.longitude});
        entry.latitude = reached.lat;
        entry.longitude = reached.lon;
        if (m.flareStage == 0 && gf_onFinal(ac)) {
            // Only an aircraft on its final goes on down without data, no lower than its field.
            entry.verticalRateFpm = -667.0;
            entry.altitudeFt = std::max(entry.altitudeFt - stepSeconds * 10.005, m.fieldElevationFt);
        } else if (ac.moveState == MoveState::take_off) {
            entry.altitudeFt += stepSeconds * 25.0;
            entry.verticalRateFpm = 1500.0;
        } else if (!ac.onGround) {
            // Any other keeps its height: a gap in the data lands nothing.
            entry.verticalRateFpm = 0.0;
        }
    }
    if (parked) {
        // It goes on standing there: its stand stays occupied, so that no other aircraft is
        // sent onto it, until it leaves or is removed.
        entry.playTick += parkedStepTicks;
        ac.standHeld = false;
    } else {
        entry.playTick += static_cast<int64_t>(stepSeconds) * 100;
    }
    ac.posStream.push_back(entry);
}

}  // namespace qdr
