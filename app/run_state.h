#pragma once
// The state of a run that the start-up, the main loop, the close-down and the window's commands
// share: the request flags through which the window asks the engine thread for work, the
// per-second counters, the restart decision and the window-side memory of the parking controls.
// Every value another thread reads is atomic; the rest belongs to the start-up thread.
#include <array>
#include <atomic>
#include <cstdint>

namespace qdr {

// --- across runs
// The close-down decided to restart; the next start-up skips the self-update check.
extern std::atomic<bool> restartPending;
// The aircraft database has been read in this process.
extern std::atomic<bool> dbaseRead;

// --- the main loop's seconds
// Per-second work cycles of the run; 0 at loop start, back to 0 after the daily work.
extern std::atomic<int32_t> tickCount;
extern bool flightPaused;         // "Flight not running" has been logged
extern int32_t pausePassCount;    // passes until the next not-running upkeep
extern bool parkingRefreshPhase;  // first phase of a parking refresh done
// The simulator's zulu time at the last sim-time check (0: follow at the next second).
extern std::atomic<int64_t> lastSimZuluTime;

// --- requests of the window to the engine thread (set on the GUI thread, taken by the loop)
extern std::atomic<bool> flushStaticRequested;
extern std::atomic<bool> rereadRequested;
extern std::atomic<bool> objectIdListRequested;
extern std::atomic<bool> objectIdLookupRequested;
extern std::atomic<bool> blockCallsignRemovalRequested;
extern std::atomic<bool> clearNoMatchRequested;
extern std::atomic<bool> pendingParkTrafficOnly;
extern std::atomic<bool> parkingRefreshRequested;
// Work on the engine's lists that a control asks for; the engine thread owns the lists.
extern std::atomic<bool> navLightsRequested;       // NAV_LIGHTS_WHILE_PARKED changed
extern std::atomic<bool> maxLiveRequested;         // MAX_LIVE_SEL changed
extern std::atomic<bool> timeShiftRemovalRequested;  // a time shift takes every aircraft out
// Work on the livery tables that a control asks for; the start-up thread does it before the
// next run, when no run uses the tables.
extern std::atomic<bool> liveryCacheRemovalRequested;  // the simulator changed: LiveriesScanned.xml goes
extern std::atomic<bool> liveryReloadRequested;        // the tables are built again

// The object id shown beside the callsign-to-object-id list.
extern std::atomic<uint32_t> shownObjectId;

// --- the parking controls
// The "Now" button may be enabled when INITIAL_LOAD_ONLY goes off.
extern std::atomic<bool> nowButtonAllowed;
// SIM_TIME, KEEP_SIM_TIME_PAR, TIME_SHIFT_DAYS, TIME_SHIFT_HOURS, TIME_SHIFT_MINS: the enabled
// states remembered by the lock of the parking controls and restored by their unlock.
extern std::array<std::atomic<bool>, 5> timeControlsEnabled;
// The parking controls are locked: a further lock before the unlock (a refresh locks when it is
// asked for, at its first phase and when its parking run starts) keeps the remembered states.
extern std::atomic<bool> parkingControlsLocked;

// Back to the start values of a run (the run reset).
void gf_resetMainLoopState();

}  // namespace qdr
