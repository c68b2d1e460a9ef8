#include "ai_traffic/removal_rules.h"

#include <algorithm>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/stand_options.h"
#include "simlink/ai_commands.h"

namespace qdr {

void removeBlockedAc(uint32_t trafficId) {
    if (LiveAc* ac = gf_findLiveAc(trafficId)) removeAircraftFromSim(*ac);
}

bool lf_removeIfAheadOfUser(LiveAc&, int) { return false; }

void removeGhost(const std::string&) {}

bool isCallsignLive(const std::string& callsign) {
    const std::string base = gf_withoutGhostMark(callsign);
    return std::any_of(liveAcList.begin(), liveAcList.end(), [&](const LiveAc& ac) {
        return ac.simStatus != SimStatus::removingfromsim && ac.callsign == base;
    });
}

bool canParkAt(int32_t, const LiveAc&, const Stand&) { return true; }

}  // namespace qdr
