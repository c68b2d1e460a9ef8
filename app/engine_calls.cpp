/*
 * Gives the shell one set of functions over the engine's parking, park-airport and removal code.
 * The layer holds no state of its own: its calls pass on to engine functions or read engine data
 * at the moment of the call, and a few adapt arguments or results on the way.
 */
#include "app/engine_calls.h"

#include "ai_traffic/park_airports.h"
#include "ai_traffic/parking_planner.h"
#include "ai_traffic/parking_step.h"
#include "ai_traffic/removal_rules.h"
#include "ai_traffic/stand_search.h"
#include "ai_traffic/traffic_ac.h"
#include "airports/park_airport.h"
#include "airports/stands.h"
#include "core/window_globals.h"

namespace qdr::engine_calls {

void parkingStep(bool firstStep) { gf_parkingStep(firstStep); }

void leaveParkAirport() { gf_leaveParkAirport(); }

bool checkParkAirports(bool report, std::string& reportText) { return gf_checkParkAirports(report, reportText); }

void addParkAirport(const std::string& code, LatLon position) { gf_addParkAirport(code, position.lat, position.lon); }

void readMyParkAirports() { lf_readMyParkAirports(); }

std::optional<LatLon> firstParkAirportPosition() {
    // Kept in a local so that both tests and the reads of front() use the same list. No list and
    // an empty list both give nullopt; front() on an empty one would be undefined.
    const auto airports = gf_publishedParkAirports();
    if (!airports || airports->empty()) return std::nullopt;
    return LatLon{airports->front().lat, airports->front().lon};
}

std::string reservedStandName() { return gf_windowGlobals().reservedStandName.get(); }

void clearStand(const std::string& standName) { gf_clearStand(standName); }

// Both must hold: a code alone says that an airport is set, not that its stands are loaded.
bool parkAirportHasStands() { return !gf_parkAirport().code.empty() && !standList.empty(); }

void adjustParking(bool parkTrafficOnly) { gf_adjustParking(parkTrafficOnly ? 1 : 0); }

void findRememberedFlight(WeekSlot slot, LiveAc& ac) { gf_findRememberedFlight(slot, ac); }

void removeAllStaticAc() { gf_removeAllStaticAc(); }

int64_t countParkedLiveAc(bool withMean) { return gf_countParkedLiveAc(withMean); }

int64_t countStaticAc(bool withMean) { return gf_countStaticAc(withMean); }

// The duplicates of live aircraft among the static ones, their twins, and the collision options
// are rules still to come: nothing is removed for them yet.
void removeStaticDuplicates() {}
void removeStaticTwins(LiveAc& /*ac*/) {}
void removeAcTooCloseToUser() {}
void removeLiveAcAhead() {}
void clearWayForTaxiingAc() {}

}  // namespace qdr::engine_calls
