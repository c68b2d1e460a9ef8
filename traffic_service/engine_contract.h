#pragma once
// The AI traffic manager's and the application shell's side of the traffic hand-over, reduced
// to what this subsystem needs: the batch hand-over, the park airport, the user's stand and the
// query range. The engine replaces this unit with its own definitions of the same names.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/guarded.h"
#include "traffic_service/traffic_records.h"

namespace qdr {

// The current park airport; set when its code is not empty.
struct ParkAirportRecord {
    std::string code;
    double latitude = 0.0;
    double longitude = 0.0;
    double elevationFt = 0.0;
    bool isSet() const { return !code.empty(); }
};

extern Guarded<ParkAirportRecord> parkAirport;
extern Guarded<LatLon> parkAirportPos;        // centre of the parked-traffic box
extern Guarded<std::string> reservedStand;    // of the current park airport; empty when none
extern std::atomic<double> queryRangeNm;      // kept by the shell from RANGE and the automatic range

// Engine state the hand-over depends on.
extern std::atomic<bool> engineMainLoopRunning;
extern std::atomic<int32_t> engineTickCounter;  // 100 ticks a second

// One hand-over as the engine received it (kept for inspection).
struct TrafficHandOver {
    int32_t delaySeconds = 0;
    std::size_t count = 0;
    bool queued = false;   // went into the engine's traffic queue
    bool applied = false;  // applied at once
};

extern std::mutex trafficMutex;
extern std::vector<TrafficRecord> engineTrafficQueue;  // live batches the main loop takes
extern std::vector<TrafficRecord> appliedTraffic;      // records applied at once
extern std::vector<TrafficHandOver> trafficHandOvers;

// Takes over a batch (received is empty afterwards). Each record's playTick is set from the
// tick counter, the delay and its data time against the batch's median. Delay 30 (live): the
// batch goes into the queue when the main loop runs and the queue is empty, else it is dropped.
// Other delays (buffered snapshots): queued under the lock while the main loop runs, applied
// at once only while it does not.
void gf_takeInTraffic(std::vector<TrafficRecord>& received, int32_t delaySeconds);

// The name of the park airport's stand at the user aircraft's position; empty when none. The
// simulator link installs the source; without one the answer is empty.
std::string gf_userAcStandName();
void gf_setUserAcStandNameSource(std::function<std::string()> source);

// Empties the hand-over state (between runs and in tests).
void gf_resetEngineTrafficState();

}  // namespace qdr
