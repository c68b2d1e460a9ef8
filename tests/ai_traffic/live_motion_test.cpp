// The live update and flight motion: random airborne streams flown through, re-timing inside
// the lag and lead windows, dead reckoning when the data stops, and the faults a segment start
// can meet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <random>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/live_update.h"
#include "ai_traffic/received_positions.h"
#include "core/settings_keys.h"
#include "traffic_service/reader_inputs.h"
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
    // The same seed gives the same track on each run, so a failing seed can be repeated. The draws
    // share one generator, and an added draw shifts the values of those after it.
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
        // Heading and speed are those of the leg that led to this position, while the vertical
        // rate is that of the leg that follows. The 5 % error goes only into the reported speed,
        // so the distance flown and the data disagree slightly, as the re-timing has to cope with.
        track.push_back(entryOf({.latitude = position.lat, .longitude = position.lon, .altitudeFt = altitude,
                                 .speedKt = speed * uniform(0.95, 1.05), .playTick = playTick,
                                 .verticalRateFpm = rate, .trackDeg = heading}));
        const double seconds = uniform(4.0, 12.0);
        // Adding 360 before fmod keeps the result from going negative: 10 degrees with a turn of
        // -30 gives 340.
        heading = std::fmod(heading + uniform(-30.0, 30.0) + 360.0, 360.0);
        speed = std::clamp(speed + uniform(-10.0, 10.0), 150.0, 450.0);
        // The floor keeps a long descent airborne; at -1500 ft/min a leg of 12 s loses 300 ft.
        altitude = std::max(altitude + rate * seconds / 60.0, 12000.0);
        position = travel(position, heading, speed * seconds / 3600.0);
        // Play ticks are hundredths of a second, so legs last 400 to 1200 ticks.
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
        // Re-timing changes the play ticks in the stream, so the original ones are kept here. The
        // latitude passes through unchanged and serves as the key to recognise a position again.
        std::map<double, int64_t> playOf;  // by latitude
        for (const auto& entry : track) playOf[entry.latitude] = entry.playTick;
        qdr::LiveAc& ac = activeAc({track[0]});
        for (std::size_t i = 1; i < track.size(); ++i) qdr::decodeExisting(ac, track[i]);

        double segmentNm = 0.0;
        // Starts at 1 for the first position, where the aircraft is placed and which the check
        // below leaves out.
        int reached = 1;
        // A position is counted when another front replaces it, and it may be reached up to 1000
        // ticks late, so the loop runs on that long after the last one.
        while (qdr::tickCounter.load() < track.back().playTick + 1000 && ac.simStatus == qdr::SimStatus::active) {
            const int64_t tick = qdr::tickCounter.load();
            const qdr::AiPositionBlock before = ac.posBlock;
            // This has to be a copy, because the tick may remove the front entry from the stream.
            const qdr::StreamEntry front = ac.posStream.front();
            motionTicks(1);
            const qdr::AiPositionBlock& after = ac.posBlock;
            ASSERT_TRUE(std::isfinite(after.latitude) && std::isfinite(after.longitude) &&
                        std::isfinite(after.altitude) && std::isfinite(after.heading) && std::isfinite(after.pitch) &&
                        std::isfinite(after.bank));
            // Equal or falling play ticks would leave a segment with no time or negative time to
            // fly.
            for (std::size_t i = 1; i < ac.posStream.size(); ++i)
                ASSERT_GT(ac.posStream[i].playTick, ac.posStream[i - 1].playTick);
            if (ac.posStream.front().latitude != front.latitude) {
                // The segment to the old front ended on it; a new one starts here.
                ASSERT_NEAR(before.latitude, front.latitude, 1e-9);
                ASSERT_NEAR(before.longitude, front.longitude, 1e-9);
                // Fronts made by dead reckoning are not in the map and are passed over here.
                if (auto known = playOf.find(front.latitude); known != playOf.end() && front.latitude != track[0].latitude) {
                    EXPECT_GE(tick, known->second - 1000);
                    EXPECT_LE(tick, known->second + 1000);
                    ++reached;
                }
                segmentNm = lf_distance(before.latitude, before.longitude, ac.posStream.front().latitude,
                                        ac.posStream.front().longitude);
            }
            // A segment takes at least 25 ticks, so no tick may cover more than a 25th of it.
            // Until the first change of front the length is 0, and the aircraft must stand still.
            ASSERT_LE(lf_distance(before.latitude, before.longitude, after.latitude, after.longitude),
                      segmentNm / 25.0 + 1e-9);
        }
        EXPECT_EQ(reached, static_cast<int>(track.size()));
    }
}

// One segment between two entries, with the play tick its end should get. playTick is the time in
// the data, now the clock at the start, and a missCount above 0 means dead reckoning is under way.
struct RetimeCase {
    const char* name;
    double distanceNm;
    double frontKt;
    double secondKt;
    int64_t playTick;
    int64_t expected;
    int64_t now = 0;
    int32_t missCount = 0;
    bool approachToGround = false;
};

TEST_F(LiveMotionTest, AirSegmentsRunAtTheirOwnSpeedInsideTheWindows) {
    const double tenSecondsAt300 = 300.0 * 10.0 / 3600.0;
    // The distance is 0.833 nm. At 100 kt it takes 3000 ticks, held to 1000 + 1000 = 2000; at 600
    // kt it takes 500, held to 3000 - 1000 = 2000, or left at 500 while dead reckoning. A landing
    // uses the front's 300 kt and gives 1000, where the mean of 300 and 100 would give 1500. The
    // 0.0001 nm would take a fraction of a tick and gets the minimum of 25.
    const std::vector<RetimeCase> cases{
        {"on time", tenSecondsAt300, 300.0, 300.0, 1000, 1000},
        {"slower than the data: at most the lead late", tenSecondsAt300, 100.0, 100.0, 1000, 2000},
        {"faster than the data: at most the lag early", tenSecondsAt300, 600.0, 600.0, 3000, 2000},
        {"no window while dead reckoning", tenSecondsAt300, 600.0, 600.0, 3000, 500, 0, 3},
        {"mean of the two speeds", tenSecondsAt300, 200.0, 400.0, 1000, 1000},
        {"standing data: the play-tick difference", tenSecondsAt300, 0.0, 0.0, 800, 800},
        {"landing at the front's speed", tenSecondsAt300, 300.0, 100.0, 1000, 1000, 0, 0, true},
        {"landing at 100 kt without a front speed", tenSecondsAt300, 0.0, 100.0, 1000, 2000, 0, 0, true},
        {"never shorter than 25 ticks", 0.0001, 300.0, 300.0, 10, 25},
        {"never in the past", tenSecondsAt300, 300.0, 300.0, 1000, 5000, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        const LatLon second = travel({50.0, 5.0}, 90.0, c.distanceNm);
        auto last = entryOf({.latitude = second.lat, .longitude = second.lon, .speedKt = c.secondKt,
                             .playTick = c.playTick});
        // A landing needs both an end on the ground and the approach flag set below.
        if (c.approachToGround) last.airborne = false;
        qdr::LiveAc& ac = activeAc({entryOf({.speedKt = c.frontKt}), last});
        ac.missCount = c.missCount;
        ac.motion.approach = c.approachToGround;
        qdr::tickCounter = c.now;
        // Called directly, without running any motion, so that only the timing of the second entry
        // is tested.
        qdr::timeAirSegment(ac);
        EXPECT_EQ(ac.posStream[1].playTick, c.expected);
    }
}

// An airborne aircraft at 300 kt whose data ends at tick 1000.
class DataGapTest : public LiveMotionTest {
protected:
    // The distance matches 300 kt over the 1000 ticks between the entries, so re-timing leaves the
    // end of the data at tick 1000.
    qdr::LiveAc& lastTwoPositions(double altitudeFt = 20000.0) {
        const LatLon second = travel({50.0, 5.0}, 90.0, 300.0 * 10.0 / 3600.0);
        return activeAc({entryOf({.altitudeFt = altitudeFt}),
                         entryOf({.latitude = second.lat, .longitude = second.lon, .altitudeFt = altitudeFt,
                                  .playTick = 1000})});
    }
    // Ticks until the aircraft is handed to removal; the speeds of the dead-reckoning steps.
    static int64_t ticksUntilRemoved(qdr::LiveAc& ac, std::vector<double>& speeds) {
        // The limit of 20000 ticks ends the loop if the aircraft is never removed, so the test
        // fails and does not hang.
        while (ac.simStatus == qdr::SimStatus::active && qdr::tickCounter.load() < 20000) {
            const int64_t frontTick = ac.posStream.front().playTick;
            motionTicks(1);
            // A changed front during dead reckoning marks a new step, and its speed is noted once
            // for each step.
            if (ac.posStream.front().playTick != frontTick && ac.missCount > 0)
                speeds.push_back(ac.posStream.front().groundSpeedKt);
        }
        return qdr::tickCounter.load();
    }
};

TEST_F(DataGapTest, AnAirborneAircraftFliesOnForEightStepsOfEightSeconds) {
    struct Case {
        const char* name;
        bool approach;
        std::vector<double> factors;  // of 300 kt, per step
    };
    const double f = 0.95;
    // Off approach the first step already flies at 285 kt and the eighth at about 199 kt. On
    // approach the first three keep 300 kt and the eighth is down to about 177 kt.
    const std::vector<Case> cases{
        {"5 % slower each step", false, {f, f * f, std::pow(f, 3), std::pow(f, 4), std::pow(f, 5), std::pow(f, 6),
                                         std::pow(f, 7), std::pow(f, 8)}},
        {"on approach: 10 % slower from the fourth step", true, {1.0, 1.0, 1.0, 0.9, 0.81, 0.729, 0.6561, 0.59049}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        qdr::LiveAc& ac = lastTwoPositions();
        ac.motion.approach = c.approach;
        std::vector<double> speeds;
        const int64_t removedAt = ticksUntilRemoved(ac, speeds);
        ASSERT_EQ(speeds.size(), c.factors.size());
        for (std::size_t i = 0; i < speeds.size(); ++i) EXPECT_NEAR(speeds[i], 300.0 * c.factors[i], 1e-9) << i;
        // The data ran out at tick 1000; 8 steps of 8 s later the aircraft goes.
        EXPECT_EQ(removedAt, 1000 + 6400 + 1);
        EXPECT_EQ(ac.simStatus, qdr::SimStatus::removingfromsim);
        EXPECT_THAT(qdr::removeDeque, ::testing::ElementsAre(ac.objectId));
    }
}

TEST_F(DataGapTest, APositionAfterTheGapResynchronisesWithoutAJump) {
    qdr::LiveAc& ac = lastTwoPositions();
    motionTicks(2600);  // two steps of dead reckoning under way
    // The first step ran from 1000 to 1800 and the second from there, so missCount is not the
    // number of steps flown.
    ASSERT_EQ(ac.missCount, 7);
    // The data comes back 30 s ahead of play, a little south of the extrapolated track.
    const int64_t playTick = qdr::tickCounter.load() + 3000;
    // The point lies where an unbroken 300 kt would have taken the aircraft, but dead reckoning
    // has slowed it. It therefore has to make up some distance as well as move 0.3 nm sideways.
    const LatLon resumed = travel(travel({50.0, 5.0}, 90.0, 300.0 * (playTick / 100.0) / 3600.0), 180.0, 0.3);
    qdr::decodeExisting(ac, entryOf({.latitude = resumed.lat, .longitude = resumed.lon, .playTick = playTick}));
    EXPECT_EQ(ac.missCount, 0);
    // Both windows are wider than the usual 1000 ticks, which leaves room to close the gap at a
    // plausible speed.
    EXPECT_EQ(ac.motion.lagTicks, 3000);
    EXPECT_EQ(ac.motion.leadTicks, 3000);
    // The dead-reckoning segment under way is cut to end on the next tick, so the one to the new
    // position starts without waiting for it to run out.
    EXPECT_EQ(ac.posStream.front().playTick, qdr::tickCounter.load() + 1);
    // An hour has 360000 ticks. The limit below is one and a half times this step, or 450 kt,
    // which a jump onto the new track would far exceed.
    const double perTickNm = 300.0 / 360000.0;
    double largestStep = 0.0;
    int64_t reachedAt = 0;
    while (qdr::tickCounter.load() < playTick + 3000 && reachedAt == 0) {
        const qdr::AiPositionBlock before = ac.posBlock;
        motionTicks(1);
        largestStep = std::max(largestStep, lf_distance(before.latitude, before.longitude, ac.posBlock.latitude,
                                                        ac.posBlock.longitude));
        if (std::fabs(ac.posBlock.latitude - resumed.lat) < 1e-9 && std::fabs(ac.posBlock.longitude - resumed.lon) < 1e-9)
            reachedAt = qdr::tickCounter.load();
    }
    EXPECT_LT(largestStep, 1.5 * perTickNm);
    // If the position is never reached, reachedAt stays 0, which is more than 3000 from tick 5600
    // and fails here too.
    EXPECT_NEAR(static_cast<double>(reachedAt), static_cast<double>(playTick), 3000.0);
    EXPECT_EQ(ac.simStatus, qdr::SimStatus::active);
}

TEST_F(DataGapTest, NoDeadReckoningNearTheRangeEdgeOrNearTheFieldWhenOnlyFlyersAreShown) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        double altitudeFt = 20000.0;
    };
    const std::vector<Case> cases{
        {"0.5 nm inside the range edge",
         [] {
             // The user is put 39.6 nm west of the last position while the aircraft flies east.
             // One step of 8 s at 285 kt adds 0.63 nm and would take it to about 40.2 nm away.
             const LatLon end = travel(travel({50.0, 5.0}, 90.0, 300.0 * 10.0 / 3600.0), 270.0, 39.6);
             qdr::UserAcData user;
             user.latitude = end.lat;
             user.longitude = end.lon;
             qdr::engineUserAcData.set(user);
         }},
        {"airborne only, 900 ft above the park airport",
         [] {
             qdr::AIRBORNE_ONLY.value = true;
             // The field's elevation of 184 ft plus 900 ft gives the altitude of 1084 ft in this
             // case.
             qdr::parkAirport.set({"EBBR", 50.9, 4.48, 184.0});
         },
         1084.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        c.prepare();
        qdr::LiveAc& ac = lastTwoPositions(c.altitudeFt);
        std::vector<double> speeds;
        // The aircraft goes as soon as its data ends at tick 1000, with no step flown.
        EXPECT_NEAR(static_cast<double>(ticksUntilRemoved(ac, speeds)), 1000.0, 1.0);
        EXPECT_TRUE(speeds.empty());
        // These are globals, and the user position of the first case would otherwise still apply
        // in the second.
        qdr::AIRBORNE_ONLY.value = false;
        qdr::parkAirport.set({});
        qdr::engineUserAcData.set({});
    }
}

TEST_F(LiveMotionTest, AnAircraftWhoseSegmentCannotStartIsRemovedWithOneWarning) {
    const LatLon second = travel({50.0, 5.0}, 90.0, 1.0);
    const auto stream = std::vector<qdr::StreamEntry>{
        entryOf({}), entryOf({.latitude = second.lat, .longitude = second.lon, .playTick = 1200})};
    qdr::LiveAc& unknownCategory = activeAc(stream, "A320", 0x100001);
    // No category 9 is known, so a lookup by category fails when the segment starts. The second
    // aircraft fails differently, on a latitude that is not a number.
    unknownCategory.category = 9;
    auto farAway = stream;
    farAway[1].latitude = std::nan("");
    activeAc(farAway, "A320", 0x100002);
    // Three ticks show that the aircraft are handed to removal once each and that the warning is
    // not repeated.
    motionTicks(3);
    for (const auto& ac : qdr::liveAcList) EXPECT_EQ(ac.simStatus, qdr::SimStatus::removingfromsim);
    EXPECT_EQ(qdr::removeDeque.size(), 2u);
    const std::string log = logText();
    EXPECT_THAT(log, ::testing::HasSubstr("==> updateLiveAc: invalid unordered_map<K, T> key T1 "));
    // The first and last match being the same means the line appears once, for both aircraft
    // together.
    EXPECT_EQ(log.find("==> updateLiveAc: "), log.rfind("==> updateLiveAc: "));
}

TEST_F(LiveMotionTest, ACurvePointThatCannotBeComputedEndsTheCurveOnce) {
    const LatLon second = travel({50.0, 5.0}, 90.0, 0.05);
    qdr::LiveAc& ac = activeAc({entryOf({.altitudeFt = 0.0, .speedKt = 15.0}),
                                entryOf({.latitude = second.lat, .longitude = second.lon, .altitudeFt = 0.0,
                                         .speedKt = 15.0, .playTick = 1200})});
    // The segment has to be started before the curve is written in below, as the test needs one
    // under way to fall back on.
    motionTicks(1);
    qdr::MotionState& m = ac.motion;
    m.curveStartLat = 50.0;
    m.curveStartLon = 5.0;
    m.curveNorth = 10.0;
    m.curveEast = 10.0;
    // An end that is not a number makes the first point computed along the curve unusable, hence
    // the index 0.00 in the log.
    m.curveEndNorth = std::nan("");
    m.curveStepM = 0.1;
    const double longitude = ac.posBlock.longitude;
    motionTicks(5);
    // The point left as not a number marks the curve as ended, so the remaining ticks neither try
    // it again nor log it again.
    EXPECT_TRUE(std::isnan(m.curveNorth));
    EXPECT_GT(ac.posBlock.longitude, longitude);  // on along the segment
    const std::string log = logText();
    ASSERT_NE(log.find("error in curve at index: 0.00"), std::string::npos);
    EXPECT_EQ(log.find("error in curve at index"), log.rfind("error in curve at index"));
}

TEST_F(LiveMotionTest, AWaitingCopyAddedForAnAircraftOffTheGroundIsKept) {
    qdr::LiveAc& ac = activeAc({entryOf({.altitudeFt = 0.0, .speedKt = 10.0})});
    // The altitude and speed put the aircraft in a ground state, and clearing the flag makes the
    // two disagree.
    ac.onGround = false;  // taxiing by its state, but not on the ground
    motionTicks(1);
    EXPECT_EQ(ac.simStatus, qdr::SimStatus::active);
    EXPECT_TRUE(ac.holding);
    // The one entry left is the waiting copy, marked stationary and due at tick 300, so the stream
    // does not run empty.
    ASSERT_EQ(ac.posStream.size(), 1u);
    EXPECT_TRUE(ac.posStream.front().stationary);
    EXPECT_EQ(ac.posStream.front().playTick, 300);
}

TEST_F(LiveMotionTest, HeadingsAndLongitudesWrapIntoTheirRanges) {
    const double circle = 2.0 * std::numbers::pi;
    const std::vector<std::pair<double, double>> headings{
        {circle + 0.1, 0.1}, {-0.1, circle - 0.1}, {2.0 * circle, 0.0}, {-1e-17, 0.0}, {3.0, 3.0}};
    for (const auto& [in, out] : headings) EXPECT_NEAR(qdr::gf_normHeading(in), out, 1e-12) << in;
    // Adding a full circle to -1e-17 rounds to exactly the full circle, since doubles of that size
    // lie further apart than that. The result must still be below it.
    EXPECT_LT(qdr::gf_normHeading(-1e-17), circle);
    EXPECT_NEAR(qdr::gf_normAngle(circle - 0.1), -0.1, 1e-12);
    EXPECT_NEAR(qdr::gf_normLongitude(181.0), -179.0, 1e-12);
    // -540 plus 360 is -180, so the lower end belongs to the range.
    EXPECT_NEAR(qdr::gf_normLongitude(-540.0), -180.0, 1e-12);

    // Over the pole: the latitude comes back below 90 and the longitude is on the other side.
    qdr::LiveAc& ac = activeAc({entryOf({.latitude = 89.9999, .longitude = 179.5}),
                                entryOf({.latitude = 89.9999, .longitude = 179.6, .playTick = 1000})});
    // The rate is per tick: 89.9999 + 0.001 = 90.0009 passes the pole and folds back to 180 -
    // 90.0009 = 89.9991. The longitude turns by 180, from 179.5 to 359.5, which wraps to -0.5.
    // Calling moveOneTick directly keeps a segment start from replacing the rate.
    ac.motion.latRate = 0.001;
    qdr::moveOneTick(ac);
    EXPECT_NEAR(ac.posBlock.latitude, 89.9991, 1e-9);
    EXPECT_NEAR(ac.posBlock.longitude, -0.5, 1e-9);
}

}  // namespace
}  // namespace hmor::test
