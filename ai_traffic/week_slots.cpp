#include "ai_traffic/week_slots.h"

#include <stdexcept>

#include "ai_traffic/stand_options.h"

namespace qdr {

bool gf_isValidSlot(WeekSlot slot) {
    return slot.day >= 1 && slot.day <= 7 && slot.halfHour < static_cast<uint32_t>(halfHoursPerDay);
}

int32_t gf_weekIndex(WeekSlot slot) {
    if (!gf_isValidSlot(slot)) throw std::out_of_range("invalid week slot");
    return static_cast<int32_t>(slot.day - 1) * halfHoursPerDay + static_cast<int32_t>(slot.halfHour);
}

WeekSlot gf_slotBack(WeekSlot slot, int64_t halfHours) {
    const int64_t back = halfHours % halfHoursPerWeek;
    const int64_t index = ((gf_weekIndex(slot) - back) % halfHoursPerWeek + halfHoursPerWeek) % halfHoursPerWeek;
    return {static_cast<uint32_t>(index / halfHoursPerDay + 1), static_cast<uint32_t>(index % halfHoursPerDay)};
}

int32_t gf_slotAge(WeekSlot slot, WeekSlot now) {
    if (!gf_isValidSlot(slot) || !gf_isValidSlot(now)) throw std::out_of_range("invalid week slot");
    return gf_slotDistance(slot, now);
}

bool gf_beganEarlier(WeekSlot a, WeekSlot b, WeekSlot now) { return gf_slotAge(a, now) > gf_slotAge(b, now); }

}  // namespace qdr
