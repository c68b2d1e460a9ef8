/*
 * Routes time reads and sleeps through one replaceable clock. The free functions ask gf_clock on
 * each call, which falls back to the real steady clock while no other is installed.
 */
#include "core/clock.h"

#include <thread>

namespace qdr {
namespace {

class RealClock final : public Clock {
public:
    SteadyTime now() override { return std::chrono::steady_clock::now(); }
    void sleepUntil(SteadyTime until) override { std::this_thread::sleep_until(until); }
};

RealClock realClock;
std::atomic<Clock*> installedClock{nullptr};

}  // namespace

Clock& gf_clock() {
    Clock* clock = installedClock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : realClock;
}

void gf_setClock(Clock* clock) { installedClock.store(clock, std::memory_order_release); }

SteadyTime gf_steadyNow() { return gf_clock().now(); }

void gf_sleepFor(std::chrono::nanoseconds duration) {
    // One clock serves both the reading and the sleep, so a swap in between cannot mix two time
    // bases.
    Clock& clock = gf_clock();
    clock.sleepUntil(clock.now() + duration);
}

void gf_sleepUntil(SteadyTime until) { gf_clock().sleepUntil(until); }

SteadyTime ManualClock::now() { return SteadyTime{std::chrono::nanoseconds{nowNs.load()}}; }

void ManualClock::sleepUntil(SteadyTime until) {
    const int64_t target = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
    int64_t current = nowNs.load();
    // A failed exchange reloads the time, and the loop ends once it has reached the target: sleeps
    // of 10 and 20 ms both begun at 5 ms end at 25, not 35.
    while (current < target && !nowNs.compare_exchange_weak(current, target)) {
    }
    sleepCount.fetch_add(1);
    std::this_thread::yield();
}

void ManualClock::advance(std::chrono::nanoseconds step) { nowNs.fetch_add(step.count()); }

}  // namespace qdr
