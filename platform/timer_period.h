#pragma once
// The system timer resolution calls: winmm's on Windows; elsewhere the scheduler already sleeps
// with fine resolution, so they change nothing. They count their pairing so that tests can see
// every begin undone.
#include <cstdint>

namespace qdr::platform {

inline constexpr uint32_t timerNoError = 0;
inline constexpr uint32_t timerNoCanDo = 97;

// timerNoError for a period of 1 ms or more, timerNoCanDo for 0.
uint32_t timeBeginPeriod(uint32_t periodMs);
// timerNoCanDo when no begin with that period is open.
uint32_t timeEndPeriod(uint32_t periodMs);
// Begins not yet ended.
int32_t gf_openTimerPeriods();

// The 1 ms period for the owner's lifetime, ended on every way out when its begin succeeded.
class ScopedTimerPeriod {
public:
    ScopedTimerPeriod() : begun_(timeBeginPeriod(1) == timerNoError) {}
    ~ScopedTimerPeriod() {
        if (begun_) timeEndPeriod(1);
    }
    ScopedTimerPeriod(const ScopedTimerPeriod&) = delete;
    ScopedTimerPeriod& operator=(const ScopedTimerPeriod&) = delete;

private:
    bool begun_;
};

}  // namespace qdr::platform
