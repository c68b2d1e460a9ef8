#include "ai_traffic/taxi_legs.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "ai_traffic/flight_motion.h"
#include "core/geometry.h"

namespace qdr {

namespace {

// The course is believed from this speed on; a position with a course this far off the leg's,
// or this far off its line, starts a new leg, as does one after a pause this long.
constexpr double courseKnownKt = 2.0;
constexpr double legCourseRad = 12.0 * degToRad;
constexpr double legGateM = 25.0;
constexpr int64_t legPauseTicks = 6000;
// The positions a leg is fitted to; their slope counts once four of them spread this far along
// the way; the line never runs more than this far off the first course.
constexpr std::size_t legPoints = 30;
constexpr double slopeSpreadM = 20.0;
constexpr std::size_t slopePoints = 4;
const double courseSlopeError = std::tan(1.5 * degToRad);
constexpr double minScatterM = 2.0;
const double maxSlope = std::tan(10.0 * degToRad);
// A position less than this ahead of the last one of its leg adds nothing but noise.
constexpr double aheadMinM = 0.5;
// A position that ends a leg is believed within 20 m, or two and a half times the scatter of the
// leg's positions (known from 5 on), plus a quarter of the way driven since the leg's last, of
// where that one puts the aircraft up to 10 s later.
constexpr double legEndGateM = 20.0;
constexpr std::size_t scatterPoints = 5;
constexpr double scatterGates = 2.5;
constexpr double driveShare = 0.25;
constexpr double predictedMaxS = 10.0;
// Positions dropped as noise in a row at most; the next one is taken whatever it shows.
constexpr int32_t maxDropsInARow = 2;
// A leg of this many positions has a line; two legs join at the corner of their lines once the
// later one has the second number of positions, when they turn by the angle at least and the
// corner lies within the reach (times the way between them, plus the slack) of both, and the
// later one begins at most the ticks after the earlier one ended.
constexpr std::size_t lineLegPoints = 3;
constexpr std::size_t joinLegPoints = 2;
const double cornerMinTurnRad = 20.0 * degToRad;
constexpr double cornerReach = 1.5;
constexpr double cornerSlackM = 10.0;
constexpr int64_t cornerTicksMax = 1500;

struct Line {
    double offset = 0.0;  // across at along 0
    double slope = 0.0;   // across per metre along
};

// Every moving position on the ground joins the legs, also those of the roll-out received while
// the aircraft still flies its approach, and of the take-off run: those are straight legs on the
// runway. At and around its stand the aircraft follows rules of its own.
bool lf_joinsLegs(const LiveAc& ac, const StreamEntry& entry) {
    switch (ac.moveState) {
        case MoveState::taxi:
        case MoveState::flying:
        case MoveState::take_off:
            return !entry.airborne && !entry.stationary && !entry.liftOffCandidate;
        default:
            return false;
    }
}

// Metres along and across the leg's frame.
TaxiLegPoint lf_inFrame(const TaxiLeg& leg, const StreamEntry& e) {
    const double north = (e.latitude - leg.originLat) * metresPerDegree;
    const double east =
        gf_normLongitude(e.longitude - leg.originLon) * std::cos(leg.originLat * degToRad) * metresPerDegree;
    const double c = std::cos(leg.frameCourse);
    const double s = std::sin(leg.frameCourse);
    return {e.playTick, north * c + east * s, -north * s + east * c};
}

void lf_place(const TaxiLeg& leg, double along, double across, StreamEntry& e) {
    const double c = std::cos(leg.frameCourse);
    const double s = std::sin(leg.frameCourse);
    const double north = along * c - across * s;
    const double east = along * s + across * c;
    e.latitude = leg.originLat + north / metresPerDegree;
    e.longitude = gf_normLongitude(leg.originLon + east / (std::cos(leg.originLat * degToRad) * metresPerDegree));
}

double lf_meanCourse(const TaxiLeg& leg) {
    if (leg.courses == 0) return leg.frameCourse;
    return std::atan2(leg.courseEast, leg.courseNorth);
}

// The leg's line: through the mean of its positions, along the mean course received; where the
// positions spread far enough along the way, their own slope corrects it, each weighed by how
// well it is known (the courses to about a degree and a half, the slope of the positions by their
// scatter across and their spread along the way).
Line lf_fitLine(const TaxiLeg& leg) {
    const auto n = static_cast<double>(leg.points.size());
    double meanAlong = 0.0;
    double meanAcross = 0.0;
    for (const TaxiLegPoint& p : leg.points) {
        meanAlong += p.along / n;
        meanAcross += p.across / n;
    }
    double varAlong = 0.0;
    double covariance = 0.0;
    for (const TaxiLegPoint& p : leg.points) {
        varAlong += (p.along - meanAlong) * (p.along - meanAlong) / n;
        covariance += (p.along - meanAlong) * (p.across - meanAcross) / n;
    }
    double slope = std::tan(gf_normAngle(lf_meanCourse(leg) - leg.frameCourse));
    if (n >= static_cast<double>(slopePoints) && varAlong >= slopeSpreadM * slopeSpreadM) {
        const double seen = covariance / varAlong;
        double scatter2 = 0.0;
        for (const TaxiLegPoint& p : leg.points) {
            const double off = p.across - (meanAcross + seen * (p.along - meanAlong));
            scatter2 += off * off / (n - 2.0);
        }
        const double seenVariance = std::max(scatter2, minScatterM * minScatterM) / (n * varAlong);
        const double courseVariance = courseSlopeError * courseSlopeError;
        slope = (slope / courseVariance + seen / seenVariance) / (1.0 / courseVariance + 1.0 / seenVariance);
    }
    slope = std::clamp(slope, -maxSlope, maxSlope);
    return {meanAcross - slope * meanAlong, slope};
}

// The leg ends: when it had a line, it is the leg before the next one (whose corner with it is
// yet to be found); positions of a corner, too few for a line, leave the leg before as it was.
void lf_endLeg(TaxiLeg& leg, int64_t nextTick) {
    if (leg.points.size() >= lineLegPoints) {
        const Line line = lf_fitLine(leg);
        const TaxiLegPoint& last = leg.points.back();
        StreamEntry place;
        lf_place(leg, last.along, line.offset + line.slope * last.along, place);
        leg.previousKnown = true;
        leg.previousLat = place.latitude;
        leg.previousLon = place.longitude;
        leg.previousCourse = leg.frameCourse + std::atan(line.slope);
        leg.previousLastTick = last.playTick;
        leg.cornerTick = 0;
    } else if (nextTick - leg.previousLastTick > legPauseTicks) {
        leg.previousKnown = false;
    }
}

void lf_startLeg(TaxiLeg& leg, const StreamEntry& entry) {
    lf_endLeg(leg, entry.playTick);
    leg.originLat = entry.latitude;
    leg.originLon = entry.longitude;
    leg.frameCourse = entry.trueHeadingRad ? *entry.trueHeadingRad : entry.trackDeg * degToRad;
    leg.courseNorth = 0.0;
    leg.courseEast = 0.0;
    leg.courses = 0;
    leg.points.clear();
}

void lf_addCourse(TaxiLeg& leg, const StreamEntry& entry) {
    if (entry.groundSpeedKt < courseKnownKt) return;
    const double course = entry.trueHeadingRad ? *entry.trueHeadingRad : entry.trackDeg * degToRad;
    leg.courseNorth += std::cos(course);
    leg.courseEast += std::sin(course);
    ++leg.courses;
}

// Whether the position goes on along the leg: its course (when known) that of the leg, its
// place within the noise of the line, not farther back than the noise.
bool lf_continuesLeg(const TaxiLeg& leg, const TaxiLegPoint& p, const StreamEntry& entry) {
    if (leg.points.empty() || p.playTick - leg.points.back().playTick > legPauseTicks) return false;
    const Line line = lf_fitLine(leg);
    if (entry.groundSpeedKt >= courseKnownKt) {
        const double course = entry.trueHeadingRad ? *entry.trueHeadingRad : entry.trackDeg * degToRad;
        const double legCourse = leg.frameCourse + std::atan(line.slope);
        if (std::fabs(gf_normAngle(course - legCourse)) > legCourseRad) return false;
    }
    if (std::fabs(p.across - (line.offset + line.slope * p.along)) > legGateM) return false;
    return p.along >= leg.points.back().along - legGateM;
}

// How far the positions of the leg scatter across its line (root mean square, metres); 0 with
// too few to tell.
double lf_scatter(const TaxiLeg& leg, const Line& line) {
    if (leg.points.size() < scatterPoints) return 0.0;
    double sum = 0.0;
    for (const TaxiLegPoint& p : leg.points) {
        const double off = p.across - (line.offset + line.slope * p.along);
        sum += off * off;
    }
    return std::sqrt(sum / static_cast<double>(leg.points.size()));
}

// A position that ends the leg, against where the leg's last position, driven on at the speeds
// and courses received, puts the aircraft: false when it lies farther off than the noise and the
// drive allow, or behind the leg's last position (a position the data got wrong).
bool lf_believeLegEnd(const TaxiLeg& leg, const StreamEntry& entry) {
    const Line line = lf_fitLine(leg);
    const TaxiLegPoint& last = leg.points.back();
    const double seconds = static_cast<double>(entry.playTick - last.playTick) / 100.0;
    const double metres = (leg.lastSpeedKt + entry.groundSpeedKt) / 2.0 * 1852.0 / 3600.0 * seconds;
    const double legCourse = leg.frameCourse + std::atan(line.slope);
    double course = legCourse;
    if (entry.groundSpeedKt >= courseKnownKt) {
        const double received = entry.trueHeadingRad ? *entry.trueHeadingRad : entry.trackDeg * degToRad;
        course = legCourse + gf_normAngle(received - legCourse) / 2.0;
    }
    const double relative = course - leg.frameCourse;
    const double lastAcross = line.offset + line.slope * last.along;
    const TaxiLegPoint p = lf_inFrame(leg, entry);
    const double progress = (p.along - last.along) * std::cos(relative) + (p.across - lastAcross) * std::sin(relative);
    if (progress < aheadMinM) return false;
    // Over a longer gap the way may have turned any number of times.
    if (seconds > predictedMaxS) return true;
    const double along = last.along + metres * std::cos(relative);
    const double across = lastAcross + metres * std::sin(relative);
    const double gate = std::max(legEndGateM, scatterGates * lf_scatter(leg, line)) + driveShare * metres;
    return std::hypot(p.along - along, p.across - across) <= gate;
}

// The segment in progress heads on for its end's new place, over the ticks it has left.
void lf_headForFront(LiveAc& ac) {
    const StreamEntry& front = ac.posStream.front();
    const int64_t ticks = front.playTick - gf_tickNow();
    if (front.stationary || ticks < minSegmentTicks) return;
    ac.motion.latRate = (front.latitude - ac.posBlock.latitude) / static_cast<double>(ticks);
    ac.motion.lonRate = gf_normLongitude(front.longitude - ac.posBlock.longitude) / static_cast<double>(ticks);
}

// North and east metres of a position from another.
struct Metres {
    double north;
    double east;
};
Metres lf_metresFrom(double originLat, double originLon, const LatLon& p) {
    return {(p.lat - originLat) * metresPerDegree,
            gf_normLongitude(p.lon - originLon) * std::cos(originLat * degToRad) * metresPerDegree};
}
double lf_cross(const Metres& a, const Metres& b) { return a.north * b.east - a.east * b.north; }
LatLon lf_position(const StreamEntry& e) { return {e.latitude, e.longitude}; }

// Where the line of the leg before and the line of this leg meet: ahead of the one's last place,
// behind the other's first, within reach of both; nothing for legs that hardly turn.
std::optional<LatLon> lf_corner(const TaxiLeg& leg, const Line& line) {
    const TaxiLegPoint& first = leg.points.front();
    StreamEntry onLine;
    lf_place(leg, first.along, line.offset + line.slope * first.along, onLine);
    const Metres w = lf_metresFrom(leg.previousLat, leg.previousLon, lf_position(onLine));
    const Metres dA{std::cos(leg.previousCourse), std::sin(leg.previousCourse)};
    const double courseB = leg.frameCourse + std::atan(line.slope);
    const Metres dB{std::cos(courseB), std::sin(courseB)};
    const double det = lf_cross(dA, dB);
    if (std::fabs(det) < std::sin(cornerMinTurnRad)) return std::nullopt;
    const double alongA = lf_cross(w, dB) / det;
    const double alongB = lf_cross(w, dA) / det;
    const double reach = cornerReach * std::hypot(w.north, w.east) + cornerSlackM;
    if (alongA < -cornerSlackM || alongB > cornerSlackM || alongA > reach || -alongB > reach) return std::nullopt;
    return LatLon{leg.previousLat + alongA * dA.north / metresPerDegree,
                  gf_normLongitude(leg.previousLon +
                                   alongA * dA.east / (std::cos(leg.previousLat * degToRad) * metresPerDegree))};
}

// The way from the leg before to this one turns at the corner of their lines: the entry there
// (the first of the positions received in the turn, the others go; or one made for it) is put at
// the corner. Only entries still ahead of the segment in progress change.
void lf_joinAtCorner(std::deque<StreamEntry>& stream, TaxiLeg& leg, const Line& line) {
    if (!leg.previousKnown || leg.points.size() < joinLegPoints) return;
    // Legs a turn apart, not a stretch of their own between them.
    if (leg.points.front().playTick - leg.previousLastTick > cornerTicksMax) return;
    const std::optional<LatLon> corner = lf_corner(leg, line);
    if (!corner) return;
    const int64_t firstTick = leg.points.front().playTick;
    const auto firstAt = std::find_if(stream.begin(), stream.end(), [&](const StreamEntry& e) { return e.playTick == firstTick; });
    if (firstAt == stream.end() || firstAt == stream.begin()) return;
    const auto inTurn = [&](const StreamEntry& e) {
        return e.playTick > leg.previousLastTick && e.playTick < firstTick && !e.stationary;
    };
    auto at = std::find_if(stream.begin() + 1, firstAt, inTurn);
    if (at != firstAt) {
        at->latitude = corner->lat;
        at->longitude = corner->lon;
        leg.cornerTick = at->playTick;
        stream.erase(std::remove_if(at + 1, firstAt, inTurn), firstAt);
        return;
    }
    // None received in the turn: a corner entry between the leg before's last and this one's first.
    const auto before = firstAt - 1;
    if (before->playTick != leg.previousLastTick || before->stationary) return;
    const double toCorner = gf_distanceNM(lf_position(*before), *corner);
    const double fromCorner = gf_distanceNM(*corner, lf_position(*firstAt));
    if (!(toCorner + fromCorner > 0.0)) return;
    StreamEntry made = *before;
    made.latitude = corner->lat;
    made.longitude = corner->lon;
    made.groundSpeedKt = (before->groundSpeedKt + firstAt->groundSpeedKt) / 2.0;
    made.trackDeg = leg.previousCourse * radToDeg;
    made.trueHeadingRad.reset();
    made.playTick = before->playTick + std::llround(static_cast<double>(firstAt->playTick - before->playTick) * toCorner /
                                                    (toCorner + fromCorner));
    if (made.playTick <= before->playTick || made.playTick >= firstAt->playTick) return;
    made.dataTick = before->dataTick + std::llround(static_cast<double>(firstAt->dataTick - before->dataTick) *
                                                    toCorner / (toCorner + fromCorner));
    leg.cornerTick = made.playTick;
    stream.insert(firstAt, made);
}

// The entries of the leg still ahead of the aircraft onto the leg's line. The front is the end of
// the segment in progress: a straight segment heads on for its new place; a curve keeps its end.
void lf_straighten(LiveAc& ac, TaxiLeg& leg, StreamEntry& entry) {
    auto& stream = ac.posStream;
    const Line line = lf_fitLine(leg);
    const auto put = [&](StreamEntry& e, const TaxiLegPoint& p) {
        lf_place(leg, p.along, line.offset + line.slope * p.along, e);
    };
    const bool frontMayMove = ac.simStatus != SimStatus::active || !ac.motion.hasCurve();
    for (std::size_t i = frontMayMove ? 0 : 1; i < stream.size(); ++i) {
        StreamEntry& e = stream[i];
        if (e.stationary || e.airborne || e.playTick < leg.points.front().playTick) continue;
        const auto point = std::find_if(leg.points.begin(), leg.points.end(),
                                        [&](const TaxiLegPoint& p) { return p.playTick == e.playTick; });
        if (point != leg.points.end()) put(e, *point);
    }
    put(entry, leg.points.back());
    lf_joinAtCorner(stream, leg, line);
    if (ac.simStatus == SimStatus::active && frontMayMove) lf_headForFront(ac);
}

}  // namespace

void gf_fitTaxiLegsFromCreation(LiveAc& ac) {
    auto& stream = ac.posStream;
    ac.motion.taxiLeg = TaxiLeg{};
    if (stream.empty()) return;
    std::deque<StreamEntry> received;
    received.swap(stream);
    stream.push_back(received.front());
    StreamEntry& first = stream.front();
    gf_fitTaxiLeg(ac, first);
    for (std::size_t i = 1; i < received.size(); ++i) {
        StreamEntry entry = received[i];
        if (gf_fitTaxiLeg(ac, entry)) stream.push_back(entry);
    }
}

bool gf_fitTaxiLeg(LiveAc& ac, StreamEntry& entry) {
    TaxiLeg& leg = ac.motion.taxiLeg;
    if (!lf_joinsLegs(ac, entry)) {
        if (entry.airborne || !entry.stationary) leg = TaxiLeg{};
        return true;
    }
    TaxiLegPoint p = leg.points.empty() ? TaxiLegPoint{} : lf_inFrame(leg, entry);
    const bool mayDrop = leg.dropped < maxDropsInARow;
    if (!lf_continuesLeg(leg, p, entry)) {
        const bool recent = !leg.points.empty() && p.playTick - leg.points.back().playTick <= legPauseTicks;
        if (recent && mayDrop && !lf_believeLegEnd(leg, entry)) {
            ++leg.dropped;
            return false;
        }
        lf_startLeg(leg, entry);
        p = lf_inFrame(leg, entry);
    } else if (mayDrop && p.along < leg.points.back().along + aheadMinM) {
        ++leg.dropped;
        return false;
    }
    leg.dropped = 0;
    leg.lastSpeedKt = entry.groundSpeedKt;
    lf_addCourse(leg, entry);
    if (leg.points.size() == legPoints) leg.points.erase(leg.points.begin());
    leg.points.push_back(p);
    lf_straighten(ac, leg, entry);
    return true;
}

}  // namespace qdr
