#pragma once
// Spawning a live aircraft: the checks before its creation while it waits in the buffer, the
// user-collision check, the livery and first motion state (flying, parked at a stand or
// taxiing), the first attitude, the stand claim, and the way made for an aircraft moving on
// the ground.
#include <optional>

#include "ai_traffic/traffic_ac.h"
#include "airports/stands.h"

namespace qdr {

// Once per tick for an aircraft in the buffer: waits, drops it (eraseNow), consumes its front
// entry, or spawns it.
void lf_checkBeforeSpawn(LiveAc& ac);
// True when the aircraft is not to appear now (its front entry was dropped).
bool lf_checkSpawnNearUser(LiveAc& ac);
// Livery, first motion state and attitude; on the adding stack in adding2sim.
void spawnLiveAc(LiveAc& ac);
// The stand for an aircraft first seen on the ground, claimed for it.
std::optional<Stand> lf_findStandForLiveAc(LiveAc& ac);
// Removes or withdraws the static aircraft on the stand and on its adjacent stands.
void lf_claimStand(LiveAc& ac, const Stand& stand);
// Position, attitude and speeds of the first position block.
void lf_placeAtSpawn(LiveAc& ac);
// Removes a static aircraft that stands in the way of the live aircraft moving on the ground.
void lf_makeWayForLiveAc(LiveAc& ac);

}  // namespace qdr
