#pragma once
// The static parking fill: the park airport's stands read, the stands kept for the user, park
// actions from the service's parked traffic and from the flights remembered for the current and
// earlier half hours, and the static aircraft built from one park action at a time. Engine
// thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "traffic_service/traffic_records.h"

namespace qdr {

// How far back the last remembered fill had to look (half hours): its hard pass, and its soft
// pass (-1 when none ran). The planner keeps static aircraft whose flight stood within them.
struct FitOffsets {
    int32_t hard = 0;
    int32_t soft = -1;
};
extern FitOffsets fitOffsets;
// The traffic id of the last static aircraft made.
extern uint32_t staticIdCounter;

// The path of the park airport's airport file (gf_findApf); empty, with the error text set, when
// it has none or the file system cannot be asked.
std::string lf_findParkedFile(std::string& error);
// Reads the park airport's airport file at the path (an archived one downloaded already) into
// standList, records the user's stand as the airport's reserved stand and sets the reserved
// stand shown. Empty on success, else the error.
std::string lf_readParkedFile(const std::string& path);
// Starts the fill for the current slot: the parked traffic is asked for and the fill finished
// when it has come (ticks go on meanwhile); with MAX_PARK_SEL 0 it is finished at once.
void lf_initialParkingFill();
// Park actions from the service's parked traffic (trafficReader.parkedRecords).
void lf_fillFromParkedTraffic();
// Park actions from the remembered flights, up to `wanted` with `present` aircraft counted.
void lf_fillFromRemembered(WeekSlot slot, int64_t wanted, int64_t present);
void lf_fillPass(WeekSlot slot, int64_t wanted, int64_t present, uint32_t hard, uint32_t sameDay);
bool lf_fillFromSlotOffsets(WeekSlot slot, uint32_t hard, uint32_t sameDay, int64_t target,
                            std::vector<ParkAction>& batch);
// The reserved stand and the stand under the user aircraft get no static aircraft.
void lf_markUserStands();
// Logs the day and time and returns weekSlotNow.
WeekSlot lf_logDayAndTime();
bool lf_liveMatchesParked(const ParkedTrafficRecord& record, const LiveAc& ac);
// "AB12_" gives "AB12*", "AB12*" stays, "AB12" gives "AB12*".
std::string lf_staticCallsign(std::string callsign);
// Works off the last park action: builds its static aircraft and queues its creation.
void lf_detcs();
// The number of stands of the park airport.
int64_t gf_parkStandCount();

// Removes the static aircraft of removedStaticList (each matched by callsign and stand id, each
// queued once) and empties the list.
void lf_removeListedStatics();
// Puts the static aircraft on removedStaticList and marks it to be removed.
void lf_listForRemoval(StaticAc& ac);
// An active static aircraft that no plan has marked to be removed.
bool lf_isKeptStatic(const StaticAc& ac);

}  // namespace qdr
