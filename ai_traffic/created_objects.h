#pragma once
// What the simulator and the traffic parser report about AI objects (the new-object list),
// worked off at the start of each tick, and the activation of created objects.
namespace qdr {

// Engine thread, once per tick.
void gf_handleNewObjectIds();

}  // namespace qdr
