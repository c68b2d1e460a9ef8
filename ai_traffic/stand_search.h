#pragma once
// The stand-level operations on the park airport's stands: the search for a free stand and the
// learning of the stays of live aircraft at their stands.
#include <cstddef>
#include <cstdint>

#include "ai_traffic/traffic_ac.h"
#include "core/geometry.h"

namespace qdr {

// The position in standList of the nearest free stand within the distance that fits the
// aircraft; standList.size() when there is none.
std::size_t gf_findFreeStand(const LatLon& position, const TrafficAc& ac, double maxDistanceNm, bool allowRemembered);
// Records a stay of the live aircraft at the stand (event kind 0 arrived or updated, 1 first
// seen parked, 2 and 3 leaving).
void lf_addRealStandOption(int32_t standId, const LiveAc& ac, int32_t eventKind);

}  // namespace qdr
