// The live update and flight motion: random airborne streams flown through, re-timing inside
// the lag and lead windows, dead reckoning when the data stops, and the faults a segment start
// can meet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/live_update.h"
#include "ai_traffic/received_positions.h"
#include "tests/ai_traffic/motion_fixture.h"

namespace hmor::test {
namespace {

using qdr::LatLon;

double lf_distance(double lat1, double lon1, double lat2, double lon2) {
    return qdr::gf_distanceNM({lat1, lon1}, {lat2, lon2});
}

// Random airborne tracks: turns of up to 30 degrees, speed and vertical rate changes, 4 to 12 s
// between positions and speeds in the data that differ by up to 5 % from the distances flown.
std::vector<qdr::StreamEntry> lf_randomTrack(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng); };
    LatLon position{50.0 + uniform(-1.0, 1.0), 5.0 + uniform(-1.0, 1.0)};
    double heading = uniform(0.0, 360.0);
    double speed = uniform(150.0, 450.0);
    double altitude = uniform(12000.0, 35000.0);
    int64_t playTick = 0;
    std::vector<qdr::StreamEntry> track;
    for (int i = 0; i < count; ++i) {
        const double rate = uniform(-1500.0, 1500.0);
        track.push_back(entryOf({.latitude = position.lat, .longitude = position.lon, .altitudeFt = altitude,
                                 .speedKt = speed * uniform(0.95, 1.05), .playTick = playTick,
                                 .verticalRateFpm = rate, .trackDeg = heading}));
        const double seconds = uniform(4.0, 12.0);
        heading = std::fmod(heading + uniform(-30.0, 30.0) + 360.0, 360.0);
        speed = std::clamp(speed + uniform(-10.0, 10.0), 150.0, 450.0);
        altitude = std::max(altitude + rate * seconds / 60.0, 12000.0);
        position = travel(position, heading, speed * seconds / 3600.0);
        playTick += std::llround(seconds * 100.0);
    }
    return track;
}

class LiveMotionTest : public MotionTest {};

TEST_F(LiveMotionTest, RandomAirborneStreamsPassEveryPositionInsideTheirWindows) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        qdr::gf_resetTrafficLists();
        const auto track = lf_randomTrack(seed, 25);
        std::map<double, int64_t> playOf;  // by latitude
        for (const auto& entry : track) playOf[entry.latitude] = entry.playTick;
        qdr::LiveAc& ac = activeAc({track[0]});
        for (std::size_t i = 1; i < track.size(); ++i) qdr::decodeExisting(ac, track[i]);

        double segmentNm = 0.0;
        int reached = 1;
        while (qdr::tickCounter.load() < track.back().playTick + 1000 && ac.simStatus == qdr::SimStatus::active) {
            const int64_t tick = qdr::tickCounter.load();
            const qdr::AiPositionBlock before = ac.posBlock;
            const qdr::StreamEntry front = ac.posStream.front();
            motionTicks(1);
            const qdr::AiPositionBlock& after = ac.posBlock;
            ASSERT_TRUE(std::isfinite(after.latitude) && std::isfinite(after.longitude) &&
                        std::isfinite(after.altitude) && std::isfinite(after.heading) && std::isfinite(after.pitch) &&
                        std::isfinite(after.bank));
            for (std::size_t i = 1; i < ac.posStream.size(); ++i)
                ASSERT_GT(ac.posStream[i].playTick, ac.posStream[i - 1].playTick);
            if (ac.posStream.front().latitude != front.latitude) {
                // The segment to the old front ended on it; a new one starts here.
                ASSERT_NEAR(before.latitude, front.latitude, 1e-9);
                ASSERT_NEAR(before.longitude, front.longitude, 1e-9);
                if (auto known = playOf.find(front.latitude); known != playOf.end() && front.latitude != track[0].latitude) {
                    EXPECT_GE(tick, known->second - 1000);
                    EXPECT_LE(tick, known->second + 1000);
                    ++reached;
                }
                segmentNm = lf_distance(before.latitude, before.longitude, ac.posStream.front().latitude,
                                        ac.posStream.front().longitude);
            }
            ASSERT_LE(lf_distance(before.latitude, before.longitude, after.latitude, after.longitude),
                      segmentNm / 25.0 + 1e-9);
        }
        EXPECT_EQ(reached, static_cast<int>(track.size()));
    }
}

}  // namespace
}  // namespace hmor::test
