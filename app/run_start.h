#pragma once
// The start of a run on the start-up thread: the engine's lists, the SimConnect thread, the
// simulator and the user aircraft, the once-a-second user sample that clocks the main loop, the
// login, the two readers and the first traffic.
namespace qdr {

// True when the main loop may run; false when a stop was requested while it waited.
bool lf_startThreads();
// True when the simulator runs and the user aircraft has a position; false on a stop request.
bool lf_waitForSimAndUser();
// Waits up to 15 s for the first live traffic data time.
void lf_waitForTrafficTime();

// The SimConnect thread of the run: asked to stop at the close-down, joined before the next
// run and before the process ends.
void gf_stopSimClient();
void gf_joinSimClient();
bool gf_simClientRunning();

}  // namespace qdr
