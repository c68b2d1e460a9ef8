#pragma once
// What the shell asks of the static parking, the park airports and the removal rules of the
// engine. Each call forwards to the engine's own function; where that function is still to
// come, the call does the least that keeps a run consistent (named in each body). Engine
// thread unless said otherwise.
#include <cstdint>
#include <optional>
#include <string>

#include "core/engine_shared.h"
#include "core/geometry.h"

namespace qdr {

struct LiveAc;

namespace engine_calls {

// The parking step: chooses the park airport and fills its stands (first: at loop start).
void parkingStep(bool firstStep);
// Leaves the park airport when one is set; its static traffic goes with it.
void leaveParkAirport();
// The "Re-read" of the park airports; true with a text to report when something changed.
bool checkParkAirports(bool report, std::string& reportText);
// Puts an airport at the front of the park-airport list (the destination).
void addParkAirport(const std::string& code, LatLon position);
// Reads the user's file of park airports (start-up thread, before a run).
void readMyParkAirports();
// The position of the first park airport of the list; any thread.
std::optional<LatLon> firstParkAirportPosition();
// The reserved stand of the park airport; empty when none.
std::string reservedStandName();
void clearStand(const std::string& standName);
// Whether a park airport is set and its stands are loaded.
bool parkAirportHasStands();
void adjustParking(bool parkTrafficOnly);

void removeStaticDuplicates();
void findRememberedFlight(WeekSlot slot, LiveAc& ac);
void removeStaticTwins(LiveAc& ac);
void removeAllStaticAc();
int64_t countParkedLiveAc(bool withMean);
int64_t countStaticAc(bool withMean);

// The collision options near the user.
void removeAcTooCloseToUser();
void removeLiveAcAhead();
void clearWayForTaxiingAc();

}  // namespace engine_calls
}  // namespace qdr
