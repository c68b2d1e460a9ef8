// Aircraft on the ground as receivers deliver them: positions irregular, noisy, stale, with gaps,
// parked ones that wander or jump (multilateration), taxi corners, push-backs and departures. A
// smooth truth is sampled, each record goes through the Traffic Reader's parser and the intake,
// the aircraft is created (on its stand or taxiing) and moved by the engine tick with the
// emulated simulator, and what it showed is compared with the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "tests/ai_traffic/truth_play.h"

namespace hmor::test {
namespace {

using qdr::LatLon;

constexpr LatLon park{52.3086, 4.7639};
const LatLon standAt = ht::gf_travel(park, 0.0, 0.5);

void lf_report(const char* what, const ht::TruthFigures& f) {
    if (std::getenv("HMOR_GROUND_REPORT") == nullptr) return;
    std::printf("%s: xt gnd %.1f/%.1f m (fit %.1f), hdg %.1f/%.1f deg, step %.2f ticks, objects %d, left %d at %.1f s, "
                "stand off %.1f m, time offset median %.1f s\n",
                what, f.crossGroundP95M, f.crossGroundMaxM, f.fitGroundP95M, f.headingStraightP95Deg,
                f.headingTurnP95Deg, f.stepTicks, f.objects, f.leftRuns, f.leftS, f.standOffM, f.timeOffsetMedianS);
}

ht::ReceiverOptions lf_ground(uint32_t seed, double noiseM) {
    ht::ReceiverOptions r;
    r.seed = seed;
    r.noiseGroundM = noiseM;
    r.noiseAirM = std::max(noiseM, 5.0);
    return r;
}

class GroundDataTest : public TruthPlayTest {
protected:
    void SetUp() override {
        TruthPlayTest::SetUp();
        world_.stands = {qdr::Stand("S1", {}, standAt, 0.0, 24.0, false, false, false)};
    }

    ht::TruthFigures drive(const char* what, const ht::TruthTrack& truth, const ht::ReceiverOptions& receiver,
                           bool atStand = false, const ht::TrackIdentity& identity = gf_airliner("B738")) {
        const TruthRun run = play(truth, receiver, identity);
        lastRun_ = run;
        const ht::TruthFigures f =
            measure({&truth, std::nullopt, atStand ? std::optional<LatLon>(standAt) : std::nullopt, world_.fieldFt}, run);
        lf_report(what, f);
        return f;
    }

    // The motion states the aircraft went through, each once in a row.
    std::vector<ht::PlayedState> states() const {
        std::vector<ht::PlayedState> states;
        for (const auto& p : lastRun_.played)
            if (states.empty() || states.back() != p.state) states.push_back(p.state);
        return states;
    }

    TruthRun lastRun_;
};

// A taxi way from an apron: corners of 90 degrees both ways, a sharp one and a gentle one.
ht::TruthTrack lf_taxiWay() {
    const LatLon start = ht::gf_travel(park, 45.0, 0.8);
    ht::TruthBuilder b(start, 0.0, 0.0, -11.0, true);
    b.stand(5.0).taxi({ht::gf_offsetMetres(start, 0.0, 250.0), ht::gf_offsetMetres(start, 200.0, 250.0),
                       ht::gf_offsetMetres(start, 200.0, 400.0), ht::gf_offsetMetres(start, 50.0, 490.0),
                       ht::gf_offsetMetres(start, 250.0, 690.0)},
                      15.0, 30.0);
    b.stand(20.0);
    return b.track();
}

TEST_F(GroundDataTest, TaxiCornersAreDrivenAlongTheirWayWithTheNoseOnIt) {
    const ht::TruthTrack way = lf_taxiWay();
    struct Case {
        const char* what;
        double noiseM;
        double crossP95M;
        double headingP95Deg;
        double headingTurnP95Deg;
    };
    for (const Case& c : {Case{"clean", 0.0, 2.0, 3.0, 5.0}, Case{"8 m of noise", 8.0, 7.0, 5.0, 10.0}}) {
        for (const uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << c.what << ", seed " << seed);
            const ht::TruthFigures f = drive(c.what, way, lf_ground(seed, c.noiseM));
            EXPECT_EQ(f.objects, 1);
            EXPECT_LT(f.crossGroundP95M, c.crossP95M);
            EXPECT_LT(f.headingStraightP95Deg, c.headingP95Deg);
            EXPECT_LT(f.headingTurnP95Deg, c.headingTurnP95Deg);
            EXPECT_LT(f.stepTicks, 3.0);
        }
    }
}

TEST_F(GroundDataTest, ATaxiingAircraftDrivesOnThroughStalePositionsAndGaps) {
    const LatLon start = ht::gf_travel(park, 135.0, 0.8);
    ht::TruthBuilder b(start, 0.0, 0.0, -11.0, true);
    b.stand(5.0).taxi({ht::gf_offsetMetres(start, 0.0, 900.0), ht::gf_offsetMetres(start, 600.0, 900.0)}, 15.0, 30.0);
    b.stand(20.0);
    for (const uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        ht::ReceiverOptions rx = lf_ground(seed, 5.0);
        rx.freezeChance = 0.12;
        rx.silences = {{60.0, 125.0}};
        // Never removed and made anew: it drives on to where its data resumes, no faster than it taxis.
        const ht::TruthFigures f = drive("stale and gaps", b.track(), rx);
        EXPECT_EQ(f.objects, 1);
        EXPECT_LT(f.stepTicks, 3.0);
        EXPECT_EQ(lastRun_.played.back().tick, lastRun_.lastPlayTick + 5999);
    }
}

// Created on its stand however its positions scatter, and kept there.
TEST_F(GroundDataTest, AParkedAircraftIsCreatedOnItsStandAndStaysThroughNoiseAndJumps) {
    ht::TruthBuilder b(standAt, 0.0, 0.0, -11.0, true);
    b.stand(5.0 * 60.0);
    struct Case {
        const char* what;
        ht::ReceiverOptions receiver;
        std::vector<uint32_t> seeds;
    };
    ht::ReceiverOptions wander = lf_ground(0, 6.0);
    wander.groundWanderS = 20.0;
    ht::ReceiverOptions mlat = lf_ground(0, 20.0);
    mlat.source = ht::DataSource::mlat;
    mlat.groundJumpChance = 0.3;
    for (const Case& c : {Case{"ADS-B noise of 6 m", lf_ground(0, 6.0), {1}}, Case{"ADS-B noise of 10 m", lf_ground(0, 10.0), {1}},
                          Case{"positions wandering 6 m", wander, {1}},
                          Case{"multilateration jumping 50 to 300 m", mlat, {1, 4}}}) {
        for (const uint32_t seed : c.seeds) {
            SCOPED_TRACE(testing::Message() << c.what << ", seed " << seed);
            ht::ReceiverOptions rx = c.receiver;
            rx.seed = seed;
            const ht::TruthFigures f = drive(c.what, b.track(), rx, true);
            EXPECT_EQ(f.objects, 1);
            EXPECT_EQ(states(), std::vector<ht::PlayedState>{ht::PlayedState::parked});
            EXPECT_LT(f.standOffM, 0.01);
            EXPECT_EQ(f.stepTicks, 0.0);
        }
    }
}

// The data stands on the stand for two minutes, then pushes back 40 m turning its tail, waits and
// taxis out forwards; or it pulls out forwards and turns onto the taxiway.
TEST_F(GroundDataTest, AParkedAircraftLeavesWhenItsNoisyDataPushesBackOrPullsOut) {
    for (const bool push : {true, false}) {
        SCOPED_TRACE(push ? "push-back" : "pull-out");
        ht::TruthBuilder b(standAt, 0.0, 0.0, -11.0, true);
        b.stand(120.0);
        std::vector<ht::PlayedState> expected;
        if (push) {
            b.taxi({ht::gf_offsetMetres(standAt, 0.0, -40.0), ht::gf_offsetMetres(standAt, 40.0, -80.0)}, 3.0, 35.0, true);
            b.stand(30.0);
            const LatLon pushed = b.last().position;
            b.taxi({ht::gf_offsetMetres(pushed, -30.0, 30.0), ht::gf_offsetMetres(pushed, -330.0, 30.0)}, 12.0, 30.0);
            expected = {ht::PlayedState::parked, ht::PlayedState::pushingBack, ht::PlayedState::pushedBack,
                        ht::PlayedState::taxi};
        } else {
            b.taxi({ht::gf_offsetMetres(standAt, 0.0, 60.0), ht::gf_offsetMetres(standAt, 300.0, 90.0)}, 12.0, 30.0);
            expected = {ht::PlayedState::parked, ht::PlayedState::taxi};
        }
        ht::ReceiverOptions rx = lf_ground(41, 3.0);
        rx.maxIntervalS = 5.0;
        const ht::TruthFigures f = drive(push ? "push-back" : "pull-out", b.track(), rx, true);
        EXPECT_EQ(states(), expected);
        // It starts to leave with its data, at most 10 s later, never before.
        EXPECT_GE(f.leftS, 120.0 - 1.0);
        EXPECT_LT(f.leftS, 120.0 + 10.0);
        EXPECT_FALSE(qdr::standList[0].occupied);
    }
}

// A departure taxis to the runway, lines up and takes off: its take-off roll starts when its data
// do, and in the air it flies where its data are.
TEST_F(GroundDataTest, ADepartureRollsAndLiftsOffWithItsData) {
    const LatLon start = ht::gf_travel(park, 90.0, 0.6);
    ht::TruthBuilder b(start, 0.0, 0.0, -11.0, true);
    b.stand(10.0).taxi({ht::gf_offsetMetres(start, 0.0, 300.0), ht::gf_offsetMetres(start, -100.0, 300.0)}, 15.0, 30.0);
    b.stand(20.0).takeOff(150.0, 2000.0).fly(60.0, 0.0, 2000.0);
    for (const uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        ht::ReceiverOptions rx = lf_ground(seed, 5.0);
        rx.minIntervalS = 5.0;
        rx.maxIntervalS = 10.0;
        rx.pairChance = 0.0;
        const ht::TruthFigures f = drive("departure", b.track(), rx);
        EXPECT_EQ(f.objects, 1);
        EXPECT_LT(std::fabs(f.timeOffsetMedianS), 3.0);
    }
}

}  // namespace
}  // namespace hmor::test
