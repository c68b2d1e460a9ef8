/*
 * Takes AI aircraft out of the user's way one at a time, with one routine for the ground and one
 * for the air. Both read the user's position once, walk the live list and stop at the first
 * removal. The ground routine turns to the static list only when no live aircraft was in reach,
 * and lastStaticCheck lets it skip that part while the user stands where the last fruitless search
 * was made.
 */
#include "ai_traffic/near_user.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <numbers>
#include <optional>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/rate_limited_log.h"
#include "ai_traffic/removal_rules.h"
#include "core/dbase_lookup.h"
#include "core/geometry.h"
#include "simlink/ai_commands.h"
#include "simlink/user_aircraft.h"

namespace qdr {

namespace {

constexpr double liveReachFactor = 1.15;
constexpr double staticReachFactor = 1.1;
constexpr double lowUserFt = 500.0;
constexpr double headingLineRangeNm = 1.0;
constexpr double headingLineFt = 50.0;
// The user aircraft's type when the simulator gave no model.
constexpr const char* defaultUserType = "CRJ7";

// Holds a position only after a search that found no static aircraft in reach; while it is empty
// the next ground check has to search.
std::optional<LatLon> lastStaticCheck;

double lf_userAcSize() {
    if (const auto halfSpan = userAcHalfSpan.get()) return *halfSpan;
    return gf_getWingspan(defaultUserType);
}

bool lf_userStoodStill(const LatLon& user) {
    return lastStaticCheck && gf_samePlace(user, *lastStaticCheck);
}

// The live aircraft on the ground lies on the user's heading line, ahead or behind.
bool lf_onHeadingLine(const LiveAc& ac, const UserAcData& user, const LatLon& userPosition) {
    const LatLon position{ac.posBlock.latitude, ac.posBlock.longitude};
    const double distance = gf_distanceNM(userPosition, position);
    if (!ac.onGround || distance > headingLineRangeNm) return false;
    // The remainder brings the difference into -pi to pi, and its sine is near zero both straight
    // ahead and straight behind. An aircraft 0.1 nm away and 3 degrees off the line lies about 32
    // ft beside it and counts; at 0.5 nm it lies about 159 ft beside it and does not.
    double angle = std::remainder(gf_bearing(userPosition, position) - user.heading, 2.0 * std::numbers::pi);
    return std::sin(std::fabs(angle)) * distance * feetPerNm <= headingLineFt;
}

}  // namespace

void gf_removeAcTooCloseToUser() {
    const UserAcData user = engineUserAcData.get();
    const LatLon userPosition{user.latitude, user.longitude};
    const double userSize = lf_userAcSize();
    for (auto& ac : liveAcList) {
        if (!ac.onGround || ac.simStatus != SimStatus::active) continue;
        const double distance = gf_distanceNM(userPosition, {ac.posBlock.latitude, ac.posBlock.longitude});
        // Sizes and distance are both in nautical miles: with 0.010 for each aircraft the reach is
        // 0.020 times 1.15, or 0.023 nm, about 43 m.
        if ((userSize + ac.sizeNm) * liveReachFactor >= distance) {
            gf_logRule(EngineRule::nearUser,
                       fmt::format("{} removed: within reach of you on the ground ({:.0f} m)", ac.longLabel(),
                                   distance * 1852.0));
            removeAircraftFromSim(ac);
            return;
        }
    }
    if (lf_userStoodStill(userPosition)) return;
    for (auto& s : staticAcList) {
        if (s.simStatus != SimStatus::active) continue;
        const double distance = gf_distanceNM(userPosition, {s.standLat, s.standLon});
        if (s.sizeNm * staticReachFactor + userSize * staticReachFactor >= distance) {
            try {
                removeAircraftFromSim(s);
            } catch (const std::exception&) {
                // The next check tries again.
            }
            // One per call; the next call looks again, as another may be within reach too.
            lastStaticCheck.reset();
            return;
        }
    }
    // Nothing within reach: no need to look again while the user stands still.
    lastStaticCheck = userPosition;
}

void gf_removeLiveAcAhead() {
    const UserAcData user = engineUserAcData.get();
    const LatLon userPosition{user.latitude, user.longitude};
    const bool userLow = user.altAboveGround < lowUserFt;
    for (auto& ac : liveAcList) {
        if (ac.simStatus != SimStatus::active) continue;
        if (userLow && lf_onHeadingLine(ac, user, userPosition)) {
            gf_logRule(EngineRule::nearUser, fmt::format("{} removed: on the ground ahead of you", ac.longLabel()));
            removeAircraftFromSim(ac);
            return;
        }
        // A true result ends the loop, which keeps the call to one removal.
        if (lf_removeIfAheadOfUser(ac, 0)) return;
    }
}

void gf_resetNearUserChecks() { lastStaticCheck.reset(); }

}  // namespace qdr
