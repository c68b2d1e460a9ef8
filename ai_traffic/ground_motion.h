#pragma once
// The ground motion of a live aircraft: the ground branch of a segment start (taxi turns, mid
// points, push-back and pull-out, the choice of a stand after landing), the timing of a ground
// segment, and the arrival at the stand.
#include "ai_traffic/traffic_ac.h"

namespace qdr {

// The ground branch of a segment start, by motion state; ends with timeGroundSegment.
void nextPosGround(LiveAc& ac);
// The second entry's play tick for a ground segment: at the aircraft's own speed for a moving
// entry, the length of the pause for a stationary one (a hovering rotorcraft as well).
void timeGroundSegment(LiveAc& ac);
// The stream ran out while the aircraft drives onto its stand.
void arriveAtStand(LiveAc& ac);
// A cargo stand taken by an aircraft that is not a cargo flight loses its cargo attribute.
void clearCargoAttribute(LiveAc& ac);

}  // namespace qdr
