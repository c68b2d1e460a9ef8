// The end of a run for each exit reason: restart or quit, the scans, the countdown, the per-run
// settings, and a close during the countdown.
#include "app/close_down.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "app/run_state.h"
#include "app/start_up.h"
#include "core/app_shell.h"
#include "core/engine_shared.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/window_globals.h"
#include "liveries/livery_matcher.h"
#include "platform/emulation/sim_emulator.h"
#include "simlink/sim_client.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_queues.h"
#include "traffic_service/reader_threads.h"
#include "traffic_service/rt_client.h"
#include "traffic_service/traffic_reader.h"
#include "traffic_service/weather_reader.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/stalled_lookup.h"

namespace hmor::test {
namespace {

using namespace std::chrono_literals;

class CloseDownTest : public ShellTest {
protected:
    // A session whose service's name no longer resolves (its DNS server does not answer, as the
    // StalledLookup in place makes it): the logout ends at its limit.
    static qdr::RtServiceConfig sessionWithAServiceNameThatHangs(std::chrono::milliseconds logoutLimit) {
        qdr::RtServiceConfig config;
        config.apiHost = StalledLookup::baseUrl(9);
        config.logoutTimeout = logoutLimit;
        qdr::gf_setRtServiceConfig(config);
        qdr::weatherReader.sessionGuid.set("GUID-1");
        qdr::trafficReader.sessionGuid.set("GUID-1");
        return config;
    }
    // The scans as the user left them: SCAN_LIVERIES still on from this start, SCAN_AIRPORTS
    // asked for during the run.
    void prepareRun() {
        qdr::SCAN_LIVERIES.value = true;
        qdr::SCAN_AIRPORTS.value = false;
        qdr::gf_rememberScansAtRunStart(false, false);
        qdr::SCAN_AIRPORTS.value = true;
        qdr::DESTINATION.value.set("EGLL");
        qdr::BLOCK_CALLSIGN.value.set("BAW12");
    }
};

TEST_F(CloseDownTest, EachReasonRestartsOrQuits) {
    struct Case {
        qdr::ExitReason reason;
        int32_t delay;
        bool restart;
        bool liveryScanOn;  // SCAN_LIVERIES after the close-down (SCAN_AIRPORTS is always kept)
        std::chrono::seconds waited;
        const char* logged;  // a line the close-down logs, in this order after "Exiting: ..."
    };
    const Case cases[] = {
        {qdr::ExitReason::notYetSet, 0, false, true, 0s, "Exiting: NOT YET SET"},
        {qdr::ExitReason::simWasClosed, 0, false, true, 0s, "Exiting: SIM WAS CLOSED"},
        {qdr::ExitReason::newFlight, 45, false, true, 10s,
         "New flight detected, HMOR will close, please restart manually ..."},
        {qdr::ExitReason::newSettings, 2, true, true, 2s, "Restarting after 2 seconds"},
        {qdr::ExitReason::userClosedSim, 0, false, true, 0s, "Exiting: USER CLOSED SIM"},
        {qdr::ExitReason::simconnectError, 9, true, false, 9s, "Restarting after 9 seconds"},
        {qdr::ExitReason::readerError, 15, true, false, 15s, "Restarting after 15 seconds"},
        {qdr::ExitReason::systemError, 0, false, true, 0s, "User closed HMOR"},
        {qdr::ExitReason::newVersion, 0, false, true, 0s, "Exiting: NEW VERSION"},
        {qdr::ExitReason::readerError, 0, true, false, 0s, "Exiting: READER ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(qdr::gf_exitReasonText(c.reason)) + " " + std::to_string(c.delay));
        restartLog();
        qdr::gf_resetExitState();
        prepareRun();
        qdr::gf_windowGlobals().displayQnh = 1019;
        if (c.reason != qdr::ExitReason::notYetSet) qdr::gf_requestExit(c.reason, c.delay);
        if (c.reason == qdr::ExitReason::systemError) qdr::gf_requestClose();
        const auto start = clock.now();

        qdr::lf_closingDown();

        EXPECT_EQ(qdr::restartPending.load(), c.restart);
        EXPECT_EQ(qdr::SCAN_LIVERIES.value.load(), c.liveryScanOn);
        EXPECT_TRUE(qdr::SCAN_AIRPORTS.value.load());
        EXPECT_EQ(qdr::DESTINATION.value.get(), "");
        EXPECT_EQ(qdr::BLOCK_CALLSIGN.value.get(), "");
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start), c.waited);
        const std::string log = logText();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        const bool countdown = c.restart && c.delay > 0;
        EXPECT_EQ(log.find("Restart countdown finished") != std::string::npos, countdown);
        EXPECT_EQ(log.find("------------------------------------------------") != std::string::npos, countdown);
        // A restart starts the next run afresh (its start waits for a pressure received anew);
        // a quit keeps the reason for the exit.
        EXPECT_EQ(qdr::exitRequested.load(), !c.restart && c.reason != qdr::ExitReason::notYetSet);
        EXPECT_EQ(qdr::gf_windowGlobals().displayQnh.load(), c.restart ? 0 : 1019);
    }
}

// Simulated time that lets the test act as the user at a chosen moment.
class UserAtClock final : public qdr::Clock {
public:
    explicit UserAtClock(std::function<void(std::chrono::nanoseconds)> user) : user_(std::move(user)) {}
    qdr::SteadyTime now() override { return inner_.now(); }
    void sleepUntil(qdr::SteadyTime until) override {
        inner_.sleepUntil(until);
        user_(inner_.now().time_since_epoch());
    }

private:
    qdr::ManualClock inner_;
    std::function<void(std::chrono::nanoseconds)> user_;
};

TEST_F(CloseDownTest, ACloseDuringTheCountdownQuits) {
    prepareRun();
    qdr::gf_requestExit(qdr::ExitReason::readerError, 15);
    std::vector<std::string> shown;
    UserAtClock user([&](std::chrono::nanoseconds elapsed) {
        shown.push_back(shownStatus());
        if (elapsed >= 3s) qdr::gf_requestClose();
    });
    const qdr::ScopedClock scoped(user);
    qdr::lf_closingDown();
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], "Restarting after 15 seconds");
    EXPECT_EQ(shown[2], "Restarting after 13 seconds");
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_FALSE(qdr::restartPending.load());
    EXPECT_EQ(qdr::closeRequested.load(), 1);
    EXPECT_EQ(logText().find("Restart countdown finished"), std::string::npos);
}

// A close while the run's state is reset for the restart (here a reader of the ended run is
// still leaving) ends the program; the reset must not forget it.
TEST_F(CloseDownTest, ACloseWhileTheRunIsResetQuits) {
    prepareRun();
    qdr::gf_requestExit(qdr::ExitReason::newSettings, 0);
    qdr::trafficReader.readerDone = true;
    qdr::trafficReader.readerStarted = true;
    UserAtClock user([](std::chrono::nanoseconds) {
        qdr::gf_requestClose();
        qdr::trafficReader.readerStarted = false;
    });
    const qdr::ScopedClock scoped(user);
    qdr::lf_closingDown();
    EXPECT_FALSE(qdr::restartPending.load());
    EXPECT_EQ(qdr::closeRequested.load(), 1);
    EXPECT_NE(logText().find("Restart cancelled: the window was closed"), std::string::npos);
}

// After error 150 the user types the Community path: the error's wait ends and the run restarts.
TEST_F(CloseDownTest, ARestartRequestEndsTheWaitOfASystemError) {
    qdr::exitReason = qdr::ExitReason::systemError;
    std::thread user([&] {
        while (clock.sleeps() < 3) std::this_thread::yield();
        qdr::gf_requestExit(qdr::ExitReason::newSettings, 3);
    });
    qdr::lf_closingDown();
    user.join();
    EXPECT_TRUE(qdr::restartPending.load());
    EXPECT_EQ(logText().find("User closed HMOR"), std::string::npos);
}

// The close-down against the emulated simulator, connected as the SimConnect thread leaves it
// (nobody dispatches any more): objects of this connection, and the simulator paused, so that
// no frame comes.
class CloseDownInSimTest : public CloseDownTest {
protected:
    void SetUp() override {
        CloseDownTest::SetUp();
        qdr::gf_resetSimLinkRunState();  // nothing of another test's connection
        sim.reset();
        sim.setAcceptingConnections(true);
        ASSERT_GE(SimConnect_Open(&handle, "HMOR", nullptr, 0, nullptr, 0), 0);
        qdr::gf_setSimConnection(handle);
        qdr::gf_setupSimConnect(handle);
        qdr::gf_dispatchSimMessages(handle);
        qdr::gf_windowGlobals().simConnectedFlag = true;
    }
    void TearDown() override {
        qdr::gf_setSimConnection(nullptr);
        SimConnect_Close(handle);
        sim.reset();
        CloseDownTest::TearDown();
    }
    uint32_t created(const std::string& atcId) {
        const SIMCONNECT_DATA_INITPOSITION at{51.47, -0.46, 100.0, 0, 0, 0, 1, 0};
        sim.installTitles({"Livery"});
        EXPECT_GE(SimConnect_AICreateNonATCAircraft(handle, "Livery", atcId.c_str(), at, qdr::requestCreateAc), 0);
        return sim.aiObjectIds().back();
    }

    qdr::platform::SimEmulator& sim = qdr::platform::gf_simEmulator();
    HANDLE handle = nullptr;
};

qdr::LiveAc lf_liveAc(const std::string& callsign, uint32_t trafficId, qdr::SimStatus status, uint32_t objectId) {
    qdr::LiveAc live;
    live.callsign = callsign;
    live.trafficId = trafficId;
    live.simStatus = status;
    live.objectId = objectId;
    return live;
}

// Each object of the run is removed once: those whose removal the engine had not yet passed on
// too, none whose removal was sent already. The removals are sent at once, not with a frame
// (a paused simulator sends none), and the log counts those sent. The later steps (leaving
// the park airport) find none left and warn of nothing.
TEST_F(CloseDownInSimTest, EveryAiObjectIsRemovedOnceAlsoWhileThePausedSimulatorSendsNoFrames) {
    const uint32_t id1 = created("BAW1");
    const uint32_t id2 = created("DLH2*");
    const uint32_t id3 = created("BAW3");
    const uint32_t id4 = created("BAW4");
    const uint32_t id5 = created("BAW5");
    SimConnect_AIRemoveObject(handle, id4, qdr::requestRemoveAc);  // its removal went out before
    sim.setPaused(true);
    qdr::liveAcList.push_back(lf_liveAc("BAW1", 0x4ca001, qdr::SimStatus::active, id1));
    qdr::liveAcList.push_back(lf_liveAc("BAW3", 0x4ca003, qdr::SimStatus::removingfromsim, id3));
    qdr::liveAcList.push_back(lf_liveAc("BAW4", 0x4ca004, qdr::SimStatus::removingfromsim, id4));
    qdr::liveAcList.push_back(lf_liveAc("BAW5", 0x4ca005, qdr::SimStatus::liveryrespawn, id5));
    qdr::removeDeque = {id3, id5};
    qdr::StaticAc parked = qdr::initStaticAc(qdr::TrafficAc{}, 0, 51.47, -0.46, 0.0, false);
    parked.callsign = "DLH2*";
    parked.simStatus = qdr::SimStatus::active;
    parked.objectId = id2;
    qdr::staticAcList.push_back(parked);
    sim.clearCalls();
    qdr::gf_requestExit(qdr::ExitReason::userClosedSim, 0);

    qdr::lf_closingDown();

    const std::string log = logText();
    EXPECT_NE(log.find("4 AI aircraft removed from the simulator"), std::string::npos) << log;
    EXPECT_EQ(log.find("==> "), std::string::npos) << log;
    std::vector<uint32_t> removed;
    for (const auto& call : sim.callsOf("SimConnect_AIRemoveObject")) removed.push_back(call.objectId);
    EXPECT_EQ(removed, (std::vector<uint32_t>{id3, id5, id1, id2}));
    EXPECT_TRUE(sim.aiObjectIds().empty());
}

// The refusal that raises error 81 comes in while the run ends: the close-down still removes
// every object, the one reported behind the refusal too, and ends as it should.
TEST_F(CloseDownInSimTest, ARefusedLiveryDuringTheCloseDownCannotBreakItOff) {
    const uint32_t behind = created("RYR21");
    sim.clearCalls();
    for (int i = 1; i < 20; ++i) qdr::refusedLiveries.insert("Title " + std::to_string(i));
    qdr::LiveAc refused = lf_liveAc("RYR20", 0x4ca020, qdr::SimStatus::adding2sim, 0);
    refused.liveryTitle = "Title 20";
    qdr::liveAcList.push_back(refused);
    qdr::liveAcList.push_back(lf_liveAc("RYR21", 0x4ca021, qdr::SimStatus::adding2sim, 0));
    qdr::gf_queueCreateFailed(0x4ca020, qdr::CreateFailure::refusedBySim);
    qdr::gf_queueNewObjectId({behind, 0x4ca021, 0, qdr::NewObjectKind::liveCreated, 0.0, 100.0});
    qdr::DESTINATION.value.set("EGLL");
    qdr::gf_requestExit(qdr::ExitReason::userClosedSim, 0);

    qdr::lf_closingDown();

    ASSERT_EQ(sim.callsOf("SimConnect_AIRemoveObject").size(), 1u);
    EXPECT_EQ(sim.callsOf("SimConnect_AIRemoveObject")[0].objectId, behind);
    EXPECT_FALSE(sim.aiObject(behind));
    EXPECT_EQ(qdr::DESTINATION.value.get(), "");
    const std::string log = logText();
    EXPECT_NE(log.find("Error 81"), std::string::npos) << log;
    EXPECT_EQ(log.find("lf_closingDown exception"), std::string::npos) << log;
    qdr::refusedLiveries.clear();
}

// Objects the link created that no record holds, because the search never identified them
// (created beyond its reach) or because the link gave up on them: the close removes them too,
// each once, and leaves the user's own and others' aircraft alone.
TEST_F(CloseDownInSimTest, ObjectsOfTheLinksCreationsThatNoRecordHoldsAreRemoved) {
    sim.installTitles({"Livery"});
    qdr::AiCreateCmd creation;
    creation.position = {52.3, 4.76, 30000.0, 0.0, 0.0, 0.0, 0, 0};
    creation.callsign = "KLM7";
    creation.title = "Livery";
    creation.recordId = 0x4ca041;
    qdr::gf_queueAcCreation(creation);
    sim.advanceFrames(1);  // sends the creation; the simulator names the object it made
    qdr::gf_dispatchSimMessages(handle);
    ASSERT_EQ(sim.aiObjectIds().size(), 1u);
    const uint32_t unidentified = sim.aiObjectIds()[0];
    ASSERT_EQ(qdr::gf_unidentifiedCreations(), 1u);
    qdr::platform::SimAircraftState other;
    other.atcId = "BAW9";
    const uint32_t foreign = sim.addForeignAircraft(other);
    sim.setPaused(true);
    sim.clearCalls();
    qdr::gf_requestExit(qdr::ExitReason::userClosedSim, 0);

    qdr::lf_closingDown();

    ASSERT_EQ(sim.callsOf("SimConnect_AIRemoveObject").size(), 1u);
    EXPECT_EQ(sim.callsOf("SimConnect_AIRemoveObject")[0].objectId, unidentified);
    EXPECT_EQ(sim.aiObjectIds(), std::vector<uint32_t>{foreign});
    EXPECT_NE(logText().find("1 AI aircraft removed from the simulator"), std::string::npos) << logText();
}

// A creation sent before the close is identified only after several quiet rounds: the removals
// wait for it (within their limit), and its object is removed too.
TEST_F(CloseDownInSimTest, TheRemovalsWaitForCreationsStillUnidentified) {
    const uint32_t late = created("RYR31");
    sim.clearCalls();
    qdr::liveAcList.push_back(lf_liveAc("RYR31", 0x4ca031, qdr::SimStatus::adding2sim, 0));
    // What the SimConnect thread holds of the creation it sent.
    qdr::pendingCreationList.push_back({7, 0x4ca031, "RYR31", 0});
    qdr::gf_notePendingCreations();
    UserAtClock simulator([late](std::chrono::nanoseconds elapsed) {
        if (elapsed < 1s || qdr::pendingCreationList.empty()) return;
        // The object shows up in the reply to a request for the objects around the user.
        qdr::pendingCreationList.clear();
        qdr::gf_queueNewObjectId({late, 0x4ca031, 0, qdr::NewObjectKind::liveCreated, 0.0, 100.0});
        qdr::gf_notePendingCreations();
    });
    const qdr::ScopedClock scoped(simulator);
    qdr::gf_requestExit(qdr::ExitReason::userClosedSim, 0);

    qdr::lf_closingDown();

    ASSERT_EQ(sim.callsOf("SimConnect_AIRemoveObject").size(), 1u);
    EXPECT_FALSE(sim.aiObject(late));
    EXPECT_NE(logText().find("1 AI aircraft removed from the simulator"), std::string::npos) << logText();
    qdr::pendingCreationList.clear();
    qdr::gf_notePendingCreations();
}

// Creations sent before the close whose models take the simulator 12 s and 60 s to load, while
// the SimConnect thread goes on dispatching: the close removes the first object as the simulator
// names it, waits for the second until the simulator has had 40 s for it, and then names it in
// the log as given up; that object is the only one the simulator still makes afterwards.
TEST_F(CloseDownInSimTest, TheCloseWaitsForCreationsWithinItsBoundAndNamesThoseItGivesUp) {
    sim.installTitles({"Livery"});
    const auto send = [&](const std::string& callsign, uint32_t recordId, int loadingFrames) {
        sim.setCreationDelay(loadingFrames, loadingFrames);
        qdr::AiCreateCmd creation;
        creation.position = {51.47, -0.46, 3000.0, 0.0, 0.0, 0.0, 0, 0};
        creation.callsign = callsign;
        creation.title = "Livery";
        creation.recordId = recordId;
        qdr::gf_queueAcCreation(creation);
        sim.advanceFrames(1);  // the frame that sends it
        qdr::gf_dispatchSimMessages(handle);
    };
    std::chrono::nanoseconds lastRound{};
    UserAtClock simulator([&](std::chrono::nanoseconds elapsed) {
        sim.advanceFrames(static_cast<int>((elapsed - lastRound) / 100ms));
        lastRound = elapsed;
        qdr::gf_dispatchSimMessages(handle);
    });
    const qdr::ScopedClock scoped(simulator);
    send("KLM0", 0x4ca050, 0);  // the simulator names the objects of this connection: both are sent at once
    sim.removeObject(sim.aiObjectIds().at(0));
    qdr::gf_dispatchSimMessages(handle);
    send("KLM1", 0x4ca051, 120);
    send("KLM2", 0x4ca052, 600);
    ASSERT_EQ(qdr::gf_creationsAwaitingObject(), 2u);
    sim.clearCalls();
    qdr::gf_requestExit(qdr::ExitReason::userClosedSim, 0);

    qdr::lf_closingDown();

    EXPECT_GE(lastRound, 40s);
    EXPECT_LT(lastRound, 41s);
    ASSERT_EQ(sim.callsOf("SimConnect_AIRemoveObject").size(), 1u);
    EXPECT_TRUE(sim.aiObjectIds().empty());
    const std::string log = logText();
    EXPECT_NE(log.find("==> 1 creations not yet made by the simulator at the close: KLM2\n"), std::string::npos) << log;
    sim.advanceFrames(600);
    ASSERT_EQ(sim.aiObjectIds().size(), 1u);
    EXPECT_EQ(sim.aiObject(sim.aiObjectIds()[0])->state.atcId, "KLM2");
}

// The service's name no longer resolves (its DNS server does not answer): the logout at the close
// ends at its own limit; the close does not wait for the lookup. The real network wait is the
// subject here, so the bound is on the steady clock.
TEST_F(CloseDownTest, ALookupThatHangsHoldsTheCloseNoLongerThanTheLogoutsLimit) {
    if (!StalledLookup::supported()) GTEST_SKIP() << "Windows' name lookup cannot be made to hang from inside the test";
    const StalledLookup lookup(std::chrono::seconds(20));
    const qdr::RtServiceConfig config = sessionWithAServiceNameThatHangs(1s);
    qdr::gf_requestExit(qdr::ExitReason::userClosedSim, 0);

    const auto start = std::chrono::steady_clock::now();
    qdr::lf_closingDown();
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_LE(took, config.logoutTimeout + 1s) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(lookup.begun(), 1u);
    EXPECT_NE(logText().find("Deauthentication failed: Timeout was reached"), std::string::npos) << logText();
    qdr::gf_setRtServiceConfig({});
    qdr::gf_resetRtReaders();
}

// The service's name no longer resolves while a model the close waits for still loads: the
// logout's wait and the wait for the creation run side by side, not one after the other. Both are
// real waits (the network's, the simulator's real-time frames), so the bound is on the steady clock.
TEST_F(CloseDownInSimTest, AHangingLogoutAndALoadingModelAreWaitedForSideBySide) {
    if (!StalledLookup::supported()) GTEST_SKIP() << "Windows' name lookup cannot be made to hang from inside the test";
    const StalledLookup lookup(std::chrono::seconds(20));
    sessionWithAServiceNameThatHangs(3s);
    qdr::gf_setClock(nullptr);  // the program's clock is the steady clock
    sim.installTitles({"Livery"});
    sim.setRealTime(true, 30.0);
    sim.setCreationDelay(90, 90);  // 3 s
    qdr::AiCreateCmd creation;
    creation.position = {51.47, -0.46, 3000.0, 0.0, 0.0, 0.0, 0, 0};
    creation.callsign = "KLM1";
    creation.title = "Livery";
    creation.recordId = 0x4ca051;
    qdr::gf_queueAcCreation(creation);
    std::chrono::steady_clock::duration took{};
    {
        // The SimConnect thread's part: the simulator's messages are handled while the close runs.
        std::jthread simClient([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                qdr::gf_dispatchSimMessages(handle);
                std::this_thread::sleep_for(1ms);
            }
        });
        while (qdr::gf_creationsAwaitingObject() == 0) std::this_thread::sleep_for(1ms);
        qdr::gf_requestExit(qdr::ExitReason::userClosedSim, 0);
        const auto start = std::chrono::steady_clock::now();
        qdr::lf_closingDown();
        took = std::chrono::steady_clock::now() - start;
    }
    // One after the other they take 6 s and more.
    EXPECT_LT(took, 5s) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_TRUE(sim.aiObjectIds().empty());
    EXPECT_NE(logText().find("Deauthentication failed: Timeout was reached"), std::string::npos) << logText();
    sim.setRealTime(false);
    qdr::gf_setRtServiceConfig({});
    qdr::gf_resetRtReaders();
    qdr::gf_setClock(&clock);
}

TEST_F(CloseDownTest, TheTimeShiftIsKeptOnlyWhenAskedFor) {
    struct Case {
        bool keep, simTime;
        bool shiftKept, simTimeAfter;
    };
    const Case cases[] = {{true, false, true, false}, {true, true, false, true}, {false, true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keep << " sim time " << c.simTime);
        qdr::gf_resetExitState();
        qdr::KEEP_SIM_TIME_PAR.value = c.keep;
        qdr::SIM_TIME.value = c.simTime;
        qdr::TIME_SHIFT_HOURS.value = 5;
        qdr::gf_requestExit(qdr::ExitReason::userClosedSim, 0);
        qdr::lf_closingDown();
        EXPECT_EQ(qdr::TIME_SHIFT_HOURS.value.load(), c.shiftKept ? 5 : 0);
        EXPECT_EQ(qdr::SIM_TIME.value.load(), c.simTimeAfter);
    }
}

}  // namespace
}  // namespace hmor::test
