// The engine tick: records taken per tick, the adding stack, the pacing of creations and
// removals, the periodic requests, the end-of-tick sweep, and the reader thread handing over
// while the engine ticks.
#include "ai_traffic/engine_tick.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/traffic_intake.h"
#include "airports/stands.h"
#include "core/app_shell.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_queues.h"
#include "tests/ai_traffic/engine_fixture.h"

namespace hmor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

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

TEST_F(TickTest, TwoQueuedRecordsPerTickFromTheBack) {
    qdr::gf_setTrafficHandOver(true);
    std::vector<qdr::TrafficRecord> batch;
    for (uint32_t i = 0; i < 10; ++i)
        batch.push_back(trafficRecord({.id = 0x100000 + i, .callsign = "KLM" + std::to_string(i)}));
    qdr::gf_takeInTraffic(batch, 30);
    ticks(1);
    ASSERT_EQ(qdr::liveAcList.size(), 2u);
    EXPECT_EQ(qdr::liveAcList[0].trafficId, 0x100009u);
    EXPECT_EQ(qdr::liveAcList[1].trafficId, 0x100008u);
    ticks(4);
    EXPECT_EQ(qdr::liveAcList.size(), 10u);
    std::lock_guard lock(qdr::trafficMutex);
    EXPECT_TRUE(qdr::trafficQueue.empty());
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
    const auto objects = sim.callsOf("SimConnect_RequestDataOnSimObjectType");
    ASSERT_EQ(objects.size(), 11u);
    EXPECT_EQ(objects[0].id, qdr::requestObjectsAroundUser);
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
