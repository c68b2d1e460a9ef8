#pragma once
// Half-hour slots of the week (day 1..7 with Monday 1, half hour 0..47 of the UTC day) and their
// arithmetic on the ring of 336 half hours: a slot moved back, the age of a slot seen from now,
// and which of two stays began earlier.
#include <cstdint>

#include "core/engine_shared.h"

namespace qdr {

inline constexpr int32_t halfHoursPerDay = 48;
inline constexpr int32_t halfHoursPerWeek = 336;

// Sets weekSlotNow from "now" (gf_getEpochTime): the ISO weekday of the UTC date and the half
// hour of the day; a date that cannot be formed gives a slot that is not valid.
void gf_updateWeekSlotNow();

// Day 1..7 and half hour 0..47.
bool gf_isValidSlot(WeekSlot slot);
// (day - 1) x 48 + half hour; throws std::out_of_range for a slot that is not valid.
int32_t gf_weekIndex(WeekSlot slot);
// Half hours from slot a to slot b, wrapping at the week (336); slots taken as they are.
int32_t gf_slotDistance(WeekSlot a, WeekSlot b);
// The slot `halfHours` half hours before the slot, around the week (any count, reduced modulo
// 336); throws std::out_of_range for a slot that is not valid.
WeekSlot gf_slotBack(WeekSlot slot, int64_t halfHours);
// Half hours from the slot back to now, 0..335 (a slot of last Sunday seen from Monday is a
// few half hours old, not almost a week in the future); throws for slots that are not valid.
int32_t gf_slotAge(WeekSlot slot, WeekSlot now);
// Whether a stay that began at `a` began earlier than one that began at `b`, both seen from now.
bool gf_beganEarlier(WeekSlot a, WeekSlot b, WeekSlot now);

}  // namespace qdr
