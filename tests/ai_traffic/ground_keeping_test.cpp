// Aircraft that stand or taxi stay on the ground, whatever shape their data takes: the service's
// surface positions at any field and QNH, barometric altitudes with noise or in 100 ft steps, a
// strip the airports database lacks, a lower field nearer than the park airport, FLARM's own
// altitudes. Helicopters that lift off slowly or hover first reach the air with their truth.
// Each case is played at each of its QNHs through the Traffic Reader's parser, the intake, the
// engine tick and the emulated simulator (tests/ai_traffic/ground_cases.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/ai_traffic/case_world.h"
#include "tests/ai_traffic/ground_cases.h"

namespace hmor::test {
namespace {

// With HMOR_GROUND_REPORT set, each run prints its figures.
void lf_report(const GroundCase& c, int32_t qnh, const ht::TruthFigures& f) {
    if (std::getenv("HMOR_GROUND_REPORT") == nullptr) return;
    std::printf("%s QNH %d: objects %d, in the air while standing %.1f s, on the ground while flying %.1f s, alt low "
                "max %.0f ft, step %.2f ticks, left %d, stand off %.1f m, off the ground path %.1f m\n",
                c.name.c_str(), qnh, f.objects, f.airWhileGroundS, f.groundWhileFlyingS, f.altitudeLowMaxFt,
                f.stepTicks, f.leftRuns, f.standOffM, f.crossGroundMaxM);
}

class GroundKeepingTest : public CasePlayTest, public testing::WithParamInterface<GroundCase> {};

TEST_P(GroundKeepingTest, OnTheGroundUntilTheTruthLeavesIt) {
    const GroundCase& c = GetParam();
    playEachRun(c, std::nullopt, [&c](int32_t qnh, const ht::TruthFigures& f) {
        lf_report(c, qnh, f);
        EXPECT_EQ(f.airWhileGroundS, 0.0);
        EXPECT_EQ(f.objects, 1);
        EXPECT_LT(f.stepTicks, 3.0);
        EXPECT_EQ(f.nan, 0);
        // Nor does it slide off where its truth stands or drives: neither the noise of its
        // positions nor records that alternate a step of altitude move it.
        if (!std::isnan(f.crossGroundMaxM)) {
            EXPECT_LT(f.crossGroundMaxM, 30.0);
        }
        if (c.liftsOff) {
            EXPECT_LE(f.groundWhileFlyingS, 5.0);
            EXPECT_LT(f.altitudeLowMaxFt, 100.0);
        } else if (c.stand) {
            EXPECT_EQ(f.leftRuns, 0);
            EXPECT_LT(f.standOffM, 0.01);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, GroundKeepingTest, testing::ValuesIn(gf_groundCases()),
                         [](const testing::TestParamInfo<GroundCase>& info) { return info.param.name; });

}  // namespace
}  // namespace hmor::test
