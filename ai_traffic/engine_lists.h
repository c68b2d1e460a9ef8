#pragma once
// The engine's lists and run state. They belong to the engine thread (the start-up thread while
// it runs the main loop), except trafficQueue with the hand-over flag (trafficMutex) and the
// new-object list (newObjectMutex, core/engine_shared.h). tickCounter is read by other threads.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ai_traffic/traffic_ac.h"
#include "core/engine_shared.h"
#include "traffic_service/traffic_records.h"

namespace qdr {

// One planned change of the static parking, worked off from the back of parkActionList.
struct ParkAction {
    uint32_t twinTrafficId = 0;
    uint32_t parkOrigin = 1;
    uint32_t standId = 0;
    uint32_t slotOffset = 0;  // half hours before the current slot at which the stay began
    std::string airline;
    std::string type;
    std::string callsign;
    std::string callsign2;
    std::string reg;
    bool stays = true;  // the static aircraft shows `callsign` (else `callsign2`)
    uint32_t waits = 0;  // times put back while its stand was being cleared
    int64_t waitingSince = -1;  // the tick of the first of them
};

// A static aircraft that the current parking plan keeps.
struct KeptStatic {
    std::string callsign;
    std::string origCallsign;
    std::string altCallsign;
    std::string registration;
    std::string airline;
    std::string acType;
    WeekSlot parkSlot;
    uint32_t standId = 0;
    bool replace = false;
};

// A live aircraft parked at a stand, for the parking planner.
struct ParkedLiveEntry {
    std::string callsign;
    int64_t reserved = 0;
    uint32_t standId = 0;
    int32_t minutesParked = 0;
};

// A static aircraft that the planner decided to remove.
struct RemovedStatic {
    std::string callsign;
    uint32_t standId = 0;
};

extern std::vector<LiveAc> liveAcList;
extern std::vector<StaticAc> staticAcList;
extern std::vector<NewObjectEntry> activatedList;  // `reserved` counts the ticks to activation
extern std::vector<uint32_t> addingStack;          // traffic ids, last in first out
extern std::vector<ParkAction> parkActionList;
extern std::vector<KeptStatic> keptStaticList;
extern std::vector<ParkedLiveEntry> parkedLiveList;
extern std::vector<RemovedStatic> removedStaticList;
extern std::vector<std::string> ghostCallsigns;
extern std::unordered_map<uint32_t, std::string> liveryMemory;  // traffic id -> livery title
extern std::set<std::string> noMatchSet;                        // no-match labels
// Traffic ids of aircraft whose twin check the per-second work runs once.
extern std::deque<uint32_t> twinCheckQueue;
// The callsigns and traffic ids the Traffic Reader last collected.
extern std::set<std::string> trafficCallsignSet;
extern std::set<uint32_t> trafficIdSet;

// Engine ticks of 10 ms since the start of the run.
extern std::atomic<int64_t> tickCounter;
// The current week slot of the per-second work.
extern std::atomic<WeekSlot> weekSlotNow;
// Radius in metres of the periodic request for the objects around the user.
extern std::atomic<uint32_t> objectSearchRadius;

// The live traffic hand-over: the queued batch and whether the main loop takes it, both under
// trafficMutex.
extern std::mutex trafficMutex;
extern std::vector<TrafficRecord> trafficQueue;
extern bool mainLoopRunning;

// Reserves the lists' capacities, once per process.
void gf_reserveTrafficLists();
// Empties the lists and the run state. Only while the simulator thread does not run.
void gf_resetTrafficLists();

LiveAc* gf_findLiveAc(uint32_t trafficId);
LiveAc* gf_findLiveAcByObjectId(uint32_t objectId);
StaticAc* gf_findStaticAc(uint32_t trafficId);
// Whether the live aircraft stands on its stand (parked, or being pushed back from it).
bool gf_standsOnItsStand(const LiveAc& ac);
// The aircraft goes (its removal is asked for, or its record erased): its stand is no longer
// occupied, when it was the aircraft that stood there and no other stands there now. One that
// only drives to a stand never frees it.
void gf_releaseStandOf(const LiveAc& ac);
// Removes every live aircraft with an erase flag, keeping the order of the others.
void gf_eraseFlaggedLiveAc();
// Removes one record by moving the last record of its list into its place.
void gf_eraseLiveAcAt(std::size_t index);
void gf_eraseStaticAcAt(std::size_t index);

}  // namespace qdr
