#include "ai_traffic/air_fixes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "ai_traffic/flight_motion.h"
#include "core/geometry.h"

namespace qdr {

namespace {

constexpr double knotsToMetresPerSecond = 1852.0 / 3600.0;

// The noise is the median sideways offset seen on a straight course, from this many offsets on
// and when it is this large at least; below it the data count as exact.
constexpr int32_t minOffsets = 5;
constexpr double minNoiseM = 3.0;
// The offset of the middle of three positions from the line of the other two is this many
// times the noise of one position; a median of absolute values is this many times the spread.
constexpr double offsetPerNoise = 1.2247;
constexpr double medianPerSpread = 1.0 / 1.4826;
// An offset within this many spreads is noise.
constexpr double noiseGate = 2.5;
// The courses of a straight course differ by this much at most, and lie this near the direction
// of the positions themselves (else they are no courses of this path: a heading sent for the
// course).
constexpr double straightDeg = 3.0;
constexpr double courseAlongDeg = 45.0;
// A position is checked once the positions up to this long after it are known (the data run
// 30 s ahead of the motion, so it still lies ahead of the aircraft), against its neighbours
// this long before and after it.
constexpr double checkLagS = 8.0;
constexpr double neighbourBeforeS = 20.0;
constexpr double neighbourAfterS = 12.0;
// What the course and speed of the data may be off by, per second that they carry a position:
// this share of the speed (about 1.7 degrees of course) and this much more.
constexpr double velocityErrorShare = 0.03;
constexpr double velocityErrorMps = 0.5;

// An altitude spike: this far off its neighbours' line, in and out again faster than twice the
// category's climb, or with a change of the vertical rate no aircraft flies (about 0.15 g).
constexpr double spikeMinFt = 150.0;
constexpr double impossibleRateFactor = 2.0;
constexpr double spikeChangeFpmPerS = 300.0;
constexpr double neighboursAgreeFpm = 500.0;

constexpr double climbAwayFt = 100.0;
constexpr double climbAwayFpm = 300.0;

struct Local {
    double north;
    double east;
};

Local lf_local(const LatLon& origin, const LatLon& p) {
    return {(p.lat - origin.lat) * metresPerDegree,
            gf_normLongitude(p.lon - origin.lon) * std::cos(origin.lat * degToRad) * metresPerDegree};
}

double lf_seconds(int64_t playTick) { return static_cast<double>(playTick) / 100.0; }

bool lf_sameCourse(double fromDeg, double toDeg) {
    return std::fabs(gf_normAngle((toDeg - fromDeg) * degToRad)) * radToDeg <= straightDeg;
}

// Three received positions on a straight course (all three courses alike, and along the line
// of the outer two): the sideways offset of the middle one from that line is noise. Nothing
// when they are no such three.
std::optional<double> lf_straightOffsetM(const ReceivedFix& a, const ReceivedFix& m, const ReceivedFix& b) {
    if (!(a.playTick < m.playTick && m.playTick < b.playTick)) return std::nullopt;
    if (!lf_sameCourse(a.courseDeg, m.courseDeg) || !lf_sameCourse(m.courseDeg, b.courseDeg) ||
        !lf_sameCourse(a.courseDeg, b.courseDeg))
        return std::nullopt;
    const Local line = lf_local({a.latitude, a.longitude}, {b.latitude, b.longitude});
    const double length = std::hypot(line.north, line.east);
    if (length < 1.0) return std::nullopt;
    const double bearing = std::atan2(line.east, line.north);
    if (std::fabs(gf_normAngle(a.courseDeg * degToRad - bearing)) * radToDeg > courseAlongDeg) return std::nullopt;
    const Local middle = lf_local({a.latitude, a.longitude}, {m.latitude, m.longitude});
    return (middle.east * line.north - middle.north * line.east) / length;
}

// The newest received airborne position: the middle one of the last three tells the noise.
void lf_noteReceived(MotionState& m, const StreamEntry& entry) {
    const ReceivedFix fix{entry.latitude, entry.longitude, entry.playTick, entry.trackDeg, entry.groundSpeedKt};
    if (m.receivedFixCount >= 2) {
        if (const auto offset = lf_straightOffsetM(m.receivedFixes[0], m.receivedFixes[1], fix)) {
            const auto slot = static_cast<std::size_t>(m.straightOffsetCount) % m.straightOffsetsM.size();
            m.straightOffsetsM[slot] = std::fabs(*offset);
            m.straightOffsetCount = std::min(m.straightOffsetCount + 1, 1'000'000);
        }
    }
    m.receivedFixes[0] = m.receivedFixes[1];
    m.receivedFixes[1] = fix;
    m.receivedFixCount = std::min(m.receivedFixCount + 1, 2);
}

double lf_lineAltitude(const StreamEntry& prev, const StreamEntry& mid, const StreamEntry& next) {
    const double share = static_cast<double>(mid.playTick - prev.playTick) /
                         static_cast<double>(next.playTick - prev.playTick);
    return prev.altitudeFt + (next.altitudeFt - prev.altitudeFt) * share;
}

// A record on the ground between airborne ones that do not climb away from the ground: an
// airborne record that came without its altitude.
void lf_takeAirborne(const StreamEntry& prev, StreamEntry& mid, const StreamEntry& next) {
    mid.airborne = true;
    mid.altitudeFt = lf_lineAltitude(prev, mid, next);
    mid.verticalRateFpm = (next.altitudeFt - prev.altitudeFt) * 60.0 / lf_seconds(next.playTick - prev.playTick);
}

void lf_repairSpike(const LiveAc& ac, const StreamEntry& prev, StreamEntry& mid, const StreamEntry& next) {
    const double line = lf_lineAltitude(prev, mid, next);
    if (std::fabs(mid.altitudeFt - line) < spikeMinFt) return;
    const double in = (mid.altitudeFt - prev.altitudeFt) * 60.0 / lf_seconds(mid.playTick - prev.playTick);
    const double out = (next.altitudeFt - mid.altitudeFt) * 60.0 / lf_seconds(next.playTick - mid.playTick);
    if (in * out >= 0.0) return;
    // The neighbours agree with each other: the middle one leaps away from both.
    const double outer = (next.altitudeFt - prev.altitudeFt) * 60.0 / lf_seconds(next.playTick - prev.playTick);
    if (std::min(std::fabs(in), std::fabs(out)) < 2.0 * std::fabs(outer)) return;
    const double impossible = impossibleRateFactor * ac.maxAltRate * 6000.0;
    const bool tooFast = std::fabs(in) > impossible && std::fabs(out) > impossible;
    // A sharp reversal alone could also be the newest record leaping: the line between the
    // neighbours must then be the vertical rate they report.
    const bool tooSharp =
        std::fabs(out - in) / (lf_seconds(next.playTick - prev.playTick) / 2.0) > spikeChangeFpmPerS &&
        std::fabs(outer - (prev.verticalRateFpm + next.verticalRateFpm) / 2.0) <= neighboursAgreeFpm;
    if (tooFast || tooSharp) mid.altitudeFt = line;
}

Local lf_velocity(const StreamEntry& e) {
    const double speed = e.groundSpeedKt * knotsToMetresPerSecond;
    const double course = e.trackDeg * degToRad;
    return {speed * std::cos(course), speed * std::sin(course)};
}

bool lf_airborneFix(const StreamEntry& e) { return e.airborne && !e.stationary; }

// The sideways shift (metres, right of its course) that puts an entry where its neighbours'
// positions, carried to its time along the courses and speeds of the data, say it is: each
// neighbour weighs by how far its course and speed carry it, and one whose course does not
// explain where the entry lies (a turn the courses miss, a course that is no course) says nothing.
class SidewaysEstimate {
public:
    SidewaysEstimate(const StreamEntry& entry, double noiseM)
        : entry_(entry), noiseM_(noiseM), weights_(1.0 / (noiseM * noiseM)) {
        const double course = entry.trackDeg * degToRad;
        rightNorth_ = -std::sin(course);
        rightEast_ = std::cos(course);
    }
    // A neighbour `seconds` away whose position carried to the entry's time lies `carried`
    // (metres north and east of the entry's position).
    void add(const Local& carried, double seconds, double speedMps) {
        const double sideways = carried.north * rightNorth_ + carried.east * rightEast_;
        const double carryError = (velocityErrorShare * speedMps + velocityErrorMps) * seconds;
        const double variance = noiseM_ * noiseM_ + carryError * carryError;
        if (std::fabs(sideways) > noiseGate * std::sqrt(noiseM_ * noiseM_ + variance)) return;
        sum_ += sideways / variance;
        weights_ += 1.0 / variance;
    }
    void apply(StreamEntry& entry) const {
        const double shift = sum_ / weights_;
        entry.latitude += shift * rightNorth_ / metresPerDegree;
        entry.longitude += shift * rightEast_ / (metresPerDegree * std::cos(entry_.latitude * degToRad));
    }

private:
    const StreamEntry& entry_;
    double noiseM_;
    double rightNorth_ = 0.0;
    double rightEast_ = 0.0;
    double sum_ = 0.0;
    double weights_;
};

// Entry k against its airborne neighbours in the stream, before and after it.
void lf_smoothPosition(LiveAc& ac, std::size_t k, double noiseM) {
    auto& stream = ac.posStream;
    StreamEntry& entry = stream[k];
    const StreamEntry original = entry;
    SidewaysEstimate estimate(original, noiseM);
    const LatLon here{original.latitude, original.longitude};
    const double time = lf_seconds(original.playTick);
    const double speed = original.groundSpeedKt * knotsToMetresPerSecond;
    // Backwards: the travel from entry i to k, step by step along the courses between them.
    Local travel{0.0, 0.0};
    for (std::size_t i = k; i-- > 0;) {
        const StreamEntry& from = stream[i];
        const StreamEntry& to = i + 1 == k ? original : stream[i + 1];
        const double dt = lf_seconds(to.playTick - from.playTick);
        if (!lf_airborneFix(from) || dt <= 0.0 || time - lf_seconds(from.playTick) > neighbourBeforeS) break;
        const Local a = lf_velocity(from);
        const Local b = lf_velocity(to);
        travel.north += (a.north + b.north) / 2.0 * dt;
        travel.east += (a.east + b.east) / 2.0 * dt;
        const Local at = lf_local(here, {from.latitude, from.longitude});
        estimate.add({at.north + travel.north, at.east + travel.east}, time - lf_seconds(from.playTick), speed);
    }
    travel = {0.0, 0.0};
    for (std::size_t i = k + 1; i < stream.size(); ++i) {
        const StreamEntry& from = i - 1 == k ? original : stream[i - 1];
        const StreamEntry& to = stream[i];
        const double dt = lf_seconds(to.playTick - from.playTick);
        if (!lf_airborneFix(to) || dt <= 0.0 || lf_seconds(to.playTick) - time > neighbourAfterS) break;
        const Local a = lf_velocity(from);
        const Local b = lf_velocity(to);
        travel.north += (a.north + b.north) / 2.0 * dt;
        travel.east += (a.east + b.east) / 2.0 * dt;
        const Local at = lf_local(here, {to.latitude, to.longitude});
        estimate.add({at.north - travel.north, at.east - travel.east}, lf_seconds(to.playTick) - time, speed);
    }
    estimate.apply(entry);
}

// Every airborne position not yet checked whose neighbours after it are known by now.
void lf_smoothPositions(LiveAc& ac) {
    const double noiseM = gf_positionNoiseM(ac.motion);
    auto& stream = ac.posStream;
    const double newest = lf_seconds(stream.back().playTick);
    for (std::size_t k = 1; k + 1 < stream.size(); ++k) {
        StreamEntry& entry = stream[k];
        if (entry.positionChecked || newest - lf_seconds(entry.playTick) < checkLagS) continue;
        entry.positionChecked = true;
        if (noiseM > 0.0 && lf_airborneFix(entry)) lf_smoothPosition(ac, k, noiseM);
    }
}

// The entry before the newest: a lone record on the ground, an altitude spike.
void lf_checkBeforeNewest(LiveAc& ac) {
    auto& stream = ac.posStream;
    const std::size_t k = stream.size() - 2;
    const StreamEntry& prev = stream[k - 1];
    StreamEntry& mid = stream[k];
    const StreamEntry& next = stream[k + 1];
    if (!lf_airborneFix(prev) || !lf_airborneFix(next) || mid.stationary) return;
    if (!(prev.playTick < mid.playTick && mid.playTick < next.playTick)) return;
    if (!mid.airborne) {
        if (!ac.onGround && !gf_climbsAway(prev, next)) lf_takeAirborne(prev, mid, next);
        return;
    }
    lf_repairSpike(ac, prev, mid, next);
}

}  // namespace

bool gf_climbsAway(const StreamEntry& from, const StreamEntry& to) {
    const double gained = to.altitudeFt - from.altitudeFt;
    return gained >= climbAwayFt || (gained > 0.0 && to.verticalRateFpm >= climbAwayFpm);
}

double gf_positionNoiseM(const MotionState& motion) {
    if (motion.straightOffsetCount < minOffsets) return 0.0;
    const auto kept = std::min<std::size_t>(static_cast<std::size_t>(motion.straightOffsetCount),
                                            motion.straightOffsetsM.size());
    std::array<double, std::tuple_size_v<decltype(motion.straightOffsetsM)>> offsets{};
    std::copy_n(motion.straightOffsetsM.begin(), kept, offsets.begin());
    const auto middle = offsets.begin() + static_cast<std::ptrdiff_t>(kept / 2);
    std::nth_element(offsets.begin(), middle, offsets.begin() + static_cast<std::ptrdiff_t>(kept));
    const double noise = *middle / medianPerSpread / offsetPerNoise;
    return noise >= minNoiseM ? noise : 0.0;
}

void gf_checkAirborneFixes(LiveAc& ac) {
    auto& stream = ac.posStream;
    if (stream.empty()) return;
    const StreamEntry& newest = stream.back();
    if (lf_airborneFix(newest))
        lf_noteReceived(ac.motion, newest);
    else
        ac.motion.receivedFixCount = 0;
    if (stream.size() >= 3) lf_checkBeforeNewest(ac);
    lf_smoothPositions(ac);
}

}  // namespace qdr
