#pragma once
// What the service client's readers take from the rest of the program, and where their traffic
// goes: the park airport and its reserved stand (set by the airport data), the query range (set
// by the shell), the stand of the user aircraft (a source the simulator link installs), the
// airfields around the user (a source the AI traffic manager installs) and the receiver of each
// live traffic batch (installed by the AI traffic manager).
#include <atomic>
#include <cstdint>
#include <functional>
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
extern Guarded<LatLon> parkAirportPos;      // centre of the parked-traffic box
extern Guarded<std::string> reservedStand;  // of the current park airport; empty when none
extern std::atomic<double> queryRangeNm;    // kept by the shell from RANGE and the automatic range

// An airfield of the airports database: where an aircraft at its height stands on the ground.
struct FieldElevation {
    LatLon position;
    double elevationFt = 0.0;
};
// The airfields within a range of a position. The AI traffic manager installs the source (the
// airports database); without one there are none.
using FieldSource = std::function<std::vector<FieldElevation>(const LatLon& centre, double rangeNm)>;
void gf_setFieldSource(FieldSource source);
std::vector<FieldElevation> gf_fieldsNear(const LatLon& centre, double rangeNm);

// The name of the park airport's stand at the user aircraft's position; empty when none. The
// simulator link installs the source; without one the answer is empty.
std::string gf_userAcStandName();
void gf_setUserAcStandNameSource(std::function<std::string()> source);

// What a batch is: a live poll, or one snapshot of the buffered start. The snapshots are
// history: each record is to play at its own data time, the one of bufferedStartTime at once.
struct TrafficBatchKind {
    bool buffered = false;
    double bufferedStartTime = 0.0;  // epoch seconds; only for a buffered snapshot
};

// Receives each batch the Traffic Reader parsed; the receiver takes the records it wants and may
// leave the rest. Without a receiver the batch is dropped.
using TrafficBatchReceiver = std::function<void(std::vector<TrafficRecord>& batch, const TrafficBatchKind& kind)>;
void gf_setTrafficBatchReceiver(TrafficBatchReceiver receiver);
void gf_handOverTrafficBatch(std::vector<TrafficRecord>& batch, const TrafficBatchKind& kind);

}  // namespace qdr
