#include "platform/timer_period.h"

#include <map>
#include <mutex>

namespace qdr::platform {

namespace {

std::mutex periodMutex;
std::map<uint32_t, int32_t> openPeriods;  // period -> begins not yet ended

}  // namespace

uint32_t timeBeginPeriod(uint32_t periodMs) {
    if (periodMs == 0) return timerNoCanDo;
    std::lock_guard lock(periodMutex);
    ++openPeriods[periodMs];
    return timerNoError;
}

uint32_t timeEndPeriod(uint32_t periodMs) {
    std::lock_guard lock(periodMutex);
    const auto it = openPeriods.find(periodMs);
    if (it == openPeriods.end() || it->second == 0) return timerNoCanDo;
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
