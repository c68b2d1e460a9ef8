#pragma once
// The received positions of a taxiing aircraft scatter around its way by the noise of the data;
// driven as they come, the aircraft weaves and turns its nose on the noise. While the course the
// data reports holds, the positions of one straight leg are fitted to a line and those still
// ahead of the aircraft are put on it. A turn of the course, a position off the line beyond the
// noise or a long pause starts a new leg, so real corners are driven as received. Engine
// thread only.
#include "ai_traffic/traffic_ac.h"

namespace qdr {

// A new position for the stream of an aircraft (its play tick already set): a moving position
// of a taxiing aircraft joins its leg or starts a new one, and it and the entries still ahead on
// the leg are put on the leg's line. False when the position lies behind the last one of its
// leg (noise along the way) and is to be dropped. Other positions end the leg.
bool gf_fitTaxiLeg(LiveAc& ac, StreamEntry& entry);
// An aircraft created taxiing: the positions received before, fitted to their legs as if they
// had come one by one (the first of them is where the aircraft is created).
void gf_fitTaxiLegsFromCreation(LiveAc& ac);

}  // namespace qdr
