/*
 * Builds one list by moving the altitude cases in behind the lift-off cases.
 */
#include "tests/ai_traffic/flying_cases.h"

namespace hmor::test {

std::vector<GroundCase> gf_flyingCases() {
    std::vector<GroundCase> cases = gf_liftOffFlyingCases();
    for (GroundCase& c : gf_altitudeFlyingCases()) cases.push_back(std::move(c));
    return cases;
}

}  // namespace hmor::test
