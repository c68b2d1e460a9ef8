// Each phase is shown as its data show it: a landed aircraft rolls out, turns off and stands
// where its records end, a take-off starts where the data leave the ground, and the aircraft
// switches between the ground and the air once per phase. Each case is played at each of its
// QNHs through the Traffic Reader's parser, the intake, the engine tick and the emulated simulator
// (tests/ai_traffic/phase_cases.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/dbase_lookup.h"
#include "tests/ai_traffic/case_world.h"
#include "tests/ai_traffic/phase_cases.h"

namespace hmor::test {
namespace {

// With HMOR_GROUND_REPORT set, each run prints its figures.
void lf_report(const GroundCase& c, int32_t qnh, const ht::TruthFigures& f) {
    if (std::getenv("HMOR_GROUND_REPORT") == nullptr) return;
    std::printf("%s QNH %d: objects %d, on the ground while flying %.1f s (above 15 ft %.1f s), in the air while "
                "standing %.1f s, in the air after landing %.1f s, take-off state after landing %.1f s, lift-off %+.1f s, "
                "switches per phase %d, alt low max %.0f ft, alt max %.0f ft, touchdown %.0f m, step %.2f ticks\n",
                c.name.c_str(), qnh, f.objects, f.groundWhileFlyingS, f.groundWhileClearS, f.airWhileGroundS, f.airAfterLandingS,
                f.takeOffAfterLandingS, f.liftOffS, f.switchesPerPhase, f.altitudeLowMaxFt, f.altitudeMaxFt, f.touchdownM, f.stepTicks);
}

class PhaseKeepingTest : public CasePlayTest, public testing::WithParamInterface<GroundCase> {};

TEST_P(PhaseKeepingTest, EachPhaseAsTheDataShowIt) {
    const GroundCase& c = GetParam();
    playEachRun(c, c.runway, [&c](int32_t qnh, const ht::TruthFigures& f) {
        lf_report(c, qnh, f);
        EXPECT_EQ(f.objects, 1);
        EXPECT_LE(f.stepTicks, 3.0);
        EXPECT_LE(f.groundWhileFlyingS, 5.0);
        // A helicopter sets down where its data do, not while they still fly clear of the ground.
        if (qdr::gf_getSizeCategory(c.identity.type) == qdr::acRotorcraft) {
            EXPECT_LE(f.groundWhileClearS, 5.0);
        }
        EXPECT_LE(f.airWhileGroundS, 5.0);
        // Once down, it stays down and starts no take-off until its data leave the ground again.
        EXPECT_EQ(f.airAfterLandingS, 0.0);
        EXPECT_EQ(f.takeOffAfterLandingS, 0.0);
        EXPECT_LE(f.switchesPerPhase, 1);
        // A row that never flies low (a descent that levels off high) has no figure of it.
        if (c.liftsOff && !std::isnan(f.altitudeLowMaxFt)) {
            EXPECT_LT(f.altitudeLowMaxFt, 120.0);
        }
        if (c.altitudeOffMaxFt) {
            EXPECT_LE(f.altitudeMaxFt, *c.altitudeOffMaxFt);
        }
        if (c.runway) {
            EXPECT_LE(std::fabs(f.touchdownM), 300.0);
        }
        if (!std::isnan(f.liftOffS)) {
            EXPECT_LE(std::fabs(f.liftOffS), 5.0);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, PhaseKeepingTest, testing::ValuesIn(gf_phaseCases()),
                         [](const testing::TestParamInfo<GroundCase>& info) { return info.param.name; });

}  // namespace
}  // namespace hmor::test
