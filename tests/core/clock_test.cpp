#include "core/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/stepped_clock.h"

namespace qdr {
namespace {

TEST(Clock, ManualClockMovesOnlyBySleepsAndNeverBackwards) {
    ManualClock manual;
    ScopedClock scope(manual);
    const SteadyTime start = gf_steadyNow();
    gf_sleepFor(std::chrono::seconds(45));
    EXPECT_EQ(gf_steadyNow() - start, std::chrono::seconds(45));
    gf_sleepUntil(start + std::chrono::seconds(10));  // already past: time stays
    EXPECT_EQ(gf_steadyNow() - start, std::chrono::seconds(45));
    manual.advance(std::chrono::milliseconds(5));
    EXPECT_EQ(gf_steadyNow() - start, std::chrono::milliseconds(45005));
}

TEST(Clock, ConcurrentSleepersDoNotAddUp) {
    ManualClock manual;
    ScopedClock scope(manual);
    const SteadyTime start = gf_steadyNow();
    std::thread a([&] { gf_sleepUntil(start + std::chrono::seconds(3)); });
    std::thread b([&] { gf_sleepUntil(start + std::chrono::seconds(5)); });
    a.join();
    b.join();
    EXPECT_EQ(gf_steadyNow() - start, std::chrono::seconds(5));
}

TEST(Clock, RealClockIsBackAfterTheScope) {
    {
        ManualClock manual;
        ScopedClock scope(manual);
    }
    const auto before = std::chrono::steady_clock::now();
    EXPECT_GE(gf_steadyNow(), before);
}

// A thread still doing its first work (a request) holds simulated time from its start, so a
// thread that waits for it with a bound in simulated time cannot run out while it works.
TEST(Clock, AStartedThreadHoldsSteppedTimeUntilItsFirstSleep) {
    hmor::test::SteppedClock stepped;
    ScopedClock scope(stepped);
    stepped.excludeThisThread();
    std::atomic<bool> released{false};
    std::atomic<int64_t> launchedAt{-1};
    std::atomic<int64_t> workDoneAt{-1};
    const auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(stepped.elapsed()).count();
    };
    std::thread worker;
    std::thread starter([&] {
        gf_sleepFor(std::chrono::milliseconds(100));
        launchedAt = elapsedMs();
        worker = std::thread(gf_clockedThreadBody([&] {
            while (!released.load()) std::this_thread::yield();
            workDoneAt = elapsedMs();
            gf_sleepFor(std::chrono::milliseconds(100));
        }));
        // Waits for the worker's result for at most 10 s of simulated time.
        for (int i = 0; i < 100 && workDoneAt.load() < 0; ++i) gf_sleepFor(std::chrono::milliseconds(100));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    released = true;
    starter.join();
    worker.join();
    EXPECT_EQ(launchedAt.load(), 100);
    EXPECT_EQ(workDoneAt.load(), launchedAt.load());
}

}  // namespace
}  // namespace qdr
