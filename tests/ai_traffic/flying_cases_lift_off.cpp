#include <fmt/format.h>

#include <algorithm>

#include "tests/ai_traffic/flying_cases.h"
#include "tests/ai_traffic/phase_cases.h"

namespace hmor::test {

namespace {

ht::TrackIdentity lf_a320() { return {0x3c6761, "DLH4FC", "A320", "D-AIFC", "EHAM", "EDDF", "A3"}; }
ht::TrackIdentity lf_b738() { return {0x484c31, "KLM1895", "B738", "PH-FLC", "EHAM", "LEMD", "A3"}; }
ht::TrackIdentity lf_c172() { return {0x484f31, "PHFLD", "C172", "PH-FLD", "EHAM", "EHAM", "A1"}; }

// The time the truth leaves the ground after touching down.
double lf_timeOfLiftOff(const ht::TruthTrack& truth, double after) {
    for (std::size_t i = 1; i < truth.samples.size(); ++i)
        if (truth.samples[i].time > after && truth.samples[i - 1].onGround && !truth.samples[i].onGround)
            return truth.samples[i].time;
    return truth.duration();
}

// First seen rolling at 28 kt on the runway into its take-off run, the climb-out after it.
ht::TruthTrack lf_rollingTakeOff(double rotateKt, double accelMS2) {
    ht::TruthBuilder b(ht::gf_travel(phaseRunway.threshold, 270.0, 0.2), 270.0, 28.0, phaseFieldFt, true);
    b.takeOff(rotateKt, 1600.0, accelMS2).fly(70.0, 0.0, 1600.0);
    return b.track();
}

// Departures whose surface records come every 2-3 s along the whole roll: one with the flag set
// throughout, one whose flag clears on two records at 80 kt and more, far below the rotation, and
// one by multilateration, whose speeds on the ground are made from its positions (and the
// aircraft is created late, where its data leave the ground, in one of its runs).
void lf_addTakeOffRolls(std::vector<GroundCase>& cases) {
    ht::ReceiverOptions everyFew = gf_phaseReceiver(31);
    everyFew.minIntervalS = 2.0;
    everyFew.maxIntervalS = 3.0;
    everyFew.pairChance = 0.0;
    cases.push_back(gf_phaseCase("DepartureSurfaceRecordsAlongTheRoll", "take-off roll, surface records every 2-3 s",
                                 lf_b738(), lf_rollingTakeOff(165.0, 3.0), everyFew));
    GroundCase cleared = gf_phaseCase("DepartureFlagClearsOnTheRoll", "take-off roll, flags 1,0,0,1 from 80 kt",
                                      lf_b738(), lf_rollingTakeOff(155.0, 2.0), everyFew);
    cleared.receiver.seed = 32;
    cleared.receiver.surfaceFlagClearAt = {{gf_timeAtRollSpeed(cleared.truth, 80.0), 2}};
    cases.push_back(std::move(cleared));
    GroundCase mlat = gf_phaseCase("DepartureMultilaterationAlongTheRoll",
                                   "take-off roll by multilateration every 2-3 s", lf_b738(),
                                   lf_rollingTakeOff(165.0, 3.0), everyFew);
    mlat.receiver.source = ht::DataSource::mlat;
    mlat.receiver.noiseGroundM = 15.0;
    cases.push_back(std::move(mlat));
}

// Finals flown slowly over the ground into a headwind, from the distance out, a record every 1-5 s.
GroundCase lf_slowFinal(std::string name, ht::TrackIdentity identity, double nm, double speedKt, double exitKt,
                        const ht::TruthLimits& limits, uint32_t seed) {
    ht::TruthBuilder b = gf_onFinal(nm, speedKt, limits);
    b.land(phaseRunway, speedKt, exitKt);
    GroundCase c = gf_phaseCase(std::move(name), fmt::format("final at {:.0f} kt over the ground", speedKt),
                                std::move(identity), b.track(), gf_phaseReceiver(seed));
    c.receiver.maxIntervalS = 5.0;  // low on final the receivers hear it well
    c.runway = phaseRunway;
    return c;
}

// Along the runway 55 ft above it and climbing away, never touching it.
GroundCase lf_lowPass(std::string name, ht::TrackIdentity identity, double speedKt, const ht::TruthLimits& limits,
                      uint32_t seed) {
    ht::TruthBuilder b(ht::gf_travel(phaseRunway.threshold, 90.0, 2.0), 270.0, speedKt, phaseFieldFt + 400.0, false,
                       limits);
    while (b.last().altitudeFt > phaseFieldFt + 65.0) b.fly(0.2, 0.0, -600.0);
    b.fly(speedKt > 100.0 ? 35.0 : 50.0, 0.0, 0.0).fly(60.0, 0.0, 1000.0);
    return gf_phaseCase(std::move(name), fmt::format("low pass at 55 ft, {:.0f} kt", speedKt), std::move(identity),
                        b.track(), gf_phaseReceiver(seed));
}

void lf_addSlowFlight(std::vector<GroundCase>& cases) {
    cases.push_back(lf_slowFinal("LightFinal25ktOverTheGround", lf_c172(), 1.5, 25.0, 10.0, ht::gf_lightLimits(), 33));
    cases.push_back(lf_slowFinal("LightFinal29ktOverTheGround", lf_c172(), 1.5, 29.0, 10.0, ht::gf_lightLimits(), 34));
    cases.push_back(lf_slowFinal("AirlinerFinal65ktOverTheGround", lf_a320(), 2.5, 65.0, 25.0, {}, 35));
    // Level at 400 ft and 28 kt over the ground 2 nm from the field, then 50 kt.
    ht::TruthBuilder slow(ht::gf_travel(groundCasePark, 180.0, 2.0), 90.0, 28.0, phaseFieldFt + 400.0, false,
                          ht::gf_lightLimits());
    slow.fly(60.0).fly(60.0, 0.0, 0.0, 50.0);
    cases.push_back(gf_phaseCase("LightLevelAt28ktThen50kt", "slow level flight at 400 ft, then faster", lf_c172(),
                                 slow.track(), gf_phaseReceiver(36)));
    cases.push_back(lf_lowPass("AirlinerLowPass", lf_a320(), 140.0, {}, 3037));
    cases.push_back(lf_lowPass("LightLowPass", lf_c172(), 70.0, ht::gf_lightLimits(), 38));
}

// An A320 touches down at 140 kt, rolls down to 120 kt and climbs away at 1,500 ft/min; a record
// of the climb-out has no vertical rate.
void lf_addTouchAndGo(std::vector<GroundCase>& cases) {
    ht::TruthBuilder b = gf_onFinal(2.0, 140.0);
    b.land(phaseRunway, 140.0, 120.0, 2.0).fly(80.0, 0.0, 1500.0, 130.0);
    GroundCase c = gf_phaseCase("AirlinerTouchAndGoBelowRotation",
                                "touch-and-go at 120 kt, a record without vertical rate", lf_a320(), b.track(),
                                gf_phaseReceiver(39));
    c.receiver.minIntervalS = 2.0;
    c.receiver.maxIntervalS = 4.0;
    const double touchdown = c.truth.touchdown()->time;
    c.receiver.missingRateAt = {lf_timeOfLiftOff(c.truth, touchdown) + 8.0};
    c.runway = phaseRunway;
    cases.push_back(std::move(c));
}

}  // namespace

std::vector<GroundCase> gf_liftOffFlyingCases() {
    std::vector<GroundCase> cases;
    lf_addTakeOffRolls(cases);
    lf_addSlowFlight(cases);
    lf_addTouchAndGo(cases);
    return cases;
}

}  // namespace hmor::test
