#include "ai_traffic/static_parking.h"

#include "ai_traffic/engine_lists.h"
#include "airports/stands.h"

namespace qdr {

void lf_detcs() {
    if (!parkActionList.empty()) parkActionList.pop_back();
}

int64_t gf_parkStandCount() { return static_cast<int64_t>(standList.size()); }

}  // namespace qdr
