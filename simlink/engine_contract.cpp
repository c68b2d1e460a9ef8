/*
 * Holds a list of stands behind one mutex and answers name lookups from it. The list goes in by
 * replacement and out as a copy, so no reference outlives the lock.
 */
#include "simlink/engine_contract.h"

#include <mutex>

#include "core/geometry.h"
#include "simlink/user_aircraft.h"

namespace qdr {

namespace {

// A nautical mile is 1852 m, so this is about 0.0297, in the unit of gf_distanceNM.
constexpr double standRadiusNm = 55.0 / 1852.0;

std::mutex standMutex;
std::vector<StandInStand> stands;

}  // namespace

std::string gf_standNameAt(double latitude, double longitude) {
    if (!userOnGround.load() || !userOnGroundKnown.load()) return {};
    std::lock_guard lock(standMutex);
    const StandInStand* nearest = nullptr;
    // Starting at the radius lets one comparison test both range and nearness; of two equally near
    // stands the later wins.
    double nearestNm = standRadiusNm;
    for (const auto& stand : stands) {
        const double nm = gf_distanceNM({latitude, longitude}, {stand.latitude, stand.longitude});
        if (nm <= nearestNm) {
            nearestNm = nm;
            nearest = &stand;
        }
    }
    return nearest == nullptr ? std::string() : nearest->name;
}

void gf_setStandOccupied(uint32_t standId, bool occupied) {
    // 0 is the default id, so it would match stands that were given none.
    if (standId < 1) return;
    std::lock_guard lock(standMutex);
    for (auto& stand : stands)
        if (stand.id == standId) stand.occupied = occupied;
}

void gf_setStandInStands(std::vector<StandInStand> newStands) {
    std::lock_guard lock(standMutex);
    stands = std::move(newStands);
}

std::vector<StandInStand> gf_standInStands() {
    std::lock_guard lock(standMutex);
    return stands;
}

}  // namespace qdr
