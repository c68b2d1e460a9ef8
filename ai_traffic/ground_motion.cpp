#include "ai_traffic/ground_motion.h"

#include <algorithm>
#include <cmath>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_motion.h"
#include "core/geometry.h"

namespace qdr {

namespace {

constexpr double turnInPlaceDeg = 3.0;

}  // namespace

void nextPosGround(LiveAc& ac) {
    MotionState& m = ac.motion;
    if (!ac.posStream[1].stationary) {
        m.headingDiffDeg = std::fabs(gf_normAngle(m.targetHeading - ac.posBlock.heading)) * radToDeg;
        m.turnInPlace = m.headingDiffDeg > turnInPlaceDeg;
    }
    timeGroundSegment(ac);
}

void timeGroundSegment(LiveAc& ac) {
    StreamEntry& front = ac.posStream[0];
    StreamEntry& second = ac.posStream[1];
    const int64_t now = gf_tickNow();
    if (!second.stationary) {
        ac.turnRate = ac.turnRateMax;
        const double distance = gf_distanceNM({front.latitude, front.longitude}, {second.latitude, second.longitude});
        const int32_t ticks = gf_roundTicks(distance * ticksPerHour / segmentSpeed(ac));
        retimeNextPos(ac, std::max(ticks, minSegmentTicks));
        return;
    }
    const int64_t gap = std::max<int64_t>(second.playTick - front.playTick, minSegmentTicks);
    int64_t playTick = now + std::max<int64_t>(front.playTick - now + gap, minSegmentTicks);
    if (ac.missCount < 1)
        playTick = std::clamp(playTick, second.playTick - ac.motion.lagTicks, second.playTick + ac.motion.leadTicks);
    second.playTick = std::max(playTick, now);
}

void arriveAtStand(LiveAc&) {}

void clearCargoAttribute(LiveAc&) {}

}  // namespace qdr
