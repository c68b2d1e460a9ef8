#pragma once
// The time shift of the live traffic (a professional service account can ask for the traffic of
// an earlier time): applying it to both readers, showing it in its three lists, the time
// controls, and following the simulator's own time (SIM_TIME).
#include <cstdint>

namespace qdr {

// The largest shift the three lists can show: 13 days, 23 hours and 59 minutes.
inline constexpr int32_t maxTimeShiftMinutes = (13 * 24 + 23) * 60 + 59;

// Applies a shift of `minutes` (capped): shows and saves it, hands it to both readers and, in
// the announcing form, says so and asks the engine to take every aircraft out and refresh the
// static parking, since what is shown belongs to another time.
void gf_applyTimeShift(int32_t minutes, bool quiet);
// Days, hours and minutes of the shift, each clamped, saved and selected in its list.
void gf_showTimeShift(int32_t minutes);
// The shift the three time lists hold, in minutes.
int32_t gf_listedTimeShift();
// The three time lists usable or not.
void gf_enableTimeLists(bool on);
// The three time lists, SIM_TIME and KEEP_SIM_TIME_PAR usable or not.
void lf_enableTimeControls(bool on);
// SIM_TIME off: shift 0; on: the next per-second work follows the simulator's time. The three
// lists are usable only while SIM_TIME is off.
void lf_applySimTime();
// The shift that follows the simulator's zulu time; nothing for jumps under 30 s.
void lf_followSimTime();

}  // namespace qdr
