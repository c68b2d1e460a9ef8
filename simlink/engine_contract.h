#pragma once
// What the simulator link needs of the AI traffic manager and of the park airport, under the
// names that subsystem provides: the new-object list, the engine's copy of the user data, the
// creation and removal deques, the aircraft record fields the link reads and writes, the
// park-airport services.
//
// This unit is a stand-in so that the link builds, runs and is tested on its own. It holds the
// least of each; the AI traffic manager replaces it (engine_contract.cpp) with its own.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/dbase_lookup.h"
#include "core/engine_contract.h"
#include "core/guarded.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"

namespace qdr {

// --- the engine's side (the new-object list and the engine's copy of the user data are shared
// with the service client: core/engine_contract.h)

// Creation requests waiting for their pacing slot, and object ids waiting for removal.
extern std::deque<AiCreateCmd> liveCreateDeque;
extern std::deque<AiCreateCmd> staticCreateDeque;
extern std::deque<uint32_t> removeDeque;

enum class SimStatus : uint32_t { buffer = 0, adding2sim = 1, active = 2, liveryrespawn = 3, removingfromsim = 4 };

inline constexpr uint32_t highestStaticRecordId = 10000;

// The fields of an aircraft record (live or static) that the link reads and writes.
struct TrafficAc {
    std::string callsign;
    std::string registration;
    std::string airline;
    std::string type;
    int32_t category = acLarge;
    uint32_t objectId = 0;
    uint32_t recordId = 0;
    int32_t lastFlapsIndex = -1;
    int32_t lastThrottleIndex = -1;
    SimStatus simStatus = SimStatus::buffer;
    uint32_t standId = 0;
    uint8_t standFlag = 0;
    uint8_t cancelPending = 0;   // remove the object as soon as it shows up
    uint8_t eraseNow = 0;        // never reached the simulator: drop the record
    uint8_t eraseCancelled = 0;  // the creation request was withdrawn before it was sent
    // Written by the livery matcher.
    uint8_t cargo = 0;   // cargo aircraft: cargo liveries first
    std::string title;   // the chosen livery title, a copy owned by the record; empty = none
    uint8_t fsltl = 0;   // the title is one of the FSLTL package's

    std::string longLabel() const;
    std::string shortLabel() const;        // "{:8} {} {}": callsign, registration, airline and type
    std::string airlineTypeLabel() const;  // "{:3} {:4}": airline and type
    bool sameAirlineType(const TrafficAc& other) const { return airline == other.airline && type == other.type; }
};
struct LiveAc : TrafficAc {};
struct StaticAc : TrafficAc {};

// --- park airport

struct ParkAirportEntry {
    std::string ident;
    std::string reservedStand;
};
// The park-airport list (nearest first) and the current park airport, under parkAirportMutex.
extern std::mutex parkAirportMutex;
extern std::vector<ParkAirportEntry> parkAirportList;
extern std::string currentParkAirport;
void gf_addToMyParkAirportsFile();

// --- controls of this stand-in (tests and the emulated runs)

int gf_standInParkFileWrites();
// Empties every list and value of this stand-in.
void gf_resetEngineStandIn();

}  // namespace qdr
