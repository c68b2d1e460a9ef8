/*
 * Maintains the flights a stand remembers, as options that each cover one day and a set of half
 * hours. A stay starts as one option with a single half hour; later sightings extend it from the
 * last slot written, and a stay that crosses midnight continues in a second option for the new
 * day. Options are addressed by id because appending to the vector can move them, and id 0 means
 * no option. Adding an option bumps a change counter, which repaints the status area when the
 * window's copy differs.
 */
#include "ai_traffic/stand_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "ai_traffic/week_slots.h"
#include "core/dbase_lookup.h"
#include "core/log.h"
#include "core/window_globals.h"
#include "core/window_port.h"

namespace qdr {

namespace {

StandOption* lf_option(Stand& stand, uint32_t optionId) {
    if (optionId == 0) return nullptr;
    const auto it = std::find_if(stand.options.begin(), stand.options.end(),
                                 [&](const StandOption& o) { return o.id == optionId; });
    return it == stand.options.end() ? nullptr : &*it;
}

// Ids start at 1 for an empty list, which keeps 0 free as the no-option value; ids 3 and 7 give 8.
uint32_t lf_nextId(const std::vector<StandOption>& options) {
    uint32_t highest = 0;
    for (const auto& option : options) highest = std::max(highest, option.id);
    return highest + 1;
}

// An exclusive limit in half hours: a heavy that isn't cargo can be extended over a gap of 7 but
// not of 8, while cargo gets up to 11 whatever its category.
int32_t lf_longestGap(const TrafficAc& ac) {
    if (ac.isCargo) return 12;
    return ac.category == acHeavy ? 8 : 6;
}

// Sets the half hours in the option; a half hour outside the day is logged and refused.
bool lf_setHours(StandOption* option, const std::vector<int32_t>& halfHours, const char* label) {
    try {
        for (int32_t half : halfHours) {
            if (option != nullptr) option->hours.set(static_cast<std::size_t>(half));
        }
        return true;
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{} exception:{}", label, e.what()));
        return false;
    }
}

}  // namespace

bool gf_isGhostCallsign(const std::string& callsign) { return !callsign.empty() && callsign.back() == '_'; }

std::string gf_withoutGhostMark(std::string callsign) {
    if (gf_isGhostCallsign(callsign)) callsign.pop_back();
    return callsign;
}

void gf_countStandChange() {
    const int32_t count = ++standChangeCount;
    if (gf_windowGlobals().standUpdatesCount.exchange(count) != count) gf_invalidateArea(statusArea, false);
}

StandOptionAdded lf_addStandOption(std::vector<StandOption>& options, const TrafficAc& head, WeekSlot slot,
                                   std::string callsign, const std::string& registration, bool cpl) {
    if (registration.empty()) return {};
    StandOption option;
    option.callsign = gf_withoutGhostMark(std::move(callsign));
    option.hours.set(slot.halfHour);
    option.id = lf_nextId(options);
    if (const auto known = gf_findDbaseRecord(registration)) {
        option.airline = known->opr.empty() ? known->airl : known->opr;
        option.type = known->type;
    } else {
        option.airline = head.airline;
        option.type = head.acType;
    }
    // A duplicate needs the same whole hour set, not an overlap: an option holding 20 and 21
    // doesn't stop a new one for 21 alone.
    const bool present = std::any_of(options.begin(), options.end(), [&](const StandOption& o) {
        return o.reg == registration && o.day == slot.day && o.hours == option.hours;
    });
    if (present) return {};
    option.reg = registration;
    option.day = slot.day;
    option.archived = 0;
    option.real = 1;
    option.cpl = cpl;
    const uint32_t id = option.id;
    options.push_back(std::move(option));
    gf_countStandChange();
    return {id, true};
}

bool lf_optionMatchesAc(const std::string& callsign, const TrafficAc& ac, const StandOption& option) {
    if (option.id == 0 || option.real != 1) return false;
    return option.callsign == callsign || option.callsign2 == callsign ||
           (option.airline == ac.airline && option.type == ac.acType);
}

void lf_noteOptionCallsign(Stand& stand, uint32_t optionId, std::string callsign) {
    callsign = gf_withoutGhostMark(std::move(callsign));
    StandOption* option = lf_option(stand, optionId);
    if (callsign.empty() || option == nullptr) return;
    // The first callsign is kept once set; a third, different one replaces the second.
    if (option->callsign.empty()) {
        option->callsign = callsign;
    } else if (callsign != option->callsign && callsign != option->callsign2) {
        option->callsign2 = callsign;
    }
}

bool lf_extendStandOption(WeekSlot now, Stand& stand, uint32_t optionId, OptionLastSlot& last, const TrafficAc& ac,
                          const std::string& registration, bool cpl) {
    if (optionId == 0 || last.slot == now) return true;
    const int32_t gap = gf_slotDistance(last.slot, now);
    if (gap < 1 || gap >= lf_longestGap(ac)) return false;
    // The half hours of the stay since the last one written, oldest first.
    std::vector<int32_t> halfHours;
    // The last written half hour is left out and the current one is included. With the last at 46
    // and now at 1 of the next day the gap is 3, so k runs 2, 1, 0 and gives 47, 0, 1; adding
    // halfHoursPerDay before the second modulo turns the negative remainder into 47.
    for (int32_t k = gap - 1; k >= 0; --k) {
        halfHours.push_back(((static_cast<int32_t>(now.halfHour) - k) % halfHoursPerDay + halfHoursPerDay) %
                            halfHoursPerDay);
    }
    if (last.slot.day == now.day) {
        if (!lf_setHours(lf_option(stand, optionId), halfHours, "updateOptions")) return false;
        lf_noteOptionCallsign(stand, optionId, ac.callsign);
        last.slot = now;
        return true;
    }
    const StandOptionAdded added = lf_addStandOption(stand.options, ac, now, ac.callsign, registration, cpl);
    if (!added.added) return false;
    std::vector<int32_t> oldDay;
    std::vector<int32_t> newDay;
    // Values above the last written half hour belong to the old day: from 47, 0, 1 the 47 goes to
    // the old option and the 0 to the new one. The current half hour is dropped here because
    // lf_addStandOption has set it already.
    for (int32_t half : halfHours) {
        if (half > static_cast<int32_t>(last.slot.halfHour)) oldDay.push_back(half);
        else if (half < static_cast<int32_t>(now.halfHour)) newDay.push_back(half);
    }
    if (!lf_setHours(lf_option(stand, optionId), oldDay, "updateOptionsWrapped") ||
        !lf_setHours(lf_option(stand, added.id), newDay, "updateOptionsWrapped")) {
        return false;
    }
    lf_noteOptionCallsign(stand, optionId, ac.callsign);
    lf_noteOptionCallsign(stand, added.id, ac.callsign);
    last.newOptionId = added.id;
    last.slot = now;
    return true;
}

}  // namespace qdr
