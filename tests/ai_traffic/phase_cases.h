#pragma once
// Aircraft whose phases follow one another on and near a field: a landing that rolls out, turns
// off and stands until its records end; take-off rolls whose records are sparse, jump or clear
// their surface flag; data without vertical rates; slow landings, hover-taxis and steep real
// descents. Each phase must be shown as its data show it, and a landed aircraft never takes off
// again. The motion's tests and the truth benchmark play them as they play the ground cases.
#include <vector>

#include "tests/ai_traffic/ground_cases.h"

namespace hmor::test {

// Every phase case: the landings, the take-offs, then the slow flight and descents.
std::vector<GroundCase> gf_phaseCases();
// Landings that roll out, turn off and stand, with and without vertical rates.
std::vector<GroundCase> gf_landingPhaseCases();
// Take-off rolls: sparse records, jumping multilateration, cleared surface flags, missing rates.
std::vector<GroundCase> gf_takeOffPhaseCases();
// Slow landings over the ground, hover-taxis and steep descents.
std::vector<GroundCase> gf_slowPhaseCases();

// The QNHs each phase case plays at, two receiver seeds each in the benchmark.
inline const std::vector<int32_t> phaseCaseQnhs{985, 1013, 1035};

}  // namespace hmor::test
