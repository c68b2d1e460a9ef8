#include "ai_traffic/removal_rules.h"

#include "ai_traffic/engine_lists.h"
#include "simlink/ai_commands.h"

namespace qdr {

void removeBlockedAc(uint32_t trafficId) {
    if (LiveAc* ac = gf_findLiveAc(trafficId)) removeAircraftFromSim(*ac);
}

}  // namespace qdr
