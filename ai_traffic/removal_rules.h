#pragma once
// The rules by which aircraft leave the simulator besides the end of their data: an aircraft the
// user follows closely, ghosts, stand conflicts, blocked callsigns, static aircraft that
// duplicate a live one, aircraft parked too long; the re-creation of an aircraft with another
// livery or callsign, and the counts of parked live aircraft. Engine thread only.
#include <cstdint>
#include <string>

#include "ai_traffic/traffic_ac.h"
#include "airports/stands.h"

namespace qdr {

// The user blocked the callsign of the live aircraft with this traffic id.
void removeBlockedAc(uint32_t trafficId);
// Removes the aircraft when the user follows it within the limit set (0: 4 nm, 1000 ft, 700 ft
// off its track line; 1: 6 nm, 3000 ft, 4000 ft); true when it was removed.
bool lf_removeIfAheadOfUser(LiveAc& ac, int limitSet);
// Removes the aircraft's object so that it is created again from its stream (another livery or
// callsign); the record stays.
void liveryRespawn(LiveAc& ac);
// Removes the live ghost of this callsign (the callsign followed by "_").
void removeGhost(const std::string& callsign);
// A live aircraft that is not being removed flies under the callsign without its ghost mark.
bool isCallsignLive(const std::string& callsign);
// Removes the first active static aircraft that shows the live aircraft's flight.
void gf_removeStaticTwins(const LiveAc& ac);
// Every static aircraft leaves: active ones are removed, pending creations taken back.
void gf_removeAllStaticAc();
// Empties the stand of that name: its first active static aircraft, else its first active
// parked live aircraft, is removed.
void gf_clearStand(const std::string& standName);
// The live aircraft that are active and parked; with withMean also their mean time parked
// (hours) for the window.
int64_t gf_countParkedLiveAc(bool withMean);
// Static aircraft make way for the live aircraft that taxi or drive onto a stand and have moved
// since their last check (COLLISION_LIVE_PARKED_GND, tested by the caller).
void gf_clearWayForTaxiingAc();
// Removes the first static aircraft on the ground that duplicates an active live one.
void gf_removeStaticDuplicates();
// Fills parkedLiveList with the parked live aircraft and their minutes parked (ascending);
// removes those parked longer than 180 minutes (Heavy) or 90 (others) unless INITIAL_LOAD_ONLY
// is set or their data still holds them at the stand.
void listParkedLiveAc();
// The live aircraft parked on the adjacent stand is removed when it would collide with the
// aircraft parking on the stand.
void removeAdjacentParked(int32_t adjacentStandId, const LiveAc& ac, const Stand& stand);
// No live aircraft parked on the adjacent stand would collide with the aircraft on the stand.
bool canParkAt(int32_t adjacentStandId, const LiveAc& ac, const Stand& stand);

}  // namespace qdr
