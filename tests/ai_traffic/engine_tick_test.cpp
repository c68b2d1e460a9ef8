// The engine tick: queued records taken per tick, the adding stack, the pacing of creations and
// removals, the periodic requests, the end-of-tick sweep, and the reader thread handing over
// while the engine ticks.
#include "ai_traffic/engine_tick.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "ai_traffic/created_objects.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/removal_rules.h"
#include "ai_traffic/traffic_intake.h"
#include "airports/stands.h"
#include "core/clock.h"
#include "core/app_shell.h"
#include "liveries/livery_matcher.h"
#include "simlink/ai_commands.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_queues.h"
#include "tests/ai_traffic/engine_fixture.h"

namespace hmor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A clock that moves only when read or moved on: each reading costs the given time, as if the
// engine's work took that long.
class ReadingClock final : public qdr::Clock {
public:
    explicit ReadingClock(std::chrono::nanoseconds cost) : cost_(cost) {}
    qdr::SteadyTime now() override {
        elapsed_ += cost_;
        return qdr::SteadyTime(std::chrono::duration_cast<qdr::SteadyTime::duration>(elapsed_));
    }
    void sleepUntil(qdr::SteadyTime until) override { elapsed_ = std::max(elapsed_, until.time_since_epoch()); }
    void advance(std::chrono::nanoseconds step) { elapsed_ += step; }

private:
    std::chrono::nanoseconds cost_;
    std::chrono::nanoseconds elapsed_{0};
};

class TickTest : public EngineTest {
protected:
    static std::vector<qdr::AiCreateCmd> takeCreations() {
        std::lock_guard lock(qdr::simQueueMutex);
        return std::exchange(qdr::createQueue, {});
    }
    static std::vector<uint32_t> takeRemovals() {
        std::lock_guard lock(qdr::simQueueMutex);
        return std::exchange(qdr::removeQueue, {});
    }
    static qdr::AiCreateCmd creation(uint32_t recordId) {
        qdr::AiCreateCmd command;
        command.recordId = recordId;
        command.callsign = fmt::format("C{}", recordId);
        return command;
    }
    // A live aircraft that waits on the adding stack for its creation request.
    static qdr::LiveAc& spawned(uint32_t id, const std::string& callsign, const std::string& type = "A320") {
        qdr::LiveAc& ac = addLive({.id = id, .callsign = callsign, .type = type});
        ac.simStatus = qdr::SimStatus::adding2sim;
        ac.liveryTitle = "Title of " + callsign;
        ac.posBlock.latitude = 52.5;
        ac.posBlock.heading = 1.0;
        qdr::addingStack.push_back(id);
        return ac;
    }
};

// Queued records are taken from the back: all of them while the tick is within its time budget,
// else the pace that works the batch off before the next reply, at least two a tick.
TEST_F(TickTest, QueuedRecordsAreTakenFromTheBackWithinTheTicksBudget) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds readingCost;
        std::vector<std::size_t> liveAfterEachTick;
    };
    const std::vector<Case> cases = {
        {"within the budget", std::chrono::nanoseconds(0), {10}},
        {"over the budget from the first reading", std::chrono::milliseconds(1), {2, 4, 6, 8, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        ReadingClock clock(c.readingCost);
        const qdr::ScopedClock useClock(clock);
        qdr::gf_setTrafficHandOver(true);
        std::vector<qdr::TrafficRecord> batch;
        for (uint32_t i = 0; i < 10; ++i)
            batch.push_back(trafficRecord({.id = 0x100000 + i, .callsign = "KLM" + std::to_string(i)}));
        qdr::gf_takeInTraffic(batch, 30);
        for (std::size_t live : c.liveAfterEachTick) {
            ticks(1);
            EXPECT_EQ(qdr::liveAcList.size(), live);
        }
        ASSERT_GE(qdr::liveAcList.size(), 2u);
        EXPECT_EQ(qdr::liveAcList[0].trafficId, 0x100009u);
        EXPECT_EQ(qdr::liveAcList[1].trafficId, 0x100008u);
        std::lock_guard lock(qdr::trafficMutex);
        EXPECT_TRUE(qdr::trafficQueue.empty());
    }
}

// 500 aircraft and a reply of 540 records every 2 s (the other 40 are second ids of known
// flights): whatever the records cost, each reply is taken in before the next one comes, and
// every aircraft's stream has the position of every reply.
TEST_F(TickTest, FiveHundredAircraftTakeInEveryReplyOfTwoSeconds) {
    constexpr uint32_t aircraft = 500;
    constexpr uint32_t secondIds = 40;
    constexpr int replies = 4;
    constexpr double t0 = 1718000000.0;
    const auto replyAt = [](double dataTime) {
        std::vector<qdr::TrafficRecord> batch;
        // Worked off from the back: the second ids come after their flights.
        for (uint32_t i = 0; i < secondIds; ++i)
            batch.push_back(trafficRecord({.id = 0x500000 + i, .callsign = fmt::format("EZY{}", i), .dataTime = dataTime}));
        for (uint32_t i = 0; i < aircraft; ++i) {
            const double movedNm = 100.0 * (dataTime - t0) / 3600.0;
            const qdr::LatLon at = travel({52.0 + i * 0.002, 4.0}, 90.0, movedNm);
            batch.push_back(trafficRecord({.id = 0x400000 + i, .callsign = fmt::format("EZY{}", i), .dataTime = dataTime,
                                           .altitudeFt = 3000.0, .speedKt = 100.0, .latitude = at.lat,
                                           .longitude = at.lon}));
        }
        return batch;
    };
    struct Case {
        const char* name;
        std::chrono::nanoseconds readingCost;
    };
    for (const Case& c : {Case{"time stands still while the tick works", std::chrono::nanoseconds(0)},
                          Case{"each reading of the clock costs 20 us", std::chrono::microseconds(20)},
                          Case{"every reading exceeds the tick's budget", std::chrono::milliseconds(1)}}) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        qdr::gf_resetTrafficDrops();
        ReadingClock clock(c.readingCost);
        const qdr::ScopedClock useClock(clock);
        qdr::gf_setTrafficHandOver(true);
        for (int reply = 0; reply < replies; ++reply) {
            const double dataTime = t0 + 2.0 * reply;
            auto batch = replyAt(dataTime);
            ASSERT_EQ(batch.size(), 540u);
            qdr::gf_takeInTraffic(batch, 30);
            for (int tick = 0; tick < 200; ++tick) {
                qdr::lf_handleAddingStack();
                clock.advance(std::chrono::milliseconds(10));
            }
            ASSERT_EQ(qdr::liveAcList.size(), aircraft);
            const auto refreshed = std::count_if(qdr::liveAcList.begin(), qdr::liveAcList.end(), [&](const qdr::LiveAc& ac) {
                return ac.lastDataTime == dataTime && ac.posStream.size() == static_cast<std::size_t>(reply + 1);
            });
            EXPECT_EQ(refreshed, aircraft) << "reply " << reply;
        }
        EXPECT_EQ(qdr::gf_droppedTrafficBatches(), 0);
    }
}

TEST_F(TickTest, TheAddingStackIsLastInFirstOut) {
    spawned(0x100001, "DLH1");
    spawned(0x100002, "DLH2");
    spawned(0x100003, "DLH3");
    qdr::tickCounter = 1;  // creations wait in their deque for the pacing slot
    ticks(3);
    ASSERT_EQ(qdr::liveCreateDeque.size(), 3u);
    EXPECT_EQ(qdr::liveCreateDeque[0].recordId, 0x100003u);
    EXPECT_EQ(qdr::liveCreateDeque[2].recordId, 0x100001u);
    const qdr::AiCreateCmd& command = qdr::liveCreateDeque[0];
    EXPECT_EQ(command.callsign, "DLH3");
    EXPECT_EQ(command.title, "Title of DLH3");
    EXPECT_EQ(command.position.latitude, 52.5);
    EXPECT_DOUBLE_EQ(command.position.heading, 57.29577951308232);
    EXPECT_EQ(command.position.onGround, 0u);
}

TEST_F(TickTest, AnAircraftThatCannotBeToldApartIsNotCreated) {
    qdr::tickCounter = 1;
    qdr::LiveAc& noCallsign = spawned(0x100001, "X");
    noCallsign.callsign.clear();
    ticks(1);
    EXPECT_TRUE(noCallsign.eraseNow);
    EXPECT_THAT(logText(), HasSubstr("==> lf_handleAddingStack"));
    ticks(1);  // the sweep
    EXPECT_EQ(qdr::liveAcList.size(), 0u);

    // A second aircraft under a callsign whose creation is requested, or that is in the
    // simulator, is refused; one that only waits on the stack behind it is not in the way.
    spawned(0x100002, "DLH1");
    spawned(0x100003, "DLH1", "B738");
    ticks(1);
    ticks(1);
    ASSERT_EQ(qdr::liveCreateDeque.size(), 1u);
    EXPECT_EQ(qdr::liveCreateDeque[0].recordId, 0x100003u);
    EXPECT_TRUE(qdr::gf_findLiveAc(0x100002)->eraseNow);
    EXPECT_THAT(logText(), HasSubstr("callsign DLH1 already live or pending"));
}

// Removed while it still waits on the stack: nothing was sent, and nothing is created.
TEST_F(TickTest, AnAircraftRemovedOnTheAddingStackIsNeverCreated) {
    qdr::tickCounter = 1;
    qdr::LiveAc& ac = spawned(0x100001, "DLH1");
    qdr::removeAircraftFromSim(ac);
    ticks(2);
    EXPECT_TRUE(qdr::liveCreateDeque.empty());
    EXPECT_TRUE(qdr::liveAcList.empty());
}

// A creation that was never identified: the aircraft is not made again at once, and each
// further one keeps it away twice as long.
TEST_F(TickTest, AnAircraftNeverIdentifiedIsMadeAgainOnlyAfterABackOff) {
    const RecordSpec spec{.id = 0x100001, .callsign = "DLH1"};
    const auto notIdentified = [&] {
        spawned(spec.id, spec.callsign);
        qdr::gf_queueCreateFailed(spec.id, qdr::CreateFailure::notIdentified);
        ticks(1);
        ASSERT_EQ(qdr::gf_findLiveAc(spec.id), nullptr);
    };
    const auto madeAgain = [&](int64_t tick) {
        qdr::tickCounter = tick;
        auto record = trafficRecord(spec);
        qdr::lf_applyTrafficRecord(record);
        const bool made = qdr::gf_findLiveAc(spec.id) != nullptr;
        qdr::liveAcList.clear();
        return made;
    };
    qdr::tickCounter = 1000;
    notIdentified();
    EXPECT_THAT(logText(), HasSubstr("never showed up in the simulator, not created again for 2 minutes"));
    EXPECT_FALSE(madeAgain(1000 + 11999));
    EXPECT_TRUE(madeAgain(1000 + 12000));
    notIdentified();
    EXPECT_FALSE(madeAgain(13000 + 23999));
    EXPECT_TRUE(madeAgain(13000 + 24000));
}

// A parked live aircraft marks its stand occupied from its creation on. Every way it leaves the
// engine before it reached the simulator frees the stand again.
TEST_F(TickTest, AStandIsFreedOnEveryWayOutOfAParkedAircraft) {
    struct Case {
        const char* name;
        std::function<void(qdr::LiveAc&)> wayOut;
    };
    const std::vector<Case> cases = {
        {"a ghost", [](qdr::LiveAc&) { qdr::removeGhost("DLH1"); }},
        {"a blocked callsign in the buffer",
         [](qdr::LiveAc& ac) {
             ac.simStatus = qdr::SimStatus::buffer;
             qdr::gf_queueNewObjectId({0, ac.trafficId, 0, qdr::NewObjectKind::blockedCallsign, 0.0, 0.0});
         }},
        {"removed for a time shift", [](qdr::LiveAc& ac) { qdr::removeAircraftFromSim(ac); }},
        {"its callsign taken", [](qdr::LiveAc&) {
             qdr::LiveAc& other = addLive({.id = 0x100009, .callsign = "DLH1_", .type = "B738"});
             other.simStatus = qdr::SimStatus::active;
             other.objectId = 99;
             other.posStream.front().playTick = 1'000'000;
         }},
        {"refused by the simulator",
         [](qdr::LiveAc& ac) { qdr::gf_queueCreateFailed(ac.trafficId, qdr::CreateFailure::refusedBySim); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        qdr::standList = {qdr::Stand("A1", {}, {52.3, 4.76}, 0.0, 20.0, false, false, false)};
        qdr::standList[0].standId = 1;
        qdr::tickCounter = 1;
        qdr::LiveAc& ac = spawned(0x100001, "DLH1_");
        ac.standId = 1;
        ac.setMoveState(qdr::MoveState::parked);
        qdr::gf_setStandOccupied(1, true);
        qdr::liveCreateDeque.push_back(creation(0x100001));
        qdr::addingStack.clear();
        if (std::string(c.name) == "its callsign taken") qdr::addingStack.push_back(0x100001);
        c.wayOut(ac);
        ticks(2);
        EXPECT_EQ(qdr::gf_findLiveAc(0x100001), nullptr);
        EXPECT_FALSE(qdr::standList[0].occupied);
    }
    qdr::refusedLiveries.clear();
    qdr::notCreatedLiveries.clear();
}

// Only the aircraft that stands on a stand frees it: one that drives there does not, nor one
// pushed back from it after another has taken it.
TEST_F(TickTest, OnlyTheAircraftStandingOnAStandFreesIt) {
    qdr::standList = {qdr::Stand("A1", {}, {52.3, 4.76}, 0.0, 20.0, false, false, false)};
    qdr::standList[0].standId = 1;
    const auto onStand = [](uint32_t id, const std::string& callsign, qdr::MoveState state) -> qdr::LiveAc& {
        qdr::LiveAc& ac = addLive({.id = id, .callsign = callsign});
        ac.simStatus = qdr::SimStatus::active;
        ac.objectId = id & 0xff;
        ac.standId = 1;
        ac.setMoveState(state);
        return ac;
    };
    onStand(0x100001, "DLH1", qdr::MoveState::parked);
    onStand(0x100002, "DLH2", qdr::MoveState::parking);
    onStand(0x100003, "DLH3", qdr::MoveState::pushing_back);
    qdr::gf_setStandOccupied(1, true);
    qdr::removeAircraftFromSim(*qdr::gf_findLiveAc(0x100002));
    qdr::removeAircraftFromSim(*qdr::gf_findLiveAc(0x100003));
    EXPECT_TRUE(qdr::standList[0].occupied);
    qdr::removeAircraftFromSim(*qdr::gf_findLiveAc(0x100001));
    EXPECT_FALSE(qdr::standList[0].occupied);
}

TEST_F(TickTest, PacingOfRemovalsCreationsAndParkActions) {
    for (uint32_t id = 1; id <= 12; ++id) qdr::removeDeque.push_back(1000 + id);
    qdr::liveCreateDeque = {creation(20001), creation(20002)};
    qdr::staticCreateDeque = {creation(1), creation(2)};
    qdr::parkActionList.resize(2);
    qdr::standList.resize(1);  // park actions are worked off only while the park airport has stands
    std::vector<int64_t> removalTicks;
    std::vector<std::pair<int64_t, uint32_t>> creations;
    std::vector<int64_t> parkActionTicks;
    std::size_t parkActions = qdr::parkActionList.size();
    for (int i = 0; i < 300; ++i) {
        const int64_t tick = qdr::tickCounter.load();
        qdr::lf_handleAddingStack();
        for (uint32_t id : takeRemovals()) {
            removalTicks.push_back(tick);
            EXPECT_EQ(id, 1000 + removalTicks.size());
        }
        for (const auto& command : takeCreations()) creations.emplace_back(tick, command.recordId);
        if (qdr::parkActionList.size() != parkActions) {
            parkActionTicks.push_back(tick);
            parkActions = qdr::parkActionList.size();
        }
    }
    EXPECT_EQ(removalTicks, (std::vector<int64_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}));
    // Live creations first, one per 50 ticks; a static one only when no live one waits, and with
    // it one park action.
    EXPECT_THAT(creations, ElementsAre(std::pair<int64_t, uint32_t>{0, 20001}, std::pair<int64_t, uint32_t>{50, 20002},
                                       std::pair<int64_t, uint32_t>{100, 1}, std::pair<int64_t, uint32_t>{150, 2}));
    EXPECT_EQ(parkActionTicks, (std::vector<int64_t>{100, 150}));
}

TEST_F(TickTest, ObjectsAroundTheUserEvery20TicksAndTheUserDataEverySecond) {
    connect();
    qdr::objectSearchRadius = 84080;
    ticks(201);
    // Airplanes and helicopters, each a type of its own: one request each.
    const auto objects = sim.callsOf("SimConnect_RequestDataOnSimObjectType");
    ASSERT_EQ(objects.size(), 22u);
    EXPECT_EQ(objects[0].id, qdr::requestObjectsAroundUser);
    EXPECT_EQ(objects[1].id, qdr::requestHelicoptersAroundUser);
    EXPECT_EQ(objects[0].data, 84080u);
    const auto user = sim.callsOf("SimConnect_RequestDataOnSimObject");
    EXPECT_EQ(std::count_if(user.begin(), user.end(), [](const auto& call) { return call.id == qdr::requestUserData; }),
              3);

    // A failed request stops the run.
    sim.failNextCalls("SimConnect_RequestDataOnSimObjectType");
    qdr::tickCounter = 300;
    ticks(1);
    EXPECT_THAT(logText(), HasSubstr("==> SimConnect request ac within range fails"));
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::simconnectError);
    EXPECT_TRUE(qdr::simRequestError.load());
}

TEST_F(TickTest, FlaggedRecordsGoAtTheEndOfTheTickAndTheOthersKeepTheirOrder) {
    for (uint32_t i = 1; i <= 4; ++i)
        addLive({.id = 0x100000 + i, .callsign = "AFR" + std::to_string(i)}).posStream.front().playTick = 100000;
    qdr::liveAcList[1].eraseNow = true;
    qdr::liveAcList[2].eraseCancelled = true;
    ticks(1);
    ASSERT_EQ(qdr::liveAcList.size(), 2u);
    EXPECT_EQ(qdr::liveAcList[0].trafficId, 0x100001u);
    EXPECT_EQ(qdr::liveAcList[1].trafficId, 0x100004u);
}

TEST_F(TickTest, TheReaderHandsOverWhileTheEngineTicks) {
    qdr::gf_setTrafficHandOver(true);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (uint32_t round = 0; round < 200; ++round) {
            std::vector<qdr::TrafficRecord> batch;
            for (uint32_t i = 0; i < 3; ++i)
                batch.push_back(trafficRecord({.id = 0x100000 + i, .callsign = "RYR" + std::to_string(i),
                                               .dataTime = 1718000000.0 + 2.0 * round}));
            qdr::gf_takeInTraffic(batch, 30);
            std::this_thread::yield();
        }
        done = true;
    });
    // Short of the play ticks (30 s ahead), so that the aircraft stay in the buffer.
    while (!done.load()) {
        if (qdr::tickCounter.load() < 2000)
            qdr::lf_handleAddingStack();
        else
            std::this_thread::yield();
    }
    reader.join();
    ticks(2);
    EXPECT_EQ(qdr::liveAcList.size(), 3u);
    EXPECT_GE(qdr::liveAcList[0].posStream.size(), 1u);
}

}  // namespace
}  // namespace hmor::test
