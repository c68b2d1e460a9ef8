#pragma once
// The static parking: the park actions that fill the stands with static aircraft.
#include <cstdint>

namespace qdr {

// Works off the last park action: builds its static aircraft and queues its creation.
void lf_detcs();
// The number of stands of the park airport.
int64_t gf_parkStandCount();

}  // namespace qdr
