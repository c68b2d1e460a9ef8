/*
 * Passes timer period requests to the system and counts, per period and under one mutex, the
 * begins still open. An end reaches the system only when a begin with the same period is open.
 */
#include "platform/timer_period.h"

#include <map>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#include <timeapi.h>
#endif

namespace qdr::platform {

namespace {

std::mutex periodMutex;
std::map<uint32_t, int32_t> openPeriods;  // period -> begins not yet ended

// The system's own call; the scheduler of other systems already sleeps with fine resolution.
uint32_t lf_systemBegin(uint32_t periodMs) {
#ifdef _WIN32
    // The leading :: picks the system's function; without it the one of this namespace would be
    // meant.
    return ::timeBeginPeriod(periodMs) == TIMERR_NOERROR ? timerNoError : timerNoCanDo;
#else
    return periodMs == 0 ? timerNoCanDo : timerNoError;
#endif
}

void lf_systemEnd(uint32_t periodMs) {
#ifdef _WIN32
    ::timeEndPeriod(periodMs);
#else
    (void)periodMs;
#endif
}

}  // namespace

uint32_t timeBeginPeriod(uint32_t periodMs) {
    if (periodMs == 0) return timerNoCanDo;
    std::lock_guard lock(periodMutex);
    if (lf_systemBegin(periodMs) != timerNoError) return timerNoCanDo;
    // Counted only after the system accepted it, so failed begins need no end.
    ++openPeriods[periodMs];
    return timerNoError;
}

uint32_t timeEndPeriod(uint32_t periodMs) {
    std::lock_guard lock(periodMutex);
    const auto it = openPeriods.find(periodMs);
    // An entry stays in the map at zero after its last end.
    if (it == openPeriods.end() || it->second == 0) return timerNoCanDo;
    lf_systemEnd(periodMs);
    --it->second;
    return timerNoError;
}

int32_t gf_openTimerPeriods() {
    std::lock_guard lock(periodMutex);
    int32_t open = 0;
    for (const auto& [period, count] : openPeriods) open += count;
    return open;
}

}  // namespace qdr::platform
