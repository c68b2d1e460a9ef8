#pragma once
// The limits of the static parking and its planner.
#include <cstdint>

namespace qdr {

// Keeps the parked aircraft within the parking limit; `extra` is 1 when the calling live
// aircraft is not yet counted as parked.
void lf_checkMaxPark(uint8_t extra);

}  // namespace qdr
