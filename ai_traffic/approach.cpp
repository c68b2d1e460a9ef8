#include "ai_traffic/approach.h"

#include <algorithm>
#include <cmath>

#include "ai_traffic/aircraft_config.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/landing_field.h"
#include "ai_traffic/lift_off.h"
#include "core/geometry.h"
#include "simlink/ai_commands.h"
#include "traffic_service/reader_inputs.h"

namespace qdr {

namespace {

// An approach flies down at this rate at least; data that stay within the tolerance of their
// altitude over the stretch level off. A go-around climbs away by the gain, or at the rate.
constexpr double approachSinkFpm = -250.0;
constexpr int64_t levelStretchTicks = 1000;
constexpr double levelToleranceFt = 50.0;
constexpr double goAroundGainFt = 100.0;
constexpr double goAroundClimbFpm = 300.0;
// The final descent: fitted to the positions this high above the field and higher, over at least
// this many ticks and this many positions; followed below the second height.
constexpr double finalDescentFloorFt = 50.0;
constexpr int64_t finalDescentSpanTicks = 500;
constexpr std::size_t finalDescentPoints = 3;
constexpr double finalDescentBelowFt = 300.0;
// Data ahead that hold this far above the final-descent line, neither sinking as an approach sinks:
// a low pass or a level-off over the field, which the line would fly into the ground.
constexpr double aboveTheLineFt = 75.0;

LatLon lf_present(const LiveAc& ac) { return {ac.posBlock.latitude, ac.posBlock.longitude}; }

// The field the aircraft's data lead down to; on an approach whose data show none any more (a
// turn away, a level stretch) the field it had.
std::optional<LandingField> lf_approachField(const LiveAc& ac) {
    const MotionState& m = ac.motion;
    if (auto ahead = gf_landingFieldAhead(ac)) return ahead;
    if (m.approach && m.fieldKnown) return LandingField{{m.fieldLat, m.fieldLon}, m.fieldElevationFt};
    return std::nullopt;
}

// A position of the data at the level the data hold: its altitude within their resolution of it
// and no approach's sink.
bool lf_atLevel(const StreamEntry& e, double levelFt) {
    return e.airborne && std::fabs(e.altitudeFt - levelFt) <= levelToleranceFt && e.verticalRateFpm > approachSinkFpm;
}

// The data level off: the positions reached and those ahead hold one level over ten seconds and
// more.
bool lf_levelsOff(LiveAc& ac) {
    MotionState& m = ac.motion;
    const auto& stream = ac.posStream;
    const StreamEntry& front = stream.front();
    if (!lf_atLevel(front, m.levelAltitudeFt)) {
        m.levelAltitudeFt = front.altitudeFt;
        m.levelSinceTick = front.playTick;
    }
    if (stream.back().playTick - m.levelSinceTick < levelStretchTicks) return false;
    return std::all_of(stream.begin(), stream.end(), [&](const StreamEntry& e) { return lf_atLevel(e, m.levelAltitudeFt); });
}

// The entry shows the aircraft leaving the ground, in the air or as a lift-off its next record is
// yet to confirm.
bool lf_leaving(const StreamEntry& e) { return e.airborne || (e.liftOffCandidate && e.altitudeReadFt); }

// A fixed-wing aircraft's lone record on the ground between records that fly or leave the ground,
// at a flying speed and by its height alone (no surface flag set): a reading within a step of the
// field, as the lowest feet of a go-around read, and as a touch-and-go whose roll no flag shows
// would.
bool lf_readAtTheField(const LiveAc& ac, std::size_t k) {
    const auto& stream = ac.posStream;
    const StreamEntry& e = stream[k];
    if (e.airborne || e.liftOffCandidate || e.stationary || !gf_fixedWing(ac.category) || !e.altitudeReadFt ||
        e.surfaceFlag == SurfaceFlag::set || e.groundSpeedMissing || e.groundSpeedKt < gf_lowestFlyingKt(ac.category))
        return false;
    return k >= 1 && stream[k - 1].airborne && k + 1 < stream.size() && lf_leaving(stream[k + 1]);
}

// The data's lowest position before they climb away: its place in the stream (0: where the
// aircraft is) and its altitude.
struct GoAroundLowest {
    std::size_t at = 0;
    double altitudeFt = 0.0;
};

// Where the data climb away, their lowest position before; none where they reach the ground first.
// A lift-off still to be confirmed shows its reading.
std::optional<GoAroundLowest> lf_goAroundLowest(const LiveAc& ac) {
    GoAroundLowest lowest{0, ac.posBlock.altitude};
    for (std::size_t i = 1; i < ac.posStream.size(); ++i) {
        const StreamEntry& e = ac.posStream[i];
        if (!lf_leaving(e) && !lf_readAtTheField(ac, i)) return std::nullopt;
        const double altitude = e.airborne ? e.altitudeFt : *e.altitudeReadFt;
        const double gained = altitude - lowest.altitudeFt;
        if (gained >= goAroundGainFt || (gained > 0.0 && e.verticalRateFpm >= goAroundClimbFpm)) return lowest;
        if (altitude < lowest.altitudeFt) lowest = {i, altitude};
    }
    return std::nullopt;
}

// A go-around low over the field: the data's lowest within the final's last 300 ft above it.
// Higher up a climb ends the approach by its own rule, and altitudes that swing about their trend
// would look like one.
std::optional<GoAroundLowest> lf_lowGoAround(const LiveAc& ac) {
    const std::optional<GoAroundLowest> lowest = lf_goAroundLowest(ac);
    const std::optional<double> field = gf_landingElevation(ac);
    if (!lowest || !field || lowest->altitudeFt - *field > finalDescentBelowFt) return std::nullopt;
    return lowest;
}

}  // namespace

void gf_goAround(LiveAc& ac) {
    MotionState& m = ac.motion;
    m.goAroundDone = true;
    gf_shrinkWindows(m);
    gf_setThrottle(ac, 4);
    gf_setAcGear(ac, false);
    gf_setFlaps(ac, 0);
    m.flareStage = 0;
    m.approach = false;
    m.fieldKnown = false;
}

namespace {

void lf_keepApproachField(MotionState& m, const LandingField& field) {
    m.fieldKnown = true;
    m.fieldLat = field.position.lat;
    m.fieldLon = field.position.lon;
    m.fieldElevationFt = field.elevationFt;
    m.flareElevationKnown = false;
}

}  // namespace

void setApproachConfig(LiveAc& ac) {
    MotionState& m = ac.motion;
    gf_setAcCabinLights(ac, false);
    const double rate = ac.posStream[0].verticalRateFpm;
    const std::optional<LandingField> field =
        m.approach || rate <= -250.0 ? lf_approachField(ac) : std::nullopt;
    const bool nearField = field && gf_distanceNM(lf_present(ac), field->position) <= landingFieldRangeNm;
    // No approach begins towards data that climb away again low over the field.
    if (rate <= -250.0 && !m.approach && nearField && !lf_lowGoAround(ac)) {
        lf_keepApproachField(m, *field);
        gf_setThrottle(ac, ac.category == acRotorcraft ? 4 : 1);
        gf_setFlaps(ac, 3);
        gf_setAcGear(ac, true);
        twinCheckQueue.push_back(ac.trafficId);
        m.approach = true;
        m.finalDescentKnown = false;
        m.descentPointCount = 0;
        m.goAroundDone = false;
        ac.clearStand();
        m.takeOffCountdown = 1;
        gf_resyncWindows(m);
    } else if (rate > -250.0 && (rate > 600.0 || (m.approach && !nearField)) && !m.goAroundDone) {
        gf_goAround(ac);
    } else if (m.approach && m.flareStage == 0) {
        if (lf_levelsOff(ac)) {
            // Not a go-around: the aircraft flies on level, and its next descent starts an approach.
            m.approach = false;
            m.fieldKnown = false;
        } else if (field) {
            // The nearer the aircraft comes, the better its data tell the field.
            lf_keepApproachField(m, *field);
        }
    }
}


bool gf_dataGoAround(const LiveAc& ac) { return lf_goAroundLowest(ac).has_value(); }

bool gf_followDataGoAround(LiveAc& ac) {
    const std::optional<GoAroundLowest> lowest = ac.motion.flareStage > 0 ? lf_goAroundLowest(ac) : lf_lowGoAround(ac);
    if (!lowest) return false;
    // The readings within a step of the field before the climb are the go-around's lowest feet:
    // flown over at their height, not landed on.
    for (std::size_t k = 1; k <= lowest->at; ++k) {
        if (!lf_readAtTheField(ac, k)) continue;
        StreamEntry& e = ac.posStream[k];
        e.airborne = true;
        e.altitudeFt = *e.altitudeReadFt;
    }
    if (ac.motion.flareStage == 0 && lowest->at > 1) return false;
    gf_goAround(ac);
    return true;
}

std::optional<double> gf_landingElevation(const LiveAc& ac) {
    for (const StreamEntry& e : ac.posStream)
        if (!e.airborne && !e.altitudeMissing && e.fieldElevationFt) return e.fieldElevationFt;
    if (ac.motion.fieldKnown) return ac.motion.fieldElevationFt;
    const ParkAirportRecord airport = parkAirport.get();
    if (airport.isSet()) return airport.elevationFt;
    return std::nullopt;
}

namespace {

// The least-squares line of altitude over play ticks through the points.
struct DescentFit {
    double n = 0.0, sumT = 0.0, sumA = 0.0, sumTT = 0.0, sumTA = 0.0;
    int64_t origin = 0;
    int64_t first = 0;
    int64_t last = 0;
    void add(int64_t playTick, double altitudeFt) {
        if (n == 0.0) {
            origin = playTick;
            first = playTick;
        }
        first = std::min(first, playTick);
        last = std::max(last, playTick);
        const auto t = static_cast<double>(playTick - origin);
        n += 1.0;
        sumT += t;
        sumA += altitudeFt;
        sumTT += t * t;
        sumTA += t * altitudeFt;
    }
};

}  // namespace

void gf_noteDescentPoint(LiveAc& ac) {
    MotionState& m = ac.motion;
    const StreamEntry& front = ac.posStream.front();
    const std::optional<double> field = gf_landingElevation(ac);
    if (!m.approach || !field || !front.airborne || front.altitudeMissing) return;
    if (front.altitudeFt - *field < finalDescentFloorFt) return;
    const auto slot = static_cast<std::size_t>(m.descentPointCount) % m.descentPoints.size();
    m.descentPoints[slot] = {front.playTick, front.altitudeFt};
    m.descentPointCount = std::min(m.descentPointCount + 1, 1'000'000);
}

std::optional<double> gf_finalDescentAltitude(LiveAc& ac, int64_t playTick) {
    MotionState& m = ac.motion;
    const std::optional<double> field = gf_landingElevation(ac);
    if (!m.approach || !field) return std::nullopt;
    // The line through the approach's airborne positions above the last feet of the descent, those
    // flown and those ahead; kept while no new one can be fitted.
    DescentFit fit;
    const auto kept = std::min<std::size_t>(static_cast<std::size_t>(m.descentPointCount), m.descentPoints.size());
    for (std::size_t i = 0; i < kept; ++i) fit.add(m.descentPoints[i].playTick, m.descentPoints[i].altitudeFt);
    for (std::size_t i = 1; i < ac.posStream.size(); ++i) {
        const StreamEntry& e = ac.posStream[i];
        if (!e.airborne || e.altitudeMissing) break;
        if (e.altitudeFt - *field >= finalDescentFloorFt) fit.add(e.playTick, e.altitudeFt);
    }
    const double spread = fit.n * fit.sumTT - fit.sumT * fit.sumT;
    if (fit.n >= static_cast<double>(finalDescentPoints) && fit.last - fit.first >= finalDescentSpanTicks && spread > 0.0) {
        m.finalDescentFtPerTick = (fit.n * fit.sumTA - fit.sumT * fit.sumA) / spread;
        m.finalDescentAltitudeFt = (fit.sumA - m.finalDescentFtPerTick * fit.sumT) / fit.n;
        m.finalDescentTick = fit.origin;
        m.finalDescentKnown = true;
    }
    if (!m.finalDescentKnown || m.finalDescentFtPerTick >= 0.0) return std::nullopt;
    if (ac.posBlock.altitude - *field > finalDescentBelowFt || gf_dataGoAround(ac)) return std::nullopt;
    const auto lineAt = [&m](int64_t tick) {
        return m.finalDescentAltitudeFt + m.finalDescentFtPerTick * static_cast<double>(tick - m.finalDescentTick);
    };
    for (std::size_t i = 1; i < ac.posStream.size(); ++i) {
        const StreamEntry& e = ac.posStream[i];
        if (!e.airborne || e.altitudeMissing) break;
        if (e.altitudeFt - lineAt(e.playTick) > aboveTheLineFt && e.verticalRateFpm > approachSinkFpm) return std::nullopt;
    }
    return lineAt(playTick);
}

}  // namespace qdr
