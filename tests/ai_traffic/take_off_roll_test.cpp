// The take-off roll by positions that jump (multilateration makes its ground speeds from them):
// one or two positions 150 m off neither hide a roll from the aircraft waiting to drive it, nor
// start one for an aircraft that taxis.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ai_traffic/flight_motion.h"
#include "core/geometry.h"
#include "tests/ai_traffic/motion_fixture.h"

namespace hmor::test {
namespace {

using qdr::LatLon;

constexpr int64_t secondTicks = 100;
constexpr double recordS = 2.5;

class TakeOffRollTest : public MotionTest {};

// Positions along the runway every 2.5 s at the speeds, those marked 150 m off to the side, each
// with the speed and course its measured position makes from the one before.
std::vector<qdr::StreamEntry> lf_multilateration(const std::vector<double>& speedsKt, const std::vector<bool>& jumped) {
    std::vector<qdr::StreamEntry> stream;
    LatLon along{50.0, 5.0};
    for (std::size_t i = 0; i < speedsKt.size(); ++i) {
        if (i > 0) along = travel(along, 270.0, (speedsKt[i - 1] + speedsKt[i]) / 2.0 * recordS / 3600.0);
        const LatLon at = jumped[i] ? travel(along, 0.0, 150.0 / 1852.0) : along;
        const auto tick = static_cast<int64_t>(static_cast<double>(i) * recordS * secondTicks);
        qdr::StreamEntry e = entryOf({.latitude = at.lat, .longitude = at.lon, .altitudeFt = 0.0,
                                      .speedKt = speedsKt[i], .playTick = tick, .trackDeg = 270.0});
        e.mlat = true;
        if (i > 0) {
            const LatLon before{stream.back().latitude, stream.back().longitude};
            e.groundSpeedKt = qdr::gf_distanceNM(before, at) * 3600.0 / recordS;
            e.trackDeg = qdr::gf_bearing(before, at) * qdr::radToDeg;
        }
        stream.push_back(e);
    }
    return stream;
}

TEST_F(TakeOffRollTest, JumpedPositionsNeitherHideARollNorStartOne) {
    const std::vector<double> roll{30.0, 45.0, 60.0, 75.0, 90.0, 105.0, 120.0, 135.0, 150.0};
    const std::vector<double> taxi(9, 15.0);
    const auto jumpedAt = [](std::vector<std::size_t> at) {
        std::vector<bool> jumped(9, false);
        for (const std::size_t i : at) jumped[i] = true;
        return jumped;
    };
    struct Case {
        const char* what;
        std::vector<double> speedsKt;
        std::vector<bool> jumped;
        // When the roll is known, in seconds of the data; none: never.
        std::optional<double> rollsByS;
    };
    const Case cases[] = {
        {"a roll from 30 kt", roll, jumpedAt({}), 0.0},
        {"a roll from 30 kt, its second position jumped", roll, jumpedAt({1}), 0.0},
        {"a roll from 30 kt, its second and fourth positions jumped", roll, jumpedAt({1, 3}), 3.0 * recordS},
        {"a taxi at 15 kt", taxi, jumpedAt({}), std::nullopt},
        {"a taxi at 15 kt, two positions jumped", taxi, jumpedAt({2, 5}), std::nullopt},
        {"a taxi at 15 kt, two positions in a row jumped", taxi, jumpedAt({2, 3}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qdr::gf_resetTrafficLists();
        qdr::tickCounter = 0;
        const std::vector<qdr::StreamEntry> stream = lf_multilateration(c.speedsKt, c.jumped);
        qdr::LiveAc& ac = activeAc(stream, "B738");
        // Known when a segment starts, before it is timed: driven as the roll, the aircraft keeps
        // up with its data.
        std::optional<double> rolledAtS;
        const int64_t dataEnd = stream.back().playTick;
        while (qdr::tickCounter <= dataEnd && ac.posStream.size() > 1) {
            motionTicks(1);
            if (ac.motion.departing && !rolledAtS) rolledAtS = static_cast<double>(qdr::tickCounter - 1) / secondTicks;
        }
        EXPECT_TRUE(ac.onGround);
        ASSERT_EQ(rolledAtS.has_value(), c.rollsByS.has_value());
        if (c.rollsByS) {
            EXPECT_LE(*rolledAtS, *c.rollsByS);
        }
    }
}

}  // namespace
}  // namespace hmor::test
