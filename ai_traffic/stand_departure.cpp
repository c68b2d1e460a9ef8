#include "ai_traffic/stand_departure.h"

namespace qdr {

bool checkPositionAtStand(LiveAc&, StreamEntry&) { return false; }

void leaveStand(LiveAc&, StreamEntry& entry) { entry.stationary = false; }

}  // namespace qdr
