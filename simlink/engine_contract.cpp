#include "simlink/engine_contract.h"

#include <fmt/format.h>

#include "core/geometry.h"
#include "core/log.h"

namespace qdr {

std::deque<AiCreateCmd> liveCreateDeque;
std::deque<AiCreateCmd> staticCreateDeque;
std::deque<uint32_t> removeDeque;

std::string TrafficAc::longLabel() const { return fmt::format("{} {} {} {}", callsign, registration, airline, type); }
std::string TrafficAc::shortLabel() const {
    return fmt::format("{:8} {} {}", callsign, registration, airlineTypeLabel());
}
std::string TrafficAc::airlineTypeLabel() const { return fmt::format("{:3} {:4}", airline, type); }

std::mutex parkAirportMutex;
std::vector<ParkAirportEntry> parkAirportList;
std::string currentParkAirport;

namespace {

constexpr double standRadiusNm = 55.0 / 1852.0;

std::mutex standMutex;
std::vector<StandInStand> stands;
std::atomic<int> parkFileWrites{0};

}  // namespace

std::string gf_standNameAt(double latitude, double longitude) {
    if (!userOnGround.load() || !userOnGroundKnown.load()) return {};
    std::lock_guard lock(standMutex);
    const StandInStand* nearest = nullptr;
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
    if (standId < 1) return;
    std::lock_guard lock(standMutex);
    for (auto& stand : stands)
        if (stand.id == standId) stand.occupied = occupied;
}

void gf_addToMyParkAirportsFile() {
    ParkAirportEntry first;
    {
        std::lock_guard lock(parkAirportMutex);
        if (parkAirportList.empty()) return;
        first = parkAirportList.front();
    }
    ++parkFileWrites;
    gf_log(fmt::format("{}:{} new entry", first.ident, first.reservedStand));
}

void gf_setStandInStands(std::vector<StandInStand> newStands) {
    std::lock_guard lock(standMutex);
    stands = std::move(newStands);
}

std::vector<StandInStand> gf_standInStands() {
    std::lock_guard lock(standMutex);
    return stands;
}

int gf_standInParkFileWrites() { return parkFileWrites.load(); }

void gf_resetEngineStandIn() {
    {
        std::lock_guard lock(newObjectMutex);
        newObjectList.clear();
    }
    engineUserAcData.set({});
    liveCreateDeque.clear();
    staticCreateDeque.clear();
    removeDeque.clear();
    {
        std::lock_guard lock(parkAirportMutex);
        parkAirportList.clear();
        currentParkAirport.clear();
    }
    gf_setStandInStands({});
    parkFileWrites = 0;
}

}  // namespace qdr
