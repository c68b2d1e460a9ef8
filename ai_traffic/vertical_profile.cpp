#include "ai_traffic/vertical_profile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "ai_traffic/aircraft_config.h"
#include "ai_traffic/approach.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/lift_off.h"
#include "ai_traffic/take_off_roll.h"

namespace qdr {

namespace {

constexpr double lowFlightAglFt = 1000.0;
// Below 1000 ft above the ground, an aircraft that is not landing keeps this much between its
// wheels and the ground however low its data lead.
constexpr double lowFlightFloorFt = 50.0;
// A rotorcraft whose data are still in the air keeps its skids this far above the ground, however
// low the line of its descent or the steps of its altitudes lead: it sets down where its data do.
constexpr double hoverFloorFt = 10.0;
// The steepest descent of a landing towards the field (feet per tick, 1500 ft/min).
constexpr double landingSinkMax = 0.25;
// Descents steeper than the category climbs are followed where the data sustain them over this
// span, up to this share steeper than they do.
constexpr int64_t sustainedSpanTicks = 2000;
constexpr double sustainedSinkMargin = 1.2;

double lf_meanVerticalRate(const LiveAc& ac) {
    return (ac.posStream[0].verticalRateFpm + ac.posStream[1].verticalRateFpm) / 2.0;
}

double lf_sumOfVerticalRates(const LiveAc& ac) {
    double sum = 0.0;
    for (const StreamEntry& entry : ac.posStream) sum += entry.verticalRateFpm;
    return sum;
}

// The landing profile: down to the field's elevation where the data reach the ground (the
// aircraft's centre of gravity at its height above the wheels), but no steeper than a landing is
// flown (the aircraft then touches down later); without a known field at the descent rate.
void lf_setLandingRate(LiveAc& ac, double ticks) {
    MotionState& m = ac.motion;
    StreamEntry& second = ac.posStream[1];
    if (const std::optional<double> elevation = gf_landingElevation(ac)) {
        const double toGround = *elevation + ac.cgHeightFt - ac.posBlock.altitude;
        m.altRate = std::clamp(toGround / ticks, -landingSinkMax, ac.maxAltRate);
    } else {
        const double rate = descentRate(ac);
        second.verticalRateFpm = rate;
        m.segmentVerticalRateFpm = rate;
        m.altRate = rate / 6000.0;
    }
    gf_setAcGear(ac, true);
}

// The newest altitude received no later than the tick; none where none is kept.
const ReceivedAltitude* lf_receivedBy(const MotionState& m, int64_t tick) {
    const ReceivedAltitude* newest = nullptr;
    for (std::size_t k = 0; k < m.receivedAltitudeKept; ++k) {
        const ReceivedAltitude& a = m.receivedAltitudes[k];
        if (a.playTick <= tick && (newest == nullptr || a.playTick > newest->playTick)) newest = &a;
    }
    return newest;
}

// The steepest descent the data sustain (feet per tick, positive): the sink of the altitudes
// received over 20 s and more up to the segment's end. A swing of noisy altitudes about their
// trend cancels out over that span; a real descent does not.
double lf_sustainedSink(const LiveAc& ac) {
    const MotionState& m = ac.motion;
    const ReceivedAltitude* end = lf_receivedBy(m, ac.posStream[1].playTick);
    if (end == nullptr) return 0.0;
    const ReceivedAltitude* start = lf_receivedBy(m, end->playTick - sustainedSpanTicks);
    if (start == nullptr) return 0.0;
    return std::max((start->altitudeFt - end->altitudeFt) / static_cast<double>(end->playTick - start->playTick), 0.0);
}

// The rate towards the next altitude of the data, within what the category flies: down no
// steeper than up, so that altitudes that swing about their trend are followed along the trend;
// steeper only where the data sustain the descent, by a margin to catch up with them.
double lf_categoryRate(const LiveAc& ac, double rate) {
    const double steepest = std::max(ac.maxAltRate, lf_sustainedSink(ac) * sustainedSinkMargin);
    return std::clamp(rate, -steepest, ac.maxAltRate);
}

// A descent no lower than the floor's feet between the wheels and the ground the simulator shows.
double lf_aboveFloorRate(const LiveAc& ac, double rate, double ticks, double floorFt) {
    if (rate >= 0.0) return rate;
    const double room = std::max(ac.motion.agl - ac.cgHeightFt - floorFt, 0.0);
    return std::max(rate, -room / ticks);
}

// Low and not landing: the data's profile, but not into the ground the simulator shows. A
// rotorcraft flies as low as its data until they set down, its skids clear of the ground (its
// slow final sinks too gently for an approach).
double lf_lowFlightRate(const LiveAc& ac, double rate, double ticks) {
    const double floorFt = gf_fixedWing(ac.category) ? lowFlightFloorFt : hoverFloorFt;
    return lf_aboveFloorRate(ac, lf_categoryRate(ac, rate), ticks, floorFt);
}

// Both entries on the ground while the aircraft is in the air: a take-off in the data (climb
// to the first airborne entry), or a descent.
void lf_setRateBetweenGroundEntries(LiveAc& ac, double& ticks) {
    MotionState& m = ac.motion;
    if (!m.approach && lf_sumOfVerticalRates(ac) > 100.0) {
        const std::size_t last = std::min<std::size_t>(ac.posStream.size() - 1, 10);
        for (std::size_t k = 3; k <= last; ++k) {
            if (climbToLaterPoint(ac, k)) {
                ticks = gf_segmentTicks(ac);
                gf_setAcGear(ac, true);
                return;
            }
        }
        StreamEntry& second = ac.posStream[1];
        second.verticalRateFpm = std::max(second.verticalRateFpm, 601.0);
        m.altRate = second.verticalRateFpm / 6000.0;
    } else {
        const double rate = descentRate(ac);
        ac.posStream[1].verticalRateFpm = rate;
        m.segmentVerticalRateFpm = rate;
        m.altRate = rate / 6000.0;
    }
    gf_setAcGear(ac, true);
}

}  // namespace

void gf_setVerticalProfile(LiveAc& ac, double& ticks) {
    MotionState& m = ac.motion;
    const StreamEntry& front = ac.posStream[0];
    const StreamEntry& second = ac.posStream[1];
    const double altitude = ac.posBlock.altitude;
    if (!front.airborne && second.airborne) {
        setClimbRate(ac, ticks);
    } else if (!front.airborne && !second.airborne) {
        lf_setRateBetweenGroundEntries(ac, ticks);
    } else if (const auto finalDescent = gf_finalDescentAltitude(ac, second.playTick)) {
        // Near the ground on its final: down the line of its data's descent, however their last
        // altitudes fall into their steps (a touchdown in the data comes at the end of it).
        m.altRate = std::clamp((*finalDescent + ac.cgHeightFt - altitude) / ticks, -landingSinkMax, ac.maxAltRate);
        if (!second.airborne) gf_setAcGear(ac, true);
    } else if (!second.airborne) {
        lf_setLandingRate(ac, ticks);
    } else if (!m.approach) {
        // In a take-off the rotation's slow first rise counts.
        const double climbTicks =
            ac.moveState == MoveState::take_off ? gf_takeOffClimbTicks(m.takeOffCountdown, ticks) : ticks;
        const double rate = (second.altitudeFt - altitude) / climbTicks;
        m.altRate = m.agl > lowFlightAglFt ? lf_categoryRate(ac, rate) : lf_lowFlightRate(ac, rate, ticks);
    } else {
        // Followed down to where the data reach the ground: two equal altitudes are a step of
        // the data, not a touchdown. The data give the wheels' height, the aircraft shows its
        // centre of gravity's.
        m.altRate = lf_categoryRate(ac, (second.altitudeFt + ac.cgHeightFt - altitude) / ticks);
    }
    if (!gf_fixedWing(ac.category) && second.airborne && ac.moveState != MoveState::take_off)
        m.altRate = lf_aboveFloorRate(ac, m.altRate, ticks, hoverFloorFt);
}

void setClimbRate(LiveAc& ac, double ticks) {
    const double second = ac.posStream[1].altitudeFt;
    ac.motion.altRate =
        second > ac.posBlock.altitude ? std::min((second - ac.posBlock.altitude) / ticks, ac.maxAltRate) : 0.0;
}

double descentRate(const LiveAc& ac) {
    if (ac.motion.agl <= 100.0) return -600.0;
    // The altitudes of the data are already corrected for the QNH: the descent is the data's,
    // no steeper than the category climbs.
    return std::clamp(lf_meanVerticalRate(ac), std::min(-ac.maxAltRate * 6000.0, -601.0), -601.0);
}

}  // namespace qdr
