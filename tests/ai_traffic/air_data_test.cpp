// Flights in the air as a receiver sees them: fixes 1 to 10 s apart, positions off by metres of
// noise, altitudes in 25 ft steps of the pressure altitude, vertical rates in 64 ft/min steps,
// the course over ground instead of the heading, now and then a record without its altitude or
// with an altitude spike, coverage gaps. A smooth truth is sampled, each record goes through the
// Traffic Reader's parser, the intake, the engine tick and the emulated simulator, and what the
// aircraft was shown is compared with the truth, not with the samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/ai_traffic/truth_play.h"

namespace hmor::test {
namespace {

using qdr::LatLon;

constexpr LatLon park{52.3086, 4.7639};
const ht::Runway parkRunway{ht::gf_travel(park, 90.0, 1.0), 270.0, -11.0};

ht::ReceiverOptions lf_adsb(uint32_t seed, double noiseM = 10.0) {
    ht::ReceiverOptions r;
    r.seed = seed;
    r.noiseAirM = noiseM;
    r.noiseGroundM = std::min(noiseM, 6.0);
    return r;
}

// With HMOR_AIR_REPORT set, each flight prints its figures.
void lf_report(const ht::TruthFigures& f) {
    if (std::getenv("HMOR_AIR_REPORT") == nullptr) return;
    std::printf("xt air %.1f/%.1f m, hdg %.1f deg, bank %.1f deg, alt low %.0f/%.0f ft, td %.0f m, on the ground "
                "while flying %.1f s, time offset median %.1f max %.1f s, step %.1f ticks\n",
                f.crossAirP95M, f.crossAirMaxM, f.headingTruthP95Deg, f.bankStraightMaxDeg, f.altitudeLowP95Ft,
                f.altitudeLowMaxFt, f.touchdownM, f.groundWhileFlyingS, f.timeOffsetMedianS, f.timeOffsetMaxS,
                f.stepTicks);
}

class AirDataTest : public TruthPlayTest {
protected:
    ht::TruthFigures fly(const ht::TruthTrack& truth, const ht::ReceiverOptions& receiver,
                         const ht::TrackIdentity& identity, std::optional<ht::Runway> runway = {}) {
        const TruthRun run = play(truth, receiver, identity);
        const ht::TruthFigures figures = measure({&truth, runway, std::nullopt, world_.fieldFt}, run);
        lf_report(figures);
        return figures;
    }
};

TEST_F(AirDataTest, NoiseOnAStraightFinalNeitherTurnsTheNoseNorBanksTheWings) {
    struct Case {
        const char* name;
        ht::DataSource source;
        double noiseM;
        double headingP95Deg;
        double bankMaxDeg;
        double crossTrackP95M;
    };
    const ht::TruthTrack truth = gf_finalApproach(parkRunway, 6.0);
    for (const Case& c : {Case{"ADS-B", ht::DataSource::adsb, 15.0, 3.0, 4.0, 40.0},
                          Case{"MLAT", ht::DataSource::mlat, 30.0, 5.0, 5.0, 60.0}}) {
        SCOPED_TRACE(c.name);
        ht::ReceiverOptions rx = lf_adsb(11, c.noiseM);
        rx.source = c.source;
        const ht::TruthFigures f = fly(truth, rx, gf_airliner(), parkRunway);
        EXPECT_EQ(f.nan, 0);
        EXPECT_LT(f.headingTruthP95Deg, c.headingP95Deg);
        EXPECT_LT(f.bankStraightMaxDeg, c.bankMaxDeg);
        EXPECT_LT(f.crossAirP95M, c.crossTrackP95M);
        EXPECT_LT(std::fabs(f.touchdownM), 300.0);
    }
}

TEST_F(AirDataTest, NoisyHoldingsAndCircuitsAreStillFlown) {
    // A holding at 5000 ft: two standard-rate half circles and the legs between them.
    ht::TruthBuilder holding(ht::gf_travel(park, 0.0, 20.0), 90.0, 220.0, 5000.0, false);
    holding.fly(60.0).turnTo(270.0).fly(60.0).turnTo(90.0).fly(30.0);
    // A light aircraft's circuit at 1000 ft above the field: four turns of 90 degrees.
    ht::TruthBuilder circuit(ht::gf_travel(park, 180.0, 3.0), 260.0, 90.0, -11.0 + 1000.0, false, ht::gf_lightLimits());
    circuit.fly(50.0).turnTo(350.0, 4.5).fly(40.0).turnTo(80.0, 4.5).fly(60.0).turnTo(170.0, 4.5).fly(40.0);
    struct Case {
        const char* name;
        ht::TrackIdentity identity;
        const ht::TruthTrack& truth;
    };
    for (const Case& c : {Case{"holding", gf_airliner(), holding.track()}, Case{"circuit", gf_lightAircraft(), circuit.track()}}) {
        SCOPED_TRACE(c.name);
        const ht::TruthFigures f = fly(c.truth, lf_adsb(5, 15.0), c.identity);
        EXPECT_EQ(f.nan, 0);
        // The turns are flown and banked: the shown path stays near the truth's (between fixes
        // up to 10 s apart it runs straight, inside the arc), the nose near its course.
        EXPECT_LT(f.crossAirP95M, 65.0);
        EXPECT_LT(f.headingTurnP95Deg, 25.0);
        EXPECT_GT(f.bankMaxDeg, 15.0);
    }
}

// The QNH corrects every altitude before the ground is told from it: the same flight lands at the
// same place whatever the QNH, at a field near sea level and at a high one.
TEST_F(AirDataTest, TheTouchdownIsTheSameAtEveryQnh) {
    for (const double fieldFt : {-11.0, 1487.0}) {
        const ht::Runway runway{parkRunway.threshold, 270.0, fieldFt};
        const ht::TruthTrack truth = gf_finalApproach(runway, 4.0);
        std::vector<double> touchdowns;
        for (const int32_t qnh : {1000, 1013, 1030}) {
            SCOPED_TRACE(testing::Message() << "field " << fieldFt << " ft, QNH " << qnh);
            world_.fieldFt = fieldFt;
            world_.qnh = qnh;
            ht::ReceiverOptions rx = lf_adsb(8);
            rx.qnh = qnh;
            const ht::TruthFigures f = fly(truth, rx, gf_airliner(), runway);
            EXPECT_EQ(f.groundWhileFlyingS, 0.0);
            ASSERT_FALSE(std::isnan(f.touchdownM));
            EXPECT_LT(std::fabs(f.touchdownM), 300.0);
            touchdowns.push_back(f.touchdownM);
        }
        EXPECT_LT(*std::max_element(touchdowns.begin(), touchdowns.end()) -
                      *std::min_element(touchdowns.begin(), touchdowns.end()),
                  100.0);
    }
}

TEST_F(AirDataTest, ARecordWithoutItsAltitudeOnFinalIsNoTouchdown) {
    for (const double nmBefore : {1.3, 0.3}) {
        SCOPED_TRACE(nmBefore);
        const ht::TruthTrack truth = gf_finalApproach(parkRunway, 4.0);
        ht::ReceiverOptions rx = lf_adsb(4);
        rx.missingAltitudeAt = {gf_timeAtDistance(truth, parkRunway, nmBefore)};
        const ht::TruthFigures f = fly(truth, rx, gf_airliner(), parkRunway);
        EXPECT_EQ(f.groundWhileFlyingS, 0.0);
        EXPECT_LT(f.altitudeLowMaxFt, 100.0);
        EXPECT_LT(std::fabs(f.touchdownM), 300.0);
    }
}

// A light aircraft on its last 84 ft, or a helicopter flying slowly at 500 ft, is in the air.
TEST_F(AirDataTest, SlowLightAircraftAndHelicoptersFlyUntilTheyLand) {
    // A circuit: downwind at 1000 ft, the base turn, a descending base leg and the final at 70 kt.
    const LatLon downwind = ht::gf_travel(ht::gf_travel(parkRunway.threshold, 270.0, 1.2), 0.0, 1.3);
    ht::TruthBuilder circuit(downwind, 90.0, 90.0, -11.0 + 1000.0, false, ht::gf_lightLimits());
    circuit.fly(40.0).turnTo(180.0).fly(20.0, 0.0, -700.0, 75.0).land(parkRunway, 70.0, 15.0);
    const ht::TruthFigures light = fly(circuit.track(), lf_adsb(12, 8.0), gf_lightAircraft(), parkRunway);
    EXPECT_EQ(light.groundWhileFlyingS, 0.0);
    EXPECT_LT(std::fabs(light.touchdownM), 300.0);
    // A helicopter at 30 kt and 500 ft near the park airport.
    ht::TruthBuilder slow(ht::gf_travel(park, 180.0, 1.5), 90.0, 30.0, -11.0 + 500.0, false, ht::gf_lightLimits());
    slow.fly(60.0).fly(60.0, 3.0).fly(30.0);
    const ht::TruthFigures heli = fly(slow.track(), lf_adsb(13, 8.0), gf_helicopter());
    EXPECT_EQ(heli.objects, 1);
    EXPECT_EQ(heli.groundWhileFlyingS, 0.0);
    EXPECT_LT(heli.altitudeLowMaxFt, 100.0);
}

// An approach that levels off is over: a coverage gap then lands nothing.
TEST_F(AirDataTest, AGapInTheDataLandsOnlyAnAircraftOnItsFinal) {
    // An A320 descends to 1500 ft 6 nm from the park airport and flies level through a 50 s gap.
    ht::TruthBuilder level(ht::gf_travel(park, 90.0, 9.0), 270.0, 180.0, 2500.0, false);
    level.fly(60.0, 0.0, -1000.0).fly(120.0);
    ht::ReceiverOptions rx = lf_adsb(14);
    rx.silences = {{80.0, 130.0}};
    const ht::TruthFigures airliner = fly(level.track(), rx, gf_airliner());
    EXPECT_LT(airliner.altitudeMaxFt, 100.0);
    // A helicopter descends to 400 ft in open country near an airport and flies on level through
    // a gap of a minute.
    ht::TruthBuilder heli(ht::gf_travel(park, 200.0, 6.0), 120.0, 80.0, -11.0 + 800.0, false, ht::gf_lightLimits());
    heli.fly(50.0, 0.0, -500.0).fly(120.0);
    rx.seed = 15;
    rx.silences = {{60.0, 120.0}};
    const ht::TruthFigures helicopter = fly(heli.track(), rx, gf_helicopter());
    EXPECT_EQ(helicopter.groundWhileFlyingS, 0.0);
    EXPECT_LT(helicopter.altitudeLowMaxFt, 100.0);
}

// Of two airports in range the aircraft lands at the one its data lead to: here 6 nm from the park
// airport and 174 ft lower.
TEST_F(AirDataTest, TheLandingFieldIsTheOneTheDataLeadTo) {
    const LatLon other = ht::gf_travel(park, 200.0, 6.0);
    const ht::Runway runway{ht::gf_travel(other, 60.0, 0.8), 240.0, -11.0};
    world_.parkFieldFt = 163.0;
    world_.airports = {{"EHLO", "", other.lat, other.lon, -11.0, 1}};
    const ht::TruthFigures f = fly(gf_finalApproach(runway, 4.0), lf_adsb(16), gf_airliner(), runway);
    EXPECT_LT(f.altitudeLowMaxFt, 100.0);
    ASSERT_FALSE(std::isnan(f.touchdownM));
    EXPECT_LT(std::fabs(f.touchdownM), 300.0);
}

// A go-around from the flare climbs away with its data; a touch-and-go climbs as its data do.
TEST_F(AirDataTest, AGoAroundOrATouchAndGoClimbsWithItsData) {
    // Down a 3-degree path to 40 ft over the runway, and up again.
    ht::TruthLimits limits;
    limits.verticalAccelFpmS = 150.0;
    ht::TruthBuilder goAround(ht::gf_travel(parkRunway.threshold, 90.0, 3.0), 270.0, 140.0, -11.0 + 1002.0, false, limits);
    goAround.fly(78.0, 0.0, -740.0).fly(60.0, 0.0, 1500.0);
    const ht::TruthFigures airliner = fly(goAround.track(), lf_adsb(18), gf_airliner());
    EXPECT_EQ(airliner.groundWhileFlyingS, 0.0);
    EXPECT_LT(airliner.altitudeLowMaxFt, 100.0);
    // A light aircraft touches down, rolls for three seconds and takes off again.
    const LatLon final = ht::gf_travel(parkRunway.threshold, 90.0, 1.5);
    ht::TruthBuilder touchAndGo(final, 270.0, 70.0, -11.0 + 480.0, false, ht::gf_lightLimits());
    touchAndGo.land(parkRunway, 70.0, 55.0, 3.0).fly(60.0, 0.0, 700.0, 75.0);
    const ht::TruthFigures light = fly(touchAndGo.track(), lf_adsb(18, 8.0), gf_lightAircraft());
    EXPECT_LT(light.altitudeLowMaxFt, 100.0);
}

}  // namespace
}  // namespace hmor::test
