#pragma once
// Live traffic into the engine: the play ticks of a received batch and its hand-over into the
// traffic queue, applying one record to a known live aircraft, the filters of a new one, and the
// parking limit.
#include <cstdint>
#include <vector>

#include "core/clock.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/traffic_records.h"

namespace qdr {

// Reader thread. Stamps every record of the batch with its play tick (the tick counter plus the
// delay, shifted by the record's data time against the batch's median in steps of 0.1 s), then:
// a live batch (delay 30) becomes the traffic queue when the main loop runs and the queue is
// empty, else it is dropped and counted; a buffered snapshot (any other delay) is applied at
// once while the buffered intake is open (the run start, before the engine thread works), else
// queued behind what is queued (a pause included), and dropped once the intake is closed.
// The batch is empty afterwards; an empty batch sets the traffic data time to 0.
void gf_takeInTraffic(std::vector<TrafficRecord>& batch, int32_t delaySeconds);
// Reader thread. A snapshot of the buffered start: each record plays at its own data time, the
// start data time now, none before now; applied or queued as a buffered snapshot above.
void gf_takeInBufferedTraffic(std::vector<TrafficRecord>& batch, double startDataTime);
// The Traffic Reader's receiver: a live poll with the delay 30, a buffered snapshot as above.
void gf_takeInTrafficBatch(std::vector<TrafficRecord>& batch, const TrafficBatchKind& kind);
// The main loop switches the hand-over on while a flight runs and off when it stops (a pause).
// Switching it on closes the buffered intake for the rest of the run.
void gf_setTrafficHandOver(bool running);
// The run start, before the Traffic Reader starts: the hand-over off and the buffered intake
// open, so that the buffered history is applied on the reader thread while the engine thread
// only waits.
void gf_openBufferedIntake();
// The close-down: nothing more reaches the engine's lists from the reader, neither a live batch
// nor a buffered one (the close-down works on the lists while the reader may still be running).
void gf_closeTrafficIntake();

// Engine thread, once per tick: takes queued records from the back of the queue while the tick
// is within its time budget since `tickStart` (on the program's clock), and at least as many as
// work the queued batch off within half the service's interval between replies.
void gf_takeQueuedTraffic(SteadyTime tickStart);

// Live batches dropped because the engine had not yet worked off the previous one (since the
// last reset of the run's lists).
int64_t gf_droppedTrafficBatches();
void gf_resetTrafficDrops();

// Engine thread (reader thread for the buffered snapshots while the buffered intake is open).
void lf_applyTrafficRecord(TrafficRecord& record);
void lf_checkNewTrafficRecord(TrafficRecord& record);
void lf_addNewLiveAc(TrafficRecord& record);

// The allowed number of static parked aircraft for the park airport's stands; the window shows
// it and its share of the stands (parkingLimit, maxParkPercentShown).
int32_t lf_updateParkingLimit();
int32_t gf_updateParkingLimitFor(int64_t standCount);

}  // namespace qdr
