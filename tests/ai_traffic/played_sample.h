#pragma once
// What a live aircraft showed at a tick, as the truth scoring (tools/truth_score.h) reads it; for
// the motion's tests and the truth benchmark.
#include <cstdint>
#include <optional>

#include "ai_traffic/traffic_ac.h"
#include "core/geometry.h"
#include "platform/emulation/sim_emulator.h"
#include "tools/truth_score.h"

namespace hmor::test {

inline hmor::tools::PlayedState gf_playedState(qdr::MoveState state) {
    using hmor::tools::PlayedState;
    switch (state) {
        case qdr::MoveState::take_off:
            return PlayedState::takeOff;
        case qdr::MoveState::taxi:
            return PlayedState::taxi;
        case qdr::MoveState::pushing_back:
            return PlayedState::pushingBack;
        case qdr::MoveState::pushed_back:
            return PlayedState::pushedBack;
        case qdr::MoveState::parking:
            return PlayedState::parking;
        case qdr::MoveState::parked:
            return PlayedState::parked;
        default:
            return PlayedState::flying;
    }
}

// The aircraft with the position block `b` at the tick, which is `time` seconds of the truth.
inline hmor::tools::PlayedSample gf_playedSample(const qdr::LiveAc& ac, const qdr::AiPositionBlock& b, int64_t tick,
                                                 double time) {
    hmor::tools::PlayedSample s;
    s.tick = tick;
    s.time = time;
    s.position = {b.latitude, b.longitude};
    s.altitudeFt = b.altitude;
    s.headingDeg = b.heading * qdr::radToDeg;
    s.bankDeg = b.bank * qdr::radToDeg;
    s.pitchDeg = b.pitch * qdr::radToDeg;
    s.verticalSpeedFpm = b.verticalSpeed * 60.0;
    s.airspeedKt = b.airspeedTrue;
    s.onGround = ac.onGround;
    s.state = gf_playedState(ac.moveState);
    s.objectId = ac.objectId;
    return s;
}

// The aircraft's position block at the place of its object in the emulated simulator (before
// the motion first moves it: where it was created), or nothing when there is no such object.
inline std::optional<qdr::AiPositionBlock> gf_objectBlock(const qdr::LiveAc& ac) {
    const auto object = qdr::platform::gf_simEmulator().aiObject(ac.objectId);
    if (!object) return std::nullopt;
    qdr::AiPositionBlock block = ac.posBlock;
    block.latitude = object->state.latitude;
    block.longitude = object->state.longitude;
    block.altitude = object->state.altitude;
    return block;
}

}  // namespace hmor::test
