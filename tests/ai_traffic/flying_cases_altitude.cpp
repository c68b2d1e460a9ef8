#include "tests/ai_traffic/flying_cases.h"

namespace hmor::test {

std::vector<GroundCase> gf_altitudeFlyingCases() { return {}; }

}  // namespace hmor::test
