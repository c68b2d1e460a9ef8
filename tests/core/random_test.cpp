/*
 * Checks the bounds of the random numbers, the repeatability after seeding, the shuffle and the
 * percent variation. The generator belongs to the calling thread, so a test that needs fixed
 * results seeds it first and then depends on the exact number of draws made.
 */
#include "core/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>

namespace {

TEST(Random, RangeLimits) {
    qdr::gf_seedThreadRandom(7);
    // A range of 0 is accepted and gives 0, the same as a range of 1.
    EXPECT_EQ(qdr::gf_random(0), 0u);
    EXPECT_EQ(qdr::gf_random(1), 0u);
    std::set<uint64_t> seen;
    for (int i = 0; i < 200; ++i) seen.insert(qdr::gf_random(2));
    EXPECT_EQ(seen, (std::set<uint64_t>{0, 1}));
}

TEST(Random, WideRangesUseAllSixtyFourBits) {
    qdr::gf_seedThreadRandom(11);
    constexpr uint64_t n = uint64_t{1} << 40;
    bool aboveThirtyTwoBits = false;
    // About one draw in 256 fits into 32 bits here, so a hundred draws are ample to see a larger
    // one.
    for (int i = 0; i < 100; ++i) {
        const auto value = qdr::gf_random(n);
        ASSERT_LT(value, n);
        aboveThirtyTwoBits = aboveThirtyTwoBits || value > UINT32_MAX;
    }
    EXPECT_TRUE(aboveThirtyTwoBits);
}

TEST(Random, SeedingRepeatsTheSequenceAndShuffleKeepsTheElements) {
    const std::vector<std::string> original = {"a", "b", "c", "d", "e", "f", "g", "h"};
    qdr::gf_seedThreadRandom(42);
    auto first = original;
    qdr::gf_shuffleStrings(first);
    // This draw shows that the shuffle also leaves the generator in the same state, not just the
    // strings in the same order.
    const auto draw1 = qdr::gf_random(1000000);
    qdr::gf_seedThreadRandom(42);
    auto second = original;
    qdr::gf_shuffleStrings(second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(qdr::gf_random(1000000), draw1);
    EXPECT_TRUE(std::is_permutation(first.begin(), first.end(), original.begin()));

    std::vector<std::string> one = {"x"};
    qdr::gf_shuffleStrings(one);
    EXPECT_EQ(one, std::vector<std::string>{"x"});
}

TEST(Random, VaryByPercentDrawsOnceAndTakesTheSignFromTheLowestBit) {
    EXPECT_EQ(qdr::gf_varyByPercent(100.0, 0.0), 100.0);
    EXPECT_EQ(qdr::gf_varyByPercent(100.0, -5.0), 100.0);

    for (uint32_t seed = 1; seed <= 8; ++seed) {
        std::mt19937 reference(seed);
        reference();  // the draw made by the unchanged call
        // An odd number lowers the value, 100 - 5 = 95, and an even one raises it to 105.
        const double expected = (reference() & 1U) != 0 ? 95.0 : 105.0;
        qdr::gf_seedThreadRandom(seed);
        // A change of 0 percent still uses up one number; otherwise the next call would take its
        // sign from the first draw.
        EXPECT_EQ(qdr::gf_varyByPercent(100.0, 0.0), 100.0);
        EXPECT_EQ(qdr::gf_varyByPercent(100.0, 5.0), expected) << "seed " << seed;
    }
}

TEST(Random, ThreadsDrawTheirOwnSequences) {
    std::vector<uint64_t> a;
    std::vector<uint64_t> b;
    const auto draw = [](std::vector<uint64_t>& out) {
        for (int i = 0; i < 4; ++i) out.push_back(qdr::gf_random(uint64_t{1} << 62));
    };
    {
        std::jthread t1(draw, std::ref(a));
        // Both threads are joined at the end of this block, so the vectors are complete when they
        // are compared.
        std::jthread t2(draw, std::ref(b));
    }
    EXPECT_NE(a, b);
}

}  // namespace
