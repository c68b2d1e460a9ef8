#include "app/engine_calls.h"

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/traffic_ac.h"
#include "airports/park_airport.h"
#include "airports/stands.h"
#include "simlink/ai_commands.h"
#include "traffic_service/reader_inputs.h"

namespace qdr::engine_calls {

// The static parking and the park-airport list are not part of the program yet: no airport is
// chosen, so nothing is parked and no list is kept.
void parkingStep(bool /*firstStep*/) {}

void leaveParkAirport() {
    if (!gf_parkAirport().code.empty()) gf_resetParkAirportFile();
}

bool checkParkAirports(bool /*report*/, std::string& /*reportText*/) { return false; }

void addParkAirport(const std::string& /*code*/, LatLon /*position*/) {}

void readMyParkAirports() {}

std::optional<LatLon> firstParkAirportPosition() { return std::nullopt; }

std::string reservedStandName() { return reservedStand.get(); }

void clearStand(const std::string& /*standName*/) {}

bool parkAirportHasStands() { return !gf_parkAirport().code.empty() && !standList.empty(); }

void adjustParking(bool /*parkTrafficOnly*/) {}

void removeStaticDuplicates() {}

void findRememberedFlight(WeekSlot /*slot*/, LiveAc& /*ac*/) {}

void removeStaticTwins(LiveAc& /*ac*/) {}

// Every static aircraft leaves the simulator; the records go when their objects are reported
// removed.
void removeAllStaticAc() {
    for (auto& ac : staticAcList) removeAircraftFromSim(ac);
}

int64_t countParkedLiveAc(bool /*withMean*/) {
    int64_t count = 0;
    for (const auto& ac : liveAcList) {
        if (ac.simStatus == SimStatus::active && ac.moveState == MoveState::parked) ++count;
    }
    return count;
}

int64_t countStaticAc(bool /*withMean*/) {
    int64_t count = 0;
    for (const auto& ac : staticAcList) {
        if (ac.simStatus == SimStatus::active) ++count;
    }
    return count;
}

void removeAcTooCloseToUser() {}
void removeLiveAcAhead() {}
void clearWayForTaxiingAc() {}

}  // namespace qdr::engine_calls
