#pragma once
// Simulated time for tests that run several of the program's threads at once (the start-up and
// engine thread, the two readers). A thread takes part from its first sleep on the clock (or
// from its start, when its starter wrapped its body in gf_clockedThreadBody) until it ends; time
// stands still while any taking part thread is busy (a request to the local service, a tick of
// the engine) and jumps to the earliest wake-up once all of them sleep. So
// each thread sees the others' work done in the simulated time it took, and minutes of a run
// pass in seconds. A hook runs at every whole step of simulated time (the emulated simulator's
// frames and seconds), before the sleepers wake.
#include <chrono>
#include <functional>
#include <memory>

#include "core/clock.h"

namespace hmor::test {

class SteppedClock final : public qdr::Clock {
public:
    SteppedClock();
    ~SteppedClock() override;
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    qdr::SteadyTime now() override;
    void sleepUntil(qdr::SteadyTime until) override;
    std::shared_ptr<qdr::ThreadTicket> admitThread() override;

    // The hook runs for every multiple of `step` that time reaches, with that time.
    void setStepHook(std::chrono::nanoseconds step, std::function<void(qdr::SteadyTime)> hook);
    // The calling thread never takes part: its sleeps only yield (the GUI thread, the test).
    void excludeThisThread();
    // While set, busy threads do not hold time (a test lets time pass while a thread is stuck in
    // a request that the test holds back).
    void letTimePassBusyThreads(bool pass);
    // How long (real time) a busy thread holds time before it is taken to wait for something
    // outside the clock (20 s unless set): shorter for a test whose server never answers.
    void setStallLimit(std::chrono::milliseconds limit);
    // Simulated time since the clock was made.
    std::chrono::nanoseconds elapsed();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace hmor::test
