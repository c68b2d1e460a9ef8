#include "ai_traffic/stand_search.h"

#include "airports/stands.h"

namespace qdr {

std::size_t gf_findFreeStand(const LatLon&, const TrafficAc&, double, bool) { return standList.size(); }

void lf_addRealStandOption(int32_t, const LiveAc&, int32_t) {}

}  // namespace qdr
