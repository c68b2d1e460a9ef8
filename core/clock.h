#pragma once
// One seam for monotonic time and waiting. Every wait of the program (main loop pacing, run
// start and close-down waits, scan waits, restart countdowns) goes through it, so tests can run
// minutes of simulated time in milliseconds with a ManualClock.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace qdr {

using SteadyTime = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

class Clock {
public:
    virtual ~Clock() = default;
    virtual SteadyTime now() = 0;
    // Returns at or after `until` (real clock) or once simulated time has reached it.
    virtual void sleepUntil(SteadyTime until) = 0;
};

// The clock in use: the real steady clock unless a test installed another.
Clock& gf_clock();
// Installs a clock (the caller keeps it alive until it is replaced); nullptr restores the real one.
void gf_setClock(Clock* clock);
SteadyTime gf_steadyNow();
void gf_sleepFor(std::chrono::nanoseconds duration);
void gf_sleepUntil(SteadyTime until);

// Simulated time: it moves only through sleeps and advance(). A sleep sets the time to the end
// of the sleep at once (never backwards) and yields, so concurrent sleepers do not add up.
class ManualClock final : public Clock {
public:
    SteadyTime now() override;
    void sleepUntil(SteadyTime until) override;
    void advance(std::chrono::nanoseconds step);
    int64_t sleeps() const { return sleepCount.load(); }

private:
    std::atomic<int64_t> nowNs{0};
    std::atomic<int64_t> sleepCount{0};
};

// Installs a clock for the lifetime of the object (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { gf_setClock(&clock); }
    ~ScopedClock() { gf_setClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace qdr
