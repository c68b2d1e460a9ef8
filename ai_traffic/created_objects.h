#pragma once
// What the simulator and the traffic parser report about AI objects (the new-object list),
// worked off at the start of each tick: created objects get their object id, flight plan and
// StaticCG request and are activated 2 s later with their lights and configuration; reports of
// the ground state and height, removed objects, blocked callsigns and refused creations.
#include <cstdint>

#include "ai_traffic/traffic_ac.h"

namespace qdr {

// Engine thread, once per tick.
void gf_handleNewObjectIds();
// Counts the activation entries on and activates those whose 200 ticks are over.
void lf_activateCreatedObjects();
// The first ground state of a created live aircraft whose first position is on the ground.
void lf_settleOnGround(LiveAc& ac);
// Writes the aircraft's flight plan and, with the 2020 simulator, hands it to the object.
void lf_attachFlightPlan(LiveAc& ac);
// The simulator removed the object: the record goes (or waits for its respawn).
void gf_removeFlightPlan(uint32_t objectId);
// A creation of the aircraft was never identified (the simulator may never show it): the
// aircraft is not made again for a while, 2 minutes of ticks after the first such creation,
// twice as long after each further one, at most 32 minutes. Engine thread.
bool gf_creationBackedOff(uint32_t trafficId);
void gf_resetCreationBackOff();

}  // namespace qdr
