#include "ai_traffic/creation_handover.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/rate_limited_log.h"
#include "core/geometry.h"
#include "core/median.h"
#include "simlink/user_aircraft.h"

namespace qdr {

namespace {

// Before the first object of a run is found: a second, as the simulator takes to load a model it
// has loaded before (a new one takes longer, and the next creations expect what was measured).
constexpr int64_t defaultHandoverTicks = 100;
// The delays the estimate is the median of: enough that one slow model does not move it.
constexpr std::size_t delaysKept = 15;
// The farthest ahead of its last position an aircraft is placed: the air's dead reckoning.
constexpr int64_t longestReckonTicks = 64 * 100;

// Inside the search's radius by this much at least: the search measures from where the user is
// at its own moment, and an object at its very edge is found by one search and missed by the next.
constexpr double searchReachMarginNm = 0.5;
constexpr double metresPerNm = 1852.0;
// Near 0,0: the simulator has not given the user aircraft a position yet.
constexpr double userUnknownDeg = 0.0001;

std::array<int64_t, delaysKept> delays{};
std::size_t delayCount = 0;
std::size_t nextDelay = 0;

bool lf_createdInTheAir(const LiveAc& ac) {
    return ac.moveState == MoveState::flying && !ac.posStream.empty() && ac.posStream.front().airborne;
}

LatLon lf_position(const StreamEntry& e) { return {e.latitude, e.longitude}; }

// In the air the motion flies past positions that stand still; only a rotorcraft hovers there.
bool lf_passedBy(const LiveAc& ac, const StreamEntry& e) {
    return e.stationary && e.airborne && ac.category != acRotorcraft;
}

void lf_attitudeFor(AiPositionBlock& block, const StreamEntry& target) {
    block.verticalSpeed = target.verticalRateFpm / 60.0;  // the block holds feet per second
    block.pitch = gf_pitchForVerticalRate(target.verticalRateFpm);
    block.bank = target.bankRad.value_or(0.0);
    block.airspeedTrue = target.airspeedKt;
}

}  // namespace

int64_t gf_expectedHandoverTicks() {
    if (delayCount == 0) return defaultHandoverTicks;
    return gf_medianOfFirst(delays, delayCount);
}

void gf_noteHandoverTicks(int64_t ticks) {
    delays[nextDelay] = std::max<int64_t>(ticks, 0);
    nextDelay = (nextDelay + 1) % delaysKept;
    delayCount = std::min(delayCount + 1, delaysKept);
}

void gf_resetHandoverTicks() {
    delayCount = 0;
    nextDelay = 0;
}

AiInitPosition gf_initPositionOf(const AiPositionBlock& block) {
    AiInitPosition position;
    position.latitude = block.latitude;
    position.longitude = block.longitude;
    position.altitude = block.altitude;
    position.pitch = block.pitch * radToDeg;
    position.bank = block.bank * radToDeg;
    position.heading = block.heading * radToDeg;
    position.onGround = 0;
    position.airspeed = 0;
    return position;
}

void gf_placeAtPlayTick(LiveAc& ac, int64_t playTick) {
    const auto& stream = ac.posStream;
    if (stream.empty()) return;
    const StreamEntry* earlier = nullptr;
    const StreamEntry* before = &stream.front();
    const StreamEntry* after = nullptr;
    for (std::size_t i = 1; i < stream.size() && after == nullptr; ++i) {
        const StreamEntry& e = stream[i];
        if (lf_passedBy(ac, e)) continue;
        if (e.playTick <= playTick) {
            earlier = before;
            before = &e;
        } else {
            after = &e;
        }
    }
    AiPositionBlock& block = ac.posBlock;
    const LatLon from = lf_position(*before);
    if (after != nullptr) {
        const LatLon to = lf_position(*after);
        const auto span = static_cast<double>(after->playTick - before->playTick);
        const double f =
            span > 0.0 ? std::clamp(static_cast<double>(playTick - before->playTick) / span, 0.0, 1.0) : 0.0;
        block.latitude = from.lat + (to.lat - from.lat) * f;
        block.longitude = gf_normLongitude(from.lon + gf_normLongitude(to.lon - from.lon) * f);
        block.altitude = before->altitudeFt + (after->altitudeFt - before->altitudeFt) * f;
        if (!gf_samePlace(from, to)) block.heading = gf_bearing(from, to);
        lf_attitudeFor(block, *after);
        return;
    }
    // Beyond its data: straight on along its last course, at its last speed and height.
    if (earlier != nullptr && !gf_samePlace(lf_position(*earlier), from)) block.heading = gf_bearing(lf_position(*earlier), from);
    const auto ticks = static_cast<double>(std::clamp<int64_t>(playTick - before->playTick, 0, longestReckonTicks));
    const LatLon reached = gf_destination(from, block.heading, ticks * before->groundSpeedKt * feetPerNm / ticksPerHour);
    block.latitude = reached.lat;
    block.longitude = gf_normLongitude(reached.lon);
    block.altitude = before->altitudeFt;
    lf_attitudeFor(block, *before);
    block.verticalSpeed = 0.0;
    block.pitch = gf_pitchForVerticalRate(0.0);
}

void gf_sendingCreation(LiveAc& ac, AiCreateCmd& command) {
    const int64_t now = gf_tickNow();
    ac.creationSentTick = now;
    ac.createdForPlayTick.reset();
    ac.movedBeforeActive = false;
    ac.motion.catchingUp = false;
    if (!lf_createdInTheAir(ac)) return;
    const int64_t expected = now + gf_expectedHandoverTicks();
    gf_placeAtPlayTick(ac, expected);
    ac.createdForPlayTick = expected;
    command.position = gf_initPositionOf(ac.posBlock);
}

void gf_takeOverCreatedObject(LiveAc& ac) {
    const int64_t now = gf_tickNow();
    if (ac.creationSentTick >= 0) gf_noteHandoverTicks(now - ac.creationSentTick);
    ac.creationSentTick = -1;
    const std::optional<int64_t> createdFor = ac.createdForPlayTick;
    ac.createdForPlayTick.reset();
    auto& stream = ac.posStream;
    if (!createdFor || stream.empty()) return;
    // The positions the object was created beyond, and those whose time has passed, lie behind
    // it: its motion starts where it is, now, toward the first position ahead.
    const int64_t behind = std::max(now, *createdFor);
    StreamEntry here = stream.front();
    while (!stream.empty() && stream.front().playTick <= behind) {
        here = stream.front();
        stream.pop_front();
    }
    here.latitude = ac.posBlock.latitude;
    here.longitude = ac.posBlock.longitude;
    here.altitudeFt = ac.posBlock.altitude;
    here.airborne = true;
    here.stationary = false;
    here.playTick = now;
    stream.push_front(here);
    ac.motion.catchingUp = now > *createdFor;
    ac.movedBeforeActive = true;
}

bool gf_withinCreationReach(const LatLon& position) {
    const UserAcData user = engineUserAcData.get();
    if (std::abs(user.latitude) < userUnknownDeg && std::abs(user.longitude) < userUnknownDeg) return true;
    // The object is awaited for about the expected hand-over; the user may fly away from it
    // for twice as long before the search looks.
    const double awaitedHours = 2.0 * static_cast<double>(gf_expectedHandoverTicks()) / ticksPerHour;
    const double reachNm = static_cast<double>(objectSearchRadius.load()) / metresPerNm - searchReachMarginNm -
                           std::max(user.groundVelocity, 0.0) * awaitedHours;
    return gf_distanceNM({user.latitude, user.longitude}, position) <= reachNm;
}

void gf_logBeyondSearch(const LiveAc& ac) {
    gf_logRule(EngineRule::beyondSearch,
               fmt::format("{} not created: it would lie beyond the reach of the object search", ac.longLabel()));
}

void gf_withdrawCreationOutOfReach(LiveAc& ac) {
    ac.creationSentTick = -1;
    ac.createdForPlayTick.reset();
    gf_logBeyondSearch(ac);
    if (ac.moveState != MoveState::flying) {
        ac.eraseNow = true;
        return;
    }
    ac.simStatus = SimStatus::buffer;
    if (ac.posStream.size() > 1) ac.posStream.pop_front();
}

bool gf_objectMoved(const LiveAc& ac) {
    if (ac.simStatus == SimStatus::active) return true;
    return ac.simStatus == SimStatus::adding2sim && ac.movedBeforeActive && !ac.cancelPending && ac.objectId != 0;
}

}  // namespace qdr
