#include "tests/ai_traffic/phase_cases.h"

namespace hmor::test {

std::vector<GroundCase> gf_phaseCases() {
    std::vector<GroundCase> cases = gf_landingPhaseCases();
    for (GroundCase& c : gf_takeOffPhaseCases()) cases.push_back(std::move(c));
    for (GroundCase& c : gf_slowPhaseCases()) cases.push_back(std::move(c));
    return cases;
}

}  // namespace hmor::test
