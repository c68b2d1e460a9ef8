/*
 * Plans which stands of the park airport get a static aircraft, then turns that plan into aircraft
 * one at a time. The airport file is read first, because the fill looks up and flags entries of
 * standList. A fill resets those flags, plans ParkActions from parked traffic, tops them up from
 * remembered flights, trims them to the wanted number and leaves them in parkActionList with the
 * smallest slotOffset at the back. Statics that must give way are listed during planning and
 * removed once it is done. Each lf_detcs call then takes one action from the back and creates,
 * postpones or drops it.
 */
#include "ai_traffic/static_parking.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include "ai_traffic/engine_services.h"
#include "ai_traffic/park_airports.h"
#include "ai_traffic/parking_controls.h"
#include "ai_traffic/parking_run.h"
#include "ai_traffic/stand_search.h"
#include "ai_traffic/traffic_intake.h"
#include "ai_traffic/week_slots.h"
#include "airports/apf_paths.h"
#include "airports/park_airport.h"
#include "airports/stands.h"
#include "core/dbase_lookup.h"
#include "core/geometry.h"
#include "core/log.h"
#include "core/random.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "liveries/livery_matcher.h"
#include "simlink/ai_commands.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/traffic_reader.h"

namespace qdr {

FitOffsets fitOffsets;
uint32_t staticIdCounter = 0;

namespace {

// 110 metres in nautical miles, about 0.0594: the reach handed to gf_findFreeStand around a parked
// record's reported position.
constexpr double parkedStandReachNm = 110.0 / 1852.0;
// How long an action waits for its stand to be cleared: the static aircraft it replaces to be
// removed (the removals are paced and the simulator reports them later), or a live aircraft to
// be pushed back and taxi away.
constexpr int64_t maxWaitTicks = 5 * 60 * 100;
constexpr std::array<std::string_view, 7> dayNames{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

void lf_repaintStatus() { gf_invalidateArea(statusArea, false); }

int64_t lf_actionCount() { return static_cast<int64_t>(parkActionList.size()); }

std::string_view lf_dayName(uint32_t day) { return day >= 1 && day <= 7 ? dayNames[day - 1] : "???"; }

// Ascending order puts the longest stays at the end, where lf_dropFromEnd cuts; descending order
// puts the shortest at the end, where lf_detcs starts. With offsets 1, 5, 3 and room for two, the
// ascending sort gives 1, 3, 5, the cut loses 5, and the descending sort gives 3, 1, so 1 is built
// first.
void lf_sortByOffset(bool descending) {
    std::sort(parkActionList.begin(), parkActionList.end(), [descending](const ParkAction& a, const ParkAction& b) {
        return descending ? a.slotOffset > b.slotOffset : a.slotOffset < b.slotOffset;
    });
}

void lf_dropFromEnd(int64_t count) {
    // Callers pass a surplus that may be zero or negative, which means there is nothing to cut. A
    // count larger than the list empties it.
    if (count < 1) return;
    const auto keep = std::max<int64_t>(lf_actionCount() - count, 0);
    parkActionList.resize(static_cast<std::size_t>(keep));
}

// ---- the reserved stand

void lf_showReservedStand(const std::string& name, bool ok) {
    auto& window = gf_windowGlobals();
    window.reservedStandName.set(name);
    window.reservedStandOk = ok;
    reservedStand.set(name);
}

// The user's stand becomes this airport's reserved stand in the list and the file.
void lf_recordUserStand(const AirportData& airport) {
    // Until it is known whether the user is on the ground, the position says nothing about a
    // stand, so the list and the file stay as they are.
    if (!userOnGroundKnown.load()) return;
    const UserAcData user = engineUserAcData.get();
    const std::string stand = gf_standNameAt(user.latitude, user.longitude, userOnGround.load());
    if (stand.empty()) return;
    auto entry = std::find_if(parkAirportList.begin(), parkAirportList.end(),
                              [&](const ParkAirportEntry& e) { return e.ident == airport.code; });
    if (entry == parkAirportList.end()) {
        // A new entry goes to the front because lf_applyReservedStand looks at the first entry
        // only. Inserting invalidates the iterator, so it is taken again on the next line.
        parkAirportList.insert(parkAirportList.begin(), {airport.code, stand, airport.lat, airport.lon, 0.0});
        entry = parkAirportList.begin();
    } else if (entry->stand == stand) {
        // The stand is already on record, so neither the file nor the published list needs
        // writing.
        return;
    } else {
        entry->stand = stand;
    }
    gf_addToMyParkAirportsFile(*entry);
    gf_publishParkAirports();
}

void lf_applyReservedStand(const AirportData& airport) {
    if (parkAirportList.empty() || parkAirportList.front().ident != airport.code ||
        parkAirportList.front().stand.empty()) {
        // With no stand on record for this airport the name is cleared but the ok flag keeps its
        // value. A recorded stand that the airport's stands do not contain is handled further
        // down: it clears the name and sets the flag to false.
        lf_showReservedStand({}, gf_windowGlobals().reservedStandOk.load());
        return;
    }
    const std::string& name = parkAirportList.front().stand;
    const bool exists = gf_findStandNamed(name) != nullptr;
    lf_showReservedStand(exists ? name : std::string(), exists);
}

// ---- parked traffic

bool lf_callsignIsLive(const std::string& callsign) {
    return trafficCallsignSet.contains(callsign) || trafficCallsignSet.contains(callsign + "_");
}

// Fills in what a parked record does not say itself. The cargo flag comes from the aircraft
// database by registration, so an unregistered or unknown aircraft counts as not cargo; an airline
// that is neither given nor derivable from the callsign becomes "PVT".
TrafficAc lf_parkedAircraft(const ParkedTrafficRecord& record) {
    TrafficHead head = record;
    TrafficAc ac = gf_makeTrafficAc(head);
    const auto known = record.registration.empty() ? std::nullopt : gf_findDbaseRecord(record.registration);
    ac.isCargo = known && known->cargo;
    if (ac.airline.empty() && !lf_airlineFromCallsign(ac)) ac.airline = "PVT";
    return ac;
}

// An action already planned on an adjacent stand leaves no room for this aircraft.
bool lf_adjacentActionCollides(const Stand& stand, const TrafficAc& ac) {
    for (uint32_t adjacentId : stand.adjacent) {
        const Stand* adjacent = gf_findStand(static_cast<int32_t>(adjacentId));
        const LatLon there = adjacent == nullptr ? LatLon{} : LatLon{adjacent->latitude, adjacent->longitude};
        const double distance = gf_distanceNM({stand.latitude, stand.longitude}, there);
        for (const auto& action : parkActionList) {
            // The stands' distance is set against both wingspans, so two small aircraft may stand
            // side by side where two large ones may not.
            if (action.standId == adjacentId && distance < gf_getWingspan(action.type) + gf_getWingspan(ac.acType))
                return true;
        }
    }
    return false;
}

// Describes a static aircraft that is already standing as a park action, so that it counts towards
// the wanted number like a newly planned one.
ParkAction lf_keepingAction(const StaticAc& ac, WeekSlot now) {
    ParkAction action;
    action.twinTrafficId = ac.twinTrafficId;
    action.parkOrigin = 0;
    action.standId = ac.standId;
    // The age of the stay in half hours, the reverse of what lf_detcs does when it sets parkSlot.
    // An invalid slot has no age and counts as just arrived.
    action.slotOffset = gf_isValidSlot(ac.parkSlot) ? static_cast<uint32_t>(gf_slotAge(ac.parkSlot, now)) : 0;
    action.airline = ac.airline;
    action.type = ac.acType;
    // Takes off the last character, the "*" that lf_staticCallsign adds: "AB12*" is planned as
    // "AB12". The empty check keeps size() - 1 from wrapping round.
    action.callsign = ac.callsign.empty() ? std::string() : ac.callsign.substr(0, ac.callsign.size() - 1);
    action.reg = ac.registration;
    action.stays = true;
    return action;
}

// Our static aircraft shown for parked traffic on the stand: the one whose stay began earlier
// stays. True when the record is to be skipped.
bool lf_staticKeepsStand(const ParkedTrafficRecord& record, const Stand& stand, WeekSlot now) {
    const WeekSlot recordStart = gf_slotBack(now, record.halfHourSlot);
    for (auto& ac : staticAcList) {
        // Passes over statics that do not come from parked traffic, those on other stands, and the
        // one that already shows this very record: for "AB12" that is "AB12*".
        if (ac.parkOrigin != 0 || ac.standId != static_cast<uint32_t>(stand.standId) ||
            ac.callsign == record.callsign + "*")
            continue;
        if (gf_isValidSlot(ac.parkSlot) && gf_beganEarlier(recordStart, ac.parkSlot, now)) {
            parkActionList.push_back(lf_keepingAction(ac, now));
            return true;
        }
        // The static gives way to the record. It is only listed here, and one already marked is
        // not listed twice; the new action later waits in lf_detcs until the old aircraft has
        // gone.
        if (lf_isKeptStatic(ac)) lf_listForRemoval(ac);
        return false;
    }
    return false;
}

void lf_logNoStand(const ParkedTrafficRecord& record, const TrafficAc& ac) {
    gf_logContinuation(fmt::format("[{:10}: {:8x} {:8} {:12}, hh:{} ===> no stand for PT {}", record.standName,
                                   record.trafficId, ac.callsign, ac.registration, record.halfHourSlot,
                                   fmt::format("{:.6f},{:.6f}", record.latitude, record.longitude)));
}

void lf_planParkedRecord(const ParkedTrafficRecord& record, WeekSlot now) {
    // The checks from here down to the live aircraft keep one real aircraft from appearing twice,
    // once live and once static. They match by traffic id, callsign and registration, and come
    // before the costlier stand search.
    if (record.callsign.empty() || trafficIdSet.contains(record.trafficId)) return;
    if (lf_callsignIsLive(record.callsign)) return;
    if (std::any_of(liveAcList.begin(), liveAcList.end(),
                    [&](const LiveAc& live) { return lf_liveMatchesParked(record, live); }))
        return;
    const TrafficAc ac = lf_parkedAircraft(record);
    const FreeStand found = gf_findFreeStand(record.latitude, record.longitude, ac, parkedStandReachNm, false);
    if (!found) {
        lf_logNoStand(record, ac);
        return;
    }
    Stand& stand = *found.stand;
    // A stand kept for the user, or claimed by an earlier record of this fill, is left alone; the
    // record is then skipped and not moved to another stand.
    if (stand.userStand || stand.planned) return;
    if (stand.blocked && lf_adjacentActionCollides(stand, ac)) return;
    if (lf_staticKeepsStand(record, stand, now)) return;
    ParkAction action;
    action.twinTrafficId = record.trafficId;
    action.parkOrigin = 0;
    action.standId = static_cast<uint32_t>(stand.standId);
    // A negative value would turn into a huge unsigned offset, sort as the oldest stay and be cut
    // first, so it counts as 0.
    action.slotOffset = static_cast<uint32_t>(std::max(record.halfHourSlot, 0));
    action.airline = ac.airline;
    action.type = ac.acType;
    action.callsign = ac.callsign;
    action.reg = ac.registration;
    action.stays = true;
    parkActionList.push_back(std::move(action));
    // Claims the stand for the rest of the fill. The flag stops later records from taking it, and
    // lf_fillFromSlotOffsets counts it towards its target.
    gf_markStandPlanned(stand);
    gf_takeFreeStand(found, ac);
}

// ---- remembered flights

int64_t lf_plannedStandCount() {
    return std::count_if(standList.begin(), standList.end(), [](const Stand& stand) { return stand.planned; });
}

std::string_view lf_fillKind(uint32_t hard, uint32_t sameDay) {
    if (sameDay == 1) return hard == 1 ? "real" : "soft";
    return hard == 1 ? "week/real" : "week/soft";
}

void lf_logFound(int64_t newlyPlanned, WeekSlot slot, uint32_t hard, uint32_t sameDay, int32_t offset) {
    const auto count = static_cast<int>(newlyPlanned);
    gf_log(fmt::format("{} {} position{} found, Max fit={:.1F} hours{}{}", count, lf_fillKind(hard, sameDay),
                       gf_plural(count), MAX_FIT_FL.value.load(), fmt::format(", day {}", slot.day),
                       fmt::format(", hh:{} or {:.1F} hrs, fit: {:.1F} hour", slot.halfHour,
                                   gf_maxFit2Hours(static_cast<int32_t>(slot.halfHour)), gf_maxFit2Hours(offset))));
    auto& window = gf_windowGlobals();
    // The markers show the kind of the latest pass that found something: S for a soft pass, W for
    // one not limited to the same day.
    window.parkingMarkerS = hard != 1;
    window.parkingMarkerW = sameDay != 1;
    lf_repaintStatus();
}

// ---- the initial fill

void lf_finishInitialFill(WeekSlot slot, bool fetchAsked, bool received) {
    const bool parkTrafficOnly = RT_PARKTRAFFIC_ONLY.value.load();
    if (received) {
        // Parked traffic goes first, so remembered flights fill only what it leaves open.
        lf_fillFromParkedTraffic();
        if (!parkTrafficOnly) {
            const auto count = static_cast<int>(parkActionList.size());
            gf_log(fmt::format("{} parking position{} from PT", count, gf_plural(count)));
        }
    } else if (fetchAsked && parkTrafficOnly) {
        gf_setStatusMessage("Parked traffic could not be fetched, no static aircraft placed", true);
    }
    if (!parkTrafficOnly) {
        const int64_t wanted = lf_updateParkingLimit();
        if (wanted > lf_actionCount()) lf_fillFromRemembered(slot, wanted, 0);
        lf_sortByOffset(false);
        lf_dropFromEnd(lf_actionCount() - wanted);
    }
    // Done after planning, when it is settled which statics were displaced, and also when nothing
    // was planned.
    lf_removeListedStatics();
    const int64_t count = lf_actionCount();
    if (count > 0) {
        if (parkTrafficOnly) {
            gf_log(fmt::format("{} positions from RT parktraffic only\n", count));
        } else {
            // At least 1, so that an airport without stands does not divide by zero. With 30
            // actions on 120 stands the log shows 25%.
            const auto stands = static_cast<double>(std::max<int64_t>(gf_parkStandCount(), 1));
            gf_log(fmt::format("{} positions ({}% vs wanted {}%, with Max fit={:.1F} hours)\n", count,
                               std::llround(static_cast<double>(count) * 100.0 / stands),
                               parking_percentage.value.load(), MAX_FIT_FL.value.load()));
        }
        // Turns the list round for lf_detcs, which works from the back. The parking controls stay
        // locked on this path, as there are actions still to work off.
        lf_sortByOffset(true);
        return;
    }
    gf_log("no parking positions found");
    // With nothing to build, the lock taken by lf_initialParkingFill is given back here.
    gf_unlockParkingControls();
}

// ---- one park action

uint32_t lf_nextStaticId() {
    // Ids run round from 1 to maxStaticTrafficId - 1, skipping any still used by a static
    // aircraft. The search tries each value once at most; 0 is never handed out as an id and is
    // returned when none is free.
    for (uint32_t tries = 0; tries < maxStaticTrafficId; ++tries) {
        staticIdCounter = (staticIdCounter + 1) % maxStaticTrafficId;
        if (staticIdCounter != 0 && gf_findStaticAc(staticIdCounter) == nullptr) return staticIdCounter;
    }
    return 0;
}

// What lf_detcs does with the action: free builds it, blocked drops it, beingCleared puts it back
// in the queue for another try.
enum class StandState { free, blocked, beingCleared };

bool lf_leavingStand(const LiveAc& live) {
    return live.simStatus == SimStatus::removingfromsim || live.moveState == MoveState::pushing_back ||
           live.moveState == MoveState::pushed_back;
}

bool lf_leavingStand(const StaticAc& other) {
    // An aircraft still being added whose creation has been cancelled counts as leaving too, since
    // it will not stay on the stand.
    return other.simStatus == SimStatus::removingfromsim || other.toRemove ||
           (other.simStatus == SimStatus::adding2sim && other.cancelPending);
}

// The action waits for an aircraft that is leaving, or, after the longest wait, is given up
// with a line that says why.
StandState lf_waitWhileLeaving(const ParkAction& action, bool mayWait, std::string_view who,
                               const std::string& callsign, uint32_t standId) {
    if (mayWait) return StandState::beingCleared;
    gf_log(fmt::format("{:8}: no static parking for {}, {} {} still leaving {}",
                       lf_standName(static_cast<int32_t>(action.standId)), action.callsign, who, callsign,
                       lf_standName(static_cast<int32_t>(standId))));
    return StandState::blocked;
}

// The first aircraft on the stand or on one of its neighbours blocks it (logged). One that is
// leaving there (a static aircraft being removed, a live one being pushed back) only delays the
// action for a while: the aircraft planned to replace it must not be lost because the old one
// is still on its way out, nor created under one being pushed back.
StandState lf_standState(const ParkAction& action, const Stand* stand) {
    const uint32_t id = action.standId;
    const auto atOrBeside = [&](uint32_t standId) {
        // Id 0 means no stand, so aircraft without one block nothing.
        if (standId == 0) return false;
        if (standId == id) return true;
        // An unknown stand has no neighbours to check; the same id alone can then match, and
        // lf_detcs rejects the missing stand afterwards.
        return stand != nullptr &&
               std::find(stand->adjacent.begin(), stand->adjacent.end(), standId) != stand->adjacent.end();
    };
    const std::string name = lf_standName(static_cast<int32_t>(id));
    // A first try may always wait. An action waiting since tick 1000 still waits at tick 30999 and
    // is given up at 31000, because the limit is 30000 ticks.
    const bool mayWait = action.waitingSince < 0 || tickCounter.load() - action.waitingSince < maxWaitTicks;
    for (const auto& live : liveAcList) {
        if (!atOrBeside(live.standId)) continue;
        if (lf_leavingStand(live))
            return lf_waitWhileLeaving(action, mayWait, "live aircraft", live.callsign, live.standId);
        // A live aircraft that is assigned the stand but is neither parking nor parked does not
        // block it, and the search goes on to the next one.
        if (live.moveState != MoveState::parking && live.moveState != MoveState::parked) continue;
        if (live.standId == id) {
            gf_log(fmt::format("{:8}: no static parking for {}, live aircraft {} standing here", name, action.callsign,
                               live.callsign));
        } else {
            gf_log(fmt::format("{:8}: no static parking for {}, live aircraft {} is adjacent at {}, possibly colliding",
                               name, action.callsign, live.callsign, lf_standName(static_cast<int32_t>(live.standId))));
        }
        return StandState::blocked;
    }
    for (const auto& other : staticAcList) {
        if (!atOrBeside(other.standId)) continue;
        if (lf_leavingStand(other))
            return lf_waitWhileLeaving(action, mayWait, "static aircraft", other.callsign, other.standId);
        gf_log(fmt::format("{:8}: no static parking for {}, static aircraft {} is adjacent at {}, possibly colliding",
                           name, action.callsign, other.callsign, lf_standName(static_cast<int32_t>(other.standId))));
        return StandState::blocked;
    }
    return StandState::free;
}

std::string lf_callsignOf(const ParkAction& action, uint32_t recordId) {
    // Without a callsign one is made from the airline and the new id, so airline "ABC" and id 17
    // give "ABC17*". The id keeps such callsigns apart.
    if (action.callsign.empty()) return fmt::format("{}{}{}", action.airline, recordId, "*");
    if (action.stays || action.callsign2.empty()) return lf_staticCallsign(action.callsign);
    return lf_staticCallsign(action.callsign2);
}

// The static aircraft keeps its heading in radians while the command takes degrees. The traffic id
// goes along as recordId, tying the command to its entry in staticAcList.
AiCreateCmd lf_creationOf(const StaticAc& ac) {
    AiCreateCmd command;
    command.position.latitude = ac.standLat;
    command.position.longitude = ac.standLon;
    command.position.heading = ac.standHeading * radToDeg;
    command.position.onGround = 1;
    command.callsign = ac.callsign;
    command.title = ac.liveryTitle;
    command.recordId = ac.trafficId;
    return command;
}

}  // namespace

std::string lf_findParkedFile(std::string& error) {
    const std::string code = gf_parkAirport().code;
    try {
        std::string path = gf_findApf(code);
        // No file is not an exception, so it gets its own error text. On success the caller's
        // error string is left as it was.
        if (path.empty()) error = fmt::format("{} {} not found", "lf_readParkedFile", code);
        return path;
    } catch (const std::exception& e) {
        error = fmt::format("{}: {}", "lf_readParkedFile", e.what());
        return {};
    }
}

std::string lf_readParkedFile(const std::string& path) {
    const AirportData airport = gf_parkAirport();
    // References to the stands are dropped before the stands themselves, or they would point at
    // entries that no longer exist.
    gf_forgetStandReferences();
    gf_clearStands();
    std::string error;
    try {
        apfInfo = {};
        error = gf_readApf(path);
    } catch (const std::exception& e) {
        error = fmt::format("{}: {}", "lf_readParkedFile", e.what());
    }
    // Needs the new stands to find the one under the user, and must come before
    // lf_applyReservedStand, which shows what is recorded here. It runs even after a failed read,
    // as does everything below.
    lf_recordUserStand(airport);
    // This may move the stands in memory, so it comes before any pointer into the list is taken.
    standList.shrink_to_fit();
    lf_applyReservedStand(airport);
    auto& window = gf_windowGlobals();
    window.parkFileRead = error.empty();
    window.parkFileText.set(apfInfo.airportName);
    standChangeCount = 0;
    gf_invalidateArea(infoStripArea, false);
    return error;
}

// Relies on lf_initialParkingFill having reset the flags. A name without a stand is ignored, and
// when both names are the same the stand is marked once.
void lf_markUserStands() {
    const std::string reserved = gf_windowGlobals().reservedStandName.get();
    const auto mark = [](const std::string& name) {
        if (Stand* stand = gf_findStandNamed(name)) stand->userStand = true;
    };
    if (!reserved.empty()) mark(reserved);
    const std::string underUser = gf_standNameOfUserAc();
    if (!underUser.empty() && underUser != reserved) mark(underUser);
}

WeekSlot lf_logDayAndTime() {
    const WeekSlot slot = weekSlotNow.load();
    // A half hour outside the day is shown as 0 hours; the slot itself is returned unchanged.
    const float hours = slot.halfHour < static_cast<uint32_t>(halfHoursPerDay)
                            ? gf_maxFit2Hours(static_cast<int32_t>(slot.halfHour))
                            : 0.0F;
    gf_log(fmt::format("\n{} (utc) It is day {} ({}), {:.1F} hours", gf_timeNowStr(), static_cast<int32_t>(slot.day),
                       lf_dayName(slot.day), hours));
    return slot;
}

void lf_initialParkingFill() {
    const WeekSlot slot = lf_logDayAndTime();
    gf_lockParkingControls();
    parkActionList.clear();
    keptStaticList.clear();
    parkedLiveList.clear();
    auto& window = gf_windowGlobals();
    // A negative average stands for none yet, as no aircraft of the new fill has been placed.
    window.averageFitLive = -1.0F;
    window.averageFitStatic = -1.0F;
    window.parkingMarkerS = false;
    window.parkingMarkerW = false;
    lf_repaintStatus();
    gf_takeOverTrafficSets();
    // The flags of an earlier fill must go before the user's stands are marked, or those stands
    // would lose their mark again.
    for (auto& stand : standList) stand.planned = stand.userStand = stand.blocked = false;
    lf_markUserStands();
    if (MAX_PARK_SEL.value.load() > 0) {
        // The slot is captured by value because the callback may run after this function has
        // returned. The remembered flights are thus searched from the slot at the start, however
        // long the fetch takes.
        gf_fetchParkedTrafficThen([slot](bool received) { lf_finishInitialFill(slot, true, received); });
    } else {
        lf_finishInitialFill(slot, false, false);
    }
}

void lf_fillFromParkedTraffic() {
    const int64_t wanted = lf_updateParkingLimit();
    const bool parkTrafficOnly = RT_PARKTRAFFIC_ONLY.value.load();
    // A wanted number of 0 ends the work here, except in parked-traffic-only mode, which ignores
    // the limit and plans every record that finds a stand.
    if ((wanted == 0 && !parkTrafficOnly) || trafficReader.parkedRecords.empty()) return;
    // Read again and not taken from the start of the fill: the records' stays are counted back
    // from the time they are worked through.
    const WeekSlot now = weekSlotNow.load();
    for (const auto& record : trafficReader.parkedRecords) {
        if (!parkTrafficOnly && lf_actionCount() >= wanted) break;
        // One record that throws is logged and skipped, so the rest of the parked traffic is still
        // planned.
        try {
            lf_planParkedRecord(record, now);
        } catch (const std::exception& e) {
            gf_logWarning(fmt::format("{}: {:x}: {}", "lf_fillFromParkedTraffic", record.trafficId, e.what()));
        }
    }
}

// Any one match is enough: id, callsign, callsign with "_" added, or registration. An empty
// registration is left out, or all aircraft without one would match each other.
bool lf_liveMatchesParked(const ParkedTrafficRecord& record, const LiveAc& ac) {
    return ac.trafficId == record.trafficId || ac.callsign == record.callsign || ac.callsign == record.callsign + "_" ||
           (!record.registration.empty() && record.registration == ac.registration);
}

// Runs up to four passes from the best match to the loosest: hard on the same day, hard over the
// week, soft on the same day, soft over the week. Each later pass needs its setting switched on
// and runs only while planned and present aircraft together fall short of the wanted number.
void lf_fillFromRemembered(WeekSlot slot, int64_t wanted, int64_t present) {
    fitOffsets = {0, -1};
    const auto short_ = [&] { return wanted > lf_actionCount() + present; };
    lf_fillPass(slot, wanted, present, 1, 1);
    const bool week = WEEK.value.load();
    const bool soft = PARK_SOFT.value.load();
    if (week && short_()) lf_fillPass(slot, wanted, present, 1, 0);
    if (soft && short_()) lf_fillPass(slot, wanted, present, 0, 1);
    if (week && soft && short_()) lf_fillPass(slot, wanted, present, 0, 0);
}

void lf_fillPass(WeekSlot slot, int64_t wanted, int64_t present, uint32_t hard, uint32_t sameDay) {
    std::vector<ParkAction> batch;
    batch.reserve(512);
    // False means the search ran out of offsets; its finds are then already in parkActionList.
    // True leaves those of the last offset in batch, still to be added.
    if (!lf_fillFromSlotOffsets(slot, hard, sameDay, wanted, batch)) return;
    const int64_t excess = lf_actionCount() + present - wanted;
    if (excess >= 1) {
        gf_shuffle(batch);
        if (static_cast<int64_t>(batch.size()) >= excess) batch.resize(batch.size() - static_cast<std::size_t>(excess));
    }
    parkActionList.insert(parkActionList.end(), std::make_move_iterator(batch.begin()),
                          std::make_move_iterator(batch.end()));
    // Trims the total to the wanted number, cutting from the actions added last. With 10 wanted, 2
    // present and 11 in the list, 3 are dropped and 8 remain.
    lf_dropFromEnd(lf_actionCount() + present - wanted);
}

// Looks back one half hour at a time, starting with the current slot, until enough stands are
// planned. The count covers the stands claimed earlier in the fill as well, so target is a total
// and not a number to add.
bool lf_fillFromSlotOffsets(WeekSlot slot, uint32_t hard, uint32_t sameDay, int64_t target,
                            std::vector<ParkAction>& batch) {
    // Nothing is wanted: reported as reached, with an empty batch and fitOffsets untouched.
    if (target == 0) return true;
    const int64_t plannedBefore = lf_plannedStandCount();
    const int32_t maxFit = MAX_FIT.value.load();
    int32_t offset = 0;
    bool reached = false;
    for (;; ++offset) {
        lf_searchStands(slot, static_cast<int32_t>(hard), static_cast<int32_t>(sameDay), offset, batch);
        if (lf_plannedStandCount() >= target) {
            reached = true;
            break;
        }
        parkActionList.insert(parkActionList.end(), std::make_move_iterator(batch.begin()),
                              std::make_move_iterator(batch.end()));
        batch.clear();
        // Checked after the search, so maxFit itself is included: a value of 4 searches offsets 0
        // to 4.
        if (offset >= maxFit) break;
    }
    if (hard == 1) {
        // A hard pass overwrites the result of the one before it and resets the soft offset, while
        // a soft pass sets its own value only. This is why the hard passes run first.
        fitOffsets = {offset, -1};
    } else {
        fitOffsets.soft = offset;
    }
    const int64_t newlyPlanned = lf_plannedStandCount() - plannedBefore;
    if (newlyPlanned >= 1) lf_logFound(newlyPlanned, slot, hard, sameDay, offset);
    return reached;
}

// Strips every trailing "_" before adding the star, so "AB12__" also gives "AB12*". An empty
// callsign becomes "*".
std::string lf_staticCallsign(std::string callsign) {
    while (!callsign.empty() && callsign.back() == '_') callsign.pop_back();
    if (callsign.empty() || callsign.back() != '*') callsign += '*';
    return callsign;
}

void lf_detcs() {
    if (parkActionList.empty() || standList.empty()) return;
    // The action leaves the list before it is judged, so a blocked one is dropped simply by
    // returning.
    const ParkAction action = std::move(parkActionList.back());
    parkActionList.pop_back();
    const Stand* stand = gf_findStand(static_cast<int32_t>(action.standId));
    switch (lf_standState(action, stand)) {
        case StandState::blocked:
            return;
        case StandState::beingCleared: {
            // Worked off from the back: at the front it is tried again after the others.
            ParkAction later = action;
            ++later.waits;
            // Set at the first wait only, so the limit runs from there however often the action
            // comes round again.
            if (later.waitingSince < 0) later.waitingSince = tickCounter.load();
            parkActionList.insert(parkActionList.begin(), std::move(later));
            return;
        }
        case StandState::free:
            break;
    }
    if (stand == nullptr) {
        gf_logWarning(fmt::format("stand with id {} not found", lf_standName(static_cast<int32_t>(action.standId))));
        return;
    }
    const uint32_t recordId = lf_nextStaticId();
    TrafficHead head;
    head.airline = action.airline;
    head.type = action.type;
    head.callsign = lf_callsignOf(action, recordId);
    head.initialCallsign = action.callsign;
    head.secondCallsign = action.callsign2;
    head.registration = action.reg;
    TrafficAc ac = gf_makeTrafficAc(head);
    ac.trafficId = recordId;
    // Added before the livery is known because the matcher works on the entry itself; if it finds
    // none, the entry is taken out again and the action is lost.
    staticAcList.push_back(initStaticAc(ac, action.standId, stand->latitude, stand->longitude, stand->heading,
                                        stand->cargo));
    StaticAc& created = staticAcList.back();
    if (!gf_matchParkedLivery(created, *stand)) {
        staticAcList.pop_back();
        return;
    }
    created.parkOrigin = action.parkOrigin;
    const WeekSlot now = weekSlotNow.load();
    // The stay is dated back by the action's offset, which later lets lf_keepingAction and
    // lf_staticKeepsStand work out its age. An invalid current slot is stored as it is, so their
    // validity checks catch it.
    created.parkSlot = gf_isValidSlot(now) ? gf_slotBack(now, action.slotOffset) : now;
    created.twinTrafficId = action.twinTrafficId;
    // The status is set before the command is queued. Until it becomes active, lf_isKeptStatic is
    // false and lf_removeListedStatics passes the aircraft over.
    created.simStatus = SimStatus::adding2sim;
    staticCreateDeque.push_back(lf_creationOf(created));
}

int64_t gf_parkStandCount() { return static_cast<int64_t>(standList.size()); }

void lf_listForRemoval(StaticAc& ac) {
    ac.toRemove = true;
    // Callsign and stand id are stored instead of a pointer, because staticAcList may move its
    // entries before the removal is carried out.
    removedStaticList.push_back({ac.callsign, ac.standId});
}

bool lf_isKeptStatic(const StaticAc& ac) { return ac.simStatus == SimStatus::active && !ac.toRemove; }

void lf_removeListedStatics() {
    for (const auto& listed : removedStaticList) {
        const auto it = std::find_if(staticAcList.begin(), staticAcList.end(), [&](const StaticAc& ac) {
            // Each entry is searched for afresh. One that has gone or is no longer active is
            // passed over, and the list is emptied either way.
            return ac.standId == listed.standId && ac.callsign == listed.callsign && ac.simStatus == SimStatus::active;
        });
        if (it != staticAcList.end()) removeAircraftFromSim(*it);
    }
    removedStaticList.clear();
}

}  // namespace qdr
