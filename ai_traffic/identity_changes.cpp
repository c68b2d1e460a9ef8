#include "ai_traffic/identity_changes.h"

namespace qdr {

bool lf_checkIdentityChanges(LiveAc&, TrafficRecord&) { return true; }

}  // namespace qdr
