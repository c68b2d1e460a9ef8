#pragma once
// Received airborne positions taken as measurements. The data run 30 s ahead of the motion, so
// a position is checked against the one received after it before it is flown: an altitude that
// leaps away and back again faster than the category flies is a spike and lies on its
// neighbours' line, a lone record on the ground between airborne ones is an airborne one without
// its altitude, and a position whose sideways offset from its neighbours' path lies within the
// noise that the aircraft's data show is dropped (on a straight course) or moved onto that path
// (in a turn). Data without noise are left as they are.
#include "ai_traffic/traffic_ac.h"

namespace qdr {

// Checks the entry before the one just appended to the stream.
void gf_checkAirborneFixes(LiveAc& ac);

// Whether the data climb away from one airborne position to a later one: 100 ft higher, or
// higher and climbing at 300 ft/min or more (a touch-and-go, not a touchdown's bounce of the data).
bool gf_climbsAway(const StreamEntry& from, const StreamEntry& to);

// The noise (metres per axis) the aircraft's received airborne positions show; 0 while they
// show none or too few positions were seen.
double gf_positionNoiseM(const MotionState& motion);

}  // namespace qdr
