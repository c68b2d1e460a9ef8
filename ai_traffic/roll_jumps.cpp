#include "ai_traffic/roll_jumps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "ai_traffic/flight_motion.h"
#include "ai_traffic/lift_off.h"
#include "core/geometry.h"
#include "core/median.h"

namespace qdr {

namespace {

constexpr double takeOffRunKt = 43.0;
// Multilateration's noise on the ground stays within some 40 m of the way; its jumps lie 50 m off
// and more.
constexpr double jumpOffLineM = 40.0;
// Well beyond the noise's reach: a position this far off its neighbours' way jumped wherever it lies.
constexpr double farJumpM = 100.0;
// The entries on either side of a jump run along the roll: within 20 degrees of the nose.
constexpr double rollLineRad = 20.0 * degToRad;
// Jumps are looked for among the entries the segment start and the take-off run look at.
constexpr std::size_t jumpReach = 7;
// From one record to the next no aircraft on the ground speeds up threefold to beyond a take-off
// run's speed.
constexpr double jumpSpeedRatio = 3.0;

LatLon lf_position(const StreamEntry& e) { return {e.latitude, e.longitude}; }

// Metres of the entry from the way between the two entries (beyond either end, from that end).
double lf_metresOffWay(const StreamEntry& e, const StreamEntry& from, const StreamEntry& to) {
    const LatLon start = lf_position(from);
    const double wayNm = gf_distanceNM(start, lf_position(to));
    const double fromNm = gf_distanceNM(start, lf_position(e));
    const double off = gf_normAngle(gf_bearing(start, lf_position(e)) - gf_bearing(start, lf_position(to)));
    const double alongNm = fromNm * std::cos(off);
    if (alongNm <= 0.0) return fromNm * 1852.0;
    if (alongNm >= wayNm) return gf_distanceNM(lf_position(to), lf_position(e)) * 1852.0;
    return std::fabs(fromNm * std::sin(off)) * 1852.0;
}

// Metres of the entry beside the line along the nose through the entry before.
double lf_metresOffNoseLine(const LiveAc& ac, const StreamEntry& before, const StreamEntry& e) {
    const double off = gf_normAngle(gf_bearing(lf_position(before), lf_position(e)) - ac.posBlock.heading);
    return std::fabs(gf_distanceNM(lf_position(before), lf_position(e)) * std::sin(off)) * 1852.0;
}

// Whether the entry between the two is a position that jumped off their way along the roll.
bool lf_jumpedOffRoll(const LiveAc& ac, const StreamEntry& before, const StreamEntry& e, const StreamEntry& after) {
    if (gf_samePlace(lf_position(before), lf_position(after))) return false;
    const double way = gf_bearing(lf_position(before), lf_position(after));
    if (std::fabs(gf_normAngle(way - ac.posBlock.heading)) > rollLineRad) return false;
    const double offWayM = lf_metresOffWay(e, before, after);
    if (offWayM <= jumpOffLineM) return false;
    // Noise at a slow start may put a position beside its neighbours' short way while it stays on
    // the runway's line: off the way, it jumped only when it also left the nose's line or lies
    // farther off than noise ever puts it.
    return offWayM > farJumpM || lf_metresOffNoseLine(ac, before, e) > jumpOffLineM;
}

// Whether the entry's speed, made from its position, shows a jump: faster than a take-off run
// and than an aircraft could have sped up from the speed before between two records.
bool lf_jumpedBySpeed(const StreamEntry& before, const StreamEntry& e) {
    if (!gf_jumpyGroundEntry(before)) return false;
    return e.groundSpeedKt > std::max(takeOffRunKt, jumpSpeedRatio * before.groundSpeedKt);
}

// The speed of the way between the two entries by the times their positions were measured.
double lf_measuredSpeedKt(const StreamEntry& from, const StreamEntry& to) {
    const double hours = static_cast<double>(to.dataTick - from.dataTick) / ticksPerHour;
    if (!(hours > 0.0)) return to.groundSpeedKt;
    return gf_distanceNM(lf_position(from), lf_position(to)) / hours;
}

// A jumped entry that the segment cannot do without: where the entry before, driven on along the
// nose at its speed, puts the aircraft at the entry's time.
void lf_putOnTheWay(const LiveAc& ac, const StreamEntry& before, StreamEntry& e) {
    // By the play ticks: a standing entry keeps the data time of the first record it stood at.
    const double hours = static_cast<double>(std::max<int64_t>(e.playTick - before.playTick, 0)) / ticksPerHour;
    const LatLon reached = gf_destination(lf_position(before), ac.posBlock.heading,
                                          before.groundSpeedKt * hours * feetPerNm);
    e.latitude = reached.lat;
    e.longitude = reached.lon;
    e.groundSpeedKt = before.groundSpeedKt;
    e.trackDeg = ac.posBlock.heading * radToDeg;
    e.trueHeadingRad.reset();
}

}  // namespace

bool gf_jumpyGroundEntry(const StreamEntry& e) { return e.mlat && !e.airborne; }

double gf_medianSpeedAheadKt(const std::deque<StreamEntry>& stream) {
    std::array<double, 5> speeds{};
    const std::size_t n = std::min(stream.size(), speeds.size());
    if (n == 0) return 0.0;
    for (std::size_t i = 0; i < n; ++i) speeds[i] = stream[i].groundSpeedKt;
    return gf_medianOfFirst(speeds, n);
}

bool gf_onRunwayRoll(const LiveAc& ac) {
    const MotionState& m = ac.motion;
    if (m.departing || m.landingRoll) return true;
    const auto& stream = ac.posStream;
    if (ac.moveState != MoveState::taxi || stream.size() < 3) return false;
    const bool jumping = gf_jumpyGroundEntry(stream[0]) || gf_jumpyGroundEntry(stream[1]) || m.jumpingGroundData;
    return jumping && gf_medianSpeedAheadKt(stream) >= takeOffRunKt;
}

void gf_dropRollJumps(LiveAc& ac) {
    auto& stream = ac.posStream;
    if (ac.moveState != MoveState::taxi) return;
    const bool onRoll = gf_onRunwayRoll(ac);
    // The front is where the segment starting now begins: it stays.
    for (std::size_t k = 1; k < stream.size() && k < jumpReach; ++k) {
        const StreamEntry& e = stream[k];
        if (!gf_jumpyGroundEntry(e) || e.stationary || e.liftOffCandidate) continue;
        const bool last = k + 1 == stream.size();
        // By its speed alone only the segment's own end, which no later position judges yet: the
        // speeds of noisy positions on a slow roll may look as fast.
        const bool jumped = (last && stream.size() <= 2 && lf_jumpedBySpeed(stream[k - 1], e)) ||
                            (onRoll && !last && lf_jumpedOffRoll(ac, stream[k - 1], e, stream[k + 1]));
        if (!jumped) continue;
        if (last && stream.size() <= 2) {
            lf_putOnTheWay(ac, stream[k - 1], stream[k]);
            return;
        }
        stream.erase(stream.begin() + static_cast<std::ptrdiff_t>(k));
        if (k < stream.size() && gf_jumpyGroundEntry(stream[k]))
            stream[k].groundSpeedKt = lf_measuredSpeedKt(stream[k - 1], stream[k]);
        --k;
    }
}

}  // namespace qdr
