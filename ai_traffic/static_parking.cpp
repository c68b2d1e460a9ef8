#include "ai_traffic/static_parking.h"

#include "ai_traffic/engine_lists.h"

namespace qdr {

void lf_detcs() {
    if (!parkActionList.empty()) parkActionList.pop_back();
}

int64_t gf_parkStandCount() { return 0; }

}  // namespace qdr
