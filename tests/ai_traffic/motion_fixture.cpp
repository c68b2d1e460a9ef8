/*
 * Sets up live aircraft with a ready position stream and steps them through the live update alone.
 * A test turns specs into stream entries, hands them to activeAc, runs motionTicks and then
 * collects the resulting commands with takeEvents. Aircraft list, tick counter, fill buffer and
 * event queue are engine globals, so state carries over from one call to the next.
 */
#include "tests/ai_traffic/motion_fixture.h"

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <utility>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/live_update.h"
#include "simlink/sim_queues.h"

namespace hmor::test {

qdr::StreamEntry entryOf(const EntrySpec& spec) {
    qdr::StreamEntry entry;
    entry.latitude = spec.latitude;
    entry.longitude = spec.longitude;
    entry.altitudeFt = spec.altitudeFt;
    entry.groundSpeedKt = spec.speedKt;
    entry.airspeedKt = spec.speedKt;
    entry.trackDeg = spec.trackDeg;
    entry.verticalRateFpm = spec.verticalRateFpm;
    entry.playTick = spec.playTick;
    entry.dataTick = spec.playTick;
    entry.airborne = spec.altitudeFt > 0.0;
    return entry;
}

void MotionTest::SetUp() {
    EngineTest::SetUp();
    // Drops the events left by the base set-up, so that a test's first takeEvents returns only its
    // own.
    takeEvents();
}

qdr::LiveAc& MotionTest::activeAc(const std::vector<qdr::StreamEntry>& stream, const std::string& type, uint32_t id) {
    qdr::LiveAc& ac = addLive({.id = id, .callsign = fmt::format("T{}", qdr::liveAcList.size() + 1), .type = type});
    ac.posStream.assign(stream.begin(), stream.end());
    ac.simStatus = qdr::SimStatus::active;
    ac.objectId = 100 + static_cast<uint32_t>(qdr::liveAcList.size());
    // The stream must hold at least one entry, since front() of an empty vector is undefined.
    ac.setMoveState(stream.front().airborne ? qdr::MoveState::flying : qdr::MoveState::taxi);
    ac.onGround = !stream.front().airborne;
    ac.posBlock.latitude = stream.front().latitude;
    ac.posBlock.longitude = stream.front().longitude;
    ac.posBlock.altitude = stream.front().altitudeFt;
    // A single entry gives no direction, so the heading then stays as addLive left it.
    if (stream.size() > 1)
        ac.posBlock.heading = qdr::gf_bearing({stream[0].latitude, stream[0].longitude},
                                              {stream[1].latitude, stream[1].longitude});
    return ac;
}

void MotionTest::motionTicks(int count) {
    for (int i = 0; i < count; ++i) {
        for (auto& ac : qdr::liveAcList) qdr::updateLiveAc(ac);
        qdr::positionFillBuffer->clear();
        ++qdr::tickCounter;
    }
}

std::vector<qdr::AiEventCmd> MotionTest::takeEvents() {
    std::lock_guard lock(qdr::simQueueMutex);
    return std::exchange(qdr::eventQueue, {});
}

}  // namespace hmor::test
