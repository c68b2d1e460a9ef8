#include "ai_traffic/take_off_roll.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "ai_traffic/air_fixes.h"
#include "ai_traffic/aircraft_config.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/lift_off.h"
#include "core/geometry.h"
#include "core/log.h"
#include "simlink/ai_commands.h"

namespace qdr {

namespace {

constexpr double takeOffRunKt = 43.0;
// A take-off run keeps to a line within 20 degrees, its positions as far apart as half to twice
// their speeds carry the aircraft.
constexpr double runLineRad = 20.0 * degToRad;
constexpr double runSpeedRatio = 2.0;
// Where positions jump, a run among the entries up to the seventh (some 15 s of data) starts the
// roll: a jumped position spoils the speeds of the two runs it lies in and of the next.
constexpr std::size_t jumpingRunReach = 7;
// A climb in the data that ends a take-off's slow start: the rotation's rate counts.
constexpr double slowClimbFpm = 256.0;
// Ground speeds on the ground come within a knot or two: an entry slower than one before it by
// more than this shows the data slowing down.
constexpr double slowingKt = 3.0;

void lf_touchAndGo(LiveAc& ac) {
    MotionState& m = ac.motion;
    ac.setMoveState(MoveState::taxi);
    m.departing = true;
    m.arriving = false;
    gf_setThrottle(ac, 3);
    gf_setAcSpoilers(ac, false);
    gf_setAcControlData(ac, false);
    gf_setFlaps(ac, 1);
    m.approach = false;
    m.landed = false;
    m.goAroundDone = false;
    gf_setAcLights(ac, gf_allLights(0));
    m.lagTicks = 3000;
    m.leadTicks = 5000;
}

// Whether positions that jump show a take-off run: three in a row at 43 kt or more along one
// line, each as far from the one before as its speed carries the aircraft. Two noisy positions
// (multilateration makes its speeds from jumping positions) start nothing.
bool lf_jumpingTakeOffRun(const StreamEntry& first, const StreamEntry& second, const StreamEntry& third) {
    const StreamEntry* run[] = {&first, &second, &third};
    for (const StreamEntry* e : run)
        if (e->stationary || e->groundSpeedKt < takeOffRunKt) return false;
    double lastBearing = 0.0;
    for (std::size_t i = 1; i < std::size(run); ++i) {
        const StreamEntry& a = *run[i - 1];
        const StreamEntry& b = *run[i];
        const LatLon from{a.latitude, a.longitude};
        const LatLon to{b.latitude, b.longitude};
        // By the times the positions were measured: the motion may have retimed the entries.
        const double hours = static_cast<double>(b.dataTick - a.dataTick) / ticksPerHour;
        const double impliedKt = hours > 0.0 ? gf_distanceNM(from, to) / hours : 0.0;
        const double reportedKt = (a.groundSpeedKt + b.groundSpeedKt) / 2.0;
        if (impliedKt < reportedKt / runSpeedRatio || impliedKt > reportedKt * runSpeedRatio) return false;
        const double bearing = gf_bearing(from, to);
        if (i > 1 && std::fabs(gf_normAngle(bearing - lastBearing)) > runLineRad) return false;
        lastBearing = bearing;
    }
    return true;
}

// Whether the ground entries at a take-off's speed up to `last`, then the entry, and the ground
// entries after it (when it is the stream's next) slow down: a roll-out or a stop, not a take-off
// run, whose speeds only grow until the data leave the ground.
bool lf_runSlowsDown(const LiveAc& ac, std::size_t last, const StreamEntry& entry) {
    const auto& stream = ac.posStream;
    std::size_t first = last;
    while (first > 0 && !stream[first - 1].airborne && stream[first - 1].groundSpeedKt >= takeOffRunKt) --first;
    double fastest = 0.0;
    const auto slower = [&fastest](const StreamEntry& e) {
        fastest = std::max(fastest, e.groundSpeedKt);
        return fastest - e.groundSpeedKt > slowingKt;
    };
    for (std::size_t k = first; k <= last; ++k)
        if (slower(stream[k])) return true;
    if (slower(entry)) return true;
    if (last + 1 >= stream.size() || &stream[last + 1] != &entry) return false;
    for (std::size_t k = last + 2; k < stream.size() && !stream[k].airborne; ++k)
        if (slower(stream[k])) return true;
    return false;
}

// Whether the entry, after the stream's entries up to `last`, shows a take-off run: two positions
// at 43 kt or more whose speeds do not fall; jumping positions must show a run first.
bool lf_takeOffRun(const LiveAc& ac, std::size_t last, const StreamEntry& entry) {
    const StreamEntry& before = ac.posStream[last];
    if (!ac.motion.jumpingGroundData && !entry.mlat && !before.mlat)
        return entry.groundSpeedKt >= takeOffRunKt && before.groundSpeedKt >= takeOffRunKt &&
               !lf_runSlowsDown(ac, last, entry);
    return last >= 1 && lf_jumpingTakeOffRun(ac.posStream[last - 1], before, entry);
}

// A run in the next entries after the second: the next pair, or where positions jump, any of the
// next three in a row up to the seventh entry (a jumped position or two spoil the runs they belong
// to, not the others; a segment that leads many seconds ahead may start at the roll's slow start).
bool lf_runFurtherAhead(const LiveAc& ac) {
    const auto& stream = ac.posStream;
    const bool jumping = ac.motion.jumpingGroundData || stream[0].mlat || stream[1].mlat;
    const std::size_t reach = std::min(stream.size(), jumping ? jumpingRunReach : std::size_t{3});
    for (std::size_t k = 2; k < reach; ++k)
        if (lf_takeOffRun(ac, k - 1, stream[k])) return true;
    return false;
}

// After a landing only data that leave the ground again start a take-off: an airborne entry after
// one on the ground, or airborne data that climb away. Airborne data still on their way down
// belong to an aircraft that touched down before its data did.
bool lf_leavesTheGroundAgain(const StreamEntry& before, const StreamEntry& entry) {
    return entry.airborne && (!before.airborne || gf_climbsAway(before, entry));
}

// Whether the data ahead start a take-off run: their speeds on the runway, also those received
// before the aircraft was created or while it was behind them (positions that jump show it over
// further entries), or data already in the air (an aircraft created where its data leave the ground). After
// a landing only data that leave the ground again.
bool lf_runAhead(const LiveAc& ac) {
    const auto& stream = ac.posStream;
    if (ac.motion.arriving) {
        const bool third = stream.size() >= 3;
        return lf_leavesTheGroundAgain(stream[0], stream[1]) || (third && lf_leavesTheGroundAgain(stream[1], stream[2]));
    }
    return stream[1].airborne || lf_takeOffRun(ac, 0, stream[1]) || lf_runFurtherAhead(ac);
}

// A roll the data ahead show starts now.
void lf_startRollAhead(LiveAc& ac) {
    const MotionState& m = ac.motion;
    if (m.departing || m.landingRoll || ac.moveState != MoveState::taxi) return;
    if (lf_runAhead(ac)) startTakeOffRoll(ac);
}

// The aircraft stands, or has come to where its data stood (their standing records may have been
// fitted away), or is pushed back: whatever it landed from lies behind it. A landing roll ends
// there (a take-off run may follow); one that goes on into a touch-and-go keeps the departure's
// configuration.
void lf_noteStood(LiveAc& ac) {
    MotionState& m = ac.motion;
    const StreamEntry& front = ac.posStream[0];
    const bool reachedDataStand = m.dataStoodTick && front.playTick >= *m.dataStoodTick;
    const bool stands = reachedDataStand || front.stationary ||
                        (!front.groundSpeedMissing && front.groundSpeedKt < standingKt);
    if (stands && m.landingRoll) {
        if (m.departing)
            m.landingRoll = false;
        else
            gf_endLandingRoll(ac);
    }
    if (stands || ac.moveState == MoveState::pushing_back || ac.moveState == MoveState::pushed_back)
        m.arriving = false;
}

// A take-off run whose data no longer show one: every entry ahead on the ground and the newest
// two slower than a take-off run (the data stopped, or never were a departure). Jumping positions
// make speeds that say nothing of it.
bool lf_departureLeftBehind(const LiveAc& ac) {
    const auto& stream = ac.posStream;
    if (ac.motion.jumpingGroundData || stream.size() < 2) return false;
    if (std::any_of(stream.begin(), stream.end(), [](const StreamEntry& e) { return e.airborne; })) return false;
    return stream.back().groundSpeedKt < takeOffRunKt && stream[stream.size() - 2].groundSpeedKt < takeOffRunKt;
}

// On the ground without a departure: taxiing again, at its idle throttle.
void lf_endDeparture(LiveAc& ac) {
    ac.motion.departing = false;
    gf_setThrottle(ac, gf_idleThrottle(ac));
}

// The ground segment starting now runs at a speed the category flies at: slower, the aircraft is
// late against its data and rolls on until it has caught up.
bool lf_rollsFastEnough(const LiveAc& ac, double ticks) {
    const LatLon present{ac.posBlock.latitude, ac.posBlock.longitude};
    const StreamEntry& second = ac.posStream[1];
    const double drivenKt = gf_distanceNM(present, {second.latitude, second.longitude}) * ticksPerHour / ticks;
    return drivenKt >= gf_lowestFlyingKt(ac.category);
}

// A fixed-wing aircraft on its take-off run rotates by its data: at the rotation speed into
// data that climb slowly, at once into data that climb faster.
void lf_decideFixedWingTakeOff(LiveAc& ac, double ticks) {
    MotionState& m = ac.motion;
    if (m.departing && ac.moveState == MoveState::taxi && lf_departureLeftBehind(ac)) lf_endDeparture(ac);
    lf_startRollAhead(ac);
    if (!m.departing || ac.posStream[0].groundSpeedKt < takeOffRunKt || !lf_rollsFastEnough(ac, ticks)) return;
    const auto later = ac.posStream.begin() + 1;
    const auto end = ac.posStream.end();
    // A record without its vertical rate says nothing of the climb (nor does the rate its
    // altitudes gave it: their steps make it too coarse on the roll).
    const auto climbs = [](const StreamEntry& e) { return !e.verticalRateMissing && e.verticalRateFpm > slowClimbFpm; };
    // Only data that leave the ground take it off: in the air, or climbing.
    if (std::none_of(later, end, [&](const StreamEntry& e) { return e.airborne || climbs(e); })) return;
    const bool someSlowClimb = std::any_of(
        later, end, [](const StreamEntry& e) { return !e.verticalRateMissing && e.verticalRateFpm <= slowClimbFpm; });
    if (someSlowClimb) {
        const bool allAirborne = std::all_of(later, end, [](const StreamEntry& e) { return e.airborne; });
        if (!aboveRotateSpeed(ac) || !allAirborne) return;
        m.altRate = ac.maxAltRate;
        startTakeOff(ac);
    } else if (std::any_of(later, end, [](const StreamEntry& e) { return !e.airborne; })) {
        // Not before the data leave the ground: a position on the roll ends the segment.
        if (!ac.posStream[1].airborne && !ac.posStream[1].liftOffCandidate) return;
        // Records still on the ground whose own rates climb: at the category's rate. Records on
        // the ground without their rates show no climb: the altitudes tell it once the next
        // position is in the air.
        if (std::none_of(later, end, [&](const StreamEntry& e) { return !e.airborne && climbs(e); })) return;
        m.altRate = ac.maxAltRate;
        startTakeOff(ac);
    } else {
        startTakeOff(ac);
        // Up to the first airborne position by its time, the slow rise of the rotation counted.
        const double climbTicks = gf_takeOffClimbTicks(m.takeOffCountdown, ticks);
        m.altRate = std::max(ac.posStream[1].altitudeFt - ac.posBlock.altitude, 0.1) / climbTicks;
    }
}

}  // namespace

void gf_checkDeparture(LiveAc& ac, const StreamEntry& entry) {
    const MotionState& m = ac.motion;
    if (!ac.onGround || ac.simStatus != SimStatus::active || m.departing || ac.posStream.empty()) return;
    const StreamEntry& last = ac.posStream.back();
    if (!m.landingRoll) {
        // The data's own speeds start the roll; only jumping positions must show a run first.
        // After a landing only data that leave the ground again.
        const bool start = m.arriving ? lf_leavesTheGroundAgain(last, entry)
                                      : entry.airborne || lf_takeOffRun(ac, ac.posStream.size() - 1, entry);
        if (start && ac.moveState == MoveState::taxi) startTakeOffRoll(ac);
    } else if (last.airborne && entry.airborne && gf_climbsAway(last, entry)) {
        // Only data that climb away again: airborne data still on their way down belong to an
        // aircraft that touched down before its data did.
        lf_touchAndGo(ac);
    }
}

void gf_planTakeOffRoll(LiveAc& ac) {
    const MotionState& m = ac.motion;
    if (!gf_fixedWing(ac.category)) return;
    // A landing roll (flying until its first ground segment has started) whose data leave the
    // ground again is a touch-and-go's take-off run: it lifts off where they do too.
    const bool rollingOut = m.landingRoll && ac.moveState == MoveState::flying;
    if (ac.moveState != MoveState::taxi && !rollingOut) return;
    lf_startRollAhead(ac);
    auto& stream = ac.posStream;
    const StreamEntry& next = stream[1];
    if (!(m.departing || m.landingRoll) || stream[0].airborne || (!next.airborne && !next.liftOffCandidate)) return;
    // From a standstill the roll itself lies between the two: no place to stand and wait.
    if (stream[0].stationary || stream[0].groundSpeedKt < standingKt) return;
    // The segment starts where the aircraft is now, late or not.
    StreamEntry here = stream[0];
    here.playTick = std::max(here.playTick, gf_tickNow());
    gf_insertLiftOffPoint(stream, 1, here, next, gf_dataLiftOffTick(ac, next), leastLiftOffTicks);
}

void gf_decideTakeOff(LiveAc& ac, double ticks) {
    if (ac.moveState == MoveState::take_off) return;
    lf_noteStood(ac);
    if (gf_fixedWing(ac.category)) {
        lf_decideFixedWingTakeOff(ac, ticks);
        return;
    }
    // A rotorcraft lifts off as its data do, whatever its speed: up to its next position by its
    // time, the slow rise of the lift-off counted.
    if (!ac.posStream[1].airborne) return;
    startTakeOff(ac);
    const double climbTicks = gf_takeOffClimbTicks(ac.motion.takeOffCountdown, ticks);
    ac.motion.altRate = std::max(ac.posStream[1].altitudeFt - ac.posBlock.altitude, 0.1) / climbTicks;
}

void startTakeOffRoll(LiveAc& ac) {
    MotionState& m = ac.motion;
    if (m.towed) gf_logWarning(fmt::format("towed aircraft takes-off? {}", ac.longLabel()));
    m.departing = true;
    m.arriving = false;
    gf_setThrottle(ac, 0);
    gf_setAcSpoilers(ac, false);
    gf_setFlaps(ac, 1);
    m.approach = false;
    m.landed = false;
    m.goAroundDone = false;
    gf_setAcLights(ac, gf_allLights(0));
    m.lagTicks = 3000;
    m.leadTicks = 5000;
}

void startTakeOff(LiveAc& ac) {
    MotionState& m = ac.motion;
    m.takeOffCountdown = std::max<int32_t>(static_cast<int32_t>(ac.rotateTicks), 1);
    m.dataStoodTick.reset();
    m.pitchRate = (ac.rotatePitch - ac.posBlock.pitch) / m.takeOffCountdown;
    ac.posBlock.bank = 0.0;
    m.bankRate = 0.0;
    if (!m.departing) startTakeOffRoll(ac);
    ac.setMoveState(MoveState::take_off);
    m.headingRate = 0.0;
    m.clearCurve();
    // A touch-and-go may rotate before the nose came down from the touchdown: the settling ends,
    // or it would hold the aircraft's height once the climb-out is over.
    m.noseLowering = false;
    m.flareStage = 0;
    if (m.landingRoll) {
        // A touch-and-go: the roll of the landing becomes the take-off run.
        m.landingRoll = false;
        m.approach = false;
        m.landed = false;
        gf_setThrottle(ac, 4);
        gf_setAcSpoilers(ac, false);
        gf_setAcControlData(ac, false);
        gf_setFlaps(ac, 1);
    }
}

bool aboveRotateSpeed(const LiveAc& ac) {
    const double rotation = gf_flightValues(ac.category).rotationSpeedKt;
    return std::all_of(ac.posStream.begin() + 1, ac.posStream.end(),
                       [&](const StreamEntry& e) { return e.groundSpeedKt >= rotation; });
}

double gf_takeOffClimbShare(int32_t countdown) {
    if (countdown >= 0) return 0.0;
    if (countdown > -100) return 0.1;
    if (countdown > -200) return 0.2;
    if (countdown > -300) return 0.5;
    return 1.0;
}

double gf_takeOffClimbTicks(int32_t countdown, double ticks) {
    double climb = 0.0;
    const auto count = static_cast<int32_t>(ticks);
    for (int32_t k = 0; k < count; ++k) climb += gf_takeOffClimbShare(std::max(countdown - k, countdownFloor));
    return std::max(climb, static_cast<double>(minSegmentTicks));
}

}  // namespace qdr
