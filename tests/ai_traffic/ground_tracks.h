#pragma once
// Seeded ground tracks as a receiver delivers them: a smooth truth (straight legs joined by
// turns of a given radius, stops) sampled at irregular times with noise on each axis and the
// course quantised as surface messages send it; positions that stand for a while and then jump
// on, gaps; and the positions of a parked aircraft with ADS-B or multilateration noise.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ai_traffic/traffic_ac.h"
#include "airports/stands.h"
#include "core/geometry.h"

namespace hmor::test {

// One piece of a taxi way: straight on over `metres`, or a turn by `turnDeg` (positive to the
// right) on a circle of `radiusM`, or a stop of `stopS` seconds.
struct TaxiStep {
    double metres = 0.0;
    double turnDeg = 0.0;
    double radiusM = 40.0;
    double speedKt = 15.0;
    double stopS = 0.0;
};
TaxiStep straight(double metres, double speedKt = 15.0);
TaxiStep turn(double turnDeg, double radiusM = 40.0, double speedKt = 10.0);
TaxiStep stop(double seconds);

struct TruthSample {
    double time = 0.0;  // seconds from the start
    qdr::LatLon position;
    double headingDeg = 0.0;
    double speedKt = 0.0;
    bool turning = false;
};

// The truth every 0.1 s.
class GroundTruth {
public:
    GroundTruth(qdr::LatLon start, double headingDeg, const std::vector<TaxiStep>& steps);
    TruthSample at(double time) const;
    double duration() const { return samples_.back().time; }
    const std::vector<TruthSample>& samples() const { return samples_; }
    // The distance (metres) from the position to the way, and the sample nearest to it.
    double offWayMetres(const qdr::LatLon& position, TruthSample* nearest = nullptr) const;
    // Whether the way turns within `metres` of the sample (along the way).
    bool nearTurn(const TruthSample& sample, double metres) const;

private:
    qdr::LatLon origin_;
    std::vector<TruthSample> samples_;
    std::vector<double> east_;
    std::vector<double> north_;
};

// A position as received.
struct GroundFix {
    double time = 0.0;
    qdr::LatLon position;
    double speedKt = 0.0;
    double courseDeg = 0.0;
};

struct ReceiverShape {
    double axisNoiseM = 0.0;  // standard deviation on each axis
    double courseNoiseDeg = 1.0;
    // Spacing of the fixes: drawn from these seconds.
    std::vector<double> spacingsS{0.6, 1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 6.0, 8.0, 10.0};
    // Now and then a position stands (the same one repeated) for 10-25 s, then the data goes on
    // from where the aircraft is by then.
    double standingChance = 0.0;
    // Gaps without any record: start time and length (seconds).
    std::vector<std::pair<double, double>> gaps;
};

// The fixes a receiver delivers from the truth; the course is that of the surface messages
// (steps of 360/128 degrees) with a little noise.
std::vector<GroundFix> gf_receive(const GroundTruth& truth, const ReceiverShape& shape, uint32_t seed);

// A parked aircraft's positions: noise on each axis, white or wandering (each position drawn
// close to the one before, with this correlation time), and a share of the positions jumping
// 50 to 300 m in any direction with a speed and course made from the positions, as
// multilateration gives them.
struct ParkedShape {
    double axisNoiseM = 0.0;
    double wanderS = 0.0;
    double jumpShare = 0.0;
};
std::vector<GroundFix> gf_parkedFixes(qdr::LatLon at, double seconds, const ParkedShape& shape, uint32_t seed);

// What a live aircraft showed in one tick.
struct ShownOnTheGround {
    int64_t tick = 0;
    qdr::LatLon position;
    double headingDeg = 0.0;
    qdr::MoveState state = qdr::MoveState::birth;
    qdr::SimStatus status = qdr::SimStatus::buffer;
};

// Plays the fixes from tick 0: the aircraft is active at the first fix in the state given (parked
// on the stand when one is given), and each later fix comes through the intake at its data time
// to be shown 30 s later. What it shows each tick for `seconds`, until it leaves the simulator.
inline constexpr int64_t groundPlayDelayTicks = 3000;
std::vector<ShownOnTheGround> gf_playOnTheGround(const std::vector<GroundFix>& fixes, qdr::MoveState state,
                                                 double seconds, const qdr::Stand* stand = nullptr,
                                                 const std::string& type = "B738", uint32_t id = 0x4ca9c1);

// The shown path against the truth, while the aircraft moves and from the first played fix on:
// how far off the way (p95 and the farthest on straight legs, the farthest within 25 m of a
// turn), the nose against the direction of motion (degrees, p95 on straight legs and in turns,
// the largest), and the largest step in one tick (metres).
struct GroundStats {
    double offWayP95 = 0.0;
    double offWayMax = 0.0;
    double offWayInTurnsMax = 0.0;
    double noseOffP95 = 0.0;
    double noseOffInTurnsP95 = 0.0;
    double noseOffMax = 0.0;
    double largestStepM = 0.0;
};
GroundStats gf_measureOnTheGround(const GroundTruth& truth, const std::vector<ShownOnTheGround>& shown);

// Local metres (north, east) of a position from an origin, and back.
qdr::LatLon gf_metresFrom(const qdr::LatLon& origin, const qdr::LatLon& position);
qdr::LatLon gf_offsetBy(const qdr::LatLon& origin, double northM, double eastM);

}  // namespace hmor::test
