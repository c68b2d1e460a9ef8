#pragma once
// The rules by which live and static aircraft leave the simulator, and the counts of parked
// aircraft shown in the window.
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

// Every static aircraft leaves: active ones are removed, pending creations taken back.
void gf_removeAllStaticAc();
// Empties the stand of that name: its first active static aircraft, else its first active
// parked live aircraft, is removed.
void gf_clearStand(const std::string& standName);
// The live aircraft that are active and parked; with withMean also their mean time parked
// (hours) for the window.
int64_t gf_countParkedLiveAc(bool withMean);
// Fills parkedLiveList with the parked live aircraft and their minutes parked (fewest first);
// one parked longer than allowed (180 minutes for a Heavy, 90 for the others, unless
// INITIAL_LOAD_ONLY) is removed instead.
void listParkedLiveAc();

}  // namespace qdr
