/*
 * Builds a known taxi path, derives noisy receiver fixes from it, plays those fixes through the
 * live traffic code tick by tick and measures how far the shown aircraft strays from the path.
 * GroundTruth turns taxi steps into timed samples, and gf_receive reads them at irregular
 * intervals to make fixes; gf_parkedFixes makes fixes around one fixed point instead.
 * gf_playOnTheGround feeds fixes to the global aircraft list and tick counter and records one
 * entry per tick. gf_measureOnTheGround then compares that recording with the same GroundTruth.
 * Random draws come from a generator seeded by the caller.
 */
#include "tests/ai_traffic/ground_tracks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/live_update.h"
#include "ai_traffic/traffic_intake.h"
#include "simlink/sim_queues.h"
#include "tests/ai_traffic/engine_fixture.h"

namespace hmor::test {

namespace {

constexpr double sampleS = 0.1;
constexpr double knotInMps = 1852.0 / 3600.0;
// Courses are rounded to 128 steps per circle, which makes one step 2.8125 degrees.
constexpr double courseStepDeg = 360.0 / 128.0;
// Fix times count from zero; this base is added to turn them into the data times a traffic record
// carries.
constexpr double epoch = 1718100000.0;

// fmod keeps the sign of its input, so a negative remainder needs a full circle added: -450 gives
// -90 and then 270.
double lf_normDeg(double deg) {
    const double d = std::fmod(deg, 360.0);
    return d < 0.0 ? d + 360.0 : d;
}

}  // namespace

TaxiStep straight(double metres, double speedKt) { return {.metres = metres, .speedKt = speedKt}; }
// A positive angle turns right, because the path adds it to a compass heading.
TaxiStep turn(double turnDeg, double radiusM, double speedKt) {
    return {.turnDeg = turnDeg, .radiusM = radiusM, .speedKt = speedKt};
}
TaxiStep stop(double seconds) { return {.speedKt = 0.0, .stopS = seconds}; }

// The result is in metres, not degrees: lat holds the distance north and lon the distance east.
// East is scaled by the cosine of the origin's latitude, so the flat approximation suits only
// short distances. gf_offsetBy undoes it when given the same origin.
qdr::LatLon gf_metresFrom(const qdr::LatLon& origin, const qdr::LatLon& position) {
    return {(position.lat - origin.lat) * qdr::metresPerDegree,
            (position.lon - origin.lon) * std::cos(origin.lat * qdr::degToRad) * qdr::metresPerDegree};
}

qdr::LatLon gf_offsetBy(const qdr::LatLon& origin, double northM, double eastM) {
    return {origin.lat + northM / qdr::metresPerDegree,
            origin.lon + eastM / (std::cos(origin.lat * qdr::degToRad) * qdr::metresPerDegree)};
}

// Walks the steps in a flat north/east frame around the start. samples_, north_ and east_ grow
// together in add, so one index addresses the same point in all three, and the later searches rely
// on sample times that never go back. Moving steps need a speed above zero, because their loops
// end on the angle or distance covered.
GroundTruth::GroundTruth(qdr::LatLon start, double headingDeg, const std::vector<TaxiStep>& steps) : origin_(start) {
    double north = 0.0;
    double east = 0.0;
    double heading = headingDeg;
    double time = 0.0;
    const auto add = [&](double speedKt, bool turning) {
        samples_.push_back({time, gf_offsetBy(origin_, north, east), lf_normDeg(heading), speedKt, turning});
        north_.push_back(north);
        east_.push_back(east);
    };
    // The starting sample is added even without steps, so samples_ is never empty and at() can use
    // its front and back.
    add(steps.empty() ? 0.0 : steps.front().speedKt, false);
    for (const TaxiStep& step : steps) {
        const double speed = step.speedKt * knotInMps;
        // A stop is tested first, so a step with a stop time ignores its turn and distance. It
        // lasts whole samples: 0.25 s gives three samples and takes 0.3 s.
        if (step.stopS > 0.0) {
            for (double t = 0.0; t < step.stopS; t += sampleS) {
                time += sampleS;
                add(0.0, false);
            }
            continue;
        }
        if (step.turnDeg != 0.0) {
            const double total = std::fabs(step.turnDeg);
            // Speed over radius is the turn rate in radians per second. At 10 kt, or 5.14 m/s, on
            // a 30 m radius that is about 9.8 degrees per second, so a 90 degree turn takes 92
            // samples.
            const double rate = speed / step.radiusM / qdr::degToRad;  // degrees per second
            const double sign = step.turnDeg > 0.0 ? 1.0 : -1.0;
            for (double turned = 0.0; turned < total;) {
                const double d = std::min(rate * sampleS, total - turned);
                // Each piece is laid along the heading halfway through it, which is the direction
                // of the chord. Using the heading at either end would push the curve to one side.
                const double mid = (heading + sign * d / 2.0) * qdr::degToRad;
                const double length = d * qdr::degToRad * step.radiusM;
                north += length * std::cos(mid);
                east += length * std::sin(mid);
                heading += sign * d;
                turned += d;
                time += sampleS * d / (rate * sampleS);
                add(step.speedKt, true);
            }
            continue;
        }
        for (double done = 0.0; done < step.metres;) {
            // The last piece is cut short so the straight ends exactly at its length. For 10 m at
            // 10 kt, 19 pieces of 0.514 m are followed by one of 0.23 m, whose time shrinks in
            // proportion.
            const double d = std::min(speed * sampleS, step.metres - done);
            north += d * std::cos(heading * qdr::degToRad);
            east += d * std::sin(heading * qdr::degToRad);
            done += d;
            time += d / speed;
            add(step.speedKt, false);
        }
    }
}

// Finds the first sample not earlier than the time and interpolates the position from the one
// before it. Heading, speed and the turning flag come unblended from the later sample, which
// avoids averaging headings across north. Times outside the path get the first or last sample.
TruthSample GroundTruth::at(double time) const {
    const auto it = std::lower_bound(samples_.begin(), samples_.end(), time,
                                     [](const TruthSample& s, double t) { return s.time < t; });
    if (it == samples_.begin()) return samples_.front();
    if (it == samples_.end()) return samples_.back();
    const TruthSample& b = *it;
    const TruthSample& a = *(it - 1);
    const double k = b.time > a.time ? (time - a.time) / (b.time - a.time) : 0.0;
    TruthSample s = b;
    s.time = time;
    s.position = {a.position.lat + k * (b.position.lat - a.position.lat),
                  a.position.lon + k * (b.position.lon - a.position.lon)};
    return s;
}

// Measures to the line between samples rather than to the samples, so their spacing does not count
// as error. The time plays no part: an aircraft that lags but follows the path scores zero. A path
// of one sample has no segments and yields the largest double.
double GroundTruth::offWayMetres(const qdr::LatLon& position, TruthSample* nearest) const {
    const qdr::LatLon p = gf_metresFrom(origin_, position);
    double best = std::numeric_limits<double>::max();
    std::size_t bestIndex = 0;
    for (std::size_t i = 0; i + 1 < samples_.size(); ++i) {
        const double ax = east_[i], ay = north_[i];
        const double dx = east_[i + 1] - ax, dy = north_[i + 1] - ay;
        const double length2 = dx * dx + dy * dy;
        // k is the place of the closest point along the segment, 0 at its start and 1 at its end.
        // Samples of a stop coincide, so their zero length must not be divided by; the clamp keeps
        // the point within the segment.
        double k = length2 > 0.0 ? ((p.lon - ax) * dx + (p.lat - ay) * dy) / length2 : 0.0;
        k = std::clamp(k, 0.0, 1.0);
        const double ex = ax + k * dx - p.lon, ey = ay + k * dy - p.lat;
        const double d = std::sqrt(ex * ex + ey * ey);
        if (d < best) {
            best = d;
            // Reports whichever end of the segment is closer. The strict comparison above keeps
            // the earliest segment when distances are equal, as they are throughout a stop.
            bestIndex = k < 0.5 ? i : i + 1;
        }
    }
    if (nearest != nullptr) *nearest = samples_[bestIndex];
    return best;
}

// Looks up the sample's index by its time, then compares straight-line distances to the turning
// samples. The stretches before and after a turn therefore count too, as does a turn elsewhere on
// the path that passes close by.
bool GroundTruth::nearTurn(const TruthSample& sample, double metres) const {
    const auto it = std::lower_bound(samples_.begin(), samples_.end(), sample.time,
                                     [](const TruthSample& s, double t) { return s.time < t; });
    const auto index = static_cast<std::size_t>(std::distance(samples_.begin(), it));
    for (std::size_t j = 0; j < samples_.size(); ++j) {
        if (!samples_[j].turning) continue;
        const double dn = north_[j] - north_[std::min(index, samples_.size() - 1)];
        const double de = east_[j] - east_[std::min(index, samples_.size() - 1)];
        if (std::sqrt(dn * dn + de * de) <= metres) return true;
    }
    return false;
}

// Samples the truth the way a receiver with gaps, noise and frozen reports would. The spacings
// must not be empty, since one is picked by remainder, and must be positive for time to advance; a
// value listed twice is picked twice as often.
std::vector<GroundFix> gf_receive(const GroundTruth& truth, const ReceiverShape& shape, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<GroundFix> fixes;
    double standingUntil = -1.0;
    GroundFix standing;
    for (double t = 0.0; t <= truth.duration();) {
        const auto gap = std::find_if(shape.gaps.begin(), shape.gaps.end(),
                                      [&](const auto& g) { return t >= g.first && t < g.first + g.second; });
        if (gap != shape.gaps.end()) {
            // Jumps to the end of the gap, which no longer belongs to it, so the next pass either
            // sends a fix there or meets another gap.
            t = gap->first + gap->second;
            continue;
        }
        // While standing, the old position, speed and course are repeated under a new time,
        // although the true aircraft moves on.
        if (t < standingUntil) {
            standing.time = t;
            fixes.push_back(standing);
        } else {
            const TruthSample s = truth.at(t);
            GroundFix fix;
            fix.time = t;
            fix.position = gf_offsetBy(s.position, noise(rng) * shape.axisNoiseM, noise(rng) * shape.axisNoiseM);
            fix.speedKt = std::round(s.speedKt);
            const double course = s.headingDeg + noise(rng) * shape.courseNoiseDeg;
            // Rounding comes before normalising because it can reach a full circle: 359.5 rounds
            // to step 128, or 360, and becomes 0. A course of 47 becomes 47.8125.
            fix.courseDeg = lf_normDeg(std::round(course / courseStepDeg) * courseStepDeg);
            fixes.push_back(fix);
            // Only a moving aircraft can freeze, and the freeze lasts between 10 and 25 s.
            if (s.speedKt > 0.0 && uniform(rng) < shape.standingChance) {
                standing = fix;
                standingUntil = t + 10.0 + 15.0 * uniform(rng);
            }
        }
        t += shape.spacingsS[rng() % shape.spacingsS.size()];
    }
    return fixes;
}

std::vector<GroundFix> gf_parkedFixes(qdr::LatLon at, double seconds, const ParkedShape& shape, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double spacings[] = {1.0, 2.0, 3.0, 5.0, 5.0, 5.0, 8.0, 10.0};
    std::vector<GroundFix> fixes;
    double north = noise(rng) * shape.axisNoiseM;
    double east = noise(rng) * shape.axisNoiseM;
    double last = 0.0;
    for (double t = 0.0; t <= seconds; t += spacings[rng() % std::size(spacings)]) {
        // An AR(1) wander keeps the spread of the white noise.
        const double keep = shape.wanderS > 0.0 ? std::exp(-(t - last) / shape.wanderS) : 0.0;
        // The share of fresh noise makes up for what the kept part loses, as the two squares add
        // up to one. With a wander of 60 s and fixes 5 s apart, keep is 0.92 and the fresh share
        // 0.39. At the first fix no time has passed, so a positive wander keeps the starting draw.
        const double fresh = std::sqrt(1.0 - keep * keep) * shape.axisNoiseM;
        north = keep * north + fresh * noise(rng);
        east = keep * east + fresh * noise(rng);
        last = t;
        GroundFix fix;
        fix.time = t;
        fix.position = gf_offsetBy(at, north, east);
        // A jump lands 50 to 300 m away and replaces only this fix. The wander itself is
        // untouched, so the next fix without a jump returns to the stand.
        if (uniform(rng) < shape.jumpShare) {
            const double bearing = uniform(rng) * 360.0;
            const double metres = 50.0 + 250.0 * uniform(rng);
            fix.position = gf_offsetBy(at, metres * std::cos(bearing * qdr::degToRad),
                                       metres * std::sin(bearing * qdr::degToRad));
        }
        // Speed and course follow from the displacement between fixes, so a jump looks like fast
        // movement both out and back: 150 m in 5 s reads as 58 kt.
        if (shape.jumpShare > 0.0 && !fixes.empty()) {
            const GroundFix& before = fixes.back();
            fix.speedKt = qdr::gf_distanceNM(before.position, fix.position) * 3600.0 / (t - before.time);
            fix.courseDeg = qdr::gf_bearing(before.position, fix.position) * qdr::radToDeg;
        }
        fixes.push_back(fix);
    }
    return fixes;
}

namespace {

qdr::TrafficRecord lf_recordOf(const GroundFix& fix, const std::string& type, uint32_t id) {
    qdr::TrafficRecord record = trafficRecord({.id = id,
                                               .callsign = "GND1",
                                               .type = type,
                                               .dataTime = epoch + fix.time,
                                               .altitudeFt = 0.0,
                                               .speedKt = fix.speedKt,
                                               .trackDeg = fix.courseDeg,
                                               .latitude = fix.position.lat,
                                               .longitude = fix.position.lon});
    // At 100 ticks per second, a fix at 2.5 s is due to be shown 250 ticks after the play delay.
    record.sample.playTick = groundPlayDelayTicks + std::llround(fix.time * 100.0);
    return record;
}

// Puts the aircraft straight into the active state at its first fix. The first record must have
// been applied before, since the stand branch edits the front of posStream. With a stand, its
// position and heading replace those of the fix.
void lf_makeActive(qdr::LiveAc& ac, const GroundFix& first, qdr::MoveState state, const qdr::Stand* stand) {
    ac.simStatus = qdr::SimStatus::active;
    ac.objectId = 900;
    ac.setMoveState(state);
    ac.onGround = true;
    ac.posBlock.latitude = first.position.lat;
    ac.posBlock.longitude = first.position.lon;
    ac.posBlock.heading = first.courseDeg * qdr::degToRad;
    ac.motion.targetHeading = ac.posBlock.heading;
    if (stand == nullptr) return;
    // Standing on the stand since before its data began.
    ac.posBlock.latitude = stand->latitude;
    ac.posBlock.longitude = stand->longitude;
    ac.posBlock.heading = stand->heading;
    ac.standLat = stand->latitude;
    ac.standLon = stand->longitude;
    ac.standHeading = stand->heading;
    ac.standId = static_cast<uint32_t>(stand->standId);
    ac.posStream.front().stationary = true;
    ac.posStream.front().groundSpeedKt = 0.0;
    qdr::gf_setStandOccupied(stand->standId, true);
}

}  // namespace

// Needs at least one fix, in time order. Each record is delivered at its own fix time but carries
// a play tick later by the delay, so the live code knows about upcoming positions. The recording
// ends early when the aircraft disappears or is no longer active.
std::vector<ShownOnTheGround> gf_playOnTheGround(const std::vector<GroundFix>& fixes, qdr::MoveState state,
                                                 double seconds, const qdr::Stand* stand, const std::string& type,
                                                 uint32_t id) {
    qdr::tickCounter = 0;
    qdr::TrafficRecord first = lf_recordOf(fixes.front(), type, id);
    qdr::lf_applyTrafficRecord(first);
    lf_makeActive(*qdr::gf_findLiveAc(id), fixes.front(), state, stand);
    std::vector<ShownOnTheGround> shown;
    std::size_t next = 1;
    const auto ticks = std::llround(seconds * 100.0);
    for (int64_t tick = 0; tick < ticks; ++tick) {
        while (next < fixes.size() && std::llround(fixes[next].time * 100.0) <= tick) {
            qdr::TrafficRecord record = lf_recordOf(fixes[next++], type, id);
            qdr::lf_applyTrafficRecord(record);
        }
        for (auto& ac : qdr::liveAcList) qdr::updateLiveAc(ac);
        // Positions are read from the aircraft itself below, so the queued output is dropped each
        // tick instead of piling up.
        qdr::positionFillBuffer->clear();
        ++qdr::tickCounter;
        // Looked up again each tick, because the update may have taken the aircraft off the list.
        const qdr::LiveAc* ac = qdr::gf_findLiveAc(id);
        if (ac == nullptr) break;
        shown.push_back({tick, {ac->posBlock.latitude, ac->posBlock.longitude}, ac->posBlock.heading * qdr::radToDeg,
                         ac->moveState, ac->simStatus});
        if (ac->simStatus != qdr::SimStatus::active) break;
    }
    return shown;
}

namespace {

double lf_p95(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // The index is cut down, not interpolated: of 10 values, 0.95 times 9 is 8.55, which picks
    // index 8, the second largest.
    return values[static_cast<std::size_t>(0.95 * static_cast<double>(values.size() - 1))];
}

double lf_metres(const qdr::LatLon& a, const qdr::LatLon& b) { return qdr::gf_distanceNM(a, b) * 1852.0; }

}  // namespace

// The largest step is taken over each pair of ticks, so a single jump cannot slip between samples.
// The other figures use every fifth tick and are split into turns and straights, because cutting a
// corner would otherwise hide in the straight-line figures or spoil them.
GroundStats gf_measureOnTheGround(const GroundTruth& truth, const std::vector<ShownOnTheGround>& shown) {
    constexpr std::size_t motionTicks = 20;  // the direction of motion over 0.2 s
    GroundStats stats;
    std::vector<double> offWay;
    std::vector<double> noseOff;
    std::vector<double> noseOffInTurns;
    for (std::size_t i = 1; i < shown.size(); ++i) {
        if (shown[i].status != qdr::SimStatus::active) break;
        stats.largestStepM = std::max(stats.largestStepM, lf_metres(shown[i - 1].position, shown[i].position));
        // The first fix, at time zero, is due at the play delay; before that the aircraft has no
        // data to follow.
        if (i < motionTicks || i % 5 != 0 || shown[i].tick < groundPlayDelayTicks) continue;
        const qdr::LatLon from = shown[i - motionTicks].position;
        // Under 0.5 m in 0.2 s, about 5 kt, the direction of motion is too uncertain to compare
        // with the nose. In a pushback the aircraft moves tail first, so the nose would be off by
        // about 180 degrees.
        if (lf_metres(from, shown[i].position) < 0.5 || shown[i].state == qdr::MoveState::pushing_back) continue;
        TruthSample nearest;
        const double off = truth.offWayMetres(shown[i].position, &nearest);
        const bool inTurn = truth.nearTurn(nearest, 25.0);
        const double motion = qdr::gf_bearing(from, shown[i].position) * qdr::radToDeg;
        // The remainder takes the short way round: a nose at 359 and motion towards 2 differ by 3
        // degrees, not 357.
        const double nose = std::fabs(std::remainder(shown[i].headingDeg - motion, 360.0));
        stats.noseOffMax = std::max(stats.noseOffMax, nose);
        if (inTurn) {
            stats.offWayInTurnsMax = std::max(stats.offWayInTurnsMax, off);
            noseOffInTurns.push_back(nose);
        } else {
            offWay.push_back(off);
            stats.offWayMax = std::max(stats.offWayMax, off);
            noseOff.push_back(nose);
        }
    }
    stats.offWayP95 = lf_p95(offWay);
    stats.noseOffP95 = lf_p95(noseOff);
    stats.noseOffInTurnsP95 = lf_p95(noseOffInTurns);
    return stats;
}

}  // namespace hmor::test
