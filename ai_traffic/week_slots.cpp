/*
 * Reads the clock into the shared weekSlotNow and does arithmetic on week slots by mapping each to
 * an index from 0 to 335. Whether a slot is valid is decided in one place, and the functions that
 * need a position on the ring throw on a bad slot.
 */
#include "ai_traffic/week_slots.h"

#include <ctime>
#include <stdexcept>

#include "ai_traffic/engine_lists.h"
#include "core/time_version.h"

namespace qdr {

void gf_updateWeekSlotNow() {
    // One reading of the clock for both parts, so a second turning midnight can't pair the
    // new day with the old day's last half hour.
    const int64_t epoch = gf_getEpochTime();
    const std::time_t now = static_cast<std::time_t>(epoch);
    std::tm utc{};
    const int half = gf_halfHourSlotAt(epoch);
    // UINT32_MAX is outside days 1 to 7, so gf_weekIndex and gf_slotAge throw on this slot instead
    // of computing with it.
    if (gmtime_r(&now, &utc) == nullptr || half < 0) {
        weekSlotNow = WeekSlot{UINT32_MAX, 0};
        return;
    }
    // tm_wday counts from Sunday as 0, while the ring starts on Monday.
    const uint32_t day = utc.tm_wday == 0 ? 7 : static_cast<uint32_t>(utc.tm_wday);
    weekSlotNow = WeekSlot{day, static_cast<uint32_t>(half)};
}

bool gf_isValidSlot(WeekSlot slot) {
    return slot.day >= 1 && slot.day <= 7 && slot.halfHour < static_cast<uint32_t>(halfHoursPerDay);
}

int32_t gf_weekIndex(WeekSlot slot) {
    if (!gf_isValidSlot(slot)) throw std::out_of_range("invalid week slot");
    return static_cast<int32_t>(slot.day - 1) * halfHoursPerDay + static_cast<int32_t>(slot.halfHour);
}

int32_t gf_slotDistance(WeekSlot a, WeekSlot b) {
    int32_t distance = (static_cast<int32_t>(b.day) - static_cast<int32_t>(a.day)) * halfHoursPerDay -
                       static_cast<int32_t>(a.halfHour) + static_cast<int32_t>(b.halfHour);
    // Valid slots differ by at least -335, so one added week is enough: from day 7 half hour 47 to
    // day 1 half hour 1 gives -334, then 2.
    if (distance < 0) distance += halfHoursPerWeek;
    return distance;
}

WeekSlot gf_slotBack(WeekSlot slot, int64_t halfHours) {
    const int64_t back = halfHours % halfHoursPerWeek;
    // The remainder of a negative number is negative in C++, hence the added week: day 1 half hour
    // 1 moved back 3 gives -2, then 334, which is day 7 half hour 46.
    const int64_t index = ((gf_weekIndex(slot) - back) % halfHoursPerWeek + halfHoursPerWeek) % halfHoursPerWeek;
    return {static_cast<uint32_t>(index / halfHoursPerDay + 1), static_cast<uint32_t>(index % halfHoursPerDay)};
}

int32_t gf_slotAge(WeekSlot slot, WeekSlot now) {
    if (!gf_isValidSlot(slot) || !gf_isValidSlot(now)) throw std::out_of_range("invalid week slot");
    return gf_slotDistance(slot, now);
}

// Equal slots give false, so this works as a strict ordering.
bool gf_beganEarlier(WeekSlot a, WeekSlot b, WeekSlot now) { return gf_slotAge(a, now) > gf_slotAge(b, now); }

}  // namespace qdr
