#pragma once
// The vertical profile of an air segment: the climb or descent toward the next altitude of the
// data, bounded by what the category climbs and by the descent the data sustain, kept off the
// ground when low, and the landing's sink toward the field. Rates per 10 ms tick.
#include "ai_traffic/traffic_ac.h"

namespace qdr {

// The altitude rate of the air segment starting now; a segment that now ends at a later
// airborne entry (a take-off in the data) changes its ticks.
void gf_setVerticalProfile(LiveAc& ac, double& ticks);
void setClimbRate(LiveAc& ac, double ticks);
// Feet per minute.
double descentRate(const LiveAc& ac);

}  // namespace qdr
