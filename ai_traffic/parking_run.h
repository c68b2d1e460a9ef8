#pragma once
// The parked-traffic fetch in the middle of a parking run (the initial fill or a planning run):
// the run asks the Traffic Reader and returns, the engine's ticks go on, and the run is finished
// on the tick at which the answer has come or the fetch has failed. One fetch per run.
#include <functional>

namespace qdr {

// Engine thread: asks for the parked traffic; `finish` runs later with whether it was received
// (trafficReader.parkedRecords then hold it). A run still waiting is abandoned.
void gf_fetchParkedTrafficThen(std::function<void(bool received)> finish);
// Engine tick: finishes the waiting run once its fetch has an answer or has failed.
void gf_continueParkingRun();
bool gf_parkingRunWaiting();
// Finishes the waiting run at once, as if its fetch had ended; with received the caller has
// put the records into trafficReader.parkedRecords (benchmarks without the service).
void gf_finishParkingRunWith(bool received);
// Forgets the waiting run (the park airport is left); a late answer is dropped.
void gf_abandonParkingRun();

}  // namespace qdr
