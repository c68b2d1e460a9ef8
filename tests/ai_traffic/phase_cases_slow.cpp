#include "tests/ai_traffic/phase_cases.h"

namespace hmor::test {

std::vector<GroundCase> gf_slowPhaseCases() { return {}; }

}  // namespace hmor::test
