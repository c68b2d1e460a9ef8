#pragma once
// The main loop of a run on the engine thread: one engine tick every 10 ms, and on each of the
// simulator's once-a-second user samples the per-second work with its slower periods (5, 15,
// 16, 30, 60, 61, 1200 and 86400 seconds). It ends when a stop is requested.
#include <cstdint>

namespace qdr {

// Which periodic work a per-second cycle runs, from its count of seconds.
struct SecondWork {
    bool fiveSecond = false;        // reader lamps, query box, reserved stand, Re-read
    bool quarterMinute = false;     // parking refresh phases
    bool halfMinute = false;        // no-match clear, automatic range, log flush
    bool minute = false;            // the automatic refresh countdown
    bool noMatchLog = false;        // every 1200th second
    bool daily = false;             // matching summary, counter back to 0
    bool parkingStep = false;       // every 16th second that is no 5th
    bool duplicateRemoval = false;  // every 61st second that is no 5th
};
SecondWork gf_secondWork(int32_t secondCount, bool refreshPhase);

void lf_mainLoop();
// One per-second cycle: the counts, the week slot, the sim time, the window's requests.
void lf_perSecondWork();
// The "Re-read" of the park airports when it was asked for and parking is not busy.
void lf_rereadParkAirports();
// The 15th-second work: the two phases of a parking refresh and the 30/60/1200/86400 work.
void lf_quarterMinuteWork();
// A pass while the simulator does not run.
void lf_flightNotRunning();

// The counts painted in the window: live aircraft not parked, parked live and static.
void gf_updateCounts();

}  // namespace qdr
