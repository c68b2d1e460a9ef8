#include "ai_traffic/live_update.h"

namespace qdr {

bool updateLiveAc(LiveAc& ac) { return ac.eraseNow || ac.eraseCancelled; }

}  // namespace qdr
