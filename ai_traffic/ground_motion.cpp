#include "ai_traffic/ground_motion.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <gsl/narrow>
#include <numbers>
#include <optional>

#include "ai_traffic/aircraft_config.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_services.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/lift_off.h"
#include "ai_traffic/roll_jumps.h"
#include "ai_traffic/stand_arrival.h"
#include "ai_traffic/stand_search.h"
#include "ai_traffic/take_off_roll.h"
#include "airports/park_airport.h"
#include "core/geometry.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/time_version.h"
#include "simlink/ai_commands.h"

namespace qdr {

namespace {

constexpr double pi = std::numbers::pi;

constexpr double turnInPlaceDeg = 3.0;
constexpr double straightDeg = 3.0;
constexpr double sharpTurnDeg = 45.0;
constexpr double widestCurveDeg = 160.0;
constexpr double wideTurnDeg = 90.0;
constexpr double midPointGapNm = 0.02699784017278618;  // 50 m
constexpr double midPointMaxKt = 43.0;
constexpr int64_t midPointMinTicks = 600;
constexpr double speedChangeKt = 5.0;
constexpr double speedChangeGapNm = 100.0 * metresToNm;
constexpr double turnRateSpreadNm = 30.0 * metresToNm;
constexpr int32_t wideTurnWindowTicks = 2000;
// The nose turns a little faster than the curve's tangent at its sharpest, never faster than a
// half turn in a quarter of a second.
constexpr double curveRateMargin = 1.2;
constexpr double maxCurveTurnRate = pi / 25.0;
// A turn onto a way that runs from the aircraft's place, up to 120 degrees, is an arc whose
// control point lies a third of the way ahead of the nose; a wider one is turned in place.
constexpr double arcTurnMaxRad = 120.0 * degToRad;
constexpr double arcReachShare = 1.0 / 3.0;
constexpr double catchUpFactor = 2.0;
// On the ground an aircraft early against its data drives back to them at most this much slower
// than the speeds of its data; late, as fast as it drives.
constexpr double groundSpeedRatio = 1.5;
// The corner of a taxi turn: the course of the end point is believed within 60 degrees of the
// way the data runs into it; the corner lies at most three times the curve's chord from its
// start, and the second entry lies within 15 m, or a quarter of the chord, of the two legs.
constexpr double movingCourseKt = 2.0;
constexpr double maxCourseOffChordRad = 60.0 * degToRad;
constexpr double maxCornerReach = 3.0;
constexpr double cornerNearDataM = 15.0;
constexpr double cornerNearDataShare = 0.25;

constexpr double nearlyStoppedKt = 5.0;
constexpr double stopNearNm = 0.018898488120950324;       // 35 m

constexpr double pullOutSizes = 2.0;
constexpr double pushBackRadii = 2.5;

LatLon lf_position(const StreamEntry& e) { return {e.latitude, e.longitude}; }
LatLon lf_present(const LiveAc& ac) { return {ac.posBlock.latitude, ac.posBlock.longitude}; }

// Ticks to cover the distance at the speed, at least one.
int32_t lf_travelTicks(double distanceNm, double speedKt) {
    return std::max(gf_roundTicks(distanceNm * ticksPerHour / speedKt), 1);
}

// Ticks of a turn by the angle (degrees) at the aircraft's turn rate (radians per tick), at
// least one.
int32_t lf_turnTicks(const LiveAc& ac, double angleDeg) {
    const double rate = ac.turnRate > 0.0 ? ac.turnRate : ac.turnRateMax;
    if (!(rate > 0.0)) return 1;
    return std::max(gf_roundTicks(angleDeg * degToRad / rate), 1);
}

// North and east metres of a position from the curve's start.
LatLon lf_localMetres(const MotionState& m, const StreamEntry& e) {
    const double startLat = m.curveStartLat > 180.0 ? m.curveStartLat - 360.0 : m.curveStartLat;
    const double north = (e.latitude - m.curveStartLat) * metresPerDegree;
    const double east =
        std::cos(startLat * degToRad) * metresPerDegree * gf_normLongitude(e.longitude - m.curveStartLon);
    return {north, east};
}

// The direction (radians) in which the entry shows the aircraft moving: its true heading, or
// its course while it moves.
std::optional<double> lf_entryDirection(const StreamEntry& e) {
    if (e.trueHeadingRad) return *e.trueHeadingRad;
    if (e.groundSpeedKt >= movingCourseKt) return e.trackDeg * degToRad;
    return std::nullopt;
}

// The distance of a point from the leg between two points, all in local metres.
double lf_metresOffLeg(const LatLon& p, const LatLon& a, const LatLon& b) {
    const double dN = b.lat - a.lat;
    const double dE = b.lon - a.lon;
    const double length2 = dN * dN + dE * dE;
    const double along = (p.lat - a.lat) * dN + (p.lon - a.lon) * dE;
    const double k = length2 > 0.0 ? std::clamp(along / length2, 0.0, 1.0) : 0.0;
    return std::hypot(a.lat + k * dN - p.lat, a.lon + k * dE - p.lon);
}

// The corner where the line ahead of the nose meets the line along which the curve is to arrive
// at its end point (local metres from the start); nothing when they do not meet ahead of the
// one and behind the other within reach, or when the second entry lies far from the two legs.
std::optional<LatLon> lf_cornerAlong(double nose, double arrival, const LatLon& data, const LatLon& end) {
    const double turn = gf_normAngle(arrival - nose);
    if (std::fabs(turn) * radToDeg <= straightDeg) return std::nullopt;
    const double hN = std::cos(nose);
    const double hE = std::sin(nose);
    const double dN = std::cos(arrival);
    const double dE = std::sin(arrival);
    const double det = hN * dE - hE * dN;
    const double ahead = (end.lat * dE - end.lon * dN) / det;
    const double behind = (hN * end.lon - hE * end.lat) / det;
    const double reach = std::hypot(end.lat, end.lon) * maxCornerReach;
    if (!(ahead > 0.0 && behind > 0.0 && ahead <= reach && behind <= reach)) return std::nullopt;
    const LatLon corner{ahead * hN, ahead * hE};
    const double offWay = std::min(lf_metresOffLeg(data, {0.0, 0.0}, corner), lf_metresOffLeg(data, corner, end));
    if (offWay > std::max(cornerNearDataM, cornerNearDataShare * std::hypot(end.lat, end.lon))) return std::nullopt;
    return corner;
}

// A curve through the second entry as its control point leaves in the direction of that entry,
// not of the nose: a corner in the path that the nose can only follow late. Its control point
// is rather the corner of the turn, where the line ahead of the nose meets the line along which
// the curve arrives: the end point's course where it agrees with the way the data runs into the
// end point, else that way. Nothing where the turn goes the other way than the data's.
std::optional<LatLon> lf_cornerOfTurn(const LiveAc& ac, const LatLon& data, const LatLon& end,
                                      const StreamEntry& endEntry) {
    const double nose = ac.posBlock.heading;
    const double chord = std::atan2(end.lon - data.lon, end.lat - data.lat);
    const double dataTurn = gf_normAngle(chord - nose);
    const auto course = lf_entryDirection(endEntry);
    if (course && std::fabs(gf_normAngle(*course - chord)) <= maxCourseOffChordRad &&
        gf_normAngle(*course - nose) * dataTurn > 0.0) {
        if (auto corner = lf_cornerAlong(nose, *course, data, end)) return corner;
    }
    return lf_cornerAlong(nose, chord, data, end);
}

void lf_setTaxiLights(LiveAc& ac) {
    AcLights lights;
    lights.nav = lights.beacon = lights.taxi = lights.logo = 1;
    gf_setAcLights(ac, lights);
}

// ---- nextPosGround, by motion state

void lf_endPushBack(LiveAc& ac) {
    MotionState& m = ac.motion;
    m.targetHeading = ac.posBlock.heading;
    gf_engineAutoStart(ac.objectId);
    gf_setThrottle(ac, 0);
    gf_setFlaps(ac, 1);
    ac.setMoveState(MoveState::pushed_back);
    m.pushBackStage = 1;
    m.lastDistAfterPushBackNm = 900.0;
    ac.missCount = 0;
    m.departurePending = false;
}

void lf_nextPushBackStage(LiveAc& ac) {
    MotionState& m = ac.motion;
    --m.pushBackStage;
    if (m.pushBackStage < 1) {
        lf_endPushBack(ac);
        return;
    }
    if (m.pushBackStage != 1) return;
    auto& stream = ac.posStream;
    if (!m.turnKnown || stream.size() < 3) {
        // No turn: the push-back ends straight behind the stand.
        if (stream.size() >= 3) stream.pop_back();
        return;
    }
    if (m.turnRight) {
        stream.back().latitude = m.rightTurnEndLat;
        stream.back().longitude = m.rightTurnEndLon;
    }
    makeTaxiCurve(ac, wideTurnDeg);
    m.curveStepM = gf_curveLengthM(m) / lf_turnTicks(ac, wideTurnDeg);
    timeGroundSegment(ac);
}

void lf_leaveStandWhenPending(LiveAc& ac) {
    gf_resyncWindows(ac.motion);
    if (!ac.motion.departurePending) return;
    const StreamEntry& last = ac.posStream.back();
    const double bearing = gf_bearing({ac.standLat, ac.standLon}, lf_position(last));
    const double angleDeg = std::round(gf_normAngle(bearing - ac.standHeading) * radToDeg);
    if (std::fabs(angleDeg) < 90.0)
        startPullOut(ac);
    else
        startPushBack(ac);
}

// Step 1 of a taxi segment start: a curve for a turn, a mid point where the speed changes.
void lf_shapeTaxiSegment(LiveAc& ac) {
    auto& stream = ac.posStream;
    const StreamEntry& front = stream[0];
    const StreamEntry& second = stream[1];
    // The aircraft stands at the second entry: no curve through it, it would not stop there.
    if (stream.size() == 2 || second.groundSpeedKt < standingKt) {
        if (ac.missCount < 1 || stream.size() > 2) checkSpeedChange(ac);
        return;
    }
    if (stream[2].stationary) {
        checkSpeedChange(ac);
        return;
    }
    const double angleDeg = std::fabs(turnAngle(ac)) * radToDeg;
    if (angleDeg <= straightDeg) {
        checkSpeedChange(ac);
    } else if (angleDeg > sharpTurnDeg &&
               gf_distanceNM(lf_position(front), lf_position(second)) > midPointGapNm &&
               front.groundSpeedKt <= midPointMaxKt && second.playTick - front.playTick >= midPointMinTicks) {
        // A sharp corner far ahead: first half the way straight on.
        insertMidPoint(ac);
    } else if (angleDeg > widestCurveDeg || gf_samePlace(lf_position(front), lf_position(stream[2]))) {
        // Turned in place.
        checkSpeedChange(ac);
    } else {
        makeTaxiCurve(ac, angleDeg);
    }
}

// A segment that leaves in another direction than the nose's would turn the nose in place
// while the aircraft already drives the new way. Where the line ahead of the nose meets the line
// along which the aircraft goes on from the second entry (to the third, else along its course),
// the segment becomes a curve that leaves along the nose instead.
void lf_curveToNext(LiveAc& ac) {
    MotionState& m = ac.motion;
    const auto& stream = ac.posStream;
    const StreamEntry& second = stream[1];
    const double offNose = gf_normAngle(m.targetHeading - ac.posBlock.heading);
    if (std::fabs(offNose) * radToDeg <= turnInPlaceDeg) return;
    std::optional<double> onwards;
    if (stream.size() >= 3 && !stream[2].stationary &&
        !gf_samePlace(lf_position(second), lf_position(stream[2])))
        onwards = gf_bearing(lf_position(second), lf_position(stream[2]));
    else
        onwards = lf_entryDirection(second);
    if (!onwards) return;
    m.curveStartLat = ac.posBlock.latitude;
    m.curveStartLon = ac.posBlock.longitude;
    const LatLon end = lf_localMetres(m, second);
    auto corner = lf_cornerAlong(ac.posBlock.heading, *onwards, end, end);
    if (!corner) {
        // The way on runs from here: the nose turns onto it along an arc that leaves ahead.
        if (std::fabs(offNose) > arcTurnMaxRad) return;
        const double reach = std::hypot(end.lat, end.lon) * arcReachShare;
        corner = LatLon{reach * std::cos(ac.posBlock.heading), reach * std::sin(ac.posBlock.heading)};
    }
    m.curveEndNorth = end.lat;
    m.curveEndEast = end.lon;
    m.curveNorth = corner->lat;
    m.curveEast = corner->lon;
    m.curveParam = 0.0;
    m.curveAngleDeg = std::fabs(gf_normAngle(*onwards - ac.posBlock.heading)) * radToDeg;
}

void lf_noteTurnInPlace(LiveAc& ac) {
    MotionState& m = ac.motion;
    if (m.hasCurve()) {
        m.turnInPlace = false;
        return;
    }
    m.headingDiffDeg = std::fabs(gf_normAngle(m.targetHeading - ac.posBlock.heading)) * radToDeg;
    m.turnInPlace = m.headingDiffDeg > turnInPlaceDeg;
}

// The data leave the ground at the next entry or the one after (or show it, not yet confirmed):
// no taxi curve through the last position on the ground, it is where the lift-off begins.
bool lf_liftOffAhead(const LiveAc& ac) {
    const auto& stream = ac.posStream;
    const auto leaves = [](const StreamEntry& e) { return e.airborne || e.liftOffCandidate; };
    return leaves(stream[1]) || (stream.size() > 2 && leaves(stream[2]));
}

// A taxiing aircraft whose data ends standing looks for a stand, unless it has just left one.
void lf_checkParkingTrigger(LiveAc& ac) {
    const auto& stream = ac.posStream;
    if (!stream.back().stationary || ac.moveState != MoveState::taxi || !parkAirportLoaded.load()) return;
    const MoveState before = ac.prevMoveState;
    const bool leftStand =
        before == MoveState::parked || before == MoveState::pushing_back || before == MoveState::pushed_back;
    if (leftStand && !ac.motion.towed) return;
    if (ac.missCount >= 1) {
        try2Park(ac, true);
        return;
    }
    if (stream[1].groundSpeedKt <= nearlyStoppedKt &&
        gf_distanceNM(lf_position(stream.front()), lf_position(stream.back())) <= stopNearNm)
        try2Park(ac, false);
}

// However late the aircraft is against its data (after a gap, a pause in the stream), it catches
// up no faster than it drives: at its category's taxi speed, or twice the data's speed on a
// runway roll. Speeds made from jumping positions (multilateration on the ground) tell nothing,
// except on a roll the speed of the run they share: a jump never slows a roll to a taxi.
void lf_keepDrivable(LiveAc& ac) {
    const MotionState& m = ac.motion;
    const auto& stream = ac.posStream;
    const StreamEntry& front = stream[0];
    StreamEntry& second = ac.posStream[1];
    const bool onTheRunway = gf_onRunwayRoll(ac);
    const bool jumping = gf_jumpyGroundEntry(front) || gf_jumpyGroundEntry(second) || m.jumpingGroundData;
    double dataKt = 0.0;
    if (!jumping)
        dataKt = std::max(front.groundSpeedKt, second.groundSpeedKt);
    else if (onTheRunway)
        dataKt = gf_medianSpeedAheadKt(stream);
    const double fastestKt = std::max(gf_taxiTopSpeedKt(ac.category), onTheRunway ? catchUpFactor * dataKt : dataKt);
    const double metres =
        m.hasCurve() ? gf_curveLengthM(m) : gf_distanceNM(lf_present(ac), lf_position(second)) * 1852.0;
    const double ticks = std::ceil(metres / 1852.0 * ticksPerHour / fastestKt);
    second.playTick = std::max(second.playTick, gf_tickNow() + static_cast<int64_t>(ticks));
}

// The fastest the curve's tangent turns over a segment of `ticks`, in radians per tick: the
// aircraft runs along the curve at even metres a tick (its length over the ticks), and a quadratic
// curve bends most where it runs slowest in its parameter, by |a x b| / (2 |a + (b - a) u|^3) per
// metre, with a and b its two legs.
double lf_curveTangentRate(const MotionState& m, double ticks) {
    const double aN = m.curveNorth;
    const double aE = m.curveEast;
    const double bN = m.curveEndNorth - m.curveNorth;
    const double bE = m.curveEndEast - m.curveEast;
    const double dN = bN - aN;
    const double dE = bE - aE;
    const double dd = dN * dN + dE * dE;
    const double u = dd > 0.0 ? std::clamp(-(aN * dN + aE * dE) / dd, 0.0, 1.0) : 0.0;
    const double slowest = std::hypot(aN + dN * u, aE + dE * u);
    // A curve that doubles back on itself turns at once.
    if (!(slowest > 1e-3)) return maxCurveTurnRate;
    const double bendPerMetre = std::fabs(aN * bE - aE * bN) / (2.0 * slowest * slowest * slowest);
    return std::min(bendPerMetre * gf_curveLengthM(m) / ticks, maxCurveTurnRate);
}

// The turn rate for the segment. On a curve the nose follows the tangent, so it may never turn
// slower than the tangent does at its sharpest. Turned in place, a small turn is spread over the
// segment, a sharp one made quicker, and never so slow that it outlasts the segment.
void lf_scaleTurnRate(LiveAc& ac, int32_t segmentTicks, double distanceNm) {
    MotionState& m = ac.motion;
    const double angleDeg = m.hasCurve() ? m.curveAngleDeg : m.headingDiffDeg;
    if (!(ac.turnRate > 0.0) || !(angleDeg > 0.0)) return;
    if (angleDeg >= wideTurnDeg) {
        m.lagTicks = std::max(m.lagTicks, wideTurnWindowTicks);
        m.leadTicks = std::max(m.leadTicks, wideTurnWindowTicks);
    }
    if (m.hasCurve()) {
        ac.turnRate = std::max(ac.turnRate, curveRateMargin * lf_curveTangentRate(m, segmentTicks));
        return;
    }
    const double r = static_cast<double>(segmentTicks) / lf_turnTicks(ac, angleDeg);
    if (angleDeg <= sharpTurnDeg) {
        if (r >= 1.2) {
            double c = std::min(r, r * 10.0 / angleDeg);
            if (distanceNm > 0.0) c = std::min(c, r * turnRateSpreadNm / distanceNm);
            if (c > 0.0) ac.turnRate /= c;
        } else if (r > 0.0) {
            ac.turnRate /= r;
        }
        return;
    }
    ac.turnRate *= std::max(1.0 / r, std::min(angleDeg, wideTurnDeg) / 30.0);
}

}  // namespace

double gf_taxiSpeed(const LiveAc& ac) {
    if (ac.taxiSpeedKt > 0.0 && std::isfinite(ac.taxiSpeedKt)) return ac.taxiSpeedKt;
    return gf_categoryValues(ac.category).perCatB;
}

void nextPosGround(LiveAc& ac) {
    switch (ac.moveState) {
        case MoveState::pushing_back:
            lf_nextPushBackStage(ac);
            return;
        case MoveState::parked:
            lf_leaveStandWhenPending(ac);
            return;
        default:
            break;
    }
    gf_dropRollJumps(ac);
    gf_planTakeOffRoll(ac);
    if (!ac.posStream[1].stationary && !lf_liftOffAhead(ac)) {
        lf_shapeTaxiSegment(ac);
        if (!ac.motion.hasCurve() && ac.moveState == MoveState::taxi) lf_curveToNext(ac);
        lf_noteTurnInPlace(ac);
    }
    lf_checkParkingTrigger(ac);
    timeGroundSegment(ac);
}

void timeGroundSegment(LiveAc& ac) {
    StreamEntry& front = ac.posStream[0];
    StreamEntry& second = ac.posStream[1];
    const int64_t now = gf_tickNow();
    if (!second.stationary) {
        ac.turnRate = ac.turnRateMax;
        const double distance = gf_distanceNM(lf_position(front), lf_position(second));
        // At its data's time, but never slower than the ratio below the data's speeds (a
        // position early against its data), nor faster than it drives (lf_keepDrivable).
        const int32_t travel = std::max(gf_roundTicks(distance * ticksPerHour / segmentSpeed(ac)), minSegmentTicks);
        const int64_t dataTicks = second.playTick - now;
        const auto slowest = static_cast<int64_t>(std::llround(travel * groundSpeedRatio));
        retimeNextPos(ac, gsl::narrow<int32_t>(std::clamp<int64_t>(dataTicks, minSegmentTicks, std::max<int64_t>(slowest, minSegmentTicks))));
        lf_keepDrivable(ac);
        // The turn is made over the ticks the segment really lasts.
        const auto segmentTicks = static_cast<int32_t>(std::max<int64_t>(second.playTick - now, minSegmentTicks));
        if (ac.motion.hasCurve() || ac.motion.turnInPlace) lf_scaleTurnRate(ac, segmentTicks, distance);
        return;
    }
    const int64_t gap = std::max<int64_t>(second.playTick - front.playTick, minSegmentTicks);
    int64_t playTick = now + std::max<int64_t>(front.playTick - now + gap, minSegmentTicks);
    if (ac.missCount < 1)
        playTick = std::clamp(playTick, second.playTick - ac.motion.lagTicks, second.playTick + ac.motion.leadTicks);
    second.playTick = std::max(playTick, now);
}

void makeTaxiCurve(LiveAc& ac, double angleDeg) {
    MotionState& m = ac.motion;
    auto& stream = ac.posStream;
    StreamEntry& third = stream[2];
    if (third.groundSpeedKt == 0.0) third.groundSpeedKt = (stream[0].groundSpeedKt + stream[1].groundSpeedKt) / 2.0;
    m.curveStartLat = ac.posBlock.latitude;
    m.curveStartLon = ac.posBlock.longitude;
    const LatLon end = lf_localMetres(m, third);
    LatLon control = lf_localMetres(m, stream[1]);
    m.curveAngleDeg = angleDeg;
    if (ac.moveState != MoveState::pushing_back) {
        if (const auto corner = lf_cornerOfTurn(ac, control, end, third)) control = *corner;
    }
    m.curveEndNorth = end.lat;
    m.curveEndEast = end.lon;
    m.curveNorth = control.lat;
    m.curveEast = control.lon;
    m.curveParam = 0.0;
    stream.erase(stream.begin() + 1);
}

double gf_curveSpeedAt(const MotionState& m, double u) {
    const double north = 2.0 * (1.0 - u) * m.curveNorth + 2.0 * u * (m.curveEndNorth - m.curveNorth);
    const double east = 2.0 * (1.0 - u) * m.curveEast + 2.0 * u * (m.curveEndEast - m.curveEast);
    return std::hypot(north, east);
}

double gf_curveLengthM(const MotionState& m) {
    // Simpson's rule: the speed along a quadratic curve is smooth.
    constexpr int intervals = 16;
    double sum = gf_curveSpeedAt(m, 0.0) + gf_curveSpeedAt(m, 1.0);
    for (int i = 1; i < intervals; ++i)
        sum += (i % 2 == 1 ? 4.0 : 2.0) * gf_curveSpeedAt(m, static_cast<double>(i) / intervals);
    return sum / (3.0 * intervals);
}

void insertMidPoint(LiveAc& ac) {
    auto& stream = ac.posStream;
    const StreamEntry& front = stream[0];
    const StreamEntry& second = stream[1];
    StreamEntry mid = front;
    mid.latitude = (front.latitude + second.latitude) / 2.0;
    mid.longitude = gf_normLongitude(front.longitude + gf_normLongitude(second.longitude - front.longitude) / 2.0);
    mid.groundSpeedKt = (front.groundSpeedKt + second.groundSpeedKt) / 2.0;
    const int64_t sum = front.playTick + second.playTick;
    mid.playTick = sum / 2 + (sum % 2 > 0 ? 1 : 0);
    mid.dataTick = front.dataTick + (second.dataTick - front.dataTick) / 2;
    // Between a position on the ground and one in the air it still stands on the ground.
    mid.airborne = front.airborne && second.airborne;
    mid.altitudeFt = mid.airborne ? (front.altitudeFt + second.altitudeFt) / 2.0 : 0.0;
    mid.stationary = false;
    stream.insert(stream.begin() + 1, mid);
}

void checkSpeedChange(LiveAc& ac) {
    const StreamEntry& front = ac.posStream[0];
    const StreamEntry& second = ac.posStream[1];
    if ((front.groundSpeedKt > 0.0 || second.groundSpeedKt > 0.0) &&
        std::fabs(front.groundSpeedKt - second.groundSpeedKt) > speedChangeKt &&
        gf_distanceNM(lf_position(front), lf_position(second)) >= speedChangeGapNm)
        insertMidPoint(ac);
}

void startPullOut(LiveAc& ac) {
    MotionState& m = ac.motion;
    ac.missCount = 0;
    m.departurePending = false;
    const double speed = gf_taxiSpeed(ac);
    const LatLon target = gf_destination({ac.standLat, ac.standLon}, ac.standHeading, pullOutSizes * ac.sizeNm * feetPerNm);
    auto& stream = ac.posStream;
    stream.resize(1);
    stream.front().groundSpeedKt = speed;
    StreamEntry out = stream.front();
    out.latitude = target.lat;
    out.longitude = target.lon;
    out.groundSpeedKt = speed;
    out.trackDeg = ac.standHeading * radToDeg;
    out.stationary = false;
    out.playTick = gf_tickNow() + lf_travelTicks(gf_distanceNM(lf_present(ac), target), speed);
    stream.push_back(out);
    ac.setMoveState(MoveState::taxi);
    m.targetHeading = ac.posBlock.heading;
    m.turnInPlace = false;
    lf_setTaxiLights(ac);
    gf_engineAutoStart(ac.objectId);
    gf_setThrottle(ac, 0);
    gf_setFlaps(ac, 1);
    gf_log(fmt::format("{:8}: {:8} pulling out", lf_standName(static_cast<int32_t>(ac.standId)), ac.callsign));
    // Out of the stand it holds no stand, as after a push-back.
    ac.clearStand();
}

void startPushBack(LiveAc& ac) {
    MotionState& m = ac.motion;
    ac.missCount = 0;
    const double backHeading = gf_normHeading(ac.standHeading + pi);
    // A stand no longer in the list (the airport changed): pushed back by the aircraft's size.
    const Stand* stand = gf_findStand(static_cast<int32_t>(ac.standId));
    const double radiusNm = stand != nullptr ? stand->radius : ac.sizeNm;
    const double speed = gf_taxiSpeed(ac);
    const LatLon present = lf_present(ac);
    const LatLon behind = gf_destination(present, backHeading, pushBackRadii * radiusNm * feetPerNm);
    auto& stream = ac.posStream;
    stream.resize(1);
    stream.front().groundSpeedKt = speed;
    m.targetHeading = ac.posBlock.heading;
    m.turnInPlace = false;
    const int32_t straightTicks = lf_travelTicks(gf_distanceNM(present, behind), speed);
    StreamEntry straight = stream.front();
    straight.latitude = behind.lat;
    straight.longitude = behind.lon;
    straight.groundSpeedKt = speed;
    straight.stationary = false;
    straight.playTick = gf_tickNow() + straightTicks;
    stream.push_back(straight);
    insertMidPoint(ac);
    const double sideFeet = ac.sizeNm * feetPerNm;
    const LatLon leftEnd = gf_destination(behind, backHeading + pi / 2.0, sideFeet);
    const LatLon rightEnd = gf_destination(behind, backHeading - pi / 2.0, sideFeet);
    m.rightTurnEndLat = leftEnd.lat;
    m.rightTurnEndLon = leftEnd.lon;
    StreamEntry turnEnd = straight;
    turnEnd.latitude = rightEnd.lat;
    turnEnd.longitude = rightEnd.lon;
    turnEnd.playTick = gf_tickNow() + straightTicks / 2 +
                       lf_travelTicks(gf_distanceNM(lf_position(stream[1]), behind), speed);
    stream.push_back(turnEnd);
    lf_setTaxiLights(ac);
    ac.setMoveState(MoveState::pushing_back);
    m.pushBackStage = 2;
    m.turnKnown = false;
    m.turnRight = false;
}

}  // namespace qdr
