#include "core/clock.h"

#include <gtest/gtest.h>

#include <thread>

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

}  // namespace
}  // namespace qdr
