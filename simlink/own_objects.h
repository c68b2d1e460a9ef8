#pragma once
// The objects the simulator made for this connection's creations, as its answers to them
// (ASSIGNED_OBJECT_ID) name them, until it reports them removed: the only objects the simulator
// lets this client remove, and those that must all be gone when a run ends. Any thread.
#include <cstdint>
#include <vector>

namespace qdr {

// The simulator made this object for one of this connection's creations.
void gf_noteOwnObject(uint32_t objectId);
// The simulator reports the object removed.
void gf_forgetOwnObject(uint32_t objectId);
bool gf_isOwnObject(uint32_t objectId);
// A removal of the object is being sent: false when it is an own object whose removal was sent
// already (it is not sent again).
bool gf_claimRemoval(uint32_t objectId);
// The own objects no removal was sent for, in the order they were made.
std::vector<uint32_t> gf_ownObjectsNotRemoved();
// A new run: nothing of the last connection is known.
void gf_clearOwnObjects();

}  // namespace qdr
