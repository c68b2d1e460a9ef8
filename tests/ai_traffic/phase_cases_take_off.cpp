#include "tests/ai_traffic/phase_cases.h"

namespace hmor::test {

std::vector<GroundCase> gf_takeOffPhaseCases() { return {}; }

}  // namespace hmor::test
