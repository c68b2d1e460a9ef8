#include "ai_traffic/parking_step.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stop_token>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/park_airports.h"
#include "ai_traffic/parking_controls.h"
#include "ai_traffic/parking_run.h"
#include "ai_traffic/removal_rules.h"
#include "ai_traffic/stand_search.h"
#include "ai_traffic/static_parking.h"
#include "airports/airports_db.h"
#include "airports/apf_paths.h"
#include "airports/closest_airport.h"
#include "airports/park_airport.h"
#include "airports/stands.h"
#include "core/app_shell.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "simlink/ai_commands.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/traffic_reader.h"

namespace qdr {

std::atomic<int32_t> parkingRefreshCountdown{20};
bool parkAirportChangePending = false;

namespace {

constexpr double noPositionDegrees = 0.0001;

// The downloads of a run's first step, which comes before the engine's ticks begin, share one
// budget on the program's clock; what has not ended by then goes on in the background and is
// finished on a tick, as in every later step.
constexpr auto firstStepDownloadBudget = std::chrono::seconds(30);
// Set while the first step of a run is taken: a background step that ends in time is finished
// at once, and what it leads to is done at once as well.
std::optional<SteadyTime> firstStepDeadline;

// The user position for which the distances of the list were last computed.
LatLon lastSortPosition{0.0, 0.0};

struct UserPlace {
    LatLon position;
    double altAboveGround = 0.0;
};

UserPlace lf_userPlace() {
    const UserAcData user = engineUserAcData.get();
    return {{user.latitude, user.longitude}, user.altAboveGround};
}

bool lf_inSight(double distanceNm, double altAboveGround) {
    return distanceNm <= AIRP_RANGE.value.load() && altAboveGround <= AIRP_HEIGHT.value.load();
}

double lf_distanceTo(const ParkAirportEntry& entry, const LatLon& position) {
    return gf_distanceNM(position, {entry.lat, entry.lon});
}

void lf_repaintInfoStrip() { gf_invalidateArea(infoStripArea, false); }

void lf_prepareParkingFill() {
    gf_lockParkingControls();
    trafficReader.bufferDone = true;
}

void lf_finishReload(const std::string& error) {
    if (error.empty()) {
        parkingRefreshCountdown = parkingRefreshMinutes;
        lf_initialParkingFill();
    } else {
        gf_unlockParkingControls();
        gf_setStatusMessage(error, true);
        lf_resetParkAirport();
    }
    gf_enableDestinationBox(true);
    gf_flushLog();
}

std::string lf_downloadParkedFile(const std::string& path, std::stop_token stop) {
    try {
        return gf_downloadArchivedApf(path, parkAirportDownload, std::move(stop));
    } catch (const std::exception& e) {
        return fmt::format("{}: {}", "gf_downloadArchivedApf", e.what());
    }
}

// In the first step of a run: waits for the background step within what is left of the budget.
void lf_awaitBeforeTheTicks() {
    if (!firstStepDeadline || gf_awaitBackgroundStep(*firstStepDeadline) || gf_stopPending()) return;
    gf_log(fmt::format("The park airport's files did not come within {} s: the run starts, they are read when they "
                       "come",
                       firstStepDownloadBudget.count()));
}

// Loads the park airport's stands and starts their fill. An archived file comes on a thread of
// its own and is read on the tick after it has come, so that no step holds up the ticks. The
// first step of a run comes before the ticks begin and waits for it within its budget (and
// until a stop): the Traffic Reader's buffered history, taken in next, needs the stands.
void lf_reloadParkAirport(bool beforeTheTicks) {
    std::string error;
    const std::string path = lf_findParkedFile(error);
    if (!error.empty()) {
        lf_finishReload(error);
    } else if (gf_isLocalApfPath(path)) {
        lf_finishReload(lf_readParkedFile(path));
    } else {
        gf_inBackgroundThen<std::string>(
            [path](std::stop_token stop) { return lf_downloadParkedFile(path, std::move(stop)); },
            [path](const std::string& failed) { lf_finishReload(failed.empty() ? lf_readParkedFile(path) : failed); });
        if (beforeTheTicks) lf_awaitBeforeTheTicks();
    }
}

const AirportData* lf_nearerByStands(const NearbyAirports& nearby, const LatLon& position, std::stop_token stop) {
    try {
        return gf_nearerByStands(nearby, position, std::move(stop));
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "gf_nearerByStands", e.what()));
        return nearby.closest;
    }
}

void lf_takeAirportOnGround(const AirportData& airport, bool immediate) {
    if (!gf_apfExists(airport.code)) {
        gf_setStatusMessage(fmt::format("User aircraft on the ground at {}{}", airport.code, ", no airport file found"),
                            true);
        return;
    }
    gf_log(fmt::format("User aircraft on the ground at {}", airport.code));
    if (!lf_setParkAirport(airport.code)) return;
    if (immediate) {
        parkAirportChangePending = false;
        lf_reloadParkAirport(true);
    } else {
        parkAirportChangePending = true;
        lf_prepareParkingFill();
    }
}

void lf_findParkAirportInSight(const UserPlace& user, bool immediate) {
    if (userOnGround.load()) {
        // Two neighbouring airports are still being told apart.
        if (gf_parkingRunWaiting()) return;
        const NearbyAirports nearby = gf_nearbyAirports(user.position);
        if (nearby.closest == nullptr) {
            gf_setStatusMessage("User aircraft on the ground, no RT supported airport in sight", true);
            return;
        }
        if (nearby.neighbour == nullptr) {
            lf_takeAirportOnGround(*nearby.closest, immediate);
            return;
        }
        // Of two neighbouring airports their stands tell which one it is: their files are read,
        // archived ones downloaded, on a thread of its own while the ticks go on. Before the
        // ticks begin the step waits for them within its budget, and loads the airport at once.
        const LatLon position = user.position;
        gf_inBackgroundThen<const AirportData*>(
            [nearby, position](std::stop_token stop) { return lf_nearerByStands(nearby, position, std::move(stop)); },
            [](const AirportData* airport) {
                if (userOnGround.load() && gf_parkAirport().code.empty())
                    lf_takeAirportOnGround(*airport, firstStepDeadline.has_value());
            });
        if (immediate) lf_awaitBeforeTheTicks();
        return;
    }
    gf_enableDestinationBox(true);
    if (parkAirportList.empty()) return;
    ParkAirportEntry& first = parkAirportList.front();
    first.distance = lf_distanceTo(first, user.position);
    if (!lf_inSight(first.distance, user.altAboveGround) || !lf_setParkAirport(first.ident)) return;
    gf_setStatusMessage(fmt::format("{} in sight at {:.1F} nm", first.ident, first.distance), true);
    parkAirportChangePending = true;
    lf_prepareParkingFill();
}

void lf_checkParkAirportInSight(const UserPlace& user) {
    if (userOnGround.load()) return;
    const AirportData park = gf_parkAirport();
    const double distance = gf_distanceNM(user.position, {park.lat, park.lon});
    if (lf_inSight(distance, user.altAboveGround)) {
        if (parkAirportList.empty()) return;
        ParkAirportEntry& first = parkAirportList.front();
        if (first.ident == park.code) return;
        first.distance = lf_distanceTo(first, user.position);
        if (!lf_inSight(first.distance, user.altAboveGround) || distance < first.distance) return;
        gf_log(fmt::format("\n{} {} is in sight ({:.1F} nm), parked aircraft at {} will be removed first",
                           gf_timeNowStr(), first.ident, first.distance, gf_airportLabel(park)));
    } else {
        gf_log(fmt::format("\n{} {} is out of sight ({:.1F} nm), parked aircraft will be removed", gf_timeNowStr(),
                           gf_airportLabel(park), distance));
    }
    gf_leaveParkAirport();
}

bool lf_onTheGround(MoveState state) {
    switch (state) {
        case MoveState::parked:
        case MoveState::pushing_back:
        case MoveState::pushed_back:
        case MoveState::taxi:
        case MoveState::take_off:
            return true;
        default:
            return false;
    }
}

void lf_removeGroundTraffic() {
    for (auto& ac : liveAcList) {
        if (!lf_onTheGround(ac.moveState)) continue;
        ac.clearStand();
        if (ac.simStatus == SimStatus::active || ac.simStatus == SimStatus::adding2sim) removeAircraftFromSim(ac);
    }
    std::erase_if(liveAcList, [](const LiveAc& ac) { return ac.eraseCancelled; });
}

void lf_changeReservedStand(const std::string& before, const std::string& after) {
    if (!before.empty()) {
        if (Stand* old = gf_findStandNamed(before)) old->userStand = false;
    }
    auto& window = gf_windowGlobals();
    window.reservedStandName.set(after);
    reservedStand.set(after);
    gf_clearStand(after);
    Stand* stand = gf_findStandNamed(after);
    window.reservedStandOk = stand != nullptr;
    if (stand != nullptr) stand->userStand = true;
    gf_invalidateWindow(false);
}

void lf_parkingStep(bool first) {
    gf_applyParkAirportRequests();
    auto& window = gf_windowGlobals();
    if (window.parkingBusy.load() && parkActionList.empty() && !gf_parkingRunWaiting()) {
        gf_unlockParkingControls();
        gf_clearStatusMessage();
        gf_countStaticAc(true);
        gf_countParkedLiveAc(true);
    }
    if (parkAirportChangePending) {
        gf_clearStatusMessage();
        parkAirportChangePending = false;
        lf_reloadParkAirport(false);
        return;
    }
    const UserPlace user = lf_userPlace();
    if (std::abs(user.position.lat) < noPositionDegrees && std::abs(user.position.lon) < noPositionDegrees) return;
    gf_sortParkAirportsByDistance(user.position.lat, user.position.lon);
    if (!gf_parkAirport().code.empty()) {
        lf_checkParkAirportInSight(user);
    } else {
        lf_findParkAirportInSight(user, first);
    }
}

}  // namespace

void gf_parkingStep(bool first) {
    if (first) {
        firstStepDeadline = gf_steadyNow() + firstStepDownloadBudget;
        const struct BudgetEnd {
            ~BudgetEnd() { firstStepDeadline.reset(); }
        } budgetEnd;
        lf_parkingStep(true);
    } else {
        lf_parkingStep(false);
    }
}

void gf_sortParkAirportsByDistance(double latitude, double longitude) {
    if (parkAirportList.empty()) return;
    const LatLon position{latitude, longitude};
    if (gf_samePlace(position, lastSortPosition)) {
        parkAirportList.front().distance = lf_distanceTo(parkAirportList.front(), position);
        return;
    }
    lastSortPosition = position;
    if (!DESTINATION.value.get().empty()) return;
    for (auto& entry : parkAirportList) entry.distance = lf_distanceTo(entry, position);
    std::stable_sort(parkAirportList.begin(), parkAirportList.end(),
                     [](const ParkAirportEntry& a, const ParkAirportEntry& b) { return a.distance < b.distance; });
    gf_publishParkAirports();
}

bool lf_setParkAirport(const std::string& ident) {
    auto& window = gf_windowGlobals();
    const AirportData* airport = gf_findAirport(ident);
    if (airport == nullptr) {
        window.parkAirportLabelText.set({});
        lf_repaintInfoStrip();
        return false;
    }
    gf_setParkAirport(*airport);
    parkAirportPos.set({airport->lat, airport->lon});
    const std::string label = gf_airportLabel(*airport);
    gf_log(fmt::format("\nThe park airport is {}", label));
    window.parkAirportLabelText.set(label);
    lf_repaintInfoStrip();
    return true;
}

void gf_leaveParkAirport() {
    gf_applyParkAirportRequests();
    gf_abandonParkingRun();
    parkActionList.clear();
    gf_removeAllStaticAc();
    lf_removeGroundTraffic();
    lf_resetParkAirport();
}

void lf_resetParkAirport() {
    // A park airport chosen but not yet loaded is forgotten with it: the next step (of this run
    // or the next) chooses anew instead of loading no airport.
    parkAirportChangePending = false;
    gf_abandonParkingRun();
    // No aircraft keeps an id of the stands about to go.
    gf_forgetStandReferences();
    gf_resetParkAirportFile();
    gf_parkAirportControlsLeft();
    parkAirportPos.set({});
    auto& window = gf_windowGlobals();
    window.parkAirportLabelText.set({});
    if (window.standUpdatesCount.exchange(0) != 0) gf_invalidateArea(statusArea, false);
    window.reservedStandName.set({});
    reservedStand.set({});
    removedStaticList.clear();
    parkActionList.clear();
    window.parkFileRead = false;
    window.parkFileText.set({});
    lf_repaintInfoStrip();
}

bool gf_checkParkAirports(bool report, std::string& message) {
    if (!lf_readMyParkAirports()) return false;
    // The list comes back in file order: the next step sorts it even when the user stands still,
    // and a destination, which is never sorted, goes back to the front.
    lastSortPosition = {0.0, 0.0};
    if (const std::string destination = DESTINATION.value.get(); !destination.empty()) {
        gf_putParkAirportFirst(destination);
    }
    auto& window = gf_windowGlobals();
    const AirportData park = gf_parkAirport();
    const auto own = std::find_if(parkAirportList.begin(), parkAirportList.end(),
                                  [&park](const ParkAirportEntry& entry) { return entry.ident == park.code; });
    if (report && userOnGroundKnown.load() && !window.parkingBusy.load() && !park.code.empty() &&
        own != parkAirportList.end()) {
        const std::string wanted = own->stand;
        const std::string before = window.reservedStandName.get();
        if (userStandName.get().empty() && !wanted.empty() && wanted != before) {
            message = fmt::format("reserved stand changed from '{}' to '{}'", before, wanted);
            lf_changeReservedStand(before, wanted);
        }
    }
    if (message.empty()) message = "park airports and stands are okay";
    return true;
}

}  // namespace qdr
