// Live traffic into the engine: play ticks, the hand-over, the records applied to known
// aircraft, the filters of new aircraft and the parking limit.
#include "ai_traffic/traffic_intake.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <thread>

#include "ai_traffic/engine_lists.h"
#include "core/clock.h"
#include "core/settings_keys.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "tests/ai_traffic/engine_fixture.h"
#include "traffic_service/reader_inputs.h"

namespace hmor::test {
namespace {

using ::testing::HasSubstr;

// Data times are seconds. A double of this size still resolves less than a microsecond, so the
// steps of hundredths of a second used below survive being added to it.
constexpr double t0 = 1718000000.0;

// Ids run on from firstId, so the ids in the queue tell which batch a record came from. The
// callsigns differ within a batch because a second id with a known callsign and type is ignored
// when the records are applied.
std::vector<qdr::TrafficRecord> batchOf(const std::vector<double>& dataTimes, uint32_t firstId = 0x400000) {
    std::vector<qdr::TrafficRecord> batch;
    for (std::size_t i = 0; i < dataTimes.size(); ++i) {
        RecordSpec spec;
        spec.id = firstId + static_cast<uint32_t>(i);
        spec.callsign = "DLH" + std::to_string(100 + i);
        spec.dataTime = dataTimes[i];
        batch.push_back(trafficRecord(spec));
    }
    return batch;
}

// Takes trafficMutex itself, so it is called only where the test does not already hold the lock.
std::vector<uint32_t> queuedIds() {
    std::lock_guard lock(qdr::trafficMutex);
    std::vector<uint32_t> ids;
    for (const auto& record : qdr::trafficQueue) ids.push_back(record.sample.trafficId);
    return ids;
}

class IntakeTest : public EngineTest {};

// The record at the median data time plays at the current tick plus the delay, 500 + 30 * 100 =
// 3500; the others are shifted by their distance from the median, rounded to tenths of a second.
// So -0.26 s becomes -30 ticks and plays at 3470, 0.04 s becomes 0 and 0.06 s becomes 10. Of the
// four times 0, 1, 2 and 3 the median is 2, which plays at 3000.
TEST_F(IntakeTest, PlayTicksFollowTheDataTimesAroundTheMedian) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Fits into 64 bits with more than as much again to spare, so sums with a clamped tick do not
    // overflow. The clamped tick is exactly this value, without the base added.
    constexpr int64_t limit = 4'000'000'000'000'000'000;
    struct Case {
        const char* name;
        int64_t tick;
        std::vector<double> offsets;  // data time minus t0
        std::vector<int64_t> playTicks;
    };
    const std::vector<Case> cases = {
        {"one record plays 30 s after arrival", 500, {0.0}, {3500}},
        {"steps of 0.1 s around the median", 500, {-1.0, -0.26, 0.0, 0.04, 0.06}, {3400, 3470, 3500, 3500, 3510}},
        {"an even count takes the upper middle", 0, {3.0, 0.0, 2.0, 1.0}, {3100, 2800, 3000, 2900}},
        {"a week ahead needs more than 32 bits", int64_t{1} << 31, {0.0}, {(int64_t{1} << 31) + 3000}},
        {"times far off are clamped, an unreadable one plays at the base", 0, {0.0, 0.0, 1e30, -1e30, nan},
         {3000, 3000, limit, -limit, 3000}},
    };
    // Without the hand-over a live batch would not reach the queue.
    qdr::gf_setTrafficHandOver(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::tickCounter = c.tick;
        std::vector<double> times;
        for (double offset : c.offsets) times.push_back(t0 + offset);
        auto batch = batchOf(times);
        qdr::gf_takeInTraffic(batch, 30);
        // The intake empties the caller's batch, whether it queues, applies or drops the records.
        EXPECT_TRUE(batch.empty());
        std::lock_guard lock(qdr::trafficMutex);
        ASSERT_EQ(qdr::trafficQueue.size(), c.playTicks.size());
        for (std::size_t i = 0; i < c.playTicks.size(); ++i) EXPECT_EQ(qdr::trafficQueue[i].sample.playTick, c.playTicks[i]);
        // A live batch is dropped while records wait in the queue, so the next case needs it
        // empty.
        qdr::trafficQueue.clear();
    }
}

TEST_F(IntakeTest, BufferedSnapshotsPlayAtTheirOwnDataTimesAndNeverBeforeNow) {
    // The start time plays at once, later data times that much later, earlier ones and an
    // unreadable one at once too.
    qdr::gf_setTrafficHandOver(true);
    // The start time t0 - 30 plays at 500. The record at t0 - 10.04 is 19.96 s later, rounded to
    // 20.0 s, and plays at 2500; the one at t0 - 45 would fall at -1000 and is raised to the
    // present tick.
    qdr::tickCounter = 500;
    auto batch = batchOf({t0, t0 - 10.04, t0 - 30.0, t0 - 45.0, std::numeric_limits<double>::quiet_NaN()});
    qdr::gf_takeInBufferedTraffic(batch, t0 - 30.0);
    std::lock_guard lock(qdr::trafficMutex);
    std::vector<int64_t> playTicks;
    for (const auto& record : qdr::trafficQueue) playTicks.push_back(record.sample.playTick);
    EXPECT_EQ(playTicks, (std::vector<int64_t>{3500, 2500, 500, 500, 500}));
    qdr::trafficQueue.clear();
}

// The second argument is the delay in seconds: the batches with 30 are treated as live, those with
// 6 and 12 as buffered history. Live batches are dropped when the engine cannot take them,
// buffered ones are let in under looser rules.
TEST_F(IntakeTest, HandOverQueuesOneLiveBatchAtATimeAndCountsTheDropped) {
    // The drop message is limited in time, so the test moves the clock by hand instead of waiting
    // for a minute.
    qdr::ManualClock clock;
    const qdr::ScopedClock useClock(clock);

    // At the run start a live batch is lost; the buffered history is applied at once.
    qdr::gf_openBufferedIntake();
    auto live = batchOf({t0, t0 + 1.0}, 0x100000);
    qdr::gf_takeInTraffic(live, 30);
    EXPECT_TRUE(queuedIds().empty());
    auto buffered = batchOf({t0}, 0x200000);
    qdr::gf_takeInTraffic(buffered, 6);
    EXPECT_TRUE(buffered.empty());
    ASSERT_EQ(qdr::liveAcList.size(), 1u);
    // The buffered record is in the aircraft list without passing through the queue, timed at tick
    // 0 plus 6 s.
    EXPECT_EQ(qdr::liveAcList[0].posStream.front().playTick, 600);
    // The live batch lost before the hand-over began does not count as dropped.
    EXPECT_EQ(qdr::gf_droppedTrafficBatches(), 0);

    // While it runs the first batch is queued; later ones are dropped while it waits.
    qdr::gf_setTrafficHandOver(true);
    auto first = batchOf({t0, t0}, 0x300000);
    qdr::gf_takeInTraffic(first, 30);
    EXPECT_EQ(queuedIds(), (std::vector<uint32_t>{0x300000, 0x300001}));
    for (int k = 0; k < 2; ++k) {
        auto later = batchOf({t0}, 0x310000);
        qdr::gf_takeInTraffic(later, 30);
        EXPECT_TRUE(later.empty());
    }
    // The waiting batch stays as it is: newer records neither replace it nor are added to it.
    EXPECT_EQ(queuedIds(), (std::vector<uint32_t>{0x300000, 0x300001}));
    EXPECT_EQ(qdr::gf_droppedTrafficBatches(), 2);
    // Two batches were dropped, but the message speaks of one: it was written at the first drop,
    // and the second came too soon after it for another.
    EXPECT_THAT(logText(), HasSubstr("==> 1 live traffic batch dropped (the last of 1 record)"));
    // After 61 s the next drop is logged again. Its count of 2 takes in the drop that went
    // unreported and this one, while the record count is that of the last batch alone.
    clock.advance(std::chrono::seconds(61));
    auto another = batchOf({t0, t0}, 0x320000);
    qdr::gf_takeInTraffic(another, 30);
    EXPECT_THAT(logText(), HasSubstr("==> 2 live traffic batches dropped (the last of 2 records)"));

    // A buffered snapshot that comes while the loop runs waits behind the queued records.
    auto late = batchOf({t0}, 0x400000);
    qdr::gf_takeInTraffic(late, 12);
    // Unlike a live batch, the snapshot is taken in although records wait, and it goes to the
    // front of the vector.
    EXPECT_EQ(queuedIds(), (std::vector<uint32_t>{0x400000, 0x300000, 0x300001}));

    // An empty batch only says that the service sent nothing.
    qdr::trafficEpochTime = t0;
    std::vector<qdr::TrafficRecord> none;
    qdr::gf_takeInTraffic(none, 30);
    EXPECT_EQ(qdr::trafficEpochTime.load(), 0.0);
    EXPECT_EQ(queuedIds().size(), 3u);
}

// The reader applies the buffered history itself only at the run start. Once the engine thread
// works on the lists a snapshot must not reach them from the reader thread: during a pause it
// waits in the queue for the ticks, and once the close-down began it is dropped.
TEST_F(IntakeTest, TheBufferedHistoryIsAppliedDirectlyOnlyAtTheRunStart) {
    qdr::gf_openBufferedIntake();
    auto atStart = batchOf({t0}, 0x500000);
    qdr::gf_takeInTraffic(atStart, 0);
    EXPECT_EQ(qdr::liveAcList.size(), 1u);

    qdr::gf_setTrafficHandOver(true);
    // Switching on and off again leaves the intake in a pause: once the hand-over has been on,
    // going back to off does not reopen the direct way into the lists.
    qdr::gf_setTrafficHandOver(false);  // paused
    auto paused = batchOf({t0}, 0x510000);
    qdr::gf_takeInTraffic(paused, 6);
    qdr::gf_setTrafficHandOver(true);
    // Closing outweighs the hand-over, which was just switched on: neither the buffered nor the
    // live batch after it is queued or applied.
    qdr::gf_closeTrafficIntake();
    auto closing = batchOf({t0}, 0x520000);
    qdr::gf_takeInTraffic(closing, 6);
    auto closingLive = batchOf({t0}, 0x530000);
    qdr::gf_takeInTraffic(closingLive, 30);
    EXPECT_EQ(qdr::liveAcList.size(), 1u);
    EXPECT_EQ(queuedIds(), (std::vector<uint32_t>{0x510000}));
}

// Run under ThreadSanitizer: a buffered reply that arrives while the close-down works on the
// engine's lists (a slow first request, a reader restarting) stays off them.
TEST_F(IntakeTest, ABufferedReplyDuringTheCloseDownLeavesTheListsToTheEngineThread) {
    qdr::gf_openBufferedIntake();
    std::atomic<int> handed{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        for (uint32_t k = 0; !stop.load(); ++k) {
            // A new id and callsign for each batch: a repeated one would belong to a known
            // aircraft and add no entry to the list.
            const RecordSpec spec{.id = 0x600000 + k, .callsign = fmt::format("KLM{}", k)};
            std::vector<qdr::TrafficRecord> batch{trafficRecord(spec)};
            qdr::gf_takeInTraffic(batch, 6);
            ++handed;
        }
    });
    while (handed.load() < 3) std::this_thread::yield();
    // Must not return while the reader is still applying a batch, since the list is read and
    // cleared right after it.
    qdr::gf_closeTrafficIntake();
    // The engine thread now removes what the run made, as the close-down does.
    EXPECT_GE(qdr::liveAcList.size(), 3u);
    const int closedAt = handed.load();
    // Goes on clearing until twenty more batches have come in, so that the two threads really work
    // at the same time; otherwise there would be nothing for the sanitizer to see.
    while (handed.load() < closedAt + 20) {
        qdr::liveAcList.clear();
        std::this_thread::yield();
    }
    stop = true;
    // The thread has to be joined on each way out, because destroying a joinable std::thread ends
    // the program. That is why the checks before this are EXPECT and not ASSERT, which would
    // return early.
    reader.join();
    EXPECT_TRUE(qdr::liveAcList.empty());
}

// A first record, then a second one dt seconds later with the speed and track given here, not
// changes to them. prepare alters the aircraft between the two.
struct ApplyCase {
    const char* name;
    RecordSpec first;
    double dt;
    double speedKt;
    double trackDeg;
    bool applied;
    std::function<void(qdr::LiveAc&)> prepare = {};
};

TEST_F(IntakeTest, ARecordOfAKnownAircraftAddsAPositionOnlyWhenItTellsSomethingNew) {
    const RecordSpec air{};  // 20000 ft, 300 kt, track 90
    RecordSpec slowAir = air;
    slowAir.speedKt = 4.0;
    RecordSpec sixKt = air;
    sixKt.speedKt = 6.0;
    RecordSpec fast = air;
    fast.speedKt = 150.0;
    RecordSpec taxi = air;
    taxi.altitudeFt = 0.0;
    taxi.speedKt = 10.0;
    RecordSpec standing = taxi;
    standing.speedKt = 0.0;
    const RecordSpec rolling{.altitudeFt = 0.0, .speedKt = 140};
    // The last position is airborne at that height.
    const auto lastAirborneAt = [](double feet) {
        return [=](qdr::LiveAc& ac) {
            ac.posStream.back().altitudeFt = feet;
            ac.posStream.back().airborne = true;
        };
    };
    RecordSpec veryFast = air;
    veryFast.speedKt = 600.0;
    // The last position lies that many degrees south of where the record says the aircraft is.
    const auto lastSouth = [](double degrees, int32_t missCount = 0) {
        return [=](qdr::LiveAc& ac) {
            ac.posStream.back().latitude -= degrees;
            ac.missCount = missCount;
        };
    };
    // Many cases come in pairs on either side of a limit. The data must be more than 1 s newer; an
    // unchanged record waits just under 4 s when taxiing and 15 s when standing, while a changed
    // track can be taken sooner. A large jump in speed is dropped within a short time, but
    // believed after 30 s.
    const std::vector<ApplyCase> cases = {
        {"same data time", air, 0.0, 300, 95, false},
        {"1.0 s newer", air, 1.0, 300, 95, false},
        {"1.01 s newer", air, 1.01, 300, 95, true},
        {"4 kt then 85 kt", slowAir, 10, 85, 95, false},
        {"6 kt then 59 kt", sixKt, 10, 59, 95, true},
        {"6 kt then 60 kt", sixKt, 10, 60, 95, false},
        {"85 kt then 4 kt", RecordSpec{.speedKt = 85}, 10, 4, 95, false},
        {"4 kt then 85 kt 29 s later", slowAir, 29, 85, 95, false},
        {"standing, then 140 kt 30 s later", standing, 30, 140, 95, true},
        {"140 kt, then standing 5 min later", RecordSpec{.altitudeFt = 0.0, .speedKt = 140}, 300, 0, 95, true},
        {"taxiing unchanged 3.8 s", taxi, 3.8, 10, 90, false},
        {"taxiing unchanged 3.95 s", taxi, 3.95, 10, 90, true},
        {"taxiing, track 2.5 deg off", taxi, 1.5, 10, 92.5, true},
        {"standing 14.9 s", standing, 14.9, 0, 90, false},
        {"standing 15.1 s", standing, 15.1, 0, 90, true},
        {"150 kt, track 0.5 deg off, 5.7 s", fast, 5.7, 150, 90.5, false},
        {"150 kt, track 0.5 deg off, 5.9 s", fast, 5.9, 150, 90.5, true},
        {"dead reckoning takes every position", fast, 2.0, 150, 90.5, true,
         [](qdr::LiveAc& ac) { ac.missCount = 3; }},
        {"a position 12 nm off 5 s later", air, 5, 300, 95, false, lastSouth(0.2)},
        {"1.5 nm in 5 s at 300 kt", air, 5, 300, 95, false, lastSouth(0.025)},
        {"1.5 nm in 5 s at 600 kt", veryFast, 5, 600, 95, true, lastSouth(0.025)},
        {"a far position after dead reckoning", air, 5, 300, 95, true, lastSouth(0.2, 3)},
        {"a far position on the ground", taxi, 5, 10, 95, true, lastSouth(0.2)},
        {"on the ground 5 s after 50 ft (a touchdown)", rolling, 5, 140, 95, true, lastAirborneAt(50)},
        {"on the ground 5 s after 3000 ft (no altitude)", rolling, 5, 140, 95, false, lastAirborneAt(3000)},
        {"on the ground 5 s after 400 ft on final (no altitude)", rolling, 5, 140, 95, false, lastAirborneAt(400)},
        {"on the ground 30 s after 3000 ft", rolling, 30, 140, 95, false, lastAirborneAt(3000)},
        {"on the ground 150 s after 3000 ft", rolling, 150, 140, 95, true, lastAirborneAt(3000)},
        {"being respawned", air, 10, 300, 95, false,
         [](qdr::LiveAc& ac) { ac.simStatus = qdr::SimStatus::liveryrespawn; }},
        {"being removed", air, 10, 300, 95, false,
         [](qdr::LiveAc& ac) { ac.simStatus = qdr::SimStatus::removingfromsim; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one id and callsign, so an aircraft left over would turn the first
        // record of the next case into an update.
        qdr::gf_resetTrafficLists();
        qdr::LiveAc& ac = addLive(c.first);
        if (c.prepare) c.prepare(ac);
        // Altitude and id stay those of the first record; only time, speed, track and a little of
        // the latitude change.
        RecordSpec next = c.first;
        next.dataTime += c.dt;
        next.speedKt = c.speedKt;
        next.trackDeg = c.trackDeg;
        // About 0.06 nm further north, so even the records called unchanged have moved a little
        // and that alone does not get them in.
        next.latitude += 0.001;
        auto record = trafficRecord(next);
        qdr::lf_applyTrafficRecord(record);
        ASSERT_EQ(qdr::liveAcList.size(), 1u);
        EXPECT_EQ(ac.posStream.size(), c.applied ? 2u : 1u);
        // A dropped record must not advance the time of the last data, or the next one would be
        // measured from a record that was not used.
        EXPECT_EQ(ac.lastDataTime, c.applied ? next.dataTime : c.first.dataTime);
    }
}

// A record whose speed jumps from the standing stream's is dropped, but the next one that keeps
// its speed and lies where that speed carries it shows a take-off run begun: it is applied, not
// dropped with every record of the run until the speed jump's window has passed.
TEST_F(IntakeTest, ASpeedJumpIsBelievedWhenTheNextRecordKeepsTheSpeed) {
    struct Step {
        double dt;       // after the record before
        double speedKt;
        // Measured from the standing position, not from the step before, so a second value of 0.11
        // after 0.05 means 0.06 nm travelled.
        double eastNm;   // from where the aircraft stands
        bool applied;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // At 85 to 95 kt an aircraft covers about 0.06 nm in 2.5 s, which is just the way from 0.05 to
    // 0.11. In the third case the distance is also 0.06 nm but leads backwards, so the direction
    // has to fit as well. In the last case the applied record at 8 kt wipes out the memory of the
    // fast one before it.
    const std::vector<Case> cases = {
        {"a take-off run: the second fast record applies", {{3.0, 85.0, 0.05, false}, {2.5, 95.0, 0.11, true}}},
        {"two fast records 5 nm apart", {{3.0, 85.0, 0.05, false}, {2.5, 95.0, 5.0, false}}},
        {"two fast records, the second back against their track", {{3.0, 85.0, 0.05, false}, {2.5, 95.0, -0.01, false}}},
        {"a fast record, then a slow one", {{3.0, 85.0, 0.05, false}, {2.5, 8.0, 0.01, true}}},
        {"a glitch after an applied record needs its own confirmation",
         {{3.0, 85.0, 0.05, false}, {2.5, 8.0, 0.01, true}, {2.5, 85.0, 0.06, false}}},
    };
    const RecordSpec standing{.altitudeFt = 0.0, .speedKt = 0.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        qdr::LiveAc& ac = addLive(standing);
        RecordSpec next = standing;
        std::size_t entries = 1;
        for (const Step& step : c.steps) {
            // Time runs on over dropped records too, as it does in the data.
            next.dataTime += step.dt;
            next.speedKt = step.speedKt;
            const qdr::LatLon there = travel({standing.latitude, standing.longitude}, 90.0, step.eastNm);
            next.latitude = there.lat;
            next.longitude = there.lon;
            auto record = trafficRecord(next);
            qdr::lf_applyTrafficRecord(record);
            if (step.applied) ++entries;
            EXPECT_EQ(ac.posStream.size(), entries) << "the record at " << step.speedKt << " kt";
        }
    }
}

// The speed jump is measured from the data's own last speed: where the aircraft waits for its
// data on an entry of its own at 0 kt, the data's take-off run goes on from where it was.
TEST_F(IntakeTest, ASpeedJumpIsMeasuredFromTheDataNotFromTheEntryTheAircraftWaitsOn) {
    const RecordSpec standing{.altitudeFt = 0.0, .speedKt = 0.0};
    qdr::LiveAc& ac = addLive(standing);
    RecordSpec rolling = standing;
    rolling.dataTime += 15.0;
    rolling.speedKt = 38.0;
    const qdr::LatLon begun = travel({standing.latitude, standing.longitude}, 90.0, 0.04);
    rolling.latitude = begun.lat;
    rolling.longitude = begun.lon;
    auto first = trafficRecord(rolling);
    qdr::lf_applyTrafficRecord(first);
    ASSERT_EQ(ac.posStream.size(), 2u);
    // The aircraft drove there before its data's time and waits there for the next record.
    qdr::StreamEntry waiting = ac.posStream.back();
    waiting.groundSpeedKt = 0.0;
    waiting.stationary = true;
    ac.posStream.push_back(waiting);
    // One tick later than the entry it copies, so that the stream stays in order of time.
    ac.posStream.back().playTick += 1;
    rolling.dataTime += 15.0;
    rolling.speedKt = 94.0;
    // 0.25 nm in 15 s is 60 kt on average, between the two speeds, so the position gives no reason
    // to drop the record.
    const qdr::LatLon faster = travel(begun, 90.0, 0.25);
    rolling.latitude = faster.lat;
    rolling.longitude = faster.lon;
    auto second = trafficRecord(rolling);
    qdr::lf_applyTrafficRecord(second);
    // The standing position, the one at 38 kt, the waiting entry and the one at 94 kt.
    EXPECT_EQ(ac.posStream.size(), 4u);
    EXPECT_FALSE(ac.speedJumpDropped);
}

// A standstill of the engine shows as data time running ahead of play time. 300 s of data against
// 500 ticks, or 5 s, leaves 295 s missing and the aircraft is removed; 30 s against 5 s leaves 25
// s and is tolerated; 300 s against 30000 ticks is no standstill at all.
TEST_F(IntakeTest, AMovingAircraftLeftBehindByItsDataWhileTheEngineStoodStillIsMadeAnew) {
    struct Case {
        const char* name;
        qdr::MoveState state;
        double dataSeconds;  // since the last record
        int64_t playTicks;   // since the last record
        double movedDeg;     // north of the last position
        bool madeAnew;
    };
    // One degree of latitude is 60 nm, so 0.01 degrees are 0.6 nm of taxiing, while 0.0001 degrees
    // are some 11 m and count as not having moved.
    const std::vector<Case> cases{
        {"a data gap of 5 minutes", qdr::MoveState::flying, 300, 30000, 0.3, false},
        {"the engine stood still 5 minutes", qdr::MoveState::flying, 300, 500, 0.3, true},
        {"the engine stood still 25 s", qdr::MoveState::flying, 30, 500, 0.03, false},
        {"taxiing on after the engine stood still", qdr::MoveState::taxi, 300, 500, 0.01, true},
        {"standing where it stood", qdr::MoveState::taxi, 300, 500, 0.0001, false},
        {"parked, 67 m off its stand: the stand's rules decide", qdr::MoveState::parked, 300, 500, 0.0006, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        const bool onGround = c.state != qdr::MoveState::flying;
        RecordSpec first{.altitudeFt = onGround ? 0.0 : 20000.0, .speedKt = onGround ? 15.0 : 300.0};
        qdr::LiveAc& ac = addLive(first);
        ac.simStatus = qdr::SimStatus::active;
        ac.objectId = 77;
        ac.setMoveState(c.state);
        ac.onGround = onGround;
        // The stand is put at the first position, so movedDeg is also the distance from the stand.
        ac.standLat = first.latitude;
        ac.standLon = first.longitude;
        RecordSpec next = first;
        next.dataTime += c.dataSeconds;
        next.latitude += c.movedDeg;
        auto record = trafficRecord(next);
        // Sets the play tick directly, since this test skips the intake that would otherwise
        // derive it from the data time.
        record.sample.playTick = ac.lastDataPlayTick + c.playTicks;
        qdr::lf_applyTrafficRecord(record);
        // Made anew starts with the removal from the simulator, which is as far as this one record
        // takes it.
        EXPECT_EQ(ac.simStatus == qdr::SimStatus::removingfromsim, c.madeAnew);
    }
}

TEST_F(IntakeTest, AnAircraftWaitingInTheBufferIgnoresPositionsJustAboveTheField) {
    // With the field at 20 ft a record at 60 ft is 40 ft above it.
    qdr::parkAirport.set({"EHAM", 52.3, 4.76, 20.0});
    qdr::LiveAc& ac = addLive({});
    RecordSpec low{};
    low.altitudeFt = 60.0;
    low.latitude += 0.01;
    low.dataTime += 10;
    auto record = trafficRecord(low);
    qdr::lf_applyTrafficRecord(record);
    EXPECT_EQ(ac.posStream.size(), 1u);
    ac.simStatus = qdr::SimStatus::active;
    // The same record is offered again once the aircraft is active and is now applied, so ignoring
    // it the first time left the aircraft's data time alone.
    qdr::lf_applyTrafficRecord(record);
    EXPECT_EQ(ac.posStream.size(), 2u);
}

// prepare runs after the switches are set to on, so it can turn them off. An empty typeAfter means
// that the aircraft keeps the type it was sent with.
struct NewAircraftCase {
    const char* name;
    RecordSpec spec;
    bool created;
    std::function<void()> prepare = {};
    std::string typeAfter = {};
};

TEST_F(IntakeTest, NewAircraftPassTheTypeCategoryAndFieldFilters) {
    RecordSpec unknown{.type = "Z999"};
    RecordSpec byRegistration{.type = "A320", .registration = "D-AIBA"};
    RecordSpec light{.type = "C172"};
    RecordSpec fighter{.type = "F16"};
    RecordSpec helicopter{.type = "EC35"};
    RecordSpec bizjet{.type = "C25A"};
    RecordSpec at50{.altitudeFt = 50.0};
    RecordSpec onTheGround{.altitudeFt = 0.0};
    RecordSpec highField{.altitudeFt = 10000.0};
    // Heights count above the field: 50 ft is 30 ft above a field at 20 ft and is refused, 10000
    // ft is 50 ft above one at 9950 ft and is taken. A record on the ground is taken though its 0
    // ft lie below the field.
    const auto parkAt = [](double elevation) { return [=] { qdr::parkAirport.set({"EHAM", 52.3, 4.76, elevation}); }; };
    // Turns all three groups off at once, so the business jet in its case is shown to belong to
    // none of them.
    const auto allOff = [] {
        qdr::LIGHT_AIRCRAFT.value = false;
        qdr::HIGH_PERF_AIRCRAFT.value = false;
        qdr::HELICOPTERS.value = false;
    };
    const std::vector<NewAircraftCase> cases = {
        {"a type the database does not know", unknown, false},
        {"the database's type of the registration", byRegistration, true, {}, "A319"},
        {"light aircraft switched on", light, true},
        {"light aircraft switched off", light, false, allOff},
        {"high performance switched off", fighter, false, allOff},
        {"helicopters switched off", helicopter, false, allOff},
        {"business jets are always taken", bizjet, true, allOff},
        {"50 ft without a park airport", at50, true},
        {"50 ft at a park airport at 20 ft", at50, false, parkAt(20.0)},
        {"on the ground at a park airport at 20 ft", onTheGround, true, parkAt(20.0)},
        {"10000 ft at a park airport at 9950 ft", highField, true, parkAt(9950.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        // Switched on again for each case, because allOff changes global settings that would carry
        // over.
        qdr::LIGHT_AIRCRAFT.value = true;
        qdr::HIGH_PERF_AIRCRAFT.value = true;
        qdr::HELICOPTERS.value = true;
        if (c.prepare) c.prepare();
        auto record = trafficRecord(c.spec);
        qdr::lf_applyTrafficRecord(record);
        ASSERT_EQ(qdr::liveAcList.size(), c.created ? 1u : 0u);
        if (c.created) {
            EXPECT_EQ(qdr::liveAcList[0].acType, c.typeAfter.empty() ? c.spec.type : c.typeAfter);
        }
    }
    // The type unknown to the database is the one a user could not find out otherwise.
    EXPECT_THAT(logText(), HasSubstr("DLH123            not taken: its type 'Z999' is not in the aircraft database"));
}

// Callsign and type together make a flight known: the same pair under another id is ignored, while
// the same callsign with another type is a new aircraft.
TEST_F(IntakeTest, ASecondIdOfAKnownFlightIsIgnored) {
    addLive({.id = 0x100001, .callsign = "DLH1", .type = "A320"});
    auto sameFlight = trafficRecord({.id = 0x100002, .callsign = "DLH1", .type = "A320"});
    qdr::lf_applyTrafficRecord(sameFlight);
    EXPECT_EQ(qdr::liveAcList.size(), 1u);
    auto otherType = trafficRecord({.id = 0x100003, .callsign = "DLH1", .type = "B738"});
    qdr::lf_applyTrafficRecord(otherType);
    EXPECT_EQ(qdr::liveAcList.size(), 2u);
}

TEST_F(IntakeTest, ANewLiveRecordStartsInTheBufferAtBirth) {
    const qdr::LiveAc& ac = addLive({.id = 0x4ca7b5, .callsign = "BAW9", .type = "PA28", .dataTime = t0 + 5});
    EXPECT_EQ(ac.trafficId, 0x4ca7b5u);
    // A new aircraft begins in the buffer, not in the simulator; birth stands as its previous
    // state too, so there is no earlier state to take for a change.
    EXPECT_EQ(ac.simStatus, qdr::SimStatus::buffer);
    EXPECT_EQ(ac.moveState, qdr::MoveState::birth);
    EXPECT_EQ(ac.prevMoveState, qdr::MoveState::birth);
    EXPECT_EQ(ac.origCallsign, "BAW9");
    EXPECT_TRUE(ac.altCallsign.empty());
    EXPECT_FALSE(ac.rememberedFlightChecked);
    EXPECT_EQ(ac.category, qdr::acLight);
    EXPECT_GT(ac.sizeNm, 0.0);  // the mean of the category: the database has no wingspan of the type
    EXPECT_EQ(ac.turnRate, ac.turnRateMax);
    // Turn rates are kept in radians: 0.15 degrees are converted here.
    EXPECT_DOUBLE_EQ(ac.turnRateMax, 0.15 * std::numbers::pi / 180.0);
    EXPECT_EQ(ac.maxAltRate, 0.5);
    EXPECT_EQ(ac.taxiSpeedKt, 5.0);
    EXPECT_EQ(ac.flareTicks, 250u);
    EXPECT_EQ(ac.throttleLevel, 5);
    EXPECT_EQ(ac.flapsIndex, 4);
    EXPECT_EQ(ac.parkOrigin, 1u);
    EXPECT_EQ(ac.motion.agl, 2500.0);
    // NaN stands for no curve yet. It is unequal even to itself, so it has to be tested with
    // isnan.
    EXPECT_TRUE(std::isnan(ac.motion.curveNorth));
    EXPECT_EQ(ac.lastDataTime, t0 + 5);
    ASSERT_EQ(ac.posStream.size(), 1u);
    EXPECT_TRUE(ac.posStream.front().airborne);
}

// The sets drop repeats, so forty aircraft of one type must leave exactly two values, one for each
// sign of the variation.
TEST_F(IntakeTest, PitchesVaryOnlyBySignWithinACategory) {
    std::set<double> rotate;
    std::set<double> climb;
    for (uint32_t i = 0; i < 40; ++i) {
        const qdr::LiveAc& ac = addLive({.id = 0x200000 + i, .callsign = "EZY" + std::to_string(i), .type = "A320"});
        rotate.insert(ac.rotatePitch);
        climb.insert(ac.climbPitch);
    }
    const double deg = std::numbers::pi / 180.0;
    // The doubles are compared exactly, so the order of the steps matters: vary in degrees first,
    // then convert. A rounding difference in the last bit would make the sets unequal.
    const auto varied = [&](double value, double percent) {
        const double delta = value * percent / 100.0;
        return std::set<double>{(value - delta) * deg, (value + delta) * deg};
    };
    // 2.5% of -6 is 0.15, giving -5.85 and -6.15 degrees; 5% of -16.5 is 0.825, giving -15.675 and
    // -17.325 degrees.
    EXPECT_EQ(rotate, varied(-6.0, 2.5));
    EXPECT_EQ(climb, varied(-16.5, 5.0));
}

TEST_F(IntakeTest, ParkingLimitFollowsTheStandsAndTheSettings) {
    struct Case {
        int64_t stands;
        int32_t maxPark;
        int32_t percentage;
        // -1 leaves the choice to parking_percentage; another value takes its place, as 50 does
        // for three stands: 1.5 becomes a limit of 2.
        int32_t custom;
        int32_t limit;
        int32_t shown;
    };
    // The limit is the percentage of the stands, rounded and at least 1, but not above maxPark.
    // The percentage shown is worked back from it: 1 of 3 stands shows 33, and 5 of 40 is 12.5 and
    // shows 13. With maxPark 0 the limit is 0 while the set 30 is still shown, and without stands
    // it shows 0.
    const std::vector<Case> cases = {
        {40, 500, 30, -1, 12, 30}, {3, 500, 30, -1, 1, 33},  {3, 500, 30, 50, 2, 67}, {2, 500, 30, -1, 1, 50},
        {1, 500, 80, -1, 1, 100},  {0, 500, 30, -1, 1, 0},   {40, 5, 30, -1, 5, 13},  {40, 0, 30, -1, 0, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.stands << " stands, max " << c.maxPark << ", " << c.percentage << "%");
        qdr::MAX_PARK_SEL.value = c.maxPark;
        qdr::parking_percentage.value = c.percentage;
        qdr::CUSTOM_PARKING_PERCENTAGE.value = c.custom;
        EXPECT_EQ(qdr::gf_updateParkingLimitFor(c.stands), c.limit);
        // The limit is returned and also published for the window, and the two must agree.
        EXPECT_EQ(qdr::gf_windowGlobals().parkingLimit.load(), c.limit);
        EXPECT_EQ(qdr::gf_windowGlobals().maxParkPercentShown.load(), c.shown);
    }
}

}  // namespace
}  // namespace hmor::test
