#include "ai_traffic/air_fixes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <optional>

#include "ai_traffic/flight_motion.h"
#include "core/geometry.h"
#include "core/median.h"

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
// Neighbours whose course differs more than this lie beyond a turn the courses carry well.
constexpr double carryTurnMax = 30.0 * degToRad;
// What the course and speed of the data may be off by, per second that they carry a position:
// this share of the speed (about 1.7 degrees of course) and this much more.
constexpr double velocityErrorShare = 0.03;
constexpr double velocityErrorMps = 0.5;

// An altitude spike: this far off its neighbours' line and back, in and out faster than twice
// the category's climb, or while the vertical rates the data report follow that line within
// the second value.
constexpr double spikeMinFt = 150.0;
constexpr double impossibleRateFactor = 2.0;
constexpr double ratesAgreeFpm = 500.0;

// Altitudes that swing about their trend: the median offset of the middle one of three received
// altitudes from the line of the other two, from this many offsets on, is at least three steps
// of 25 ft. The trend at a position is then taken from the altitudes this long before and after
// it (this many at least), once those after it are known.
constexpr int32_t minAltitudeOffsets = 5;
constexpr double swingingAltitudeFt = 75.0;
constexpr double steadyAltitudeFt = 30.0;
constexpr double trendBeforeS = 30.0;
constexpr double trendAfterS = 12.0;
constexpr std::size_t minTrendPoints = 3;
// Two altitudes carried to one time within this of each other are at one level; the level of an
// altitude is looked for this long back.
constexpr double sameLevelFt = 100.0;
constexpr double levelSeenS = 60.0;
constexpr int32_t minSameLevel = 2;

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
    const ReceivedFix fix{entry.latitude, entry.longitude, entry.playTick, entry.trackDeg};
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

// The altitude at the middle one's time on the line between two others.
double lf_lineAltitude(const StreamEntry& prev, const StreamEntry& mid, int64_t nextTick, double nextFt) {
    const double share = static_cast<double>(mid.playTick - prev.playTick) /
                         static_cast<double>(nextTick - prev.playTick);
    return prev.altitudeFt + (nextFt - prev.altitudeFt) * share;
}
double lf_lineAltitude(const StreamEntry& prev, const StreamEntry& mid, const StreamEntry& next) {
    return lf_lineAltitude(prev, mid, next.playTick, next.altitudeFt);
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
    const double impossible = impossibleRateFactor * ac.maxAltRate * 6000.0;
    const bool tooFast = std::fabs(in) > impossible && std::fabs(out) > impossible;
    // Or the three vertical rates the data report, the middle one's too, all follow the line of
    // the neighbours: the middle altitude alone leaps away from it.
    const double outer = (next.altitudeFt - prev.altitudeFt) * 60.0 / lf_seconds(next.playTick - prev.playTick);
    const auto follows = [&](const StreamEntry& e) { return std::fabs(e.verticalRateFpm - outer) <= ratesAgreeFpm; };
    if (tooFast || (follows(prev) && follows(mid) && follows(next))) mid.altitudeFt = line;
}

// The travel from one entry to the next: a turn of constant rate from the first course to the
// second at the mean of their speeds.
Local lf_step(const StreamEntry& from, const StreamEntry& to) {
    const double turn = gf_normAngle((to.trackDeg - from.trackDeg) * degToRad);
    const double course = from.trackDeg * degToRad + turn / 2.0;
    const double chordShare = std::fabs(turn) < 1e-9 ? 1.0 : std::sin(turn / 2.0) / (turn / 2.0);
    const double length = (from.groundSpeedKt + to.groundSpeedKt) / 2.0 * knotsToMetresPerSecond *
                          lf_seconds(to.playTick - from.playTick) * chordShare;
    return {length * std::cos(course), length * std::sin(course)};
}

bool lf_airborneFix(const StreamEntry& e) { return e.airborne && !e.stationary; }

// The sideways shift (metres, right of its course) that puts an entry where its neighbours'
// positions, carried to its time along the courses and speeds of the data, say it is: each
// neighbour weighs by how far its course and speed carry it, and one whose course does not
// explain where the entry lies (a turn the courses miss, a course that is no course) says nothing.
class SidewaysEstimate {
public:
    SidewaysEstimate(const StreamEntry& entry, double noiseM)
        : noiseM_(noiseM), weights_(1.0 / (noiseM * noiseM)), cosLatitude_(std::cos(entry.latitude * degToRad)) {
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
        entry.longitude += shift * rightEast_ / (metresPerDegree * cosLatitude_);
    }

private:
    double noiseM_;
    double weights_;  // the entry's own position counts as one measurement of the noise
    double cosLatitude_;
    double rightNorth_ = 0.0;
    double rightEast_ = 0.0;
    double sum_ = 0.0;
};

// Entry k against its airborne neighbours in the stream, each way from it while their courses
// stay within a turn that the courses of the data carry well.
void lf_smoothPosition(LiveAc& ac, std::size_t k, double noiseM) {
    auto& stream = ac.posStream;
    const StreamEntry original = stream[k];
    SidewaysEstimate estimate(original, noiseM);
    const LatLon here{original.latitude, original.longitude};
    const double speed = original.groundSpeedKt * knotsToMetresPerSecond;
    for (const std::ptrdiff_t way : {-1, 1}) {
        const double reach = way < 0 ? neighbourBeforeS : neighbourAfterS;
        Local travel{0.0, 0.0};  // from k to the neighbour, along the courses
        const StreamEntry* nearer = &original;
        for (auto i = static_cast<std::ptrdiff_t>(k) + way; i >= 0 && i < std::ssize(stream); i += way) {
            const StreamEntry& farther = stream[static_cast<std::size_t>(i)];
            const double seconds = std::fabs(lf_seconds(farther.playTick - original.playTick));
            const double turned = std::fabs(gf_normAngle((farther.trackDeg - original.trackDeg) * degToRad));
            if (!lf_airborneFix(farther) || seconds > reach || turned > carryTurnMax) break;
            const StreamEntry& from = way < 0 ? farther : *nearer;
            const StreamEntry& to = way < 0 ? *nearer : farther;
            if (to.playTick <= from.playTick) break;
            const Local step = lf_step(from, to);
            travel.north += static_cast<double>(way) * step.north;
            travel.east += static_cast<double>(way) * step.east;
            const Local at = lf_local(here, {farther.latitude, farther.longitude});
            estimate.add({at.north - travel.north, at.east - travel.east}, seconds, speed);
            nearer = &farther;
        }
    }
    estimate.apply(stream[k]);
}

// The noise (metres per axis) the received positions show; 0 while they show none (or too few
// were seen to tell).
double lf_positionNoiseM(const MotionState& motion) {
    if (motion.straightOffsetCount < minOffsets) return 0.0;
    const auto kept = std::min<std::size_t>(static_cast<std::size_t>(motion.straightOffsetCount),
                                            motion.straightOffsetsM.size());
    const double noise = gf_medianOfFirst(motion.straightOffsetsM, kept) / medianPerSpread / offsetPerNoise;
    return noise >= minNoiseM ? noise : 0.0;
}

// Every airborne position not yet checked whose neighbours after it are known by now.
void lf_smoothPositions(LiveAc& ac) {
    const double noiseM = lf_positionNoiseM(ac.motion);
    // While the data show no noise (yet) the positions wait: they are checked once it shows.
    if (noiseM <= 0.0) return;
    auto& stream = ac.posStream;
    const double newest = lf_seconds(stream.back().playTick);
    for (std::size_t k = 1; k + 1 < stream.size(); ++k) {
        StreamEntry& entry = stream[k];
        if (entry.positionChecked || newest - lf_seconds(entry.playTick) < checkLagS) continue;
        entry.positionChecked = true;
        if (lf_airborneFix(entry)) lf_smoothPosition(ac, k, noiseM);
    }
}

// An airborne position with its altitude as received.
bool lf_altitudeFix(const StreamEntry& e) { return lf_airborneFix(e) && !e.altitudeMissing && e.altitudeReadFt; }

// The newest altitude as received: the middle one of the last three tells how far they swing.
void lf_noteAltitudeOffset(LiveAc& ac) {
    const auto& stream = ac.posStream;
    if (stream.size() < 3) return;
    const StreamEntry& prev = stream[stream.size() - 3];
    const StreamEntry& mid = stream[stream.size() - 2];
    const StreamEntry& next = stream.back();
    if (!lf_altitudeFix(prev) || !lf_altitudeFix(mid) || !lf_altitudeFix(next)) return;
    if (!(prev.playTick < mid.playTick && mid.playTick < next.playTick)) return;
    const double share =
        static_cast<double>(mid.playTick - prev.playTick) / static_cast<double>(next.playTick - prev.playTick);
    const double line = *prev.altitudeReadFt + (*next.altitudeReadFt - *prev.altitudeReadFt) * share;
    MotionState& m = ac.motion;
    const auto slot = static_cast<std::size_t>(m.altitudeOffsetCount) % m.altitudeOffsetsFt.size();
    m.altitudeOffsetsFt[slot] = std::fabs(*mid.altitudeReadFt - line);
    m.altitudeOffsetCount = std::min(m.altitudeOffsetCount + 1, 1'000'000);
}

// Whether the altitudes swing: once they do, until the median offset falls well below the mark
// (a swing sampled at random times shows small offsets for a while now and then).
bool lf_altitudesSwing(MotionState& m) {
    if (m.altitudeOffsetCount < minAltitudeOffsets) return false;
    const auto kept = std::min<std::size_t>(static_cast<std::size_t>(m.altitudeOffsetCount), m.altitudeOffsetsFt.size());
    const double median = gf_medianOfFirst(m.altitudeOffsetsFt, kept);
    m.altitudesSwing = median >= (m.altitudesSwing ? steadyAltitudeFt : swingingAltitudeFt);
    return m.altitudesSwing;
}

// The newest entry's altitude as received, when it is an airborne one; without its vertical rate,
// with the one received before it.
void lf_noteReceivedAltitude(MotionState& m, const StreamEntry& newest) {
    if (!lf_altitudeFix(newest)) return;
    const std::size_t size = m.receivedAltitudes.size();
    const double rateFpm = !newest.verticalRateMissing || m.receivedAltitudeKept == 0
                               ? newest.verticalRateFpm
                               : m.receivedAltitudes[(m.receivedAltitudeNext + size - 1) % size].verticalRateFpm;
    m.receivedAltitudes[m.receivedAltitudeNext] = {newest.playTick, *newest.altitudeReadFt, rateFpm};
    m.receivedAltitudeNext = (m.receivedAltitudeNext + 1) % m.receivedAltitudes.size();
    m.receivedAltitudeKept = std::min(m.receivedAltitudeKept + 1, m.receivedAltitudes.size());
}

// A record received without its vertical rate takes the rate of the altitudes' own change since
// one received at least 8 s before it (the 25 ft steps of the altitudes make a shorter span
// noisy), else since the oldest one at least 3 s before it, within the last minute.
constexpr double rateSpanS = 8.0;
constexpr double shortestRateSpanS = 3.0;
constexpr double longestRateSpanS = 60.0;

// The feet a minute from one airborne entry's altitude to a later one's, when they lie far enough
// apart in time for the altitudes' steps.
std::optional<double> lf_rateBetween(const StreamEntry& from, const StreamEntry& to) {
    if (!from.altitudeReadFt || !to.altitudeReadFt) return std::nullopt;
    const double spanS = lf_seconds(to.playTick - from.playTick);
    if (spanS < shortestRateSpanS || spanS > longestRateSpanS) return std::nullopt;
    return (*to.altitudeReadFt - *from.altitudeReadFt) / spanS * 60.0;
}

// Airborne entries before the newest that had no rate and got none from earlier altitudes (the
// first ones after the ground) take the rate toward the newest.
void lf_backfillRates(std::deque<StreamEntry>& stream) {
    const StreamEntry& newest = stream.back();
    for (std::size_t k = stream.size() - 1; k-- > 0;) {
        StreamEntry& e = stream[k];
        if (!lf_altitudeFix(e)) break;
        if (!e.verticalRateMissing || e.verticalRateDerived) continue;
        const std::optional<double> rate = lf_rateBetween(e, newest);
        if (!rate) continue;
        e.verticalRateFpm = *rate;
        e.verticalRateDerived = true;
    }
}

void lf_rateFromAltitudes(const MotionState& m, StreamEntry& newest) {
    if (!newest.verticalRateMissing || newest.verticalRateDerived || !lf_altitudeFix(newest)) return;
    const std::size_t size = m.receivedAltitudes.size();
    std::optional<ReceivedAltitude> from;
    for (std::size_t i = 1; i <= m.receivedAltitudeKept; ++i) {
        const ReceivedAltitude& a = m.receivedAltitudes[(m.receivedAltitudeNext + size - i) % size];
        const double ageS = lf_seconds(newest.playTick - a.playTick);
        if (ageS > longestRateSpanS) break;
        if (ageS >= shortestRateSpanS) from = a;
        if (ageS >= rateSpanS) break;
    }
    if (!from) return;
    const double spanS = lf_seconds(newest.playTick - from->playTick);
    newest.verticalRateFpm = (*newest.altitudeReadFt - from->altitudeFt) / spanS * 60.0;
    newest.verticalRateDerived = true;
}

struct CarriedAltitude {
    double seconds;  // from the entry's time
    double altitudeFt;
};

// The altitudes received from `fromS` to `toS` around an entry, oldest first, each carried to the
// entry's time along the vertical rates the data report (the rate taken as changing evenly from
// one record to the next); returns how many.
std::size_t lf_carryAltitudes(const MotionState& m, const StreamEntry& entry, double fromS, double toS,
                              std::array<CarriedAltitude, std::tuple_size_v<decltype(MotionState::receivedAltitudes)>>& out) {
    std::array<ReceivedAltitude, std::tuple_size_v<decltype(MotionState::receivedAltitudes)>> near{};
    std::size_t n = 0;
    const std::size_t size = m.receivedAltitudes.size();
    const std::size_t oldest = m.receivedAltitudeKept < size ? 0 : m.receivedAltitudeNext;
    for (std::size_t i = 0; i < m.receivedAltitudeKept; ++i) {
        const ReceivedAltitude& a = m.receivedAltitudes[(oldest + i) % size];
        const double t = lf_seconds(a.playTick - entry.playTick);
        if (t >= fromS && t <= toS) near[n++] = a;
    }
    const auto carryFrom = [&](std::size_t i, double& lastS, double& lastFps, double& risenFt) {
        const double t = lf_seconds(near[i].playTick - entry.playTick);
        const double fps = near[i].verticalRateFpm / 60.0;
        risenFt += (lastFps + fps) / 2.0 * (t - lastS);
        lastS = t;
        lastFps = fps;
        out[i] = {t, near[i].altitudeFt - risenFt};
    };
    std::size_t after = 0;
    while (after < n && near[after].playTick < entry.playTick) ++after;
    // The entry's own record, as received, holds the rate at its time.
    const double entryFps =
        (after < n && near[after].playTick == entry.playTick ? near[after].verticalRateFpm : entry.verticalRateFpm) / 60.0;
    double lastS = 0.0, lastFps = entryFps, risenFt = 0.0;
    for (std::size_t i = after; i < n; ++i) carryFrom(i, lastS, lastFps, risenFt);
    lastS = 0.0, lastFps = entryFps, risenFt = 0.0;
    for (std::size_t i = after; i-- > 0;) carryFrom(i, lastS, lastFps, risenFt);
    return n;
}

// The trend at an entry from the altitudes received around it, carried to its time: halfway
// between the highest and the lowest of them. A swing holds its highs and lows for unequal runs of
// records (they come at random times), so their mean leans to the side that happened to be sent
// more often; the middle between the two sides does not. A swing comes back to its levels: an
// altitude whose level too few others received in the last minute share is a spike and left out.
// Nothing while too few are known.
std::optional<double> lf_trendAltitudeFt(const MotionState& m, const StreamEntry& entry) {
    std::array<CarriedAltitude, std::tuple_size_v<decltype(MotionState::receivedAltitudes)>> carried{};
    const std::size_t n = lf_carryAltitudes(m, entry, -levelSeenS, trendAfterS, carried);
    const auto levelSeenAgain = [&](std::size_t k) {
        int32_t others = 0;
        for (std::size_t j = 0; j < n; ++j)
            if (j != k && std::fabs(carried[j].altitudeFt - carried[k].altitudeFt) <= sameLevelFt) ++others;
        return others >= minSameLevel;
    };
    std::size_t used = 0;
    double lowest = 0.0, highest = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        if (carried[k].seconds < -trendBeforeS || !levelSeenAgain(k)) continue;
        const double a = carried[k].altitudeFt;
        lowest = used == 0 ? a : std::min(lowest, a);
        highest = used == 0 ? a : std::max(highest, a);
        ++used;
    }
    if (used < minTrendPoints) return std::nullopt;
    return (lowest + highest) / 2.0;
}

// Where the altitudes swing, each airborne entry not yet flown goes onto the trend of the
// altitudes around it once those after it are known: the aircraft follows the trend of its data,
// not each swing. Data whose altitudes keep to their line are left alone.
void lf_followAltitudeTrend(LiveAc& ac) {
    if (!lf_altitudesSwing(ac.motion)) return;
    auto& stream = ac.posStream;
    const double newest = lf_seconds(stream.back().playTick);
    for (std::size_t k = 1; k < stream.size(); ++k) {
        StreamEntry& entry = stream[k];
        if (entry.altitudeChecked || !lf_altitudeFix(entry) || newest - lf_seconds(entry.playTick) < trendAfterS)
            continue;
        entry.altitudeChecked = true;
        const auto trend = lf_trendAltitudeFt(ac.motion, entry);
        if (!trend) continue;
        entry.altitudeFt = *trend;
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

// A position received without an altitude takes its state in the air or on the ground and its
// altitude from the one before it until a later one comes; then from the line between the two
// around it (a landing or a take-off between them keeps the state of the one before).
void lf_fillMissingAltitudes(LiveAc& ac) {
    auto& stream = ac.posStream;
    StreamEntry& newest = stream.back();
    if (newest.altitudeMissing) {
        if (stream.size() < 2) return;
        const StreamEntry& before = stream[stream.size() - 2];
        newest.airborne = before.airborne;
        newest.altitudeFt = before.altitudeFt;
        return;
    }
    std::size_t first = stream.size() - 1;
    while (first > 0 && stream[first - 1].altitudeMissing) --first;
    if (first + 1 == stream.size()) return;
    const StreamEntry* before = first > 0 ? &stream[first - 1] : nullptr;
    for (std::size_t k = first; k + 1 < stream.size(); ++k) {
        StreamEntry& mid = stream[k];
        if (before == nullptr) {
            mid.airborne = newest.airborne;
            mid.altitudeFt = newest.altitudeFt;
            continue;
        }
        mid.airborne = before->airborne;
        const double newestFt = newest.airborne ? newest.altitudeFt : newest.fieldElevationFt.value_or(before->altitudeFt);
        const bool timed = before->playTick < mid.playTick && mid.playTick < newest.playTick;
        if (!mid.airborne)
            mid.altitudeFt = 0.0;
        else if (before->airborne && timed)
            mid.altitudeFt = lf_lineAltitude(*before, mid, newest.playTick, newestFt);
        else
            mid.altitudeFt = before->altitudeFt;
    }
}

}  // namespace

bool gf_climbsAway(const StreamEntry& from, const StreamEntry& to) {
    const double gained = to.altitudeFt - from.altitudeFt;
    return gained >= climbAwayFt || (gained > 0.0 && to.verticalRateFpm >= climbAwayFpm);
}

void gf_checkAirborneFixes(LiveAc& ac) {
    auto& stream = ac.posStream;
    if (stream.empty()) return;
    lf_fillMissingAltitudes(ac);
    const StreamEntry& newest = stream.back();
    if (lf_airborneFix(newest))
        lf_noteReceived(ac.motion, newest);
    else
        ac.motion.receivedFixCount = 0;
    if (stream.size() >= 3) lf_checkBeforeNewest(ac);
    lf_noteAltitudeOffset(ac);
    lf_rateFromAltitudes(ac.motion, stream.back());
    if (lf_altitudeFix(stream.back())) lf_backfillRates(stream);
    lf_noteReceivedAltitude(ac.motion, stream.back());
    lf_followAltitudeTrend(ac);
    lf_smoothPositions(ac);
}

}  // namespace qdr
