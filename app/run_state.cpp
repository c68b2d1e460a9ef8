/*
 * Holds the flags, counters and remembered control states that the threads of a run share, and
 * puts the main loop's part of them back to its start values.
 */
#include "app/run_state.h"

namespace qdr {

std::atomic<bool> restartPending{false};
std::atomic<bool> dbaseRead{false};

std::atomic<int32_t> tickCount{0};
bool flightPaused = false;
int32_t pausePassCount = 100;
bool parkingRefreshPhase = false;
std::atomic<int64_t> lastSimZuluTime{0};

std::atomic<bool> flushStaticRequested{false};
std::atomic<bool> rereadRequested{false};
std::atomic<bool> objectIdListRequested{false};
std::atomic<bool> objectIdLookupRequested{false};
std::atomic<bool> blockCallsignRemovalRequested{false};
std::atomic<bool> clearNoMatchRequested{false};
std::atomic<bool> pendingParkTrafficOnly{false};
std::atomic<bool> parkingRefreshRequested{false};
std::atomic<bool> navLightsRequested{false};
std::atomic<bool> maxLiveRequested{false};
std::atomic<bool> timeShiftRemovalRequested{false};
std::atomic<bool> liveryCacheRemovalRequested{false};
std::atomic<bool> liveryReloadRequested{false};

std::atomic<uint32_t> shownObjectId{0};

std::atomic<bool> nowButtonAllowed{false};
// All false at first, so an unlock before any lock would disable the five time controls.
std::array<std::atomic<bool>, 5> timeControlsEnabled{};
std::atomic<bool> parkingControlsLocked{false};

// Flags not listed here, such as restartPending and liveryReloadRequested, keep their values
// through the reset.
void gf_resetMainLoopState() {
    flightPaused = false;
    pausePassCount = 100;
    parkingRefreshRequested = false;
    tickCount = 0;
    parkingRefreshPhase = false;
    blockCallsignRemovalRequested = false;
    objectIdLookupRequested = false;
    navLightsRequested = false;
    maxLiveRequested = false;
    timeShiftRemovalRequested = false;
    // Makes the next lock record the time controls afresh, so timeControlsEnabled needs no reset.
    parkingControlsLocked = false;
}

}  // namespace qdr
