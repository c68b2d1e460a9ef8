#pragma once
// The waits in the middle of a parking run, which the engine never sits out: the parked-traffic
// fetch of a fill or a planning run (the run asks the Traffic Reader and returns), and the
// blocking steps before a park airport is loaded (its archived file downloaded, two neighbouring
// airports' files compared), which run on a thread of their own. The engine's ticks go on, and
// the run is finished on the tick at which the answer has come or the step has ended.
#include <functional>
#include <stop_token>
#include <utility>

#include "core/clock.h"

namespace qdr {

// Engine thread: asks for the parked traffic; `finish` runs later with whether it was received
// (trafficReader.parkedRecords then hold it). A run still waiting is abandoned.
void gf_fetchParkedTrafficThen(std::function<void(bool received)> finish);
// Engine tick: finishes the waiting run once its fetch has an answer or has failed, or its
// background step has ended.
void gf_continueParkingRun();
bool gf_parkingRunWaiting();
// Finishes the waiting run at once, as if its fetch had ended; with received the caller has
// put the records into trafficReader.parkedRecords (benchmarks without the service).
void gf_finishParkingRunWith(bool received);
// Forgets the waiting run (the park airport is left); a late answer is dropped, a background
// step is asked to stop and its result dropped.
void gf_abandonParkingRun();

// Engine thread: runs `work` (a download) on a thread of its own; the function it returns runs
// on the first engine tick after it has ended. The work must catch its own errors, and end soon
// once its stop token is set (the step abandoned) or a stop of the run is pending. A step still
// running is abandoned first.
void gf_startBackgroundStep(std::function<std::function<void()>(std::stop_token)> work);

// Before the engine's ticks begin: waits on the program's clock until the background step has
// ended, the deadline has passed or a stop of the run is pending. When it has ended its finish
// runs at once, and true is returned; else the step goes on, and the first tick that finds it
// ended finishes it. True as well when no step is running.
bool gf_awaitBackgroundStep(SteadyTime deadline);

// The same with the work's result handed to `finish` on the engine thread.
template <class Result>
void gf_inBackgroundThen(std::function<Result(std::stop_token)> work, std::function<void(Result)> finish) {
    gf_startBackgroundStep([work = std::move(work), finish = std::move(finish)](std::stop_token stop) {
        return std::function<void()>(
            [finish, result = work(std::move(stop))]() mutable { finish(std::move(result)); });
    });
}

}  // namespace qdr
