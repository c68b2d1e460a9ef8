#include "ai_traffic/flight_motion.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <gsl/narrow>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "ai_traffic/aircraft_config.h"
#include "ai_traffic/approach.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/ground_motion.h"
#include "ai_traffic/lift_off.h"
#include "ai_traffic/motion_warnings.h"
#include "ai_traffic/take_off_roll.h"
#include "ai_traffic/vertical_profile.h"
#include "core/dbase_lookup.h"
#include "core/geometry.h"
#include "core/log.h"
#include "traffic_service/reader_inputs.h"

namespace qdr {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double degree = pi / 180.0;
constexpr double minTurnRad = 0.5 * degree;
constexpr double lowAltitudeFt = 10000.0;
constexpr double flareHeightFt = 400.0;
constexpr double flarePitchLimit = -4.0 * degree;
constexpr double curveParamMax = 0.999999;
constexpr double curveSpeedMin = 1e-6;  // metres per unit of the curve's parameter
constexpr double takeOffClimbDoneAglFt = 800.0;
constexpr int32_t takeOffGearUpCountdown = -300;
// A descent of the data that ends the take-off: the next position this much below the aircraft.
constexpr double takeOffDescentFt = 50.0;
constexpr double vacatedTurnRad = 15.0 * degree;
// Courses this near the bearing of the next leg agree with it; farther than the second angle
// from the way ahead they are no courses of this path. Courses that differ by the third angle
// at most show a straight course.
constexpr double coursesAgree = 0.5 * degree;
constexpr double coursesFollowMax = 30.0 * degree;
constexpr double pathCheckNm = 1000.0 / 1852.0;
constexpr double straightCourseTurn = 4.0 * degree;
constexpr int64_t gentleTurnSpanTicks = 1000;
constexpr int16_t cabinBit = 1 << 6;

constexpr std::array<FlightCategoryValues, 6> flightTable{{
    {90.0, 0.01 * degree, 40.0 * degree, 0.035 * degree},     // Light
    {110.0, 0.0085 * degree, 35.0 * degree, 0.0275 * degree},  // Buzjets
    {140.0, 0.0075 * degree, 30.0 * degree, 0.02 * degree},   // Large
    {150.0, 0.005 * degree, 20.0 * degree, 0.015 * degree},   // Heavy
    {220.0, 0.03 * degree, 90.0 * degree, 0.1 * degree},      // HighPerf
    {0.0, 0.03 * degree, 75.0 * degree, 0.06 * degree},       // Rotorcraft
}};

// The flare: entered stage by stage as the height above ground falls to the CG height plus the
// margin; each stage sets the sink rate and the vertical speed shown.
struct FlareStage {
    double marginFt;
    double altRate;     // feet per tick
    double shownFpm;
};
constexpr std::array<FlareStage, 4> flareStages{{
    {30.0, -0.1, -601.0},
    {20.0, -0.075, -450.0},
    {10.0, -0.05, -300.0},
    {3.0, -0.025, -150.0},
}};

LatLon lf_present(const LiveAc& ac) { return {ac.posBlock.latitude, ac.posBlock.longitude}; }
LatLon lf_position(const StreamEntry& entry) { return {entry.latitude, entry.longitude}; }

void lf_turnToward(LiveAc& ac, double target) {
    double& heading = ac.posBlock.heading;
    const double difference = gf_normAngle(target - heading);
    if (std::fabs(difference) <= minTurnRad) return;
    const double step = std::min(std::fabs(difference), ac.turnRate);
    heading = gf_normHeading(heading + std::copysign(step, difference));
}

// The curve's parameter after one tick's way along it: even metres a tick, whatever way its
// parameter runs (a curve's parameter runs fast where its control points lie far apart).
double lf_nextCurveParam(const MotionState& m) {
    double du = 0.0;
    const double here = gf_curveSpeedAt(m, m.curveParam);
    if (here > curveSpeedMin) du = m.curveStepM / here;
    const double halfway = gf_curveSpeedAt(m, m.curveParam + du / 2.0);
    if (halfway > curveSpeedMin) du = m.curveStepM / halfway;
    if (!std::isfinite(du)) du = 0.0;
    return std::clamp(m.curveParam + du, 0.0, curveParamMax);
}

// Follows the taxi curve; a point that cannot be computed ends the curve (the aircraft then
// goes on with its segment increments).
bool lf_followCurve(LiveAc& ac) {
    MotionState& m = ac.motion;
    m.curveParam = lf_nextCurveParam(m);
    const BezierCurve curve{m.curveStartLat, m.curveStartLon, 0.0, m.curveEndNorth, m.curveEndEast, 1.0,
                            m.curveEast,     m.curveNorth};
    LatLon point;
    double tangent = 0.0;
    if (!gf_bezierPoint(curve, point, tangent, m.curveParam) || !std::isfinite(point.lat) ||
        !std::isfinite(point.lon)) {
        gf_motionWarning(MotionWarning::curve, fmt::format("{} error in curve at index: {:.2F}", ac.callsign, m.curveParam));
        m.clearCurve();
        return false;
    }
    ac.posBlock.latitude = point.lat;
    ac.posBlock.longitude = point.lon;
    if (ac.moveState == MoveState::pushing_back) tangent += pi;
    lf_turnToward(ac, gf_normHeading(tangent));
    return true;
}

void lf_moveHorizontally(LiveAc& ac) {
    MotionState& m = ac.motion;
    if (m.hasCurve() && lf_followCurve(ac)) return;
    switch (ac.moveState) {
        case MoveState::take_off:
        case MoveState::flying:
        case MoveState::parked:
        case MoveState::birth:
            ac.posBlock.heading = gf_normHeading(ac.posBlock.heading + m.headingRate);
            break;
        case MoveState::parking:
            lf_turnToward(ac, m.targetHeading);
            break;
        default:
            if (m.turnInPlace) lf_turnToward(ac, m.targetHeading);
            break;
    }
    if (ac.moveState == MoveState::pushed_back) return;
    ac.posBlock.latitude += m.latRate;
    ac.posBlock.longitude += m.lonRate;
}

// In the air (flare and climb-out too) the wings bank no further than the category's limit.
double lf_clampBank(const LiveAc& ac, double bank) {
    const double maxBank = gf_flightValues(ac.category).maxBank;
    return std::clamp(bank, -maxBank, maxBank);
}

// The height the flare measures: above ground as last reported, or above the landing's field
// when that is less.
double lf_flareHeight(LiveAc& ac) {
    MotionState& m = ac.motion;
    if (!m.flareElevationKnown) {
        if (const auto elevation = gf_landingElevation(ac)) {
            m.flareElevationFt = *elevation;
            m.flareElevationKnown = true;
        }
    }
    double height = m.agl;
    if (m.flareElevationKnown) height = std::min(height, ac.posBlock.altitude - m.flareElevationFt);
    return height;
}

void lf_checkFlare(LiveAc& ac) {
    MotionState& m = ac.motion;
    if (!m.approach || ac.onGround || m.flareStage >= static_cast<int32_t>(flareStages.size())) return;
    const double height = lf_flareHeight(ac);
    if (height > flareHeightFt) return;
    const FlareStage& next = flareStages[static_cast<std::size_t>(m.flareStage)];
    if (height > ac.cgHeightFt + next.marginFt) return;
    // No flare for data that go around again.
    if (ac.posStream.size() >= 2 && gf_dataGoAround(ac)) return;
    // A rotorcraft hovers until its data set down: no flare takes it to the ground before.
    if (!gf_fixedWing(ac.category) && !ac.posStream.empty() && ac.posStream.front().airborne) return;
    ++m.flareStage;
    m.altRate = next.altRate;
    m.segmentVerticalRateFpm = next.shownFpm;
    if (!ac.posStream.empty()) ac.posStream.front().verticalRateFpm = next.shownFpm;
    if (m.flareStage == 1) m.pitchRate = (flarePitchLimit - ac.posBlock.pitch) / std::max<double>(ac.flareTicks, 1.0);
    if (m.flareStage == 3) gf_setThrottle(ac, 0);
}

bool lf_pitchPassed(double pitch, double rate, double target) { return rate >= 0.0 ? pitch >= target : pitch <= target; }

void lf_moveVertically(LiveAc& ac) {
    MotionState& m = ac.motion;
    AiPositionBlock& block = ac.posBlock;
    lf_checkFlare(ac);
    if (m.noseLowering) {
        block.pitch += m.pitchRate;
        if (lf_pitchPassed(block.pitch, m.pitchRate, ac.groundPitch)) {
            block.pitch = ac.groundPitch;
            m.pitchRate = 0.0;
            block.bank = 0.0;
            m.bankRate = 0.0;
            m.noseLowering = false;
            m.flareStage = 0;
        }
        block.bank = lf_clampBank(ac, block.bank + m.bankRate);
    } else if (m.flareStage > 0) {
        block.bank = lf_clampBank(ac, block.bank + m.bankRate);
        block.pitch = std::max(block.pitch + m.pitchRate, flarePitchLimit);
        block.altitude += m.altRate;
    } else if (ac.onGround) {
        block.pitch = ac.groundPitch;
        block.bank = 0.0;
    } else {
        block.bank = lf_clampBank(ac, block.bank + m.bankRate);
        block.pitch += m.pitchRate;
        block.altitude += m.altRate;
    }
}

void lf_moveInTakeOff(LiveAc& ac) {
    MotionState& m = ac.motion;
    AiPositionBlock& block = ac.posBlock;
    const int32_t countdown = m.takeOffCountdown;
    m.takeOffCountdown = std::max(countdown - 1, countdownFloor);
    if (countdown >= 1) {
        ac.onGround = false;
        if (block.pitch > ac.rotatePitch) block.pitch = std::max(block.pitch + m.pitchRate, ac.rotatePitch);
        return;
    }
    block.bank = lf_clampBank(ac, block.bank + m.bankRate);
    if (block.pitch > ac.climbPitch) {
        const double step = (ac.climbPitch - ac.rotatePitch) / std::max<double>(ac.climbTicks, 1.0);
        block.pitch = std::max(block.pitch + step, ac.climbPitch);
    }
    block.altitude += m.altRate * gf_takeOffClimbShare(countdown);
    if (countdown == takeOffGearUpCountdown) gf_setAcGear(ac, false);
    if (countdown < takeOffGearUpCountdown) {
        if (block.pitch <= ac.climbPitch) m.pitchRate = 0.0;
        if (m.agl >= takeOffClimbDoneAglFt) {
            gf_setThrottle(ac, gf_climbThrottle(ac));
            ac.setMoveState(MoveState::flying);
            m.takeOffCountdown = 1;
        }
    }
}

void lf_normalisePosition(AiPositionBlock& block) {
    block.longitude = gf_normLongitude(block.longitude);
    if (block.latitude > 90.0 || block.latitude < -90.0) {
        block.latitude = (block.latitude > 0.0 ? 180.0 : -180.0) - block.latitude;
        block.longitude = gf_normLongitude(block.longitude + 180.0);
    }
}

// Once rotated, a take-off whose data lead down again, or (once the gear is up) climb no more,
// is over: the aircraft flies on along its data, and touches down when it meets the ground.
void lf_endTakeOffWhenTheDataStopClimbing(LiveAc& ac) {
    MotionState& m = ac.motion;
    const StreamEntry& second = ac.posStream[1];
    if (m.takeOffCountdown > 0) return;
    const double altitude = ac.posBlock.altitude;
    const bool descends = !second.airborne || second.altitudeFt <= altitude - takeOffDescentFt;
    const bool levels = m.takeOffCountdown < takeOffGearUpCountdown && second.altitudeFt <= altitude;
    if (!descends && !levels) return;
    ac.setMoveState(MoveState::flying);
    m.takeOffCountdown = 1;
}

void lf_setPitchRate(LiveAc& ac, double ticks) {
    const double target = gf_pitchForVerticalRate(ac.posStream[1].verticalRateFpm);
    const double limit = gf_flightValues(ac.category).maxPitchRate;
    ac.motion.pitchRate = std::clamp((target - ac.posBlock.pitch) / ticks, -limit, limit);
}

// The turn towards the next leg, and the turn the wings bank for. The positions give it as the
// bearing of the next leg, the courses of the data (the direction of motion the receiver
// measured) as the mean of the next leg's two courses. Where both agree the positions' turn
// stands; where noise in the positions makes them differ, the courses turn the nose, and on a
// straight course the wings stay level: the aircraft follows its turns, not the noise of its
// positions. Courses that do not follow where the aircraft goes are no courses of its path.
struct LegTurn {
    double heading;
    double bank;
};

// A course lies near the bearing from the present position to the first entry at least a
// kilometre ahead (or the last): over that way the noise of the positions turns it little.
bool lf_coursesFollowThePath(const LiveAc& ac, double course) {
    const auto& stream = ac.posStream;
    const LatLon here = lf_present(ac);
    std::size_t ahead = 2;
    while (ahead + 1 < stream.size() && gf_distanceNM(here, lf_position(stream[ahead])) < pathCheckNm) ++ahead;
    const double bearing = gf_bearing(here, lf_position(stream[ahead]));
    return std::fabs(gf_normAngle(course - bearing)) <= coursesFollowMax;
}

// On a straight course the wings bank for the turn the courses show over ten seconds and more
// ahead, shared out to the next leg: one course alone is off by a degree or so.
double lf_gentleTurnOverNextLeg(const LiveAc& ac) {
    const auto& stream = ac.posStream;
    const StreamEntry& second = stream[1];
    std::size_t farEntry = 2;
    while (farEntry + 1 < stream.size() && stream[farEntry].playTick - second.playTick < gentleTurnSpanTicks) ++farEntry;
    const auto span = static_cast<double>(stream[farEntry].playTick - second.playTick);
    const auto leg = static_cast<double>(stream[2].playTick - second.playTick);
    if (span <= 0.0 || leg <= 0.0) return 0.0;
    return gf_normAngle((stream[farEntry].trackDeg - second.trackDeg) * degree) * leg / span;
}

LegTurn lf_turnToNextLeg(const LiveAc& ac) {
    const double geometric = turnAngle(ac);
    if (ac.posStream.size() < 3) return {geometric, geometric};
    const double first = ac.posStream[1].trackDeg * degree;
    const double courseTurn = gf_normAngle(ac.posStream[2].trackDeg * degree - first);
    const double course = first + courseTurn / 2.0;
    const double away = std::fabs(gf_normAngle(course - (ac.posBlock.heading + geometric)));
    if (away <= coursesAgree || !lf_coursesFollowThePath(ac, course)) return {geometric, geometric};
    const double toCourse = gf_normAngle(course - ac.posBlock.heading);
    return {toCourse, std::fabs(courseTurn) <= straightCourseTurn ? lf_gentleTurnOverNextLeg(ac) : toCourse};
}

void lf_setHeadingAndBank(LiveAc& ac, double ticks) {
    MotionState& m = ac.motion;
    const StreamEntry& second = ac.posStream[1];
    const double heightLimit = m.approach ? 2000.0 : 1000.0;
    const bool trueHeading = second.trueHeadingSeen && second.trueHeadingRad && second.bankRad && m.agl < heightLimit;
    const double trueTurn = trueHeading ? gf_normAngle(*second.trueHeadingRad - ac.posBlock.heading) : 0.0;
    const LegTurn turn = trueHeading ? LegTurn{trueTurn, trueTurn} : lf_turnToNextLeg(ac);
    m.headingRate = turn.heading / ticks;
    if (second.bankRad && std::isfinite(*second.bankRad))
        m.bankRate = (lf_clampBank(ac, *second.bankRad) - ac.posBlock.bank) / ticks;
    else
        setBankRate(ac, turn.bank, ticks);
}

}  // namespace

double gf_segmentTicks(const LiveAc& ac) {
    const int64_t ticks = ac.posStream[1].playTick - gf_tickNow();
    return static_cast<double>(std::max<int64_t>(ticks, minSegmentTicks));
}

const FlightCategoryValues& gf_flightValues(int32_t category) { return flightTable[gf_categoryIndex(category)]; }

double gf_normHeading(double heading) {
    double h = std::fmod(heading, fullCircle);
    if (h < 0.0) h += fullCircle;
    // A tiny negative value plus a full circle rounds to the full circle itself.
    return h >= fullCircle ? 0.0 : h;
}

double gf_normAngle(double angle) {
    const double a = gf_normHeading(angle + pi) - pi;
    return a;
}

double gf_normLongitude(double longitude) {
    double l = std::fmod(longitude + 180.0, 360.0);
    if (l < 0.0) l += 360.0;
    if (l >= 360.0) l = 0.0;
    return l - 180.0;
}

int32_t gf_roundTicks(double ticks) {
    const double rounded = std::round(ticks);
    if (!std::isfinite(rounded) || rounded < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<int32_t>::max()))
        throw gsl::narrowing_error();
    return gsl::narrow<int32_t>(rounded);
}

void gf_shrinkWindows(MotionState& motion) {
    motion.lagTicks = std::max(motion.lagTicks - 100, std::min(motion.lagTicks, 1000));
    motion.leadTicks = std::max(motion.leadTicks - 100, std::min(motion.leadTicks, 1000));
}

void gf_resyncWindows(MotionState& motion) {
    motion.lagTicks = 3000;
    motion.leadTicks = motion.departing ? 5000 : 3000;
}

void moveOneTick(LiveAc& ac) {
    lf_moveHorizontally(ac);
    if (ac.moveState == MoveState::take_off)
        lf_moveInTakeOff(ac);
    else
        lf_moveVertically(ac);
    lf_normalisePosition(ac.posBlock);
}

void setAirSegment(LiveAc& ac) {
    MotionState& m = ac.motion;
    if (ac.moveState != MoveState::take_off && ac.moveState != MoveState::flying) ac.setMoveState(MoveState::flying);
    double ticks = gf_segmentTicks(ac);
    m.segmentSpeedKt = ac.posStream[1].airspeedKt;
    // Data that climb away from their lowest are a go-around, in the flare and before it: the
    // aircraft climbs with them.
    if (m.flareStage > 0 || m.approach) gf_followDataGoAround(ac);
    // In the flare the sink of its stage is shown, whatever the data says.
    m.segmentVerticalRateFpm = m.flareStage > 0 ? flareStages[static_cast<std::size_t>(m.flareStage - 1)].shownFpm
                                                : ac.posStream[1].verticalRateFpm;
    gf_noteDescentPoint(ac);
    if (m.flareStage == 0) gf_setVerticalProfile(ac, ticks);
    if (ac.moveState == MoveState::take_off) lf_endTakeOffWhenTheDataStopClimbing(ac);
    // In the flare the nose keeps rising at the flare's rate.
    if (ac.moveState != MoveState::take_off && m.flareStage == 0) lf_setPitchRate(ac, ticks);
    lf_setHeadingAndBank(ac, ticks);
    if (ac.posStream[0].altitudeFt < lowAltitudeFt)
        setLowAltitudeConfig(ac);
    else
        gf_setCruiseConfig(ac);
}

void setGroundSegment(LiveAc& ac) {
    MotionState& m = ac.motion;
    const double ticks = gf_segmentTicks(ac);
    if (ac.moveState == MoveState::flying || ac.moveState == MoveState::parked) {
        ac.setMoveState(MoveState::taxi);
    } else if (m.departing) {
        gf_setTakeOffRunThrottle(ac);
    } else if (m.landingRoll) {
        gf_configureLandingRoll(ac);
    } else {
        gf_setThrottle(ac, gf_idleThrottle(ac));
    }
    if (!m.landingRoll && !m.departing) gf_shrinkWindows(m);
    if (m.flareStage == 0 && ac.moveState != MoveState::take_off) {
        ac.posBlock.pitch = ac.groundPitch;
        ac.posBlock.bank = 0.0;
        m.pitchRate = 0.0;
        m.bankRate = 0.0;
    }
    if (m.hasCurve()) m.curveStepM = gf_curveLengthM(m) / ticks;
    // On the ground nothing sinks, whatever the flare showed last.
    m.segmentVerticalRateFpm = 0.0;
    const double speed = ac.posStream[1].groundSpeedKt;
    m.segmentSpeedKt = ac.moveState == MoveState::pushing_back ? -speed : speed;
    gf_decideTakeOff(ac, ticks);
}

double turnAngle(const LiveAc& ac) {
    if (ac.posStream.size() < 3) return 0.0;
    const double bearing = gf_bearing(lf_position(ac.posStream[1]), lf_position(ac.posStream[2]));
    return gf_normAngle(bearing - ac.posBlock.heading);
}

double segmentSpeed(const LiveAc& ac) {
    const StreamEntry& front = ac.posStream[0];
    const StreamEntry& second = ac.posStream[1];
    if (front.groundSpeedKt != 0.0 || second.groundSpeedKt != 0.0)
        return (front.groundSpeedKt + second.groundSpeedKt) / 2.0;
    const int64_t difference = second.playTick - front.playTick;
    const double ticks = difference < 26 ? 25.0 : static_cast<double>(difference);
    const double distance = gf_distanceNM(lf_position(front), lf_position(second));
    return std::max(distance * ticksPerHour / ticks, 1.0);
}

double gf_pitchForVerticalRate(double v) {
    if (v > 0.0) v = std::min(v, 2400.0);
    if (v < 0.0) v = std::max(v, -3000.0) / 2.0;
    return -3.0 * degree - 2.2 * degree * v / 600.0;
}

void setBankRate(LiveAc& ac, double change, double ticks) {
    const FlightCategoryValues& values = gf_flightValues(ac.category);
    const double target = std::clamp(-change, -values.maxBank, values.maxBank);
    ac.motion.bankRate = std::clamp((target - ac.posBlock.bank) / ticks, -values.maxBankRate, values.maxBankRate);
}

bool climbToLaterPoint(LiveAc& ac, std::size_t k) {
    auto& stream = ac.posStream;
    if (k < 2 || stream.size() <= k || !stream[k].airborne) return false;
    stream.erase(stream.begin() + 1, stream.begin() + static_cast<std::ptrdiff_t>(k));
    const double distance = gf_distanceNM(lf_present(ac), lf_position(stream[1]));
    retimeNextPos(ac, gf_roundTicks(distance * ticksPerHour / segmentSpeed(ac)));
    // The segment now ends at the airborne entry: aim at it.
    const double ticks = gf_segmentTicks(ac);
    stream[1].playTick = std::max<int64_t>(stream[1].playTick, gf_tickNow() + minSegmentTicks);
    ac.motion.latRate = (stream[1].latitude - ac.posBlock.latitude) / ticks;
    ac.motion.lonRate = gf_normLongitude(stream[1].longitude - ac.posBlock.longitude) / ticks;
    setClimbRate(ac, ticks);
    return true;
}

int32_t gf_ticksTowardData(const LiveAc& ac, int32_t travelTicks, double speedRatio) {
    const auto dataTicks = static_cast<double>(ac.posStream[1].playTick - gf_tickNow());
    const double travel = static_cast<double>(travelTicks);
    return gf_roundTicks(std::clamp(dataTicks, travel / speedRatio, travel * speedRatio));
}

void retimeNextPos(LiveAc& ac, int32_t ticks) {
    StreamEntry& second = ac.posStream[1];
    const int64_t now = gf_tickNow();
    int64_t playTick = now + ticks;
    if (ac.missCount < 1)
        playTick = std::clamp(playTick, second.playTick - ac.motion.lagTicks, second.playTick + ac.motion.leadTicks);
    second.playTick = std::max(playTick, now);
}

}  // namespace qdr
