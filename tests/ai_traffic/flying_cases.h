#pragma once
// Aircraft that fly, as receivers deliver them: slow ground speeds into a headwind, low passes,
// touch-and-goes, take-off rolls with their surface records, noisy altitudes and high fields. The
// motion's tests and the truth benchmark play them as they play the ground cases.
#include <vector>

#include "tests/ai_traffic/ground_cases.h"

namespace hmor::test {

// Every flying case: those of the take-off, the lift-off and the slow flight, then those of the
// altitudes.
std::vector<GroundCase> gf_flyingCases();
// The take-off roll, lift-offs, slow finals, low passes and touch-and-goes.
std::vector<GroundCase> gf_liftOffFlyingCases();
// Altitudes: the QNH at high fields and noisy altitudes on an approach.
std::vector<GroundCase> gf_altitudeFlyingCases();

}  // namespace hmor::test
