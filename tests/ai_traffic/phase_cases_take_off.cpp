#include <cstdint>
#include <string>
#include <utility>

#include "tests/ai_traffic/phase_cases.h"

namespace hmor::test {

namespace {

using qdr::LatLon;

// A field as high as the highest airliner airports of the Andes.
constexpr double highFieldFt = 8360.0;

ht::TrackIdentity lf_b738() { return {0x484c41, "KLM1897", "B738", "PH-TKO", "EHAM", "LEMD", "A3"}; }
ht::TrackIdentity lf_c172() { return {0x484f41, "PHTKL", "C172", "PH-TKL", "EHAM", "EHAM", "A1"}; }
ht::TrackIdentity lf_a320() { return {0x3c6781, "DLH7HT", "A320", "D-AIHT", "EHAM", "EDDF", "A3"}; }

// Records every few seconds along the roll.
ht::ReceiverOptions lf_receiver(uint32_t seed, double minIntervalS, double maxIntervalS) {
    return gf_phaseReceiver(seed, minIntervalS, maxIntervalS);
}

ht::ReceiverOptions lf_multilateration(uint32_t seed, double jumpChance) {
    ht::ReceiverOptions r = lf_receiver(seed, 2.0, 3.0);
    r.source = ht::DataSource::mlat;
    r.noiseGroundM = 15.0;
    r.groundJumpChance = jumpChance;
    return r;
}

// Lined up on the runway of a field at the elevation, 10 s standing, then its take-off run from
// a standstill and the climb-out after it.
ht::TruthTrack lf_rollingTakeOff(double rotateKt, double climbFpm, double accelMS2, double elevationFt = phaseFieldFt,
                                 ht::TruthLimits limits = {}) {
    ht::TruthBuilder b(ht::gf_travel(phaseRunway.threshold, 270.0, 0.1), 270.0, 0.0, elevationFt, true, limits);
    b.stand(10.0).takeOff(rotateKt, climbFpm, accelMS2).fly(70.0, 0.0, climbFpm);
    return b.track();
}

// The surface flag clears on two records in a row from the speed on, then is set again.
void lf_flagClearsFrom(GroundCase& c, double speedKt) {
    c.receiver.surfaceFlagClearAt = {{gf_timeAtRollSpeed(c.truth, speedKt), 2}};
}

// Multilateration along the roll, its speeds made from its positions: steady positions, then
// one in ten 50-300 m off, with the flag set throughout and with the flag clearing on the roll.
void lf_addMultilateration(std::vector<GroundCase>& cases) {
    cases.push_back(gf_phaseCase("MultilaterationRollSteadyPositions", "take-off roll by multilateration every 2-3 s",
                                 lf_b738(), lf_rollingTakeOff(150.0, 2000.0, 2.5), lf_multilateration(41, 0.0)));
    cases.push_back(gf_phaseCase("MultilaterationRollJumpingPositions",
                                 "take-off roll by multilateration, one position in ten 50-300 m off", lf_b738(),
                                 lf_rollingTakeOff(150.0, 2000.0, 2.5), lf_multilateration(3042, 0.1)));
    GroundCase cleared = gf_phaseCase("MultilaterationRollJumpingFlagClears",
                                      "multilateration roll with jumping positions, flags 1,0,0,1 from 80 kt",
                                      lf_b738(), lf_rollingTakeOff(150.0, 2000.0, 2.5), lf_multilateration(43, 0.1));
    lf_flagClearsFrom(cleared, 80.0);
    cases.push_back(std::move(cleared));
    // Further seeds of the jumping roll, each a run that went wrong once. Seed 303 as played at
    // QNH 1013 (seed 1303); 342, whose slow start of the roll holds a single position 300 m off;
    // 312 (at QNH 985) and 354 (seed 1354 at QNH 1013), whose last slow position of the run's
    // start lies near the one before and stands: the run's next records, 80 kt and more, each
    // jump from the standing entry's speed, and are not to be dropped for half a minute while
    // the aircraft waits lined up; 337 (seed 1337 at QNH 1013), whose last position on the roll
    // jumps back 150 m, so that the roll's last entry lies 9 s before the first position in the
    // air, which reads one altitude step above the ground and climbs at the rotation's first
    // 192 ft/min.
    for (const uint32_t seed : {303u, 342u, 312u, 354u, 337u}) {
        cases.push_back(gf_phaseCase("MultilaterationRollJumpingSeed" + std::to_string(seed),
                                     "take-off roll by multilateration, one position in ten 50-300 m off", lf_b738(),
                                     lf_rollingTakeOff(150.0, 2000.0, 2.5), lf_multilateration(seed, 0.1)));
    }
}

// Records 10-15 s apart along the roll: a B738, a C172 and a B738 whose records carry no surface
// flag at a high field; records every 4-6 s first, which the roll has always kept.
void lf_addSparse(std::vector<GroundCase>& cases) {
    cases.push_back(gf_phaseCase("DepartureRecordsEvery4To6s", "take-off roll, records every 4-6 s", lf_b738(),
                                 lf_rollingTakeOff(150.0, 2000.0, 2.0), lf_receiver(44, 4.0, 6.0)));
    cases.push_back(gf_phaseCase("SparseDepartureAirliner", "take-off roll, records every 10-15 s", lf_b738(),
                                 lf_rollingTakeOff(150.0, 2000.0, 2.0), lf_receiver(45, 10.0, 15.0)));
    cases.push_back(gf_phaseCase("SparseDepartureLight", "light aircraft take-off, records every 10-15 s", lf_c172(),
                                 lf_rollingTakeOff(60.0, 700.0, 1.0, phaseFieldFt, ht::gf_lightLimits()),
                                 lf_receiver(46, 10.0, 15.0)));
    GroundCase high = gf_phaseCase("SparseDepartureHighFieldBarometric",
                                   "take-off at a 8,360 ft field, barometric records every 10-15 s", lf_b738(),
                                   lf_rollingTakeOff(160.0, 1500.0, 2.0, highFieldFt), lf_receiver(3047, 10.0, 15.0));
    high.receiver.groundShape = ht::GroundShape::barometric;
    high.simGroundFt = high.parkFieldFt = highFieldFt;
    cases.push_back(std::move(high));
}

// The surface flag clears on two records in a row well below the rotation, then is set again:
// from 80 kt into a climb of 1,600 ft/min, records every 2-3 s; from 75 kt into one of
// 2,000 ft/min, records 1-10 s apart (the two cleared ones may span the roll's middle).
void lf_addClearedFlags(std::vector<GroundCase>& cases) {
    GroundCase at80 = gf_phaseCase("FlagClearsFrom80kt", "take-off roll, flags 1,0,0,1 from 80 kt", lf_b738(),
                                   lf_rollingTakeOff(155.0, 1600.0, 2.0), lf_receiver(48, 2.0, 3.0));
    lf_flagClearsFrom(at80, 80.0);
    cases.push_back(std::move(at80));
    ht::ReceiverOptions anyInterval = lf_receiver(60, 1.0, 10.0);
    anyInterval.pairChance = 0.08;
    GroundCase at75 = gf_phaseCase("FlagClearsFrom75kt", "take-off roll, flags 1,0,0,1 from 75 kt, 2,000 ft/min",
                                   lf_b738(), lf_rollingTakeOff(150.0, 2000.0, 2.0), anyInterval);
    lf_flagClearsFrom(at75, 75.0);
    cases.push_back(std::move(at75));
}

// A receiver that hears an aircraft on the ground only every 14-16 s, in the air every 1-5 s.
ht::ReceiverOptions lf_sparseOnTheGround(uint32_t seed) {
    ht::ReceiverOptions r = lf_receiver(seed, 1.0, 5.0);
    r.groundMinIntervalS = 14.0;
    r.groundMaxIntervalS = 16.0;
    return r;
}

// An airliner that taxis to the holding point, holds there 6 minutes, lines up, waits 90 s on the
// runway and takes off, its records on the ground 14-16 s apart: with the surface flag, and
// barometric only.
void lf_addHoldAndTakeOff(std::vector<GroundCase>& cases) {
    const LatLon threshold = phaseRunway.threshold;
    const LatLon lineUp = ht::gf_offsetMetres(threshold, -100.0, 0.0);
    const LatLon holdingPoint = ht::gf_offsetMetres(threshold, -100.0, -90.0);
    ht::TruthBuilder b(ht::gf_offsetMetres(threshold, -100.0, -500.0), 0.0, 0.0, phaseFieldFt, true);
    b.stand(10.0).taxi({holdingPoint}, 15.0).stand(360.0);
    b.taxi({lineUp, ht::gf_offsetMetres(threshold, -160.0, 0.0)}, 10.0, 30.0).stand(90.0);
    b.takeOff(145.0, 2000.0, 2.0).fly(60.0, 0.0, 2000.0);
    cases.push_back(gf_phaseCase("HoldLineUpAndTakeOffSurfaceFlag",
                                 "holds 6 min, lines up, waits 90 s, takes off; on the ground records 14-16 s apart",
                                 lf_a320(), b.track(), lf_sparseOnTheGround(4)));
    ht::ReceiverOptions barometric = lf_sparseOnTheGround(0);
    barometric.groundShape = ht::GroundShape::barometric;
    cases.push_back(gf_phaseCase("HoldLineUpAndTakeOffBarometric",
                                 "holds 6 min, lines up, waits 90 s, takes off; barometric, on the ground 14-16 s apart",
                                 lf_a320(), b.track(), barometric));
}

}  // namespace

std::vector<GroundCase> gf_takeOffPhaseCases() {
    std::vector<GroundCase> cases;
    lf_addMultilateration(cases);
    lf_addSparse(cases);
    lf_addClearedFlags(cases);
    lf_addHoldAndTakeOff(cases);
    return cases;
}

}  // namespace hmor::test
