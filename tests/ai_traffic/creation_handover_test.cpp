// Aircraft created in the air appear where they fly. The simulator takes a while to create an
// object, and the engine finds it only then; the creation carries where the aircraft's data will
// have it when its object is expected to be found, the delay being measured in each run. Found
// when expected, later or sooner, the object is moved on from where it was created, without a
// jump, and flies back to its data at a speed and a descent it can fly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ai_traffic/creation_handover.h"
#include "ai_traffic/engine_lists.h"
#include "core/geometry.h"
#include "tests/ai_traffic/truth_play.h"

namespace hmor::test {
namespace {

using qdr::LatLon;

constexpr LatLon park{52.3086, 4.7639};

// A fix every 5 s without noise of position: what is shown is the motion's, not the data's scatter.
ht::ReceiverOptions lf_regularFixes() {
    ht::ReceiverOptions r;
    r.seed = 3;
    r.noiseAirM = 0.0;
    r.minIntervalS = 5.0;
    r.maxIntervalS = 5.0;
    r.pairChance = 0.0;
    return r;
}

// The fastest change of altitude between two ticks in a row of one object, in feet per minute.
double lf_fastestAltitudeChangeFpm(const TruthRun& run) {
    double fastest = 0.0;
    for (std::size_t i = 1; i < run.played.size(); ++i) {
        const auto& a = run.played[i - 1];
        const auto& b = run.played[i];
        if (a.tick + 1 != b.tick || a.objectId != b.objectId) continue;
        fastest = std::max(fastest, std::fabs(b.altitudeFt - a.altitudeFt) * 6000.0);
    }
    return fastest;
}

class CreationHandoverTest : public TruthPlayTest {
protected:
    void TearDown() override {
        sim.setCreationDelay(0, 0);
        TruthPlayTest::TearDown();
    }
};

TEST_F(CreationHandoverTest, AnObjectFoundSoonerOrLaterThanExpectedMovesOnFromWhereItWasCreated) {
    // Descending at 2000 ft/min through the moment of the hand-over, level afterwards.
    ht::TruthBuilder descent(ht::gf_travel(park, 90.0, 30.0), 270.0, 250.0, 9000.0, false);
    descent.fly(5.0).fly(120.0, 0.0, -2000.0).fly(60.0);
    const ht::TruthTrack& truth = descent.track();
    const int64_t expected = qdr::gf_expectedHandoverTicks();
    struct Case {
        const char* name;
        int creationFrames;  // one frame a tick
        double latestS;      // the most seconds the aircraft may be behind or ahead of its data
    };
    for (const Case& c : {Case{"found as expected", static_cast<int>(expected) - 20, 1.0},
                          Case{"found 15 s later", static_cast<int>(expected) + 1500, 15.5},
                          Case{"found at once", 0, 1.5}}) {
        SCOPED_TRACE(c.name);
        sim.setCreationDelay(c.creationFrames, c.creationFrames);
        const TruthRun run = play(truth, lf_regularFixes(), gf_airliner(), 10.0);
        const ht::TruthFigures f = measure({&truth, std::nullopt, std::nullopt, world_.fieldFt}, run);
        if (std::getenv("HMOR_AIR_REPORT") != nullptr)
            std::printf("%s: step %.2f ticks, time offset median %.1f max %.1f s, altitude %.0f ft/min\n", c.name,
                        f.stepTicks, f.timeOffsetMedianS, f.timeOffsetMaxS, lf_fastestAltitudeChangeFpm(run));
        EXPECT_EQ(f.objects, 1);
        EXPECT_EQ(f.nan, 0);
        // From where the object was created on, no step beyond what its catching up flies.
        EXPECT_LT(f.stepTicks, 1.4);
        EXPECT_LT(lf_fastestAltitudeChangeFpm(run), 3500.0);
        // Back on its data soon, and never far off them.
        EXPECT_LT(std::fabs(f.timeOffsetMedianS), 0.5);
        EXPECT_LT(std::fabs(f.timeOffsetMaxS), c.latestS);
    }
}

// The creation expects the median of the delays measured in its run (a slow model does not move
// it, a new run starts afresh) and carries the position its data have then: between two of them,
// or beyond the last one straight on at its speed.
TEST_F(CreationHandoverTest, ACreationExpectsTheMedianDelayOfItsRunAndCarriesItsDataThere) {
    const int64_t fresh = qdr::gf_expectedHandoverTicks();
    qdr::LiveAc& ac = addLive({.altitudeFt = 20000.0, .speedKt = 360.0, .trackDeg = 90.0});
    ac.setMoveState(qdr::MoveState::flying);
    ac.simStatus = qdr::SimStatus::adding2sim;
    // Eastward at 360 kt (1 nm in 10 s), 1000 ft higher at each position, 10 s apart from tick 1000.
    ac.posStream.resize(3);
    for (int i = 0; i < 3; ++i) {
        qdr::StreamEntry& e = ac.posStream[static_cast<std::size_t>(i)];
        const LatLon at = travel(park, 90.0, i);
        e.latitude = at.lat;
        e.longitude = at.lon;
        e.altitudeFt = 20000.0 + 1000.0 * i;
        e.groundSpeedKt = 360.0;
        e.airborne = true;
        e.playTick = 1000 + 1000 * i;
    }
    for (const int64_t delay : {800, 3000, 700, 800, 900}) qdr::gf_noteHandoverTicks(delay);
    ASSERT_EQ(qdr::gf_expectedHandoverTicks(), 800);
    struct Case {
        int64_t sentAt;
        double nmAlong;
        double altitudeFt;
    };
    for (const Case& c : {Case{1000, 0.8, 20800.0}, Case{2500, 2.3, 22000.0}}) {
        SCOPED_TRACE(c.sentAt);
        qdr::tickCounter = c.sentAt;
        qdr::AiCreateCmd creation;
        qdr::gf_sendingCreation(ac, creation);
        const LatLon created{creation.position.latitude, creation.position.longitude};
        EXPECT_NEAR(qdr::gf_distanceNM(park, created), c.nmAlong, 0.01);
        EXPECT_NEAR(creation.position.altitude, c.altitudeFt, 1.0);
        EXPECT_NEAR(creation.position.heading, 90.0, 1.0);
        EXPECT_EQ(creation.position.onGround, 0u);
    }
    qdr::gf_resetTrafficLists();
    EXPECT_EQ(qdr::gf_expectedHandoverTicks(), fresh);
}

}  // namespace
}  // namespace hmor::test
