#pragma once
// The rules by which live aircraft leave the simulator.
#include <cstdint>
#include <string>

#include "ai_traffic/traffic_ac.h"
#include "airports/stands.h"

namespace qdr {

// The user blocked the callsign of the live aircraft with this traffic id.
void removeBlockedAc(uint32_t trafficId);
// Removes the aircraft when it lies ahead of the user within the limit set (0 or 1); true
// when it was removed.
bool lf_removeIfAheadOfUser(LiveAc& ac, int limitSet);
// Removes the live ghost of this callsign (the callsign followed by "_").
void removeGhost(const std::string& callsign);
// A live aircraft not being removed flies under the callsign without its ghost mark ("_").
bool isCallsignLive(const std::string& callsign);
// No live aircraft parked on the adjacent stand would collide with the aircraft on the stand.
bool canParkAt(int32_t adjacentStandId, const LiveAc& ac, const Stand& stand);

}  // namespace qdr
