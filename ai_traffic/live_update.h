#pragma once
// The per-tick step of one live aircraft: the checks before spawning while it waits in the
// buffer, the motion along its position stream while it is active, and its position block.
#include "ai_traffic/traffic_ac.h"

namespace qdr {

// One tick of one live aircraft; true when either erase flag is set afterwards.
bool updateLiveAc(LiveAc& ac);

}  // namespace qdr
