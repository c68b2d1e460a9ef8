#pragma once
// One engine tick of 10 ms and the pacing of the requests to the simulator: one removal every
// 10 ticks, one creation every 50 ticks (live before static).
namespace qdr {

// One tick: the reports of the simulator, every live aircraft, the position hand-over, the
// pacing, queued traffic records within the tick's time budget, one creation from the adding
// stack, the request for the objects around the user (every 20 ticks) and the user data copy
// (every 100 ticks). Engine thread; the main loop calls it once per pass, tests call it directly.
void lf_handleAddingStack();
void lf_paceSimRequests();

}  // namespace qdr
