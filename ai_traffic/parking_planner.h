#pragma once
// The parking limits and the parking planner: the maximum park rule when a live aircraft takes a
// stand, and the planning run of every parking refresh that keeps what still fits, plans
// removals and additions against the wanted number of parked aircraft, and leaves the additions
// for lf_detcs. Engine thread only.
#include <cstdint>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "airports/stands.h"

namespace qdr {

// A parked live aircraft and how long it has stood, in whole seconds.
struct ParkedLiveTime {
    uint32_t trafficId = 0;
    uint64_t seconds = 0;
};

// A live aircraft takes a stand (extra 1: it is not yet counted as parked): beyond the limit the
// live aircraft parked longest (unless INITIAL_LOAD_ONLY) and the static aircraft parked
// earliest make way, one of each per call.
void lf_checkMaxPark(uint8_t extra);
std::vector<ParkedLiveTime>& lf_listParkedLiveByTime(std::vector<ParkedLiveTime>& list);
void lf_removeLongestParkedLive(uint64_t count);

// One planning run. It asks for the parked traffic and is finished on the tick at which the
// answer has come (gf_continueParkingRun); flushOwn: RT_PARKTRAFFIC_ONLY was switched on, so the
// static aircraft of remembered flights go.
void gf_adjustParking(uint8_t flushOwn);
void lf_planParkedTraffic();
void lf_reviewOwnStaticsAgainstPT(uint8_t flushOwn);
void lf_reviewOwnStatics(WeekSlot slot);
void lf_resolveStandConflict(StaticAc& ac, std::size_t actionIndex);
bool lf_optionCoversRecent(const StaticAc& ac, WeekSlot slot, int32_t maxOffset, const StandOption& option);
void lf_trimToWanted(int64_t wanted);

}  // namespace qdr
