/*
 * Makes up aircraft movements and what a receiver would have reported of them. The builder's steps
 * append evenly spaced samples to one track, starting from the sample the step before left, so the
 * order of calls is the order of the flight. Air movement passes through one step function that
 * limits turn, roll and vertical rate, while taxiing follows a path rounded and speed-limited
 * beforehand. The receiver then walks the finished track at random intervals, adding noise, gaps
 * and faults from a single seeded generator, and each resulting fix can be laid out as a service
 * record.
 */
#include "tools/truth_tracks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace hmor::tools {

namespace {

constexpr double gravity = 9.80665;
constexpr double metresPerNm = 1852.0;
constexpr double feetPerMetre = 3.280839895;
constexpr double knotMS = 1852.0 / 3600.0;
constexpr double fpmPerKt = 6076.11549 / 60.0;   // feet a minute at one knot
constexpr double glideTan = 0.05240777928;       // tan 3 degrees
constexpr double flareHeightFt = 30.0;
constexpr double touchdownRateFpm = 150.0;
// From 140 kt down to 35 kt takes 30 s at this rate.
constexpr double rolloutDecelKtS = 3.5;
constexpr double lineGainDegPerM = 0.1;  // heading off the centreline per metre beside it
constexpr double maxInterceptDeg = 40.0;
// The correction fades as the error closes: 4 degrees off asks for 2 degrees a second, 1 degree
// off for only 0.5, so the turn eases out instead of swinging past.
constexpr double headingGain = 0.5;      // turn rate per degree off the wanted heading, per second
constexpr double standardRateDegS = 3.0;
// Path building and taxi must share this value: taxi divides the distance rolled by it to find the
// path point.
constexpr double pathStepM = 0.5;

double lf_wrap360(double deg) {
    // fmod keeps the sign of its input, so -10 stays -10 here and needs the 360 added to become
    // 350.
    double d = std::fmod(deg, 360.0);
    return d < 0.0 ? d + 360.0 : d;
}

// The signed smallest turn from one direction to another, degrees in (-180, 180].
double lf_turn(double fromDeg, double toDeg) {
    // The remainder can lie anywhere between -360 and 360, hence both corrections: 350 to 10 gives
    // -340 and then 20, 10 to 350 gives 340 and then -20. An exact reversal comes out as +180, a
    // right turn.
    double d = std::fmod(toDeg - fromDeg, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

// maxChange must not be negative, or the clamp's bounds would be the wrong way round. The target
// is reached exactly once it is within one change.
double lf_toward(double value, double target, double maxChange) {
    return value + std::clamp(target - value, -maxChange, maxChange);
}

// East comes first in atan2, so the angle runs clockwise from north: one metre east gives 90. A
// vector of zero length gives 0.
double lf_bearingDeg(const EastNorth& v) { return lf_wrap360(std::atan2(v.east, v.north) * qdr::radToDeg); }

// The highest turn rate a bank limit allows at a speed, degrees a second.
double lf_maxTurnRate(double speedKt, double maxBankDeg) {
    // The floor of 1 m/s keeps the division below finite for a hovering aircraft.
    const double v = std::max(speedKt * knotMS, 1.0);
    // In a coordinated turn the tangent of the bank is speed times turn rate over gravity. At 140
    // kt (72 m/s) and 25 degrees of bank that allows about 3.6 degrees a second; at low speeds the
    // cap of 6 takes over.
    return std::min(6.0, gravity * std::tan(maxBankDeg * qdr::degToRad) / v * qdr::radToDeg);
}

// A ground path: points every half metre, each with the radius of the curve it lies on
// (infinite on straight parts).
struct PathPoint {
    EastNorth at;
    // Large enough that the corner limit in taxi, the root of lateral acceleration times radius,
    // lies far above the taxi speed: 1 m/s2 would allow some 31,600 m/s.
    double radiusM = 1e9;
};

// Joins the corners with straight lines and replaces each real bend by an arc touching both legs.
// The corners must not be empty; the first and last are kept as the path's ends.
std::vector<PathPoint> lf_roundedPath(const std::vector<EastNorth>& corners, double radiusM) {
    std::vector<PathPoint> path;
    const auto addLine = [&](EastNorth a, EastNorth b) {
        const double length = std::hypot(b.east - a.east, b.north - a.north);
        const int n = std::max(1, static_cast<int>(std::ceil(length / pathStepM)));
        // Only the first line pushes its own start. Later ones begin where the piece before ended,
        // and pushing that point again would count as another step of travel in taxi.
        for (int i = path.empty() ? 0 : 1; i <= n; ++i) {
            const double f = static_cast<double>(i) / n;
            path.push_back({{a.east + (b.east - a.east) * f, a.north + (b.north - a.north) * f}});
        }
    };
    EastNorth from = corners.front();
    for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
        const EastNorth in{corners[i].east - corners[i - 1].east, corners[i].north - corners[i - 1].north};
        const EastNorth out{corners[i + 1].east - corners[i].east, corners[i + 1].north - corners[i].north};
        const double inLength = std::hypot(in.east, in.north);
        const double outLength = std::hypot(out.east, out.north);
        const double turn = lf_turn(lf_bearingDeg(in), lf_bearingDeg(out));
        // A bend this slight would divide by a tangent near zero, and a leg this short has no
        // dependable direction, so the corner is passed as a plain point.
        if (std::fabs(turn) < 1.0 || inLength < 1.0 || outLength < 1.0) {
            addLine(from, corners[i]);
            from = corners[i];
            continue;
        }
        // The arc's tangent points, kept within half of each leg.
        double tangent = radiusM * std::tan(std::fabs(turn) * 0.5 * qdr::degToRad);
        // Half a leg is the most a corner may use, so the arcs of two neighbouring corners can't
        // overlap. A 90 degree bend of radius 30 m wants 30 m of each leg; with a leg of 40 m it
        // gets 20 m.
        tangent = std::min({tangent, inLength * 0.5, outLength * 0.5});
        // Worked back from the shortened tangent so that the arc still meets both legs: the 20 m
        // above give a radius of 20 m, and taxi then slows for this tighter curve.
        const double radius = tangent / std::tan(std::fabs(turn) * 0.5 * qdr::degToRad);
        const EastNorth start{corners[i].east - in.east / inLength * tangent, corners[i].north - in.north / inLength * tangent};
        addLine(from, start);
        // Around the arc's centre, beside the start on the side of the turn.
        const double side = turn > 0.0 ? 1.0 : -1.0;
        const double inBearing = lf_bearingDeg(in) * qdr::degToRad;
        // Cosine and minus sine of the bearing point to the right of travel. Going north in a
        // right turn, the centre lies one radius to the east; side flips it for a left turn.
        const EastNorth centre{start.east + std::cos(inBearing) * radius * side, start.north - std::sin(inBearing) * radius * side};
        const double startAngle = std::atan2(start.east - centre.east, start.north - centre.north);
        const double sweep = turn * qdr::degToRad;
        // A quarter circle of 20 m radius is 31.4 m long and gets 63 steps. The minimum of two
        // leaves a point inside even the shortest arc.
        const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) * radius / pathStepM)));
        for (int k = 1; k <= n; ++k) {
            const double angle = startAngle + sweep * static_cast<double>(k) / n;
            path.push_back({{centre.east + std::sin(angle) * radius, centre.north + std::cos(angle) * radius}, radius});
        }
        // The arc ended on the outgoing leg, past the corner itself, so the next line must start
        // there.
        from = path.back().at;
    }
    addLine(from, corners.back());
    return path;
}

}  // namespace

// Treats the earth as flat around the origin, shrinking longitude by the cosine of the origin's
// latitude (by half at 60 degrees). It suits short distances, and gf_offsetMetres undoes it when
// given the same origin.
EastNorth gf_eastNorth(const qdr::LatLon& origin, const qdr::LatLon& p) {
    return {(p.lon - origin.lon) * std::cos(origin.lat * qdr::degToRad) * qdr::metresPerDegree,
            (p.lat - origin.lat) * qdr::metresPerDegree};
}

// ---------------------------------------------------------------- truth track

TruthSample TruthTrack::at(double time) const {
    // An empty track gives a default sample, and times outside the track give its first or last
    // sample unchanged, their own time included.
    if (samples.empty()) return {};
    if (time <= samples.front().time) return samples.front();
    if (time >= samples.back().time) return samples.back();
    // Works because next() stamps sample i with i times the step. The upper bound keeps index + 1
    // inside the track when the division rounds up near the end.
    const auto index = std::min(samples.size() - 2, static_cast<std::size_t>(time / step));
    const TruthSample& a = samples[index];
    const TruthSample& b = samples[index + 1];
    const double f = std::clamp((time - a.time) / step, 0.0, 1.0);
    // Whatever isn't blended below, such as the ground flag and the turn rate, comes from the
    // nearer sample; exactly halfway it is the later one.
    TruthSample s = f < 0.5 ? a : b;
    s.time = time;
    s.position = {a.position.lat + (b.position.lat - a.position.lat) * f,
                  a.position.lon + (b.position.lon - a.position.lon) * f};
    s.altitudeFt = a.altitudeFt + (b.altitudeFt - a.altitudeFt) * f;
    s.speedKt = a.speedKt + (b.speedKt - a.speedKt) * f;
    // Blending along the smallest turn takes 350 to 10 through 0; blending the plain numbers would
    // pass through 180.
    s.trackDeg = lf_wrap360(a.trackDeg + lf_turn(a.trackDeg, b.trackDeg) * f);
    s.headingDeg = lf_wrap360(a.headingDeg + lf_turn(a.headingDeg, b.headingDeg) * f);
    s.verticalRateFpm = a.verticalRateFpm + (b.verticalRateFpm - a.verticalRateFpm) * f;
    s.bankDeg = a.bankDeg + (b.bankDeg - a.bankDeg) * f;
    return s;
}

// Finds the first change from air to ground. A track that starts on the ground and stays there has
// none, and later landings are not looked at.
std::optional<TruthSample> TruthTrack::touchdown() const {
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i].onGround && !samples[i - 1].onGround) return samples[i];
    return std::nullopt;
}

// ---------------------------------------------------------------- builder

TruthBuilder::TruthBuilder(qdr::LatLon start, double headingDeg, double speedKt, double altitudeFt, bool onGround,
                           TruthLimits limits, double step)
    : limits_(limits) {
    // Written as a negation so that not-a-number is refused too. A step of 0 would leave the
    // builder's loops without progress in time and make at() divide by zero.
    if (!(step > 0.0)) throw std::invalid_argument("a truth track needs a step above 0");
    track_.step = step;
    TruthSample first;
    first.position = start;
    first.trackDeg = lf_wrap360(headingDeg);
    first.headingDeg = first.trackDeg;
    first.speedKt = speedKt;
    first.altitudeFt = altitudeFt;
    first.onGround = onGround;
    track_.samples.push_back(first);
}

// The new sample starts as a copy of the last, so whatever a caller leaves alone carries on.
// push_back may move the samples in memory: a reference into them taken earlier must not be used
// after this call, which is why callers copy the previous sample first.
TruthSample& TruthBuilder::next() {
    TruthSample sample = track_.samples.back();
    // Counted from the number of samples rather than added up, so rounding doesn't build up and
    // the times match the index that at() computes.
    sample.time = static_cast<double>(track_.samples.size()) * track_.step;
    track_.samples.push_back(sample);
    return track_.samples.back();
}

// Advances one step in the air. The wanted values are targets that the aircraft approaches within
// its limits. Speed is settled first because the turn rate that the bank limit allows depends on
// it.
void TruthBuilder::airStep(double wantedTurnDegS, double wantedRateFpm, double wantedKt, double accelKtPerS) {
    const double dt = track_.step;
    const TruthSample before = track_.samples.back();
    TruthSample& s = next();
    s.onGround = false;
    s.speedKt = lf_toward(before.speedKt, wantedKt, accelKtPerS * dt);
    const double maxRate = lf_maxTurnRate(s.speedKt, limits_.maxBankDeg);
    // Only the target is cut to the bank limit; the actual rate moves there at the roll limit, so
    // it may lie above a limit that has just shrunk.
    s.turnRateDegS = lf_toward(before.turnRateDegS, std::clamp(wantedTurnDegS, -maxRate, maxRate),
                               limits_.rollRateDegS2 * dt);
    s.trackDeg = lf_wrap360(before.trackDeg + 0.5 * (before.turnRateDegS + s.turnRateDegS) * dt);
    s.headingDeg = s.trackDeg;
    s.verticalRateFpm = lf_toward(before.verticalRateFpm, wantedRateFpm, limits_.verticalAccelFpmS * dt);
    // The mean of the old and new rate fits a rate that changes evenly: going from 0 to -600
    // ft/min within a 1 s step loses 5 ft.
    s.altitudeFt = before.altitudeFt + 0.5 * (before.verticalRateFpm + s.verticalRateFpm) / 60.0 * dt;
    // Half the signed turn is added because averaging the two numbers would fail across north: 359
    // and 1 must give 360, not 180.
    const double meanTrack = before.trackDeg + 0.5 * lf_turn(before.trackDeg, s.trackDeg);
    const double distanceNm = 0.5 * (before.speedKt + s.speedKt) * dt / 3600.0;
    s.position = gf_travel(before.position, meanTrack, distanceNm);
    // The inverse of lf_maxTurnRate's relation: 3 degrees a second at 140 kt is a bank of about 21
    // degrees.
    s.bankDeg = std::atan(s.speedKt * knotMS * s.turnRateDegS * qdr::degToRad / gravity) * qdr::radToDeg;
}

TruthBuilder& TruthBuilder::fly(double seconds, double turnRateDegS, double verticalRateFpm,
                                std::optional<double> toSpeedKt) {
    // The tolerance in the loop stops rounding from adding a step. The duration is filled up to
    // whole steps, so 1 s at a step of 0.3 s lasts 1.2 s. Rates ease in from the current ones, so
    // a turn begun from straight flight covers less than rate times time.
    const double start = last().time;
    while (last().time - start < seconds - 1e-9) airStep(turnRateDegS, verticalRateFpm, toSpeedKt.value_or(last().speedKt), 1.0);
    return *this;
}

// Turns the shorter way at the current speed while levelling off; the sign of the rate is ignored.
// At 3 degrees a second the turn starts easing out 6 degrees before the heading.
TruthBuilder& TruthBuilder::turnTo(double headingDeg, double rateDegS) {
    for (int guard = 0; guard < 36000; ++guard) {
        const TruthSample& s = last();
        const double left = lf_turn(s.trackDeg, headingDeg);
        // Both conditions are needed: passing through the heading while still turning would carry
        // the next leg off it.
        if (std::fabs(left) < 0.05 && std::fabs(s.turnRateDegS) < 0.05) break;
        airStep(std::clamp(left * headingGain, -std::fabs(rateDegS), std::fabs(rateDegS)), 0.0, s.speedKt, 1.0);
    }
    return *this;
}

// Steers to the centreline and the glide path, flares, touches down and brakes, all in one loop
// whose branch follows the ground flag of the last sample. It ends after rollOnS seconds at the
// exit speed, or at the step guard if that is never reached.
TruthBuilder& TruthBuilder::land(const Runway& runway, double approachKt, double exitKt, double rollOnS) {
    const qdr::LatLon aim = gf_travel(runway.threshold, runway.headingDeg, runway.touchdownM / metresPerNm);
    const double across = runway.headingDeg * qdr::degToRad;
    const auto lineOffsets = [&](const qdr::LatLon& p) {
        const EastNorth v = gf_eastNorth(aim, p);
        // Positive before the aim point and negative beyond it. For a runway heading of 90, a
        // point 1000 m west of the aim gives along = 1000, and a point south of the line is to the
        // right.
        const double along = -(v.east * std::sin(across) + v.north * std::cos(across));  // before the aim point
        const double right = v.east * std::cos(across) - v.north * std::sin(across);
        return std::pair{along, right};
    };
    // Negative means the exit speed has not been reached yet.
    double slowSince = -1.0;
    for (int guard = 0; guard < 360000; ++guard) {
        const TruthSample& s = last();
        const auto [along, right] = lineOffsets(s.position);
        // To the right of the line the aircraft must steer left, hence the minus: 50 m right asks
        // for a track 5 degrees left of the runway's, and from 400 m on the full 40 degrees.
        const double wantedTrack = runway.headingDeg - std::clamp(right * lineGainDegPerM, -maxInterceptDeg, maxInterceptDeg);
        const double turnRate = std::clamp(lf_turn(s.trackDeg, wantedTrack) * headingGain, -standardRateDegS, standardRateDegS);
        if (!s.onGround) {
            const double nominal = -s.speedKt * fpmPerKt * glideTan;
            const double glide = runway.elevationFt + std::max(0.0, along) * glideTan * feetPerMetre;
            // Each foot off the glide path changes the rate by 6 ft/min. At 140 kt the nominal
            // rate is about -743, so 50 ft too high gives -1043. Far enough below the path the
            // result is 0: the aircraft flies level until the path comes down to it, and no climb
            // is ever asked for.
            double rate = std::clamp(std::min(0.0, nominal + (glide - s.altitudeFt) * 6.0), -2000.0, 0.0);
            const double height = s.altitudeFt - runway.elevationFt;
            // The rate shrinks with height, from nominal at 30 ft to half of it at 15 ft. Without
            // the minimum of 150 ft/min the descent would fade out just above the runway and never
            // reach it.
            if (height < flareHeightFt) rate = -std::max(touchdownRateFpm, -nominal * height / flareHeightFt);
            airStep(turnRate, rate, approachKt, 1.0);
            // Fetched anew because airStep has appended a sample, which may have moved the one s
            // refers to.
            TruthSample& now = track_.samples.back();
            if (now.altitudeFt <= runway.elevationFt) {
                now.altitudeFt = runway.elevationFt;
                now.verticalRateFpm = 0.0;
                // This switches the next pass of the loop to the roll-out; the sample is also
                // levelled and put exactly at the runway's elevation.
                now.onGround = true;
                now.bankDeg = 0.0;
            }
            continue;
        }
        // On the runway: along the centreline, braking to the exit speed.
        const double dt = track_.step;
        // Must be a copy: next() may move the samples that s points into.
        const TruthSample before = s;
        TruthSample& now = next();
        now.speedKt = lf_toward(before.speedKt, exitKt, rolloutDecelKtS * dt);
        now.turnRateDegS = turnRate;
        now.trackDeg = lf_wrap360(before.trackDeg + now.turnRateDegS * dt);
        now.headingDeg = now.trackDeg;
        now.bankDeg = 0.0;
        now.verticalRateFpm = 0.0;
        now.position = gf_travel(before.position, now.trackDeg, 0.5 * (before.speedKt + now.speedKt) * dt / 3600.0);
        if (now.speedKt <= exitKt + 1e-9) {
            // Set once, at the first sample at the exit speed, so a rollOnS of 0 ends the landing
            // right there.
            if (slowSince < 0.0) slowSince = now.time;
            if (now.time - slowSince >= rollOnS) break;
        }
    }
    return *this;
}

// Rounds the corners, works out a speed limit for every path point, then drives along the path in
// time steps. With reverse set the nose points against the movement, as in a push-back.
TruthBuilder& TruthBuilder::taxi(const std::vector<qdr::LatLon>& points, double speedKt, double cornerRadiusM,
                                 bool reverse, double endKt) {
    const TruthSample start = last();
    const qdr::LatLon origin = start.position;
    std::vector<EastNorth> corners{{0.0, 0.0}};
    for (const auto& p : points) corners.push_back(gf_eastNorth(origin, p));
    const std::vector<PathPoint> path = lf_roundedPath(corners, cornerRadiusM);
    if (path.size() < 2) return *this;
    // The speed allowed at each path point: the corner's limit, reachable by accelerating from
    // the start and braking for every later limit.
    const double top = speedKt * knotMS;
    std::vector<double> limit(path.size());
    for (std::size_t i = 0; i < path.size(); ++i)
        limit[i] = std::min(top, std::sqrt(limits_.lateralAccelMS2 * path[i].radiusM));
    // The wanted end speed becomes one more limit, and the backward pass below spreads the braking
    // for it.
    limit.back() = std::min(limit.back(), endKt * knotMS);
    // Goes backwards so that each point already knows the limit after it, using v squared = u
    // squared + 2ad. With a braking of 1 m/s2, the point half a metre before a 5 m/s limit may
    // have 5.1 m/s.
    for (std::size_t i = path.size() - 1; i-- > 0;)
        limit[i] = std::min(limit[i], std::sqrt(limit[i + 1] * limit[i + 1] + 2.0 * limits_.groundDecelMS2 * pathStepM));
    double v = start.speedKt * knotMS;
    double s = 0.0;
    const double total = pathStepM * static_cast<double>(path.size() - 1);
    const double dt = track_.step;
    for (int guard = 0; guard < 360000 && s < total - 1e-6; ++guard) {
        // The limit where this step ends; the limits already hold the braking for later ones.
        const auto ahead = static_cast<std::size_t>((s + std::max(v, 0.3) * dt) / pathStepM) + 1;
        // The floor of 0.3 m/s keeps the aircraft creeping on. An end speed of 0 would otherwise
        // let it stall just short of the last point.
        const double allowed = std::max(limit[std::min(path.size() - 1, ahead)], 0.3);
        const double wanted = std::min(v + limits_.groundAccelMS2 * dt, allowed);
        // Braking may go half above the planned rate, which makes up for time steps that don't
        // fall on path points. An aircraft that enters too fast slows at this rate instead of
        // dropping to the limit at once.
        const double vNext = std::max(wanted, v - limits_.groundDecelMS2 * dt * 1.5);
        s = std::min(total, s + 0.5 * (v + vNext) * dt);
        v = vNext;
        const double exact = s / pathStepM;
        // Held to the last but one point so that j + 1 exists; at the very end the fraction is
        // then 1.
        const auto j = std::min(path.size() - 2, static_cast<std::size_t>(exact));
        const double f = std::clamp(exact - static_cast<double>(j), 0.0, 1.0);
        const EastNorth a = path[j].at;
        const EastNorth b = path[j + 1].at;
        const EastNorth here{a.east + (b.east - a.east) * f, a.north + (b.north - a.north) * f};
        const TruthSample before = last();
        TruthSample& now = next();
        now.onGround = true;
        now.altitudeFt = start.altitudeFt;
        now.verticalRateFpm = 0.0;
        now.bankDeg = 0.0;
        now.position = gf_offsetMetres(origin, here.east, here.north);
        now.speedKt = v / knotMS;
        now.trackDeg = lf_bearingDeg({b.east - a.east, b.north - a.north});
        now.headingDeg = reverse ? lf_wrap360(now.trackDeg + 180.0) : now.trackDeg;
        now.turnRateDegS = lf_turn(before.trackDeg, now.trackDeg) / dt;
    }
    // The floor in the loop leaves at least 0.3 m/s on the final sample, so a full stop has to be
    // written in.
    if (endKt <= 0.0) track_.samples.back().speedKt = 0.0;
    return *this;
}

// Position, heading, altitude and the ground flag carry over from the last sample, so called in
// the air this holds a hover.
TruthBuilder& TruthBuilder::stand(double seconds) {
    const double start = last().time;
    while (last().time - start < seconds - 1e-9) {
        TruthSample& now = next();
        now.speedKt = 0.0;
        now.turnRateDegS = 0.0;
        now.verticalRateFpm = 0.0;
        now.bankDeg = 0.0;
    }
    return *this;
}

// Descends straight ahead while slowing by 1 kt a second, then turns the last sample into the
// touchdown, cutting off any speed left. If already at or below the elevation, no sample is added
// and the existing last one is changed.
TruthBuilder& TruthBuilder::setDown(double elevationFt, double rateFpm) {
    for (int guard = 0; guard < 36000 && last().altitudeFt > elevationFt; ++guard) airStep(0.0, -std::fabs(rateFpm), 0.0, 1.0);
    TruthSample& now = track_.samples.back();
    now.altitudeFt = elevationFt;
    now.verticalRateFpm = 0.0;
    now.speedKt = 0.0;
    now.turnRateDegS = 0.0;
    now.bankDeg = 0.0;
    now.onGround = true;
    return *this;
}

// accelMS2 must be above 0: the ground run ends only when the rotation speed is reached and has no
// step guard. An aircraft already that fast skips the run.
TruthBuilder& TruthBuilder::takeOff(double rotateKt, double climbFpm, double accelMS2) {
    const double dt = track_.step;
    while (last().speedKt < rotateKt) {
        const TruthSample before = last();
        TruthSample& now = next();
        now.onGround = true;
        // Dividing by knotMS turns m/s2 into knots a second: 2 m/s2 is about 3.9.
        now.speedKt = std::min(rotateKt, before.speedKt + accelMS2 / knotMS * dt);
        now.turnRateDegS = 0.0;
        now.verticalRateFpm = 0.0;
        now.bankDeg = 0.0;
        now.position = gf_travel(before.position, before.trackDeg, 0.5 * (before.speedKt + now.speedKt) * dt / 3600.0);
    }
    // Rotated: off the ground and up to the climb at the limits of the vertical rate's change.
    return fly(std::max(climbFpm / limits_.verticalAccelFpmS, dt), 0.0, climbFpm);
}

// ---------------------------------------------------------------- receiver

namespace {

// Draws from one generator in a fixed order, so adding, removing or moving a draw changes all
// later noise of the same seed. It keeps references to the track and the options, which must
// outlive it.
class Receiver {
public:
    Receiver(const TruthTrack& truth, const ReceiverOptions& options)
        : truth_(truth), options_(options), random_(options.seed) {}

    std::vector<ReceivedFix> run() {
        std::vector<ReceivedFix> fixes;
        double t = uniform(0.0, options_.maxIntervalS);
        while (t <= truth_.duration()) {
            // Silence drops the fix, but the time still moves on by a drawn interval, so reception
            // resumes at a random moment after the silence.
            if (!silent(t)) fixes.push_back(fixAt(t));
            t += interval(truth_.at(t).onGround);
        }
        return fixes;
    }

private:
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(random_); }
    // A chance of 0 draws nothing, so a fault that is switched off leaves the random sequence as
    // it was.
    bool chance(double p) { return p > 0.0 && uniform(0.0, 1.0) < p; }
    double gauss(double sigma) {
        if (!(sigma > 0.0)) return 0.0;
        // Cut at three sigma so that noise alone can't produce a wild outlier; those come only
        // from the jump and spike options.
        return std::clamp(std::normal_distribution<double>(0.0, sigma)(random_), -3.0 * sigma, 3.0 * sigma);
    }

    double interval(bool onGround) {
        // The gap is tried only when no pair was drawn: with both chances at 0.1, gaps make up 9
        // percent.
        if (chance(options_.pairChance)) return uniform(0.2, 0.95);
        if (chance(options_.gapChance)) return uniform(20.0, 60.0);
        if (onGround && options_.groundMaxIntervalS > 0.0)
            return uniform(options_.groundMinIntervalS, options_.groundMaxIntervalS);
        return uniform(options_.minIntervalS, options_.maxIntervalS);
    }

    bool silent(double t) const {
        return std::any_of(options_.silences.begin(), options_.silences.end(),
                           [&](const auto& s) { return t >= s.first && t < s.second; });
    }

    // The first fix at or after an event's time carries it.
    bool eventDue(double eventTime, double t) {
        // lastTime_ changes only at the end of fixAt, so repeated questions within one fix agree.
        // An event that falls into a silence goes to the first fix after it.
        return eventTime <= t && eventTime > lastTime_;
    }

    ReceivedFix fixAt(double t) {
        const TruthSample truth = truth_.at(t);
        const bool mlat = options_.source == DataSource::mlat;
        const bool flarm = options_.source == DataSource::flarm;
        ReceivedFix fix;
        fix.time = t;
        fix.mlat = mlat;
        fix.flarm = flarm;
        fix.onGround = truth.onGround;
        fix.position = noisyPosition(truth);
        fix.groundSpeedKt = std::max(0.0, truth.speedKt + gauss(truth.onGround ? 0.5 : (mlat ? 3.0 : 1.0)));
        fix.trackDeg = lf_wrap360(truth.trackDeg + gauss(truth.onGround ? 2.0 : (mlat ? 3.0 : 1.0)));
        // FLARM's satellite speeds of a standing aircraft keep their noise.
        if (truth.speedKt < 0.5 && !flarm) {
            fix.groundSpeedKt = 0.0;
            fix.trackDeg = 0.0;
        }
        if (mlat && truth.onGround && last_) {
            // On the ground multilateration's velocity comes from its own positions.
            const double dt = t - last_->time;
            // Dividing the position noise by a fraction of a second would give absurd speeds, so a
            // closely following fix repeats the previous velocity. Otherwise even a standing
            // aircraft gets a speed: 15 m of noise over 5 s reads as nearly 6 kt.
            if (dt >= 1.0) {
                const double nm = qdr::gf_distanceNM(last_->position, fix.position);
                fix.groundSpeedKt = nm * 3600.0 / dt;
                fix.trackDeg = nm > 1e-6 ? qdr::gf_bearing(last_->position, fix.position) * qdr::radToDeg : last_->trackDeg;
            } else {
                fix.groundSpeedKt = last_->groundSpeedKt;
                fix.trackDeg = last_->trackDeg;
            }
        }
        fix.pressureAltitudeFt = reportedAltitude(truth, t);
        shapeTheGround(fix, truth, t);
        // Reported in steps of 64 ft/min, so -743 becomes -768.
        if (!chance(options_.missingRateChance)) fix.verticalRateFpm = std::round((truth.verticalRateFpm + gauss(40.0)) / 64.0) * 64.0;
        for (double at : options_.missingRateAt)
            if (eventDue(at, t)) fix.verticalRateFpm.reset();
        if (!mlat && !flarm) {
            if (options_.trueHeading) fix.trueHeadingDeg = std::round(lf_wrap360(truth.headingDeg + gauss(0.3)) * 10.0) / 10.0;
            if (options_.roll && !truth.onGround) fix.rollDeg = std::round((truth.bankDeg + gauss(0.5)) * 10.0) / 10.0;
            if (!truth.onGround) fix.trueAirspeedKt = std::round(truth.speedKt);
        }
        // Must come after all other fields are filled, since it may replace the whole fix. last_
        // then holds what was really sent, which the next multilateration speed is measured from.
        freeze(fix, truth);
        last_ = fix;
        lastTime_ = t;
        return fix;
    }

    // The service's positions carry five decimals (about a metre).
    qdr::LatLon noisyPosition(const TruthSample& truth) {
        qdr::LatLon p;
        if (truth.onGround && chance(options_.groundJumpChance)) {
            const double distance = uniform(50.0, 300.0);
            const double bearing = uniform(0.0, 360.0) * qdr::degToRad;
            p = gf_offsetMetres(truth.position, std::sin(bearing) * distance, std::cos(bearing) * distance);
        } else if (truth.onGround && options_.groundWanderS > 0.0) {
            // An AR(1) wander keeps the spread of the white noise.
            const double keep = std::exp(-(truth.time - lastWanderTime_) / options_.groundWanderS);
            // Sized so that the old and new parts together keep the variance. After one time
            // constant 37 percent of the old offset stays and the fresh part has 93 percent of the
            // noise. The first call finds a very old time, so it starts with fully fresh noise.
            const double fresh = std::sqrt(1.0 - keep * keep) * options_.noiseGroundM;
            wanderEast_ = keep * wanderEast_ + gauss(fresh);
            wanderNorth_ = keep * wanderNorth_ + gauss(fresh);
            lastWanderTime_ = truth.time;
            p = gf_offsetMetres(truth.position, wanderEast_, wanderNorth_);
        } else {
            const double sigma = truth.onGround ? options_.noiseGroundM : options_.noiseAirM;
            p = gf_offsetMetres(truth.position, gauss(sigma), gauss(sigma));
        }
        return {std::round(p.lat * 1e5) / 1e5, std::round(p.lon * 1e5) / 1e5};
    }

    // The pressure altitude, or FLARM's own altitude, with noise and in steps.
    std::optional<double> reportedAltitude(const TruthSample& truth, double t) {
        if (!truth.onGround && chance(options_.missingAltitudeChance)) return std::nullopt;
        for (double at : options_.missingAltitudeAt)
            if (eventDue(at, t)) return std::nullopt;
        double altitude = options_.source == DataSource::flarm
                              ? truth.altitudeFt + options_.flarmAltitudeOffsetFt
                              : qdr::gf_pressureAltitudeFt(truth.altitudeFt, options_.qnh);
        altitude += gauss(8.0);
        for (const auto& [at, feet] : options_.spikeAt)
            if (eventDue(at, t)) altitude += feet;
        if (!truth.onGround && options_.altitudeSwingPeriodS > 0.0) {
            // The sign changes after each period, so a full swing up and down lasts two of them.
            const auto half = static_cast<int64_t>(std::floor(t / options_.altitudeSwingPeriodS));
            altitude += half % 2 == 0 ? options_.altitudeSwingFt : -options_.altitudeSwingFt;
        }
        if (!truth.onGround && chance(options_.spikeChance)) altitude += uniform(2000.0, 25000.0);
        const double step = chance(options_.coarseAltitudeChance) ? 100.0 : options_.altitudeStepFt;
        // 3140 ft becomes 3150 in steps of 25 and 3100 in steps of 100. The step must not be 0.
        return std::round(altitude / step) * step;
    }

    // The service's shape sends the ground as an altitude of 0 with the surface flag set, FLARM's
    // records too; data without the flag never set it. The altitude is drawn all the same, so
    // that every shape of one seed holds the same noise.
    void shapeTheGround(ReceivedFix& fix, const TruthSample& truth, double t) {
        const bool flagged = options_.groundShape == GroundShape::surfaceFlag;
        for (const auto& [at, count] : options_.surfaceFlagClearAt)
            if (eventDue(at, t)) flagClearsLeft_ = count;
        // Counts only fixes on the ground, so a clearing that falls due in the air waits for the
        // landing. Such a fix keeps its reported altitude instead of the 0.
        if (flagged && truth.onGround && flagClearsLeft_ > 0) {
            --flagClearsLeft_;
            return;
        }
        fix.surfaceFlag = flagged && truth.onGround;
        if (flagged && truth.onGround) fix.pressureAltitudeFt = 0.0;
    }

    // Poor ground coverage: the position stands for a while, then the next fix jumps.
    void freeze(ReceivedFix& fix, const TruthSample& truth) {
        // Repeats the stored fix with only the time renewed. Leaving the ground ends the freeze
        // early, so an old ground position is not sent in flight.
        if (frozen_ && fix.time < frozenUntil_ && truth.onGround) {
            const double time = fix.time;
            fix = *frozen_;
            fix.time = time;
            return;
        }
        frozen_.reset();
        // Only a moving aircraft is frozen, because the jump afterwards comes from the distance
        // covered meanwhile.
        if (truth.onGround && truth.speedKt > 2.0 && chance(options_.freezeChance)) {
            frozen_ = fix;
            frozenUntil_ = fix.time + uniform(10.0, 25.0);
        }
    }

    const TruthTrack& truth_;
    const ReceiverOptions& options_;
    std::mt19937 random_;
    std::optional<ReceivedFix> last_;
    // Far in the past, so that events before the first fix are still due at it.
    double lastTime_ = -1e9;
    std::optional<ReceivedFix> frozen_;
    double frozenUntil_ = 0.0;
    double wanderEast_ = 0.0;
    double wanderNorth_ = 0.0;
    double lastWanderTime_ = -1e9;
    int flagClearsLeft_ = 0;
};

nlohmann::json lf_nullable(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}

double lf_tenths(double value) { return std::round(value * 10.0) / 10.0; }

}  // namespace

// A new receiver for each call starts again from the seed, so the same track and options give the
// same fixes.
std::vector<ReceivedFix> gf_receive(const TruthTrack& truth, const ReceiverOptions& options) {
    return Receiver(truth, options).run();
}

// The record is a plain array whose fields are known by position alone, so a missing value must be
// filled with a null and never left out. Some empty texts are sent as the word "null", while the
// second callsign becomes a real JSON null.
nlohmann::json gf_serviceRecord(const TrackIdentity& identity, const ReceivedFix& fix, double epoch0) {
    const double dataTime = epoch0 + fix.time;
    const nlohmann::json altitude = lf_nullable(fix.pressureAltitudeFt);
    return nlohmann::json::array({
        fmt::format("{:06x}", identity.hexId),
        fix.position.lat,
        fix.position.lon,
        lf_tenths(fix.trackDeg),
        altitude,
        lf_tenths(fix.groundSpeedKt),
        "1000",
        "F-TRUTH1",
        identity.type,
        identity.registration.empty() ? "null" : identity.registration,
        dataTime,
        identity.origin.empty() ? "null" : identity.origin,
        identity.destination.empty() ? "null" : identity.destination,
        identity.callsign.empty() ? "null" : identity.callsign,
        fix.surfaceFlag ? 1 : 0,
        lf_nullable(fix.verticalRateFpm),
        identity.callsign.empty() ? nlohmann::json() : nlohmann::json(identity.callsign),
        fix.flarm ? "T_flarm" : (fix.mlat ? "X_mlat" : "X_adsb_icao"),
        altitude,
        altitude,
        lf_nullable(fix.trueAirspeedKt),
        nullptr,
        0.0,
        lf_nullable(fix.rollDeg),
        lf_nullable(fix.trueHeadingDeg ? std::optional<double>(*fix.trueHeadingDeg + 0.5) : std::nullopt),
        lf_nullable(fix.trueHeadingDeg),
        fix.onGround ? nlohmann::json() : nlohmann::json(std::round(fix.trackDeg)),
        -0.03,
        identity.emitterCategory,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        8,
        186,
        2,
        9,
        2,
        0.1,
        -14.3,
        -2.5,
        0,
        dataTime - 0.1,
    });
}

qdr::LatLon gf_travel(const qdr::LatLon& from, double bearingDeg, double distanceNm) {
    // gf_destination takes radians and feet, so both units are converted here.
    return qdr::gf_destination(from, bearingDeg * qdr::degToRad, distanceNm * qdr::feetPerNm);
}

// The inverse of gf_eastNorth for the same origin; taxi relies on the pair to go to metres and
// back.
qdr::LatLon gf_offsetMetres(const qdr::LatLon& origin, double eastM, double northM) {
    return {origin.lat + northM / qdr::metresPerDegree,
            origin.lon + eastM / (qdr::metresPerDegree * std::cos(origin.lat * qdr::degToRad))};
}

}  // namespace hmor::tools
