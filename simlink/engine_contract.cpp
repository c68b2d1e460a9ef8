#include "simlink/engine_contract.h"

#include <fmt/format.h>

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

std::atomic<int> parkFileWrites{0};

}  // namespace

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
    parkFileWrites = 0;
}

}  // namespace qdr
