#pragma once
// The sample world's airport (EGLL) as the scenario generator and the track map read it,
// loaded once per test program from tools/sample_world.
#include "tools/scenario_world.h"

namespace hmor::test {

const tools::ScenarioWorld& sampleWorld();

}  // namespace hmor::test
