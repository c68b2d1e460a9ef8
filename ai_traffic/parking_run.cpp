#include "ai_traffic/parking_run.h"

#include <utility>

#include "traffic_service/traffic_reader.h"

namespace qdr {

namespace {

ParkedTrafficFetch fetch;
std::function<void(bool)> waitingRun;

}  // namespace

void gf_fetchParkedTrafficThen(std::function<void(bool received)> finish) {
    waitingRun = std::move(finish);
    fetch.start();
}

void gf_continueParkingRun() {
    if (!waitingRun) return;
    const ParkedTrafficFetch::State state = fetch.poll();
    if (state != ParkedTrafficFetch::State::pending) gf_finishParkingRunWith(state == ParkedTrafficFetch::State::received);
}

void gf_finishParkingRunWith(bool received) {
    if (!waitingRun) return;
    auto finish = std::exchange(waitingRun, nullptr);
    fetch.abandon();
    finish(received);
}

bool gf_parkingRunWaiting() { return static_cast<bool>(waitingRun); }

void gf_abandonParkingRun() {
    waitingRun = nullptr;
    fetch.abandon();
}

}  // namespace qdr
