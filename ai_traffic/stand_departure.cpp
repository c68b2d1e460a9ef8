#include "ai_traffic/stand_departure.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/rate_limited_log.h"
#include "ai_traffic/stand_search.h"
#include "core/dbase_lookup.h"
#include "core/geometry.h"
#include "core/settings_keys.h"
#include "core/time_version.h"
#include "simlink/ai_commands.h"

namespace qdr {

namespace {

// A parked aircraft whose data left for good: the user sees it vanish from its stand.
void lf_logAwayFromStand(const LiveAc& ac) {
    gf_logRule(EngineRule::awayFromStand, fmt::format("{} removed: its data went far away from its stand", ac.longLabel()));
}

constexpr double standRadiusNm = 0.0458963282937365;    // 85 m
constexpr double outwardStepNm = 0.0016198704103671706;  // 3 m
constexpr double jumpAwayNm = 0.10799136069114472;      // 200 m
constexpr int32_t outwardMovesToLeave = 3;
constexpr double pushedBackSizes = 2.75;
constexpr double farAwaySizes = 6.0;
constexpr int64_t weekTicks = int64_t{604800} * 100;
// A parked aircraft's data: its place is the middle of its last 15 positions and of the stand
// itself, counted as 3 positions, known after 3 positions; positions within the reach of their
// noise around it (at least 15 m) are noise. Leaving takes a run of 3 positions (4 where the noise
// reaches farther than 30 m) over 6 s, all within 45 degrees of one side, none more than 5 m
// nearer than the one before, each within 10 m/s (in the air: half as much again as the speeds
// received) plus 20 m of noise of the one before.
constexpr double standNoiseM = 15.0;
constexpr double noiseReachFactor = 2.5;
constexpr std::size_t recentFixes = 15;
constexpr std::size_t settledFixes = 3;
constexpr std::size_t awayFixesMax = 10;
constexpr std::size_t awayFixesToLeave = 3;
constexpr std::size_t noisyAwayFixesToLeave = 4;
constexpr double noisyReachM = 30.0;
constexpr int standWeight = 3;
constexpr int64_t awaySpanTicks = 600;
constexpr double awaySideRad = 45.0 * degToRad;
constexpr double awayBackM = 5.0;
constexpr double awayStepMps = 10.0;
constexpr double awayStepSpeedShare = 1.5;
constexpr double awayStepNoiseM = 20.0;
// A run began at most this long before its first position, and after the last position this near
// the place where the aircraft stood.
constexpr int64_t runStartBackTicks = 3000;
constexpr double stillStandingM = 3.0;

double lf_distanceFromStand(const LiveAc& ac, const StreamEntry& entry) {
    return gf_distanceNM({ac.standLat, ac.standLon}, {entry.latitude, entry.longitude});
}

// Parked only a short while since it landed: the aircraft is towed rather than departing.
bool lf_isTowed(const LiveAc& ac) {
    int64_t limitSeconds = 0;
    switch (ac.category) {
        case acHeavy:
            limitSeconds = 3600;
            break;
        case acLarge:
            limitSeconds = 1500;
            break;
        case acBuzjets:
            limitSeconds = 900;
            break;
        default:
            return false;
    }
    const int64_t parkedFromTick = ac.posStream.front().playTick - weekTicks;
    return (gf_tickNow() - parkedFromTick) / 100 < limitSeconds;
}

StandFix lf_standFix(const LiveAc& ac, const StreamEntry& e) {
    return {e.playTick, (e.latitude - ac.standLat) * metresPerDegree,
            gf_normLongitude(e.longitude - ac.standLon) * std::cos(ac.standLat * degToRad) * metresPerDegree,
            e.groundSpeedKt, e.airborne};
}

double lf_metresApart(const StandFix& a, const StandFix& b) { return std::hypot(a.north - b.north, a.east - b.east); }

// Where the data has the aircraft standing: the middle of its last positions and of the stand
// it stands on, north and east apart, which a few jumps do not move. The stand holds the middle
// while the positions are few; many of them standing off the stand move it.
StandFix lf_standingPlace(const std::vector<StandFix>& fixes) {
    std::vector<double> north(standWeight, 0.0);
    std::vector<double> east(standWeight, 0.0);
    for (const StandFix& f : fixes) {
        north.push_back(f.north);
        east.push_back(f.east);
    }
    const auto middle = [](std::vector<double>& v) {
        const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), mid, v.end());
        return *mid;
    };
    return {0, middle(north), middle(east), 0.0, false};
}

// How far the noise of the positions reaches around where the aircraft stands: 2.5 times their
// median distance from there, at least 15 m. Multilateration scatters a hundred metres and more.
double lf_noiseReach(const std::vector<StandFix>& fixes, const StandFix& standing) {
    std::vector<double> distances;
    for (const StandFix& f : fixes) distances.push_back(lf_metresApart(f, standing));
    const auto mid = distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2);
    std::nth_element(distances.begin(), mid, distances.end());
    return std::max(standNoiseM, noiseReachFactor * *mid);
}

enum class AwayRun { none, leaving, gone };

// How fast (m/s) the aircraft can have gone from one position to the next: as it drives on the
// ground, or in the air (data that resumes in flight after the aircraft stood) as fast as its
// data says. Multilateration makes ground speeds from its jumping positions: they are not
// believed.
double lf_stepReachMps(const StandFix& a, const StandFix& b) {
    if (!a.airborne || !b.airborne) return awayStepMps;
    const double receivedMps = std::max(a.speedKt, b.speedKt) * 1852.0 / 3600.0;
    return std::max(awayStepMps, awayStepSpeedShare * receivedMps);
}

// Whether the positions beyond the noise show the aircraft going: the last three or more (four
// or more in wide noise), over 6 s or more, lie on one side of where it stood, none much nearer than the one before, each
// within a drive of the one before, and the last far enough off that no noise reaches it.
AwayRun lf_judgeAwayRun(const LiveAc& ac, const StandWatch& w) {
    const std::vector<StandFix>& run = w.away;
    const std::size_t needed = w.noiseM > noisyReachM ? noisyAwayFixesToLeave : awayFixesToLeave;
    if (run.size() < needed) return AwayRun::none;
    const StandFix& last = run.back();
    const double lastMetres = lf_metresApart(last, w.standing);
    if (lastMetres < std::max(2.0 * w.noiseM, w.noiseM + 0.5 * ac.sizeNm * 1852.0)) return AwayRun::none;
    const double side = std::atan2(last.east - w.standing.east, last.north - w.standing.north);
    std::size_t first = run.size() - 1;
    while (first > 0) {
        const StandFix& a = run[first - 1];
        const StandFix& b = run[first];
        const double bearing = std::atan2(a.east - w.standing.east, a.north - w.standing.north);
        const double seconds = static_cast<double>(b.playTick - a.playTick) / 100.0;
        if (std::fabs(gf_normAngle(bearing - side)) > awaySideRad ||
            lf_metresApart(b, w.standing) < lf_metresApart(a, w.standing) - awayBackM ||
            lf_metresApart(a, b) > lf_stepReachMps(a, b) * seconds + awayStepNoiseM)
            break;
        --first;
    }
    if (run.size() - first < needed || last.playTick - run[first].playTick < awaySpanTicks)
        return AwayRun::none;
    return lastMetres > jumpAwayNm * 1852.0 ? AwayRun::gone : AwayRun::leaving;
}

// One received position of an aircraft at a stand (its north and east of the stand): once a few
// are known, where the data have it standing and how far their noise reaches; a position beyond
// that reach adds to the run away from there, which is judged.
AwayRun lf_watchPosition(const LiveAc& ac, StandWatch& w, const StandFix& fix) {
    const bool settled = w.recent.size() >= settledFixes;
    if (settled && w.away.empty()) {
        w.standing = lf_standingPlace(w.recent);
        w.noiseM = lf_noiseReach(w.recent, w.standing);
    }
    if (w.recent.size() == recentFixes) w.recent.erase(w.recent.begin());
    w.recent.push_back(fix);
    if (!settled || lf_metresApart(fix, w.standing) <= w.noiseM) {
        w.away.clear();
        return AwayRun::none;
    }
    if (w.away.size() == awayFixesMax) w.away.erase(w.away.begin());
    w.away.push_back(fix);
    return lf_judgeAwayRun(ac, w);
}

// When the data began to move away: the run's first position less the time its way from where
// the aircraft stood took at the run's speed, not before a position that still stood there.
int64_t lf_runStartTick(const StandWatch& w) {
    const StandFix& first = w.away.front();
    const StandFix& last = w.away.back();
    int64_t earliest = first.playTick - runStartBackTicks;
    for (const StandFix& f : w.recent)
        if (f.playTick < first.playTick && lf_metresApart(f, w.standing) <= stillStandingM) earliest = f.playTick;
    const double ticks = static_cast<double>(last.playTick - first.playTick);
    const double gained = lf_metresApart(last, w.standing) - lf_metresApart(first, w.standing);
    if (!(ticks > 0.0) || !(gained > 0.0)) return first.playTick;
    const double toFirst = lf_metresApart(first, w.standing) / (gained / ticks);
    return std::max(earliest, first.playTick - static_cast<int64_t>(std::llround(toFirst)));
}

// The data while the aircraft stands at its stand. Positions scatter around where it stands by
// the noise of the data, and now and then one jumps far off and the next comes back: it leaves
// only when its positions move away from there in a run that an aircraft drives. Gone far away
// in such a run, it is removed.
bool lf_checkParked(LiveAc& ac, StreamEntry& entry) {
    MotionState& m = ac.motion;
    StandWatch& w = m.standWatch;
    // Its departure is decided and starts when its data began to move: what follows is its way.
    if (m.departurePending) {
        entry.stationary = false;
        return true;
    }
    if (lf_distanceFromStand(ac, entry) <= standRadiusNm) ac.parkedSince = gf_parkedSinceNow();
    m.departurePending = false;
    const AwayRun run = lf_watchPosition(ac, w, lf_standFix(ac, entry));
    if (w.noiseM > noisyReachM) m.jumpingGroundData = true;
    switch (run) {
        case AwayRun::none:
            return false;
        case AwayRun::gone:
            lf_addRealStandOption(static_cast<int32_t>(ac.standId), ac, 3);
            lf_logAwayFromStand(ac);
            removeAircraftFromSim(ac);
            return false;
        case AwayRun::leaving: {
            const int64_t movedAt = lf_runStartTick(w);
            w.clear();
            leaveStand(ac, entry, movedAt);
            return true;
        }
    }
    return false;
}

// The data while the aircraft drives onto or stands at its stand: small moves are counted, a
// move away starts the departure, a jump far away removes the aircraft.
bool lf_checkAtStand(LiveAc& ac, StreamEntry& entry) {
    if (ac.simStatus == SimStatus::buffer || ac.simStatus == SimStatus::adding2sim) return false;
    MotionState& m = ac.motion;
    ac.standHeld = true;
    if (ac.moveState == MoveState::parked) return lf_checkParked(ac, entry);
    const double d = lf_distanceFromStand(ac, entry);
    const double radius = ac.prevMoveState == MoveState::parking ? 2.0 * standRadiusNm : standRadiusNm;
    if (d <= radius) {
        ac.parkedSince = gf_parkedSinceNow();
        if (m.lastStandDistNm == 0.0) {
            m.firstStandDistNm = d;
            m.lastStandDistNm = d;
            m.outwardMoves = 0;
            m.departurePending = false;
            return false;
        }
        if (d >= m.lastStandDistNm + outwardStepNm) {
            m.lastStandDistNm = d;
            ++m.outwardMoves;
            const double away = d - m.firstStandDistNm;
            if ((m.outwardMoves >= outwardMovesToLeave && away >= 0.5 * ac.sizeNm) || away > ac.sizeNm) {
                leaveStand(ac, entry);
                return true;
            }
        } else if (d <= m.lastStandDistNm - outwardStepNm) {
            m.outwardMoves = 0;
        }
        m.departurePending = false;
        return false;
    }
    if (ac.moveState == MoveState::parking) {
        // It drives on: the stand it was taking is not its stand.
        ac.setMoveState(MoveState::taxi);
        ac.clearStand();
        entry.stationary = false;
        return true;
    }
    if (d > jumpAwayNm) {
        lf_addRealStandOption(static_cast<int32_t>(ac.standId), ac, 3);
        lf_logAwayFromStand(ac);
        removeAircraftFromSim(ac);
        return false;
    }
    leaveStand(ac, entry);
    return true;
}

// The nose heading that a position received during the push-back shows (radians), when it
// shows one: its true heading, or else its course reversed, for the course over the ground
// points where the tail goes.
std::optional<double> lf_pushedNoseHeading(const StreamEntry& entry) {
    if (entry.trueHeadingRad) return *entry.trueHeadingRad;
    if (entry.trackDeg != 0.0) return gf_normHeading(entry.trackDeg * degToRad + std::numbers::pi);
    return std::nullopt;
}

// During the push-back the data only shows which way the tail swings; the first position that
// shows it fixes the turn.
bool lf_checkDuringPushBack(LiveAc& ac, const StreamEntry& entry) {
    MotionState& m = ac.motion;
    if (STRAIGHT_PBS_ONLY.value.load() || m.pushBackStage != 2 || m.turnKnown) return false;
    const auto heading = lf_pushedNoseHeading(entry);
    if (!heading) return false;
    m.turnRight = gf_normAngle(*heading - ac.posBlock.heading) > 0.0;
    m.turnKnown = true;
    return false;
}

// After the push-back the aircraft waits until the data shows it taxiing away.
bool lf_checkAfterPushBack(LiveAc& ac, StreamEntry& entry) {
    MotionState& m = ac.motion;
    const double d = gf_distanceNM({ac.posBlock.latitude, ac.posBlock.longitude}, {entry.latitude, entry.longitude});
    if ((d > pushedBackSizes * ac.sizeNm && d > m.lastDistAfterPushBackNm) || d > farAwaySizes * ac.sizeNm) {
        entry.stationary = false;
        if (ac.missCount > 0) {
            ac.posStream.front().playTick = gf_tickNow() + 1;
            ac.missCount = 0;
            gf_resyncWindows(m);
        }
        m.turnKnown = false;
        m.pushBackStage = 0;
        ac.setMoveState(MoveState::taxi);
        ac.clearStand();
        ac.holding = false;
        ac.holdStartTick = 0;
        return true;
    }
    if (!ac.holding) {
        ac.holding = true;
        ac.holdStartTick = gf_tickNow();
    }
    m.lastDistAfterPushBackNm = d;
    return false;
}

}  // namespace

std::optional<LatLon> gf_standingBeforeCreation(const LiveAc& ac, const LatLon& stand) {
    const std::optional<StandWatch> watch = gf_watchBeforeCreation(ac, stand);
    if (!watch) return std::nullopt;
    // Where the positions stand with the stand among them (a few jumps do not move it).
    const StandFix standing = lf_standingPlace(watch->recent);
    return LatLon{stand.lat + standing.north / metresPerDegree,
                  stand.lon + standing.east / (std::cos(stand.lat * degToRad) * metresPerDegree)};
}

std::optional<StandWatch> gf_watchBeforeCreation(const LiveAc& ac, const LatLon& stand) {
    StandWatch w;
    for (const StreamEntry& e : ac.posStream) {
        const StandFix fix{e.playTick, (e.latitude - stand.lat) * metresPerDegree,
                           gf_normLongitude(e.longitude - stand.lon) * std::cos(stand.lat * degToRad) * metresPerDegree,
                           e.groundSpeedKt, e.airborne};
        if (lf_watchPosition(ac, w, fix) != AwayRun::none) return std::nullopt;
    }
    return w;
}

bool checkPositionAtStand(LiveAc& ac, StreamEntry& entry) {
    switch (ac.moveState) {
        case MoveState::parking:
        case MoveState::parked:
            return lf_checkAtStand(ac, entry);
        case MoveState::pushing_back:
            return lf_checkDuringPushBack(ac, entry);
        case MoveState::pushed_back:
            return lf_checkAfterPushBack(ac, entry);
        default:
            return false;
    }
}

void leaveStand(LiveAc& ac, StreamEntry& entry, std::optional<int64_t> movedAtTick) {
    MotionState& m = ac.motion;
    entry.stationary = false;
    m.departurePending = true;
    if (ac.prevMoveState == MoveState::parked) return;
    if (ac.missCount > 0) {
        if (ac.moveState == MoveState::parked && !ac.posStream.empty()) {
            if (m.landed) {
                m.towed = lf_isTowed(ac);
                m.landed = false;
            }
            // It starts when its data did, not when they were received.
            ac.posStream.front().playTick = std::max(gf_tickNow() + 1, movedAtTick.value_or(0));
        }
        ac.missCount = 0;
        gf_resyncWindows(m);
    }
    lf_addRealStandOption(static_cast<int32_t>(ac.standId), ac, 2);
    gf_setStandOccupied(static_cast<int32_t>(ac.standId), false);
    if (ac.moveState != MoveState::parked) ac.setMoveState(MoveState::parked);
}

}  // namespace qdr
