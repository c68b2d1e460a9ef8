#pragma once
// The system timer resolution calls. The scheduler here already sleeps with fine resolution,
// so they change nothing; they count their pairing so that tests can see every begin undone.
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

}  // namespace qdr::platform
