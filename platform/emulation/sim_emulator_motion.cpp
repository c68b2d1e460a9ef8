// The sample world's motion in the emulated simulator: frames and seconds from the steady clock
// while the client dispatches, the ground under the objects the client moves, and the track
// file of their positions.
#include "platform/emulation/sim_emulator.h"

#include "platform/emulation/sim_emulator_state.h"

namespace qdr::platform {

void gf_followGround(SimAircraftState& aircraft) {
    const double height = aircraft.altitude - aircraft.groundAltitude;
    aircraft.altAboveGround = std::max(0.0, height);
    aircraft.onGround = height <= aircraft.staticCgToGround + 1.0;
}

void EmulatedSimulator::Impl::realTimeDue() {
    if (!realTime) return;
    const auto now = SimClock::now();
    // The user starts the flight a while after the client connected: it loads, then runs.
    if (flightAfterConnect && firstConnected && now - *firstConnected >= flightDelay) {
        queueFlightLoaded(*flightAfterConnect);
        flightAfterConnect.reset();
        if (!running) {
            running = true;
            queueEvent("Sim", 1);
        }
    }
    const auto period = std::chrono::duration_cast<SimClock::duration>(std::chrono::duration<double>(1.0 / frameRate));
    if (now - lastFrame > std::chrono::seconds(1)) lastFrame = now - period;
    for (int made = 0; now - lastFrame >= period && made < 4; ++made) {
        lastFrame += period;
        framesDue(1);
    }
    while (now - lastSecond >= std::chrono::seconds(1)) {
        lastSecond += std::chrono::seconds(1);
        secondsDue(1);
    }
}

void EmulatedSimulator::Impl::trackPosition(uint32_t objectId, const SimAircraftState& state) {
    if (!track) return;
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    track->write(objectId, state, now);
}

void EmulatedSimulator::Impl::forgetTrack(uint32_t objectId) {
    if (track) track->forget(objectId);
}

void EmulatedSimulator::setRealTime(bool on, double frameRate) {
    std::lock_guard lock(impl_->mutex);
    auto& m = *impl_;
    m.realTime = on;
    m.frameRate = frameRate > 0.0 ? frameRate : 30.0;
    m.lastFrame = m.lastSecond = SimClock::now();
}

bool EmulatedSimulator::startTrackFile(const std::filesystem::path& path, std::chrono::milliseconds minInterval) {
    auto track = std::make_unique<SimTrackFile>(path, minInterval);
    if (!track->good()) return false;
    std::lock_guard lock(impl_->mutex);
    impl_->track = std::move(track);
    return true;
}

void EmulatedSimulator::stopTrackFile() {
    std::lock_guard lock(impl_->mutex);
    impl_->track.reset();
}

}  // namespace qdr::platform
