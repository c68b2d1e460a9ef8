#pragma once
// The rules by which live aircraft leave the simulator.
#include <cstdint>

namespace qdr {

// The user blocked the callsign of the live aircraft with this traffic id.
void removeBlockedAc(uint32_t trafficId);

}  // namespace qdr
