/*
 * Matches aircraft with stands in both directions: it picks a stand for a live aircraft, decides
 * who yields when two want the same one, and turns remembered flights into park actions. Sightings
 * of live aircraft are learned as stand options, and those options later feed the search for a
 * remembered stand and the planning of static aircraft. The work runs on shared global lists
 * without locking, so it relies on being called from one thread. The planned and blocked flags set
 * for one stand steer the rest of the same planning pass. Pointers to stands and options hold only
 * while their lists stay unchanged.
 */
#include "ai_traffic/stand_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "ai_traffic/engine_services.h"
#include "ai_traffic/stand_options.h"
#include "ai_traffic/week_slots.h"
#include "core/dbase_lookup.h"
#include "core/log.h"
#include "core/random.h"
#include "core/settings_keys.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "simlink/ai_commands.h"
#include "simlink/user_aircraft.h"

namespace qdr {

namespace {

// Start value of the nearest-stand comparisons; a stand this far away or farther is not chosen,
// even with a larger maxNm.
constexpr double searchStartNm = 900.0;
constexpr double fitToleranceNm = 1.8 / 1852.0;
constexpr double smallStandReachNm = 20.0 / 1852.0;
constexpr double rememberedReachNm = 85.0 / 1852.0;
constexpr double widenMarginNm = 1.0 / 1852.0;
// Widths in half hours on either side of the current one: 7 hours for heavies, 5 for the others.
constexpr int32_t heavyWindow = 14;
constexpr int32_t otherWindow = 10;

// The aircraft may exceed the stand radius by up to 1.8 m: a size of 30 m fits a radius of 28.5 m
// but not one of 28 m.
bool lf_fits(const TrafficAc& ac, const Stand& stand) { return ac.sizeNm - stand.radius <= fitToleranceNm; }

bool lf_standRemembersAc(const Stand& stand, const TrafficAc& ac) {
    return std::any_of(stand.options.begin(), stand.options.end(),
                       [&](const StandOption& option) { return lf_optionMatchesAc(ac.callsign, ac, option); });
}

bool lf_heliRuleRefuses(const Stand& stand, const TrafficAc& ac) {
    return stand.heli != (ac.category == acRotorcraft);
}

template <typename T>
void lf_shuffle(std::vector<T>& list) {
    // Swaps from the end downwards, so each place is drawn from the elements not yet fixed. The
    // index must lie below i, which is what gf_random(i) has to deliver.
    for (std::size_t i = list.size(); i > 1; --i) std::swap(list[i - 1], list[gf_random(i)]);
}

void lf_removeOccupant(LiveAc& occupant, std::string_view line) {
    gf_log(std::string(line));
    removeAircraftFromSim(occupant);
}

bool lf_moveStateHoldsStand(MoveState state) {
    return state == MoveState::parked || state == MoveState::pushing_back || state == MoveState::pushed_back;
}

// ---- learning real stays

bool lf_isKindLeaving(int32_t eventKind) { return eventKind == 2 || eventKind == 3; }

// A real option of this day and registration that came with the airport file and does not hold
// the half hour: the file knows the flight's stays better than one sighting.
bool lf_archivedOptionElsewhere(const Stand& stand, const std::string& reg, WeekSlot now) {
    return std::any_of(stand.options.begin(), stand.options.end(), [&](const StandOption& option) {
        return option.id != 0 && option.day == now.day && option.reg == reg && option.real == 1 &&
               option.archived == 1 && !option.hours.test(now.halfHour);
    });
}

// Finds the first option learned from a sighting for this registration and day; only such an
// option may be extended, as those from the airport file are left alone. The pointer is lost as
// soon as an option is added to the stand.
StandOption* lf_learnedOption(Stand& stand, const std::string& reg, WeekSlot now) {
    const auto it = std::find_if(stand.options.begin(), stand.options.end(), [&](const StandOption& option) {
        return option.id != 0 && option.day == now.day && option.reg == reg && option.real == 1 &&
               option.archived == 0;
    });
    return it == stand.options.end() ? nullptr : &*it;
}

int32_t lf_highestHalfHour(const HalfHourSet& hours) {
    for (int32_t half = halfHoursPerDay - 1; half >= 0; --half) {
        if (hours.test(static_cast<std::size_t>(half))) return half;
    }
    return -1;
}

// Turns one sighting into stand data. An aircraft whose registration is empty or not in the
// database teaches nothing. Otherwise the sighting is already covered, extends the day's learned
// option, or becomes a new option when that one is closed or too old.
void lf_learnStay(int32_t standId, LiveAc& ac, int32_t eventKind) {
    const std::string reg = gf_withoutGhostMark(ac.registration);
    if (reg.empty()) return;
    const auto record = gf_findDbaseRecord(reg);
    if (!record) return;
    // The same airline rule as the remembered flights read from files and added here, so that the
    // aircraft is recognised by the flights it leaves behind.
    ac.airline = record->opr.empty() ? record->airl : record->opr;
    ac.acType = record->type;
    Stand* stand = gf_findStand(standId);
    if (stand == nullptr) return;
    const WeekSlot now = weekSlotNow.load();
    // The half hour is used as a bit index below, so an invalid slot must stop here;
    // lf_addRealStandOption catches and logs the exception.
    if (!gf_isValidSlot(now)) throw std::out_of_range("no current week slot");
    if (lf_archivedOptionElsewhere(*stand, reg, now)) return;

    const bool leaving = lf_isKindLeaving(eventKind);
    const auto addNew = [&] { lf_addStandOption(stand->options, ac, now, ac.callsign, reg, leaving); };
    StandOption* learned = lf_learnedOption(*stand, reg, now);
    if (learned == nullptr) {
        addNew();
        return;
    }
    // Both values are read before cpl is changed. If hadCpl were read afterwards, a departure
    // would look like a stay that had already ended and would get an option of its own instead of
    // extending the open one.
    const bool holdsNow = learned->hours.test(now.halfHour);
    const bool hadCpl = learned->cpl;
    // The option's id, not a pointer: adding options may move them.
    const uint32_t learnedId = learned->id;
    if (leaving) learned->cpl = true;
    if (holdsNow) return;
    // An option with cpl set counts as finished, so a later sighting on the same day starts a new
    // option and leaves its hours alone.
    if (hadCpl) {
        addNew();
        return;
    }
    const int32_t highest = lf_highestHalfHour(learned->hours);
    if (highest < 0) return;
    // The option is of the current day, so this extension doesn't cross midnight. With 20 and 21
    // held and now at 24 the gap is 3 and 22, 23 and 24 are set; at 30 the gap of 9 is too long
    // unless the aircraft is cargo, and a new option is added.
    OptionLastSlot last{{now.day, static_cast<uint32_t>(highest)}, 0};
    if (!lf_extendStandOption(now, *stand, learnedId, last, ac, reg, leaving)) addNew();
}

// ---- remembered flights at a slot

// Whether a flight of the stand's airline and type stands there at half hour 0 of the next day.
bool lf_optionOfNextDayAtMidnight(const Stand& stand, const StandOption& option, uint32_t day) {
    // Days run from 1 to 7, so day 7 is followed by day 1.
    const uint32_t nextDay = day == 7 ? 1 : day + 1;
    return std::any_of(stand.options.begin(), stand.options.end(), [&](const StandOption& other) {
        return other.id != 0 && other.day == nextDay && other.airline == option.airline &&
               other.type == option.type && other.hours.test(0);
    });
}

// Whether the flight still stands at the stand in the half hour after the given slot.
bool lf_staysNextHalfHour(const Stand& stand, const StandOption& option, WeekSlot slot) {
    // Without a second callsign the flight is taken to stay. With one, the next half hour decides:
    // slot 20 tests bit 21, while the last slot of the day has no next bit and asks the options of
    // the following day instead.
    if (option.callsign2.empty()) return true;
    if (slot.halfHour + 1 < static_cast<uint32_t>(halfHoursPerDay)) return option.hours.test(slot.halfHour + 1);
    return lf_optionOfNextDayAtMidnight(stand, option, slot.day);
}

bool lf_passesMode(const StandOption& option, int32_t mode) {
    if (mode == 1) return option.real == 1;
    if (mode == 0) return option.real == 0;
    return true;
}

// The first active static aircraft on each stand (by stand id), for the adjacency test.
std::vector<const StaticAc*> lf_activeStaticByStand() {
    // One place more than there are stands, so that ids from 1 up to the list size index directly
    // and 0 can stand for no stand. The pointers are valid only while staticAcList isn't changed.
    std::vector<const StaticAc*> byStand(standList.size() + 1, nullptr);
    for (const auto& ac : staticAcList) {
        if (ac.simStatus != SimStatus::active || ac.standId == 0 || ac.standId >= byStand.size()) continue;
        if (byStand[ac.standId] == nullptr) byStand[ac.standId] = &ac;
    }
    return byStand;
}

// An aircraft of the option's type would touch a static aircraft on an adjacent stand.
bool lf_collidesWithAdjacent(const Stand& stand, const StandOption& option,
                             const std::vector<const StaticAc*>& staticByStand) {
    for (uint32_t adjacentId : stand.adjacent) {
        if (adjacentId >= staticByStand.size() || staticByStand[adjacentId] == nullptr) continue;
        const StaticAc& other = *staticByStand[adjacentId];
        const double distance = gf_distanceNM({other.standLat, other.standLon}, {stand.latitude, stand.longitude});
        // Both values are added in full, so the test is stricter than two half spans; a distance
        // equal to the sum is still accepted.
        if (distance < gf_getWingspan(other.acType) + gf_getWingspan(option.type)) return true;
    }
    return false;
}

bool lf_isStaticOfOption(const StaticAc& ac, const StandOption& option) {
    const bool callsignMatches =
        ac.callsign == option.callsign + "*" || (!option.callsign2.empty() && ac.callsign == option.callsign2 + "*");
    return callsignMatches && ac.airline == option.airline && ac.acType == option.type;
}

// Empty callsigns are excluded on the option's side, otherwise an option without a second callsign
// would match every record whose own callsign is empty.
bool lf_equalsEitherCallsign(const std::string& text, const StandOption& option) {
    return (!option.callsign.empty() && text == option.callsign) ||
           (!option.callsign2.empty() && text == option.callsign2);
}

bool lf_isStarredCallsignOf(const std::string& callsign, const StandOption& option) {
    return (!option.callsign.empty() && callsign == option.callsign + "*") ||
           (!option.callsign2.empty() && callsign == option.callsign2 + "*");
}

// A ghost counts as its flight: for AB123 either AB123 or AB123_ in the set is enough.
bool lf_callsignIsLive(const std::string& callsign) {
    return !callsign.empty() &&
           (trafficCallsignSet.contains(callsign) || trafficCallsignSet.contains(callsign + "_"));
}

// Walks the stands once and appends at most one action for each. Options are filtered by the slot
// moved back by the offset, one candidate is chosen, and the stand is then promised so that its
// neighbours drop out.
void lf_searchStandsAt(WeekSlot slot, int32_t mode, int32_t sameDay, int32_t offset, std::vector<ParkAction>& out) {
    const WeekSlot searched = gf_slotBack(slot, offset);
    const bool helicopters = HELICOPTERS.value.load();
    const auto staticByStand = lf_activeStaticByStand();
    std::vector<uint32_t> ids;
    for (auto& stand : standList) {
        // The planned and blocked flags may have been set earlier in this same loop, so the order
        // of standList decides which of two adjacent stands gets its flight.
        if (stand.userStand || stand.planned || stand.blocked || (stand.heli && !helicopters)) continue;
        ids.clear();
        for (const auto& option : stand.options) {
            if (option.id == 0 || !lf_passesMode(option, mode)) continue;
            if (sameDay == 1 && option.day != searched.day) continue;
            if (!option.hours.test(searched.halfHour)) continue;
            if (lf_collidesWithAdjacent(stand, option, staticByStand)) continue;
            ids.push_back(option.id);
        }
        if (ids.empty()) continue;
        if (ids.size() > 1) lf_orderStandCandidates(ids, stand);
        const auto chosen = std::find_if(stand.options.begin(), stand.options.end(),
                                         [&](const StandOption& option) { return option.id == ids.front(); });
        if (chosen == stand.options.end()) continue;
        // A flight already shown or planned elsewhere loses its id, which takes the option out of
        // later searches because they skip id 0. The stand gets no action in this pass, even if
        // other candidates were found.
        if (lf_isFlightPresent(*chosen)) {
            chosen->id = 0;
            continue;
        }
        ParkAction action;
        action.twinTrafficId = 0;
        action.parkOrigin = 1;
        action.standId = static_cast<uint32_t>(stand.standId);
        action.slotOffset = static_cast<uint32_t>(offset);
        action.airline = chosen->airline;
        action.type = chosen->type;
        action.callsign = chosen->callsign;
        action.callsign2 = chosen->callsign2;
        action.reg = chosen->reg;
        // Asked for the slot itself and not for the searched one: with slot 20 and offset 3 the
        // hours are matched at 17, but staying is judged at 21.
        action.stays = lf_staysNextHalfHour(stand, *chosen, slot);
        out.push_back(std::move(action));
        gf_markStandPlanned(stand);
    }
}

}  // namespace

// ---- free stands

FreeStand gf_findFreeStand(double latitude, double longitude, const TrafficAc& ac, double maxNm,
                           bool allowRemembered) {
    double best = searchStartNm;
    double rememberedBest = searchStartNm;
    Stand* result = nullptr;
    Stand* remembered = nullptr;
    Stand* small = nullptr;
    const LatLon position{latitude, longitude};
    // Stands beyond every reach are passed over cheaply (many aircraft may search in one tick).
    const DistanceProbe probe(position);
    // The probe must let through the larger of the two reaches, or stands beyond maxNm that
    // remember the flight would be dropped before they are examined.
    const double reach = allowRemembered ? std::max(maxNm, rememberedReachNm) : maxNm;
    for (auto& stand : standList) {
        if (stand.occupied || !probe.within({stand.latitude, stand.longitude}, reach)) continue;
        const double d = gf_distanceNM(position, {stand.latitude, stand.longitude});
        if (d <= maxNm && d < best) {
            const bool fits = lf_fits(ac, stand);
            // A stand that is too small is taken only within 20 m, where the aircraft is
            // practically on it already.
            if (fits || d <= smallStandReachNm) {
                result = &stand;
                // When a nearer fitting stand follows, small keeps the old pointer: A at 15 m is
                // too small and sets both, then B at 8 m fits and replaces only the result, so the
                // final comparison reports tooSmall as false.
                small = fits ? small : &stand;
                best = d;
                // A stand within maxNm takes precedence over a remembered one, so the costlier
                // look through the options can stop from here on.
                allowRemembered = false;
            }
        } else if (allowRemembered && d <= rememberedReachNm && d < rememberedBest && lf_fits(ac, stand) &&
                   !ac.callsign.empty() && lf_standRemembersAc(stand, ac)) {
            // The callsign must not be empty to get here, since an empty one would equal the empty
            // second callsign of many options.
            remembered = &stand;
            rememberedBest = d;
        }
    }
    if (result == nullptr) result = remembered;
    // The helicopter rule is checked on the final choice only; a refusal gives an empty result,
    // not the next nearest stand.
    if (result == nullptr || lf_heliRuleRefuses(*result, ac)) return {};
    return {result, result == small};
}

void gf_takeFreeStand(const FreeStand& found, const TrafficAc& ac) {
    if (!found || !found.tooSmall) return;
    // The margin of 1 m lies within the fit tolerance of 1.8 m, so the same aircraft passes
    // lf_fits from now on: a size of 30 m gives a radius of 29 m.
    found.stand->radius = ac.sizeNm - widenMarginNm;
    found.stand->radiusChanged = true;
    gf_countStandChange();
}

bool gf_isKeptForUser(const Stand& stand) {
    // Unnamed stands are ruled out first, because an unset reserved name or an unknown user stand
    // could otherwise equal the empty name.
    if (stand.name.empty()) return false;
    return stand.name == gf_windowGlobals().reservedStandName.get() || stand.name == gf_standNameOfUserAc();
}

void gf_forgetStandReferences() {
    for (auto& ac : liveAcList) ac.standId = 0;
    for (auto& ac : staticAcList) ac.standId = 0;
}

void gf_markStandPlanned(Stand& stand) {
    stand.planned = true;
    for (uint32_t id : stand.adjacent) {
        if (Stand* adjacent = gf_findStand(static_cast<int32_t>(id))) adjacent->blocked = true;
    }
}

bool freeStandFor(uint32_t standId, const std::string& callsign) {
    // The aircraft that stands there; one still driving there or being removed does not hide it.
    const auto it = std::find_if(liveAcList.begin(), liveAcList.end(), [&](const LiveAc& ac) {
        return ac.standId == standId && lf_moveStateHoldsStand(ac.moveState) && ac.simStatus == SimStatus::active;
    });
    if (it == liveAcList.end()) return true;
    LiveAc& occupant = *it;
    const std::string name = lf_standName(static_cast<int32_t>(standId));
    const bool wantedByGhost = gf_isGhostCallsign(callsign);
    const bool occupantIsGhost = gf_isGhostCallsign(occupant.callsign);
    if (occupant.callsign == callsign) {
        lf_removeOccupant(occupant, fmt::format("{:8}: {:8} ac with same callsign {} wants it, remove existing ... ",
                                                name, occupant.callsign, callsign));
        return true;
    }
    if (wantedByGhost && gf_withoutGhostMark(callsign) == occupant.callsign) return false;
    // A ghost on the stand yields to its own flight and to any caller that isn't a ghost. A
    // different ghost doesn't displace it here but goes on to the standHeld test.
    if (occupantIsGhost && (gf_withoutGhostMark(occupant.callsign) == callsign || !wantedByGhost)) {
        lf_removeOccupant(occupant, fmt::format("{:8}: {:8} ghost, replace by {}", name, occupant.callsign, callsign));
        return true;
    }
    if (wantedByGhost && !occupantIsGhost) return false;
    // Reached when both are real flights or both are unrelated ghosts; the occupant then keeps the
    // stand only while standHeld is set.
    if (occupant.standHeld) return false;
    lf_removeOccupant(occupant, fmt::format("{:8}: {:8} removed because another live {} wants the stand ...", name,
                                            occupant.callsign, callsign));
    return true;
}

// ---- learning

void lf_addRealStandOption(int32_t standId, LiveAc& ac, int32_t eventKind) {
    try {
        lf_learnStay(standId, ac, eventKind);
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: hh_now: {}, {}", "lf_addRealStandOption", weekSlotNow.load().halfHour, e.what()));
    }
}

void gf_findRememberedFlight(WeekSlot slot, LiveAc& ac) {
    const std::string whole = ac.callsign;
    const std::string shortened = gf_withoutGhostMark(whole);
    if (shortened.empty() || !gf_isValidSlot(slot)) return;
    const int32_t width = ac.category == acHeavy ? heavyWindow : otherWindow;
    const int32_t half = static_cast<int32_t>(slot.halfHour);
    // The window is cut off at the ends of the day and doesn't wrap: half hour 3 with a width of
    // 10 covers 0 to 13. A single shared half hour with the option is enough.
    HalfHourSet window;
    for (int32_t h = std::max(half - width, 0); h <= std::min(half + width, halfHoursPerDay - 1); ++h)
        window.set(static_cast<std::size_t>(h));
    for (const auto& stand : standList) {
        for (const auto& option : stand.options) {
            // An option without a second callsign is passed over, as both callsigns are handed to
            // the aircraft. The first match in stand order wins; without a match the aircraft's
            // fields stay as they were.
            if (option.id == 0 || option.day != slot.day || option.airline != ac.airline || option.callsign2.empty() ||
                (option.hours & window).none())
                continue;
            if (option.callsign == whole || option.callsign2 == whole || option.callsign == shortened ||
                option.callsign2 == shortened) {
                ac.origCallsign = option.callsign;
                ac.altCallsign = option.callsign2;
                return;
            }
        }
    }
}

// ---- remembered flights for the static parking

void lf_searchStands(WeekSlot slot, int32_t mode, int32_t sameDay, int32_t offset, std::vector<ParkAction>& out) {
    try {
        // Actions appended and stands marked before an exception remain in place.
        lf_searchStandsAt(slot, mode, sameDay, offset, out);
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: day: [{},{}], offset {}: {}", "lf_searchStands", slot.day, slot.halfHour, offset,
                                  e.what()));
    }
}

void lf_orderStandCandidates(std::vector<uint32_t>& optionIds, const Stand& stand) {
    if (optionIds.size() < 2) return;
    for (const auto& ac : staticAcList) {
        if (ac.parkOrigin == 0 || ac.standId != static_cast<uint32_t>(stand.standId)) continue;
        const auto option = std::find_if(stand.options.begin(), stand.options.end(),
                                         [&](const StandOption& o) { return lf_isStaticOfOption(ac, o); });
        if (option != stand.options.end()) {
            // The planning pass reads only the first id, so it is overwritten and the rest of the
            // list is left unshuffled.
            optionIds.front() = option->id;
            return;
        }
    }
    lf_shuffle(optionIds);
}

bool lf_isFlightPresent(const StandOption& option) {
    // An option without a registration can't match by registration; without this test it would
    // match any record whose registration is empty too.
    const auto sameReg = [&](const std::string& reg) { return !option.reg.empty() && reg == option.reg; };
    if (std::any_of(parkActionList.begin(), parkActionList.end(), [&](const ParkAction& a) { return sameReg(a.reg); }))
        return true;
    if (lf_callsignIsLive(option.callsign) || lf_callsignIsLive(option.callsign2)) return true;
    if (std::any_of(staticAcList.begin(), staticAcList.end(), [&](const StaticAc& ac) {
            return lf_equalsEitherCallsign(ac.origCallsign, option) || sameReg(ac.registration);
        }))
        return true;
    if (std::any_of(parkActionList.begin(), parkActionList.end(),
                    [&](const ParkAction& a) { return lf_equalsEitherCallsign(a.callsign, option); }))
        return true;
    if (std::any_of(parkedLiveList.begin(), parkedLiveList.end(),
                    [&](const ParkedLiveEntry& e) { return lf_equalsEitherCallsign(e.callsign, option); }))
        return true;
    // For static aircraft of parkOrigin 0 the callsign carries a trailing star, so AB123 is looked
    // for as AB123*; those being removed no longer count.
    return std::any_of(staticAcList.begin(), staticAcList.end(), [&](const StaticAc& ac) {
        return ac.simStatus == SimStatus::active && ac.parkOrigin == 0 &&
               (lf_isStarredCallsignOf(ac.callsign, option) || sameReg(ac.registration));
    });
}

int64_t gf_countStaticAc(bool withMean) {
    int64_t count = 0;
    int64_t halfHours = 0;
    const WeekSlot now = weekSlotNow.load();
    for (const auto& ac : staticAcList) {
        if (ac.simStatus != SimStatus::active && ac.simStatus != SimStatus::removingfromsim) continue;
        ++count;
        // An aircraft without a valid park slot adds no time but still counts in the divisor,
        // which lowers the mean.
        if (withMean && gf_isValidSlot(ac.parkSlot) && gf_isValidSlot(now)) halfHours += gf_slotAge(ac.parkSlot, now);
    }
    auto& window = gf_windowGlobals();
    if (withMean && !window.parkingMarkerW.load()) {
        // Half hours divided by twice the count give hours, and 0.5 is added: ages of 4, 6 and 8
        // make 18 / 6 + 0.5 = 3.5. No aircraft gives 0 and avoids the division by zero.
        const float mean = count == 0 ? 0.0F
                                      : static_cast<float>(static_cast<double>(halfHours) /
                                                               (2.0 * static_cast<double>(count)) +
                                                           0.5);
        const float shown = window.averageFitStatic.load();
        // The area is repainted only when the value changes; NaN is tested explicitly and leads to
        // a write and a repaint.
        if (std::isnan(shown) || std::isnan(mean) || shown != mean) {
            window.averageFitStatic = mean;
            gf_invalidateArea(statusArea, false);
        }
    }
    return count;
}

}  // namespace qdr
