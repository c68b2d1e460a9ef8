// Aircraft that fly stay in the air, whatever shape their data takes: a take-off roll with
// surface records all along it and a surface flag that clears early, finals flown slowly over the
// ground, slow level flight near a field, low passes, a touch-and-go below the rotation speed,
// noisy altitudes and high fields. Each case is played at each of its QNHs through the Traffic
// Reader's parser, the intake, the engine tick and the emulated simulator
// (tests/ai_traffic/flying_cases.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/ai_traffic/case_world.h"
#include "tests/ai_traffic/flying_cases.h"

namespace hmor::test {
namespace {

// With HMOR_GROUND_REPORT set, each run prints its figures.
void lf_report(const GroundCase& c, int32_t qnh, const ht::TruthFigures& f) {
    if (std::getenv("HMOR_GROUND_REPORT") == nullptr) return;
    std::printf("%s QNH %d: objects %d, on the ground while flying %.1f s, in the air while standing %.1f s, alt low "
                "max %.0f ft, touchdown %.0f m, step %.2f ticks\n",
                c.name.c_str(), qnh, f.objects, f.groundWhileFlyingS, f.airWhileGroundS, f.altitudeLowMaxFt,
                f.touchdownM, f.stepTicks);
}

class FlyingKeepingTest : public CasePlayTest, public testing::WithParamInterface<GroundCase> {};

TEST_P(FlyingKeepingTest, InTheAirWhileTheTruthFlies) {
    const GroundCase& c = GetParam();
    playEachRun(c, c.runway, [&c](int32_t qnh, const ht::TruthFigures& f) {
        lf_report(c, qnh, f);
        EXPECT_LE(f.groundWhileFlyingS, 5.0);
        EXPECT_EQ(f.airWhileGroundS, 0.0);
        EXPECT_EQ(f.objects, 1);
        EXPECT_LE(f.stepTicks, 3.0);
        // Low flight keeps to the truth's height, swinging altitudes too.
        if (c.liftsOff) {
            EXPECT_LT(f.altitudeLowMaxFt, 100.0);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, FlyingKeepingTest, testing::ValuesIn(gf_flyingCases()),
                         [](const testing::TestParamInfo<GroundCase>& info) { return info.param.name; });

}  // namespace
}  // namespace hmor::test
