#pragma once
// Received positions of a live aircraft at or leaving its stand: whether a position enters the
// stream while the aircraft parks, stands, is pushed back or waits after the push-back, and
// the start of its departure from the stand.
#include "ai_traffic/traffic_ac.h"

namespace qdr {

// For the motion states parking, parked, pushing_back and pushed_back: true when the entry is
// to be appended (it may be changed).
bool checkPositionAtStand(LiveAc& ac, StreamEntry& entry);
// The data shows the aircraft leaving its stand.
void leaveStand(LiveAc& ac, StreamEntry& entry);

}  // namespace qdr
