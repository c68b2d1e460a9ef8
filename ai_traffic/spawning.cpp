/*
 * Decides when a received live aircraft gets its simulator object and prepares the position,
 * heading and motion state it starts with. lf_checkBeforeSpawn is the gate: a test that fails lets
 * the aircraft wait, drops the oldest entry of its position stream, or sets eraseNow to give it
 * up. One that passes goes to spawnLiveAc, which settles livery and first motion state, fills the
 * position block and puts the traffic id on addingStack. The stream's front entry is the point of
 * creation throughout. An aircraft found standing on a stand takes it, and static aircraft there
 * or too close beside it make way.
 */
#include "ai_traffic/spawning.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "ai_traffic/aircraft_config.h"
#include "ai_traffic/creation_handover.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_services.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/ground_motion.h"
#include "ai_traffic/stand_arrival.h"
#include "ai_traffic/parking_planner.h"
#include "ai_traffic/rate_limited_log.h"
#include "ai_traffic/removal_rules.h"
#include "ai_traffic/stand_departure.h"
#include "ai_traffic/stand_options.h"
#include "ai_traffic/stand_search.h"
#include "ai_traffic/taxi_legs.h"
#include "core/dbase_lookup.h"
#include "core/geometry.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/time_version.h"
#include "liveries/livery_matcher.h"
#include "simlink/ai_commands.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/reader_inputs.h"

namespace qdr {

namespace {

// Ticks before the front entry's play time from which creation may begin: an entry rolling on the
// ground and due at tick 10000 is let through from 9700, a standing or airborne one from 9900.
constexpr int64_t movingLeadTicks = 300;
constexpr int64_t standingLeadTicks = 100;
constexpr std::size_t maxWaitingCreations = 10;
constexpr double slowUserKt = 8.0;
constexpr double clearOfUserNm = 500.0 / 1852.0;
constexpr double onTopOfUserNm = 0.08099352051835854;  // 150 m
constexpr double standRangeNm = 5.0;
constexpr double standSearchNm = 0.029697624190064796;  // 55 m
constexpr double movingOffStandKt = 5.0;
constexpr double scatterReachFactor = 2.5;
constexpr double groundPitchAtSpawn = 0.010471975511965976;  // 0.6 degrees
// Widens the summed sizes of two aircraft before they are compared with the distance between them:
// 0.030 nm together asks for more than 0.033 nm.
constexpr double separationFactor = 1.1;

// A record on the ground carries no altitude (0): the aircraft stands at the elevation of the
// airfield it was measured against, else of the park airport (plus its CG height once known); at
// sea level the simulator would create it below or above the ground of any other airport.
double lf_altitudeAtSpawn(const LiveAc& ac, const StreamEntry& e) {
    if (e.airborne) return e.altitudeFt;
    if (e.fieldElevationFt) return *e.fieldElevationFt + ac.cgHeightFt;
    const ParkAirportRecord airport = parkAirport.get();
    return airport.isSet() ? airport.elevationFt + ac.cgHeightFt : e.altitudeFt;
}

LatLon lf_position(const StreamEntry& entry) { return {entry.latitude, entry.longitude}; }

LatLon lf_userPosition() {
    const UserAcData user = engineUserAcData.get();
    return {user.latitude, user.longitude};
}

void lf_skip(LiveAc& ac) { ac.posStream.pop_front(); }

// The first motion state is judged from the front entry alone, so a stream that changes between
// ground and air is not used yet. The caller drops one entry at a time: ground, ground, air, air
// loses its first two, and the aircraft can then be created flying.
bool lf_mixedStream(const LiveAc& ac) {
    const bool anyAirborne = std::any_of(ac.posStream.begin(), ac.posStream.end(), [](const StreamEntry& e) { return e.airborne; });
    const bool anyOnGround = std::any_of(ac.posStream.begin(), ac.posStream.end(), [](const StreamEntry& e) { return !e.airborne; });
    return anyAirborne && anyOnGround;
}

// Creations under way count like active aircraft, or a burst of arrivals would pass the limit
// before the first of them turned active: 30 active, 2 on addingStack and 3 waiting make 35.
std::size_t lf_liveAircraftCounted() {
    const auto active = std::count_if(liveAcList.begin(), liveAcList.end(),
                                      [](const LiveAc& ac) { return ac.simStatus == SimStatus::active; });
    return addingStack.size() + static_cast<std::size_t>(active) + liveCreateDeque.size();
}

// The database's airline, type and cargo flag for the registration; a registration stands in
// for a callsign that cannot be used.
void lf_completeIdentity(LiveAc& ac) {
    if (ac.registration.empty()) return;
    const auto known = gf_findDbaseRecord(ac.registration);
    if (!known) return;
    // Overwrites the airline even when airl is empty; opr, when set, takes precedence. If the
    // airline ends up empty, lf_checkBeforeSpawn falls back on the callsign and then on PVT.
    ac.airline = known->airl;
    if (!known->type.empty()) ac.acType = known->type;
    if (!known->opr.empty()) ac.airline = known->opr;
    ac.isCargo = known->cargo;
    if (!ac.hasValidCs()) ac.callsign = ac.registration;
}

bool lf_chooseLivery(LiveAc& ac) {
    if (!ac.liveryTitle.empty()) return true;
    // The title is remembered by traffic id, so a record without a title gets the livery chosen
    // before for that id and no second match is made.
    if (const auto remembered = liveryMemory.find(ac.trafficId); remembered != liveryMemory.end()) {
        ac.liveryTitle = remembered->second;
        return true;
    }
    gf_matchLiveLivery(ac);
    if (ac.liveryTitle.empty()) {
        if (!ac.registration.empty()) gf_noteNoMatch(ac.noMatchLabel());
        ac.eraseNow = true;
        return false;
    }
    liveryMemory[ac.trafficId] = ac.liveryTitle;
    return true;
}

// A ground speed above a crawl that the data report (multilateration makes its speeds from its
// jumping positions: those tell nothing).
bool lf_reportedMoving(const LiveAc& ac) {
    return std::any_of(ac.posStream.begin(), ac.posStream.end(), [](const StreamEntry& e) {
        return !e.mlat && !e.stationary && e.groundSpeedKt > movingOffStandKt;
    });
}

// The middle of the positions received, north and east apart: a few jumps do not move it.
LatLon lf_middleOfPositions(const LiveAc& ac) {
    // Needs at least one entry, as an empty list has no middle element. With an even count the
    // upper middle value is taken, the third smallest of four. Since the axes are sorted apart,
    // the result may be a point that no entry reported.
    std::vector<double> latitudes;
    std::vector<double> longitudes;
    for (const StreamEntry& e : ac.posStream) {
        latitudes.push_back(e.latitude);
        longitudes.push_back(e.longitude);
    }
    const auto middle = [](std::vector<double>& v) {
        const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), mid, v.end());
        return *mid;
    };
    return {middle(latitudes), middle(longitudes)};
}

// How far the positions scatter around their middle: two and a half times their median distance
// from it (multilateration's jumps go far beyond).
double lf_scatterReachNm(const LiveAc& ac, const LatLon& middle) {
    // For distances of 5, 10, 40 and 300 m the median taken is 40 m and the reach 100 m; the 300 m
    // jump does not widen it. The caller raises a reach below 55 m to 55 m.
    std::vector<double> distances;
    for (const StreamEntry& e : ac.posStream) distances.push_back(gf_distanceNM(middle, lf_position(e)));
    const auto mid = distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2);
    std::nth_element(distances.begin(), mid, distances.end());
    return scatterReachFactor * *mid;
}

// The limit shrinks to the best distance so far, and a stand exactly at the limit still counts.
// The result points into standList, so it holds only while that list stays unchanged; null when no
// free stand is in reach.
const Stand* lf_nearestFreeStand(const LatLon& position, double withinNm) {
    const Stand* nearest = nullptr;
    double nearestNm = withinNm;
    for (const Stand& stand : standList) {
        if (stand.occupied) continue;
        const double nm = gf_distanceNM(position, {stand.latitude, stand.longitude});
        if (nm > nearestNm) continue;
        nearest = &stand;
        nearestNm = nm;
    }
    return nearest;
}

// Seen standing on a stand: parked there from the start, its watch holding what it received.
void lf_parkAtSpawn(LiveAc& ac, const Stand& stand) {
    ac.standLat = stand.latitude;
    ac.standLon = stand.longitude;
    ac.standHeading = stand.heading;
    ac.standId = static_cast<uint32_t>(stand.standId);
    ac.cargoStand = stand.cargo;
    ac.setMoveState(MoveState::parked);
    ac.parkedSince = gf_parkedSinceNow();
    ac.motion.firstStandDistNm = 0.0;
    ac.motion.lastStandDistNm = 0.0;
    gf_setStandOccupied(stand.standId, true);
    clearCargoAttribute(ac);
    // Only the front entry stays, and it is moved onto the stand's own position, so that the
    // aircraft is created there and not at a scattered measurement. From here on the stream has no
    // second entry to read.
    ac.posStream.resize(1);
    StreamEntry& front = ac.posStream.front();
    front.latitude = stand.latitude;
    front.longitude = stand.longitude;
    front.trackDeg = stand.heading * radToDeg;
    lf_addRealStandOption(stand.standId, ac, 1);
    lf_checkMaxPark(1);
}

// The first motion state; false when the aircraft waits for the next tick.
bool lf_chooseFirstMoveState(LiveAc& ac) {
    if (ac.posStream.front().airborne) {
        ac.setMoveState(MoveState::flying);
        return true;
    }
    if (const auto stand = lf_findStandForLiveAc(ac)) {
        lf_parkAtSpawn(ac, *stand);
        return true;
    }
    // An empty result has two meanings: with eraseNow set the stand was refused and the aircraft
    // is given up; without it the aircraft is simply not at a stand and may be taxiing.
    if (ac.eraseNow) return false;
    // Standing still but on no stand, it is not created. The state stays at birth, so the choice
    // is made afresh from the next entry until the aircraft moves or a stand fits.
    if (ac.posStream[1].stationary) {
        lf_skip(ac);
        return false;
    }
    ac.setMoveState(MoveState::taxi);
    // Its positions so far are fitted to their taxi legs as the later ones will be.
    gf_fitTaxiLegsFromCreation(ac);
    return true;
}

// The text brings its own leading space because the log formats have none before it.
std::string lf_makeWaySuffix(const StaticAc& other, const LiveAc& ac) {
    const bool same = other.origCallsign == ac.callsign || other.registration == ac.registration;
    return same ? " the same live version" : "";
}

}  // namespace

// A plain return leaves the aircraft waiting, while lf_skip also costs it an entry. One held back
// repeatedly without new data therefore shrinks to a single position and is erased when that falls
// due. The tests after the size check can rely on a second entry, because each skip is followed by
// a return.
void lf_checkBeforeSpawn(LiveAc& ac) {
    auto& stream = ac.posStream;
    if (stream.empty()) {
        ac.eraseNow = true;
        return;
    }
    const StreamEntry& front = stream.front();
    const int64_t lead = !front.airborne && front.groundSpeedKt != 0.0 ? movingLeadTicks : standingLeadTicks;
    if (gf_tickNow() < front.playTick - lead) return;
    if (stream.size() == 1) {
        gf_logRule(EngineRule::singlePosition,
                   fmt::format("{} not created: a single position when its play time came", ac.longLabel()));
        ac.eraseNow = true;
        return;
    }
    if (gf_isGhostCallsign(ac.callsign) &&
        std::find(ghostCallsigns.begin(), ghostCallsigns.end(), ac.callsign) != ghostCallsigns.end()) {
        ac.eraseNow = true;
        return;
    }
    if (lf_mixedStream(ac)) {
        lf_skip(ac);
        return;
    }
    // Created where the object search cannot find it, its object would stay in the simulator
    // unseen and unmoved: the aircraft waits for a position within reach.
    if (!gf_withinCreationReach(lf_position(front))) {
        gf_logBeyondSearch(ac);
        lf_skip(ac);
        return;
    }
    if (lf_checkSpawnNearUser(ac)) return;
    // Entries are dropped from the eleventh waiting creation on, and only for an aircraft that has
    // no motion state yet.
    if (liveCreateDeque.size() > maxWaitingCreations && ac.moveState == MoveState::birth) {
        lf_skip(ac);
        return;
    }
    const int32_t liveLimit = MAX_LIVE_SEL.value.load();
    if (liveLimit <= 0) {
        ac.eraseNow = true;
        return;
    }
    // Below the limit the removal is not called at all. It is given the newcomer's distance from
    // the user; when it returns true the newcomer itself is given up, otherwise its creation goes
    // on.
    if (lf_liveAircraftCounted() >= static_cast<std::size_t>(liveLimit) &&
        gf_removeFarthestLiveAc(gf_distanceNM(lf_userPosition(), lf_position(stream.front())))) {
        ac.eraseNow = true;
        return;
    }
    const std::string blocked = BLOCK_CALLSIGN.value.get();
    if (!blocked.empty() && blocked == ac.callsign) {
        ac.eraseNow = true;
        return;
    }
    // Must come before the validity test below, since the registration may become the callsign
    // here. The blocked callsign above is compared with the callsign as it was before this step.
    lf_completeIdentity(ac);
    if (ac.airline.empty() && !lf_airlineFromCallsign(ac)) ac.airline = "PVT";
    if (!ac.hasValidCs() || noMatchSet.contains(ac.noMatchLabel()) ||
        (gf_isGhostCallsign(ac.callsign) && isCallsignLive(ac.callsign))) {
        ac.eraseNow = true;
        return;
    }
    spawnLiveAc(ac);
}

// True means that the front entry was dropped and the caller must stop for this tick.
bool lf_checkSpawnNearUser(LiveAc& ac) {
    const StreamEntry& front = ac.posStream.front();
    const UserAcData user = engineUserAcData.get();
    const double fromUser = gf_distanceNM({user.latitude, user.longitude}, lf_position(front));
    if (userOnGround.load()) {
        // Held back earlier while the user was flying, the aircraft now waits until the user moves
        // at 8 kt or less. On the ground it must also be that slow itself and at least 500 m away:
        // 6 kt at 600 m passes, 6 kt at 400 m or 12 kt at 600 m does not.
        if (ac.spawnShifted) {
            if (user.groundVelocity > slowUserKt) {
                lf_skip(ac);
                return true;
            }
            if (!front.airborne && !(front.groundSpeedKt <= slowUserKt && fromUser >= clearOfUserNm)) {
                lf_skip(ac);
                return true;
            }
        }
        if (front.airborne || !COLLISION_USER_GND.value.load()) return false;
        if (fromUser < onTopOfUserNm) {
            lf_skip(ac);
            return true;
        }
        return false;
    }
    if (!COLLISION_USER_AIR.value.load()) return false;
    // The rule takes the aircraft and not a stream entry, so the block gets the intended position
    // first.
    ac.posBlock.latitude = front.latitude;
    ac.posBlock.longitude = front.longitude;
    if (lf_removeIfAheadOfUser(ac, 1)) {
        ac.spawnShifted = true;
        lf_skip(ac);
        return true;
    }
    // Once held back, it stays out for as long as the user flies with this setting on, even after
    // it has left the limits; otherwise it could appear in the air close to the user.
    if (ac.spawnShifted) {
        lf_skip(ac);
        return true;
    }
    return false;
}

void spawnLiveAc(LiveAc& ac) {
    auto& stream = ac.posStream;
    // The steps below read stream[1] without asking again.
    if (stream.size() < 2) {
        gf_logWarning(fmt::format("{} sz:{}", "spawnLiveAc", stream.size()));
        return;
    }
    // When the second entry stands, the aircraft counts as standing from the first. The speeds are
    // cleared too, so that a leftover speed does not contradict the standing mark.
    if (stream[1].stationary) {
        stream[0].stationary = true;
        stream[0].groundSpeedKt = 0.0;
        stream[1].groundSpeedKt = 0.0;
        if (stream.size() > 2 && stream[2].stationary) stream[2].groundSpeedKt = 0.0;
    } else {
        stream[0].stationary = false;
    }
    // An aircraft that already has a motion state keeps it and its livery. Both choices can return
    // false, either with eraseNow set or to wait for another entry.
    if (ac.moveState == MoveState::birth) {
        if (!lf_chooseLivery(ac)) return;
        if (!lf_chooseFirstMoveState(ac)) return;
    }
    if (ac.eraseNow) return;
    lf_placeAtSpawn(ac);
    ac.simStatus = SimStatus::adding2sim;
    gf_forgetAcConfig(ac);
    // From here the aircraft counts towards the live limit although it is not active yet.
    addingStack.push_back(ac.trafficId);
    // The real flight replaces its ghost; the opposite case, a ghost whose real flight is already
    // live, is turned away in lf_checkBeforeSpawn.
    if (!gf_isGhostCallsign(ac.callsign)) removeGhost(ac.callsign);
}

// Finds the stand in two steps: a candidate near the middle of the positions, then a search around
// the place where the entries, judged with that candidate, have the aircraft standing. The second
// stand may differ from the first, so the watch is built for the second.
std::optional<Stand> lf_findStandForLiveAc(LiveAc& ac) {
    const ParkAirportRecord airport = parkAirport.get();
    if (standList.empty() || !airport.isSet()) return std::nullopt;
    StreamEntry& front = ac.posStream.front();
    if (gf_distanceNM(lf_position(front), {airport.latitude, airport.longitude}) > standRangeNm) return std::nullopt;
    if (lf_reportedMoving(ac)) return std::nullopt;
    // The stand nearest to the middle of the positions, within the reach of their scatter; where
    // the positions, the stand counted among them, have the aircraft standing, the stand it takes.
    const LatLon middle = lf_middleOfPositions(ac);
    const Stand* candidate = lf_nearestFreeStand(middle, std::max(standSearchNm, lf_scatterReachNm(ac, middle)));
    if (candidate == nullptr) return std::nullopt;
    const auto standing = gf_standingBeforeCreation(ac, {candidate->latitude, candidate->longitude});
    if (!standing) return std::nullopt;
    const FreeStand found = gf_findFreeStand(standing->lat, standing->lon, ac, standSearchNm, true);
    if (!found || gf_isKeptForUser(*found.stand)) return std::nullopt;
    const Stand& stand = *found.stand;
    std::optional<StandWatch> watch = gf_watchBeforeCreation(ac, {stand.latitude, stand.longitude});
    if (!watch) return std::nullopt;
    const bool adjacentConflict = std::any_of(stand.adjacent.begin(), stand.adjacent.end(), [&](uint32_t adjacent) {
        return !canParkAt(static_cast<int32_t>(adjacent), ac, stand);
    });
    // The aircraft belongs on this stand but cannot have it, so it is given up rather than created
    // as taxiing on top of another.
    if (!freeStandFor(static_cast<uint32_t>(stand.standId), ac.callsign) || adjacentConflict) {
        ac.eraseNow = true;
        return std::nullopt;
    }
    // The stand is taken and static aircraft are cleared only after the last test that can fail,
    // so a refused aircraft does not displace them here.
    gf_takeFreeStand(found, ac);
    lf_claimStand(ac, stand);
    // The position data may still show the front entry creeping; on the stand it has to count as
    // standing.
    if (!front.stationary) {
        front.stationary = true;
        front.groundSpeedKt = 0.0;
    }
    ac.motion.standWatch = std::move(*watch);
    return stand;
}

void lf_claimStand(LiveAc& ac, const Stand& stand) {
    const auto onStand = std::find_if(staticAcList.begin(), staticAcList.end(), [&](const StaticAc& other) {
        return other.standId == static_cast<uint32_t>(stand.standId);
    });
    if (onStand != staticAcList.end()) {
        StaticAc& other = *onStand;
        const std::string suffix = lf_makeWaySuffix(other, ac);
        if (other.simStatus == SimStatus::active) {
            gf_log(fmt::format("{:8}: {:8} {} makes way for{} {} {}", stand.name, other.callsign, other.registration,
                               suffix, ac.callsign, ac.registration));
            removeAircraftFromSim(other);
        } else if (other.simStatus == SimStatus::adding2sim) {
            // A creation still in the queue can be taken back and its record dropped below. One
            // that has already left the queue cannot, so it is only marked with cancelPending.
            if (gf_erasePendingCreation(staticCreateDeque, other.trafficId)) {
                other.eraseCancelled = true;
                gf_log(fmt::format("queued {:8}: {:8} {} makes way for{} {} {}", stand.name, other.callsign,
                                   other.registration, suffix, ac.callsign, ac.registration));
            } else {
                other.cancelPending = true;
            }
        }
    }
    // Invalidates references into the list, so it runs after the last use of the aircraft found on
    // the stand and before the neighbours are searched.
    std::erase_if(staticAcList, [](const StaticAc& other) { return other.eraseCancelled; });
    for (const uint32_t adjacentId : stand.adjacent) {
        const Stand* adjacent = gf_findStand(static_cast<int32_t>(adjacentId));
        if (adjacent == nullptr) continue;
        const double distance = gf_distanceNM({adjacent->latitude, adjacent->longitude}, {stand.latitude, stand.longitude});
        // With wingspans that add up to 0.030 nm the limit is 0.033 nm: a neighbour on a stand
        // 0.032 nm away has to go, one at 0.034 nm stays.
        const auto neighbour = std::find_if(staticAcList.begin(), staticAcList.end(), [&](const StaticAc& other) {
            return other.standId == adjacentId && other.simStatus == SimStatus::active &&
                   (gf_getWingspan(ac.acType) + gf_getWingspan(other.acType)) * separationFactor >= distance;
        });
        if (neighbour == staticAcList.end()) continue;
        gf_log(fmt::format("{:8}: {:8} makes way for {} parking at excluded stand {}", adjacent->name,
                           neighbour->callsign, ac.callsign, stand.name));
        removeAircraftFromSim(*neighbour);
    }
}

void lf_placeAtSpawn(LiveAc& ac) {
    twinCheckQueue.push_back(ac.trafficId);
    const StreamEntry& e = ac.posStream.front();
    AiPositionBlock& block = ac.posBlock;
    block.latitude = e.latitude;
    block.longitude = e.longitude;
    block.altitude = lf_altitudeAtSpawn(ac, e);
    block.airspeedTrue = e.airspeedKt;
    block.verticalSpeed = e.verticalRateFpm / 60.0;  // the block holds feet per second
    block.pitch = e.airborne ? gf_pitchForVerticalRate(e.verticalRateFpm) : groundPitchAtSpawn;
    block.bank = e.bankRad.value_or(0.0);
    // The first source that applies wins: a stored heading, the stand's, the reported track when
    // the next entry stands, since two positions at one place give no usable bearing, and last the
    // bearing to the next entry. Stand headings are already in radians, tracks are in degrees.
    double heading = 0.0;
    if (ac.motion.storedHeading)
        heading = *ac.motion.storedHeading;
    else if (ac.moveState == MoveState::parked)
        heading = ac.standHeading;
    else if (ac.posStream.size() > 1 && ac.posStream[1].stationary)
        heading = e.trackDeg * degToRad;
    else if (ac.posStream.size() > 1)
        heading = gf_bearing(lf_position(e), lf_position(ac.posStream[1]));
    block.heading = gf_normHeading(heading);
    ac.motion.groundHeading = e.airborne ? 0.0 : block.heading;
    // The hold is over once the aircraft is placed; left set, it would hold back a later creation
    // of the same record.
    ac.spawnShifted = false;
}

// Removes at most one static aircraft per call, so several in the way leave over successive
// checks. Aircraft on a take-off or landing roll are left out, as they are not heading onto a
// stand.
void lf_makeWayForLiveAc(LiveAc& ac) {
    if (!ac.onGround || ac.motion.departing || ac.motion.landingRoll) return;
    try {
        // Stored before the search and whatever it finds, so that the next check can tell whether
        // the aircraft has moved since.
        ac.lastCheckLat = ac.posBlock.latitude;
        ac.lastCheckLon = ac.posBlock.longitude;
        const LatLon here{ac.posBlock.latitude, ac.posBlock.longitude};
        // Distance is measured to the static aircraft's stand position. One with the same callsign
        // is passed over here, as it shows the same flight and is not an obstacle.
        const auto inTheWay = std::find_if(staticAcList.begin(), staticAcList.end(), [&](const StaticAc& other) {
            return other.simStatus == SimStatus::active && other.callsign != ac.callsign &&
                   gf_distanceNM({other.standLat, other.standLon}, here) <= (ac.sizeNm + other.sizeNm) * separationFactor;
        });
        if (inTheWay != staticAcList.end()) removeAircraftFromSim(*inTheWay);
    } catch (const std::exception&) {
        // A removal that fails leaves the static aircraft where it is; the next check tries again.
    }
}

}  // namespace qdr
