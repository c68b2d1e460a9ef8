#pragma once
// One seam for monotonic time and waiting. Every wait of the program (main loop pacing, run
// start and close-down waits, scan waits, restart countdowns) goes through it, so tests can run
// minutes of simulated time in milliseconds with a ManualClock.
#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <utility>

namespace qdr {

using SteadyTime = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

// A thread being started, as a clock sees it until the thread runs.
class ThreadTicket {
public:
    virtual ~ThreadTicket() = default;
    // The first step of the new thread, on that thread.
    virtual void enter() = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual SteadyTime now() = 0;
    // Returns at or after `until` (real clock) or once simulated time has reached it.
    virtual void sleepUntil(SteadyTime until) = 0;
    // Called on the starting thread: a clock whose time waits for busy threads holds it for the
    // new thread from now on, before its first sleep. The real clock needs none.
    virtual std::shared_ptr<ThreadTicket> admitThread() { return nullptr; }
};

// The clock in use: the real steady clock unless a test installed another.
Clock& gf_clock();
// Installs a clock (the caller keeps it alive until it is replaced); nullptr restores the real one.
void gf_setClock(Clock* clock);
SteadyTime gf_steadyNow();
void gf_sleepFor(std::chrono::nanoseconds duration);
void gf_sleepUntil(SteadyTime until);

// Wraps the body of a thread that waits on the clock, on the thread that starts it: the thread
// counts as busy from its start, so simulated time cannot run past the work it does before its
// first sleep (a request and its reply).
template <class Body>
auto gf_clockedThreadBody(Body body) {
    return [ticket = gf_clock().admitThread(), body = std::move(body)]<class... Args>(Args&&... args) mutable
           -> decltype(auto)
        requires std::invocable<Body&, Args...>
    {
        if (ticket) {
            ticket->enter();
            ticket.reset();
        }
        return body(std::forward<Args>(args)...);
    };
}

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
