/*
 * Plans which static aircraft stay, go or are added so that the parked traffic meets the wanted
 * number. A run clears the shared lists, counts parked live aircraft and fetches the parked
 * traffic; the rest follows in the callback. There, static aircraft with parkOrigin 0 are matched
 * against the fetched flights, free places are filled from remembered ones, and the other static
 * aircraft are reviewed against the resulting actions. Each aircraft ends in keptStaticList or
 * removedStaticList and new ones in parkActionList; trimming, sorting and removal come last. A
 * separate check enforces the limit between runs.
 */
#include "ai_traffic/parking_planner.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "ai_traffic/engine_services.h"
#include "ai_traffic/parking_run.h"
#include "ai_traffic/rate_limited_log.h"
#include "ai_traffic/removal_rules.h"
#include "ai_traffic/stand_search.h"
#include "ai_traffic/static_parking.h"
#include "ai_traffic/traffic_intake.h"
#include "ai_traffic/week_slots.h"
#include "airports/stands.h"
#include "core/dbase_lookup.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "simlink/ai_commands.h"

namespace qdr {

namespace {

// Units of the clock behind parkedSince: a difference of 25,000,000 gives 2 whole seconds.
constexpr int64_t clockUnitsPerSecond = 10'000'000;

// Signed, so that wanted minus a larger count goes below zero instead of wrapping round to a huge
// number.
int64_t lf_size(const auto& list) { return static_cast<int64_t>(list.size()); }

bool lf_isParkedLive(const LiveAc& ac) { return ac.simStatus == SimStatus::active && ac.moveState == MoveState::parked; }

// The entry is a record, not a link to the aircraft; lf_listStaticForRemoval later finds the
// aircraft again by callsign and stand.
void lf_keep(const StaticAc& ac) {
    KeptStatic kept;
    kept.callsign = ac.callsign;
    kept.origCallsign = ac.origCallsign;
    kept.altCallsign = ac.altCallsign;
    kept.registration = ac.registration;
    kept.airline = ac.airline;
    kept.acType = ac.acType;
    kept.parkSlot = ac.parkSlot;
    kept.standId = ac.standId;
    keptStaticList.push_back(std::move(kept));
}

// The slot at which the stay of an action began.
WeekSlot lf_actionStart(const ParkAction& action, WeekSlot now) { return gf_slotBack(now, action.slotOffset); }

// A stay that began at `start` began after the static aircraft took its stand.
bool lf_beganAfterStatic(WeekSlot start, const StaticAc& ac, WeekSlot now) {
    // Without a valid slot the answer is false, and both reviews then decide for the static
    // aircraft and drop the action.
    return gf_isValidSlot(ac.parkSlot) && gf_beganEarlier(ac.parkSlot, start, now);
}

// Static aircraft show their callsign with a star, actions hold it without: "ABC12*" matches an
// action with "ABC12" as first or second callsign. An empty second callsign is left out, as it
// would match a bare star.
bool lf_isSameFlight(const ParkAction& action, const TrafficAc& ac) {
    const bool starred = ac.callsign == action.callsign + "*" ||
                         (!action.callsign2.empty() && ac.callsign == action.callsign2 + "*");
    return starred && action.airline == ac.airline && action.type == ac.acType;
}

// Gives the index of the first action on the stand, or the list's size when there is none, which
// lf_found tells apart. The index holds only until an action is erased, so test and use it before
// that.
std::size_t lf_actionOnStand(uint32_t standId) {
    const auto it = std::find_if(parkActionList.begin(), parkActionList.end(),
                                 [&](const ParkAction& a) { return a.standId == standId; });
    return static_cast<std::size_t>(it - parkActionList.begin());
}

bool lf_found(std::size_t index) { return index < parkActionList.size(); }

void lf_eraseAction(std::size_t index) {
    parkActionList.erase(parkActionList.begin() + static_cast<std::ptrdiff_t>(index));
}

void lf_markStandOf(uint32_t standId) {
    if (Stand* stand = gf_findStand(static_cast<int32_t>(standId))) gf_markStandPlanned(*stand);
}

void lf_resetStandsForPlanning() {
    for (auto& stand : standList) {
        stand.planned = stand.userStand = stand.blocked = false;
        uint32_t id = 0;
        for (auto& option : stand.options) option.id = ++id;
    }
    // Has to follow the loop, which has just cleared the user stand marks of every stand.
    lf_markUserStands();
}

// Whether the option (or the next day's at midnight) holds the half hour after the slot.
bool lf_nextHalfHourHeld(const Stand& stand, const StandOption& option, const KeptStatic& kept, WeekSlot slot) {
    if (slot.halfHour + 1 < static_cast<uint32_t>(halfHoursPerDay)) return option.hours.test(slot.halfHour + 1);
    // The last half hour of a day continues in half hour 0 of the next day, and day 7 is followed
    // by day 1. The option of the next day is a separate one, so it is recognised by airline and
    // type.
    const uint32_t nextDay = slot.day == 7 ? 1 : slot.day + 1;
    return std::any_of(stand.options.begin(), stand.options.end(), [&](const StandOption& other) {
        return other.day == nextDay && other.airline == kept.airline && other.type == kept.acType && other.hours.test(0);
    });
}

// A kept aircraft that shows its first callsign and whose flight stands no longer after this
// half hour is to be shown anew with its second callsign. Disabled options count: this run's
// search disables exactly the flights that our static aircraft already show.
void lf_markReplacements(WeekSlot slot) {
    for (auto& kept : keptStaticList) {
        // Only a flight with a second callsign can change over, and only while the first is still
        // shown; after the change the shown callsign no longer contains the first, so it is not
        // replaced again.
        if (kept.altCallsign.empty() || kept.callsign.find(kept.origCallsign) == std::string::npos) continue;
        const Stand* stand = gf_findStand(static_cast<int32_t>(kept.standId));
        if (stand == nullptr) continue;
        std::string shown = kept.callsign;
        // The options hold callsigns without the star of the static aircraft.
        if (!shown.empty() && shown.back() == '*') shown.pop_back();
        const auto option = std::find_if(stand->options.begin(), stand->options.end(), [&](const StandOption& o) {
            return o.day == slot.day && o.callsign == shown && o.airline == kept.airline && o.type == kept.acType;
        });
        // Without a matching option for today nothing is known about the end of the stay, and the
        // aircraft is left as it is.
        if (option != stand->options.end()) kept.replace = !lf_nextHalfHourHeld(*stand, *option, kept, slot);
    }
}

// Turns each marked aircraft into a removal of the old one and an action for the new one on the
// same stand. One kept entry goes for each action added, so the total that lf_trimToWanted counts
// stays the same.
void lf_planReplacements(WeekSlot now) {
    for (const auto& kept : keptStaticList) {
        if (!kept.replace) continue;
        ParkAction action;
        action.twinTrafficId = 0;
        action.parkOrigin = 1;
        action.standId = kept.standId;
        // The stay goes on: the new aircraft keeps the time the old one has stood.
        action.slotOffset = gf_isValidSlot(kept.parkSlot) ? static_cast<uint32_t>(gf_slotAge(kept.parkSlot, now)) : 0;
        action.airline = kept.airline;
        action.type = kept.acType;
        action.callsign = kept.origCallsign;
        action.callsign2 = kept.altCallsign;
        action.reg = kept.registration;
        action.stays = false;
        parkActionList.push_back(std::move(action));
        removedStaticList.push_back({kept.callsign, kept.standId});
    }
    // Done after the loop, since erasing inside it would upset the walk over the same list.
    std::erase_if(keptStaticList, [](const KeptStatic& kept) { return kept.replace; });
}

void lf_listStaticForRemoval(const std::string& callsign, uint32_t standId) {
    const auto it = std::find_if(staticAcList.begin(), staticAcList.end(), [&](const StaticAc& ac) {
        return ac.callsign == callsign && ac.standId == standId;
    });
    if (it != staticAcList.end()) {
        lf_listForRemoval(*it);
    } else {
        // The aircraft is no longer in the list under this callsign and stand; the pair is listed
        // all the same, so the removal step still gets to see it.
        removedStaticList.push_back({callsign, standId});
    }
}

void lf_removeLiveOnStand(uint32_t standId) {
    const auto it = std::find_if(liveAcList.begin(), liveAcList.end(),
                                 [&](const LiveAc& ac) { return ac.standId == standId && lf_isParkedLive(ac); });
    if (it == liveAcList.end()) return;
    gf_logRule(EngineRule::parkingTrimmed,
               fmt::format("{:8}: {} removed: the parking plan keeps fewer parked aircraft",
                           lf_standName(static_cast<int32_t>(standId)), it->callsign));
    removeAircraftFromSim(*it);
}

// The order matters. Actions of parked traffic are first cleared of those that lose to own static
// aircraft, then the fill adds actions, then the own aircraft are reviewed against all of them.
// Replacements need the finished list of kept aircraft, and the trim needs the final counts.
void lf_finishPlanning(WeekSlot slot, int64_t wanted, uint8_t flushOwn) {
    lf_reviewOwnStaticsAgainstPT(flushOwn);
    const int64_t present = lf_size(keptStaticList) + lf_size(parkedLiveList);
    // Marks the stands before the fill runs, so that it can see which ones are already spoken for.
    for (const auto& kept : keptStaticList) lf_markStandOf(kept.standId);
    // With 50 wanted, 10 actions and 40 present the count is met and the fill is skipped; with 30
    // present it is called. Own static aircraft are not counted in present yet, as they are
    // reviewed only afterwards.
    if (wanted - lf_size(parkActionList) != present) lf_fillFromRemembered(slot, wanted, present);
    lf_reviewOwnStatics(slot);
    lf_planReplacements(slot);
    lf_trimToWanted(wanted);
}

// Second half of a run, called once the fetch has ended. With received false there are no flights
// to plan from: the parked-traffic-only mode then adds nothing, while the normal mode goes on with
// remembered flights.
void lf_finishAdjustParking(WeekSlot slot, int64_t wanted, uint8_t flushOwn, bool received) {
    // Read once, so that both branches below follow the same mode even if the setting is switched
    // meanwhile.
    const bool parkTrafficOnly = RT_PARKTRAFFIC_ONLY.value.load();
    if (received) {
        lf_planParkedTraffic();
        if (parkTrafficOnly) {
            gf_setStatusMessage(fmt::format("ParkTraffic changes: {} to be removed, {} to be added",
                                            removedStaticList.size(), parkActionList.size()),
                                true);
            std::sort(parkActionList.begin(), parkActionList.end(),
                      [](const ParkAction& a, const ParkAction& b) { return a.slotOffset > b.slotOffset; });
            lf_removeListedStatics();
            return;
        }
    } else if (parkTrafficOnly) {
        // Nothing to plan from: no aircraft is added or removed, but the static aircraft of
        // remembered flights listed because the option was just switched on still go.
        parkActionList.clear();
        gf_setStatusMessage("Parked traffic could not be fetched, static parking unchanged", true);
        lf_removeListedStatics();
        return;
    }
    lf_finishPlanning(slot, wanted, flushOwn);
    // The longest stays come first: offsets 3, 10 and 0 become 10, 3 and 0. This has to wait until
    // after the trim, which drops actions from the back in the order in which they were added.
    std::sort(parkActionList.begin(), parkActionList.end(),
              [](const ParkAction& a, const ParkAction& b) { return a.slotOffset > b.slotOffset; });
    gf_setStatusMessage(fmt::format("Parking adjustments: {} to be removed, {} to be added\n", removedStaticList.size(),
                                    parkActionList.size()),
                        true);
    lf_removeListedStatics();
}

}  // namespace

// Fills the caller's list with the parked live aircraft, longest stay first; equal times keep the
// order of the live list. The entries hold traffic ids, so the aircraft must be looked up again.
std::vector<ParkedLiveTime>& lf_listParkedLiveByTime(std::vector<ParkedLiveTime>& list) {
    list.clear();
    const int64_t now = gf_parkedSinceNow();
    for (const auto& ac : liveAcList) {
        if (!lf_isParkedLive(ac)) continue;
        // A start later than now counts as 0; cast to unsigned, a negative time would become the
        // longest stay of all.
        list.push_back({ac.trafficId, static_cast<uint64_t>(std::max<int64_t>(now - ac.parkedSince, 0) /
                                                             clockUnitsPerSecond)});
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const ParkedLiveTime& a, const ParkedLiveTime& b) { return a.seconds > b.seconds; });
    return list;
}

// Enforces the limit with at most one live and one static removal per call. The extra is added to
// the count of parked live aircraft, so a caller can ask for room before another one counts as
// parked. A limit below 1 or the parked-traffic-only mode switches the check off.
void lf_checkMaxPark(uint8_t extra) {
    const int32_t limit = gf_windowGlobals().parkingLimit.load();
    if (RT_PARKTRAFFIC_ONLY.value.load() || limit < 1) return;
    const int64_t total =
        extra + std::count_if(liveAcList.begin(), liveAcList.end(), [](const LiveAc& ac) { return lf_isParkedLive(ac); });
    if (!INITIAL_LOAD_ONLY.value.load() && total > limit) {
        std::vector<ParkedLiveTime> byTime;
        lf_listParkedLiveByTime(byTime);
        if (!byTime.empty()) {
            LiveAc* longest = gf_findLiveAc(byTime.front().trafficId);
            if (longest != nullptr && longest->simStatus == SimStatus::active) {
                gf_log(fmt::format("{:8}: {} live max park exceeded, removed",
                                   lf_standName(static_cast<int32_t>(longest->standId)), longest->callsign));
                removeAircraftFromSim(*longest);
            }
        }
    }
    const int64_t statics = gf_countStaticAc(false);
    if (statics + total <= limit || staticAcList.empty()) return;
    const WeekSlot now = weekSlotNow.load();
    StaticAc* earliest = nullptr;
    int32_t earliestAge = -1;
    for (auto& ac : staticAcList) {
        // An unknown age counts as -1, so an aircraft with a known age, even 0, is preferred; one
        // without is picked only when none has a valid slot.
        const int32_t age = gf_isValidSlot(ac.parkSlot) && gf_isValidSlot(now) ? gf_slotAge(ac.parkSlot, now) : -1;
        if (earliest == nullptr || age > earliestAge) {
            earliest = &ac;
            earliestAge = age;
        }
    }
    // If the one that has stood longest is not active, this call removes no static aircraft
    // instead of turning to the next.
    if (earliest->simStatus != SimStatus::active) return;
    gf_log(fmt::format("{:8}: {} static max park exceeded, removed", lf_standName(static_cast<int32_t>(earliest->standId)),
                       earliest->callsign));
    removeAircraftFromSim(*earliest);
}

void lf_removeLongestParkedLive(uint64_t count) {
    std::vector<ParkedLiveTime> byTime;
    lf_listParkedLiveByTime(byTime);
    // The smaller number is taken, so the list is only ever shortened: asking for 5 of 3 aircraft
    // leaves the 3.
    byTime.resize(std::min<std::size_t>(byTime.size(), count));
    for (auto& ac : liveAcList) {
        if (std::none_of(byTime.begin(), byTime.end(), [&](const ParkedLiveTime& e) { return e.trafficId == ac.trafficId; }))
            continue;
        gf_log(fmt::format("live parked {} at {} removed", ac.longLabel(), lf_standName(static_cast<int32_t>(ac.standId))));
        removeAircraftFromSim(ac);
    }
}

// First half of a run: it rebuilds the shared lists from the present traffic and starts the fetch.
// A flushOwn other than 0 sends away the static aircraft with a parkOrigin other than 0 instead of
// reviewing them against the fetched flights.
void gf_adjustParking(uint8_t flushOwn) {
    // A waiting run still needs the shared lists for its callback; starting another would clear
    // them under it.
    if (gf_parkingRunWaiting()) {
        gf_log("Parking adjustments: the last run still waits for the parked traffic");
        return;
    }
    const WeekSlot slot = lf_logDayAndTime();
    gf_takeOverTrafficSets();
    auto& window = gf_windowGlobals();
    window.parkingMarkerS = false;
    window.parkingMarkerW = false;
    gf_invalidateArea(statusArea, false);
    removedStaticList.clear();
    keptStaticList.clear();
    parkedLiveList.clear();
    parkActionList.clear();
    lf_resetStandsForPlanning();
    if (flushOwn != 0) {
        for (auto& ac : staticAcList) {
            // Listed before the planning starts, so that the later reviews, which ask
            // lf_isKeptStatic first, work on what remains.
            if (ac.parkOrigin != 0 && lf_isKeptStatic(ac)) lf_listForRemoval(ac);
        }
    }
    const int64_t wanted = lf_updateParkingLimit();
    listParkedLiveAc();
    // With 20 wanted and 23 live aircraft parked, the 3 that have stood longest go. Live aircraft
    // alone can exceed the number, and no choice of static aircraft could make up for that.
    if (!RT_PARKTRAFFIC_ONLY.value.load() && wanted >= 1 && lf_size(parkedLiveList) > wanted) {
        const int64_t excess = lf_size(parkedLiveList) - wanted;
        gf_setStatusMessage(fmt::format("Parking adjustments: {} more live ac than wanted", excess), true);
        lf_removeLongestParkedLive(static_cast<uint64_t>(excess));
        // Listed again because the first list still names the aircraft just removed; their stands
        // would be marked as taken and counted as present.
        listParkedLiveAc();
    }
    for (const auto& entry : parkedLiveList) lf_markStandOf(entry.standId);
    gf_fetchParkedTrafficThen(
        [slot, wanted, flushOwn](bool received) { lf_finishAdjustParking(slot, wanted, flushOwn, received); });
}

// Fetches the actions first, then settles each static aircraft with parkOrigin 0. It stays only if
// a fetched flight puts it on the stand it already has, and that action is dropped as there is
// nothing left to add.
void lf_planParkedTraffic() {
    lf_fillFromParkedTraffic();
    for (auto& ac : staticAcList) {
        if (ac.parkOrigin != 0 || !lf_isKeptStatic(ac)) continue;
        // Once its twin is among the traffic ids, the static aircraft is listed for removal
        // without looking for a matching action.
        if (!trafficIdSet.contains(ac.twinTrafficId)) {
            const auto action = std::find_if(parkActionList.begin(), parkActionList.end(), [&](const ParkAction& a) {
                // Either callsign or the registration identifies the flight. Empty values are left
                // out, or an action without registration would match an aircraft without one.
                return ac.callsign == a.callsign + "*" || (!a.callsign2.empty() && ac.callsign == a.callsign2 + "*") ||
                       (!a.reg.empty() && a.reg == ac.registration);
            });
            // On another stand the static aircraft goes and the action stays: "ABC12*" on stand 7
            // is removed when the action for "ABC12" names stand 9, and the flight is then parked
            // there.
            if (action != parkActionList.end() && action->standId == ac.standId) {
                lf_keep(ac);
                parkActionList.erase(action);
                continue;
            }
        }
        lf_listForRemoval(ac);
    }
    const auto count = static_cast<int>(parkActionList.size());
    gf_log(fmt::format("{} new parking position{} from PT", count, gf_plural(count)));
}

// Settles clashes between own static aircraft and the fetched flights, by stand or first callsign,
// before the fill counts the actions. Winners are not put on the kept list here;
// lf_reviewOwnStatics still has to judge them.
void lf_reviewOwnStaticsAgainstPT(uint8_t flushOwn) {
    if (flushOwn != 0) return;
    const WeekSlot now = weekSlotNow.load();
    for (auto& ac : staticAcList) {
        if (ac.parkOrigin == 0 || !lf_isKeptStatic(ac)) continue;
        const auto action = std::find_if(parkActionList.begin(), parkActionList.end(), [&](const ParkAction& a) {
            return a.standId == ac.standId || ac.callsign == a.callsign + "*";
        });
        if (action == parkActionList.end()) continue;
        const WeekSlot start = lf_actionStart(*action, now);
        // The later arrival wins. With an aircraft on its stand since 10:00 and the time now
        // 14:00, an action with offset 2 began at 13:00 and takes the stand; one with offset 10
        // began at 09:00 and is erased. The same flight is never replaced by itself.
        if (lf_beganAfterStatic(start, ac, now) && !lf_isSameFlight(*action, ac)) {
            lf_listForRemoval(ac);
        } else {
            parkActionList.erase(action);
        }
    }
}

// Decides for each own static aircraft in a fixed order: it goes when its flight is in the live
// traffic, then an action on its own stand is settled, then one on an adjacent stand that is too
// close. Only without such a clash does a recent option of its stand decide. Each path keeps the
// aircraft or lists it for removal, once.
void lf_reviewOwnStatics(WeekSlot slot) {
    const WeekSlot now = weekSlotNow.load();
    // Offsets 0 to 47 cover 48 half hours, one full day; looking back further would reach the same
    // time of the day before.
    const int32_t maxOffset = std::min(std::max(fitOffsets.hard, fitOffsets.soft), 47);
    for (std::size_t i = 0; i < staticAcList.size(); ++i) {
        StaticAc& ac = staticAcList[i];
        if (ac.parkOrigin == 0 || !lf_isKeptStatic(ac)) continue;
        // An empty callsign never counts as live, as it names no flight.
        const auto live = [](const std::string& cs) { return !cs.empty() && trafficCallsignSet.contains(cs); };
        if (live(ac.origCallsign) || live(ac.altCallsign)) {
            lf_listForRemoval(ac);
            continue;
        }
        const std::size_t own = lf_actionOnStand(ac.standId);
        if (lf_found(own)) {
            if (lf_isSameFlight(parkActionList[own], ac)) {
                lf_keep(ac);
                // The flight already stands there, so the action would add it a second time.
                lf_eraseAction(own);
            } else {
                lf_resolveStandConflict(ac, own);
            }
            continue;
        }
        const Stand* stand = gf_findStand(static_cast<int32_t>(ac.standId));
        bool resolved = false;
        if (stand != nullptr) {
            for (uint32_t adjacentId : stand->adjacent) {
                const std::size_t index = lf_actionOnStand(adjacentId);
                const Stand* adjacent = gf_findStand(static_cast<int32_t>(adjacentId));
                if (!lf_found(index) || adjacent == nullptr) continue;
                const double distance =
                    gf_distanceNM({ac.standLat, ac.standLon}, {adjacent->latitude, adjacent->longitude});
                // The two spans are compared with the distance between the stands in nautical
                // miles: 0.010 and 0.012 do not fit 0.020 apart, but do fit 0.025 apart.
                if (gf_getWingspan(parkActionList[index].type) + gf_getWingspan(ac.acType) > distance) {
                    lf_resolveStandConflict(ac, index);
                    resolved = true;
                    // One conflict settles the fate of the aircraft; going on to the next adjacent
                    // stand could keep or list it twice.
                    break;
                }
            }
        }
        if (resolved) continue;
        const bool covered = stand != nullptr && std::any_of(stand->options.begin(), stand->options.end(),
                                                             [&](const StandOption& option) {
                                                                 return lf_optionCoversRecent(ac, slot, maxOffset, option);
                                                             });
        if (covered) {
            lf_keep(ac);
        } else {
            lf_listForRemoval(ac);
        }
    }
    // The shortest stay comes first and an unknown one last. lf_trimToWanted takes from the back,
    // so aircraft without a valid slot go first, then those that have stood longest.
    std::stable_sort(keptStaticList.begin(), keptStaticList.end(), [&](const KeptStatic& a, const KeptStatic& b) {
        const int32_t ageA = gf_isValidSlot(a.parkSlot) ? gf_slotAge(a.parkSlot, now) : std::numeric_limits<int32_t>::max();
        const int32_t ageB = gf_isValidSlot(b.parkSlot) ? gf_slotAge(b.parkSlot, now) : std::numeric_limits<int32_t>::max();
        return ageA < ageB;
    });
    lf_markReplacements(slot);
}

// Leaves one of the two: either the static aircraft is listed and the action stays, or it is kept
// and the action is erased. The index must be valid on entry and may not be used afterwards, since
// the erase moves the later actions.
void lf_resolveStandConflict(StaticAc& ac, std::size_t actionIndex) {
    const WeekSlot now = weekSlotNow.load();
    const WeekSlot start = lf_actionStart(parkActionList[actionIndex], now);
    if (lf_beganAfterStatic(start, ac, now)) {
        lf_listForRemoval(ac);
    } else {
        lf_keep(ac);
        lf_eraseAction(actionIndex);
    }
}

// The half hours from the slot back by maxOffset, across midnight like the fill's search: just
// after midnight a stay of last evening that the fill counted as present is still covered.
bool lf_optionCoversRecent(const StaticAc& ac, WeekSlot slot, int32_t maxOffset, const StandOption& option) {
    if (option.reg != ac.registration || option.airline != ac.airline || option.type != ac.acType ||
        !gf_isValidSlot(slot))
        return false;
    // With half hour 1 of day 2 and a maxOffset of 3 this looks at half hours 1 and 0 of day 2,
    // then at 47 and 46 of day 1, each in the option of its own day.
    for (int32_t offset = 0; offset <= maxOffset; ++offset) {
        const WeekSlot searched = gf_slotBack(slot, offset);
        if (option.day == searched.day && option.hours.test(searched.halfHour)) return true;
    }
    return false;
}

// Gives up new actions first, then kept static aircraft, and parked live ones last. With 10 wanted
// and 2 actions, 5 kept and 6 live there are 3 too many: both actions go, then one kept aircraft.
// At or below the wanted number nothing happens.
void lf_trimToWanted(int64_t wanted) {
    int64_t excess = lf_size(parkActionList) + lf_size(keptStaticList) + lf_size(parkedLiveList) - wanted;
    for (; excess >= 1; --excess) {
        if (!parkActionList.empty()) {
            parkActionList.pop_back();
        } else if (!keptStaticList.empty()) {
            // Copied before the entry is popped; a reference would point to a destroyed element in
            // the call below.
            const KeptStatic kept = keptStaticList.back();
            keptStaticList.pop_back();
            lf_listStaticForRemoval(kept.callsign, kept.standId);
        } else if (!parkedLiveList.empty()) {
            const uint32_t standId = parkedLiveList.back().standId;
            parkedLiveList.pop_back();
            lf_removeLiveOnStand(standId);
        } else {
            break;
        }
    }
}

}  // namespace qdr
