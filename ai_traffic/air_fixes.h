#pragma once
// Received airborne positions taken as measurements. The data run 30 s ahead of the motion, so
// a position is checked against those received after it before it is flown: an altitude that
// leaps away from its neighbours' line and back (faster than the category climbs, or against the
// vertical rates the data report) is a spike and goes onto that line; a record received without an
// altitude takes its state and altitude from its neighbours, and a lone record on the ground
// between airborne ones that do not climb away counts as an airborne one; where the altitudes
// swing about their trend, each goes onto the line of its neighbours' altitudes; and where the
// aircraft's positions show noise, each is moved sideways to where its neighbours, carried along
// the courses and speeds of the data, put it. Data without noise are left as they are.
#include "ai_traffic/traffic_ac.h"

namespace qdr {

// After an entry was appended to the stream: notes its noise, checks the entry before it and
// smooths the altitudes and positions whose later neighbours are known by now.
void gf_checkAirborneFixes(LiveAc& ac);

// Whether the data climb away from one airborne position to a later one: 100 ft higher, or
// higher and climbing at 300 ft/min or more (a touch-and-go, not a touchdown's bounce of the data).
bool gf_climbsAway(const StreamEntry& from, const StreamEntry& to);

}  // namespace qdr
