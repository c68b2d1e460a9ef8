// The SimConnect thread itself, running against the emulated simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/timer_period.h"
#include "simlink/ai_commands.h"
#include "simlink/sim_ids.h"
#include "tests/simlink/simlink_fixture.h"

namespace qp = qdr::platform;
using hmor::test::logText;
using hmor::test::SimLinkTest;
using hmor::test::statusErrorText;
using hmor::test::statusText;

namespace {

// Waits (at most a generous while) until the condition holds.
bool eventually(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool connectionUsable() {
    return qdr::gf_sendSimRequest([](HANDLE) { return S_OK; }).has_value();
}

using SimClientThread = SimLinkTest;

TEST_F(SimClientThread, RetriesTheOpenUntilStoppedOrClosed) {
    sim.setAcceptingConnections(false);
    {
        std::jthread client(qdr::SimClient);
        ASSERT_TRUE(eventually([&] { return sim.openAttempts() >= 3; }));
        EXPECT_EQ(statusText(), "Waiting for MSFS 2020 ...");
        client.request_stop();
    }
    EXPECT_FALSE(sim.connected());
    EXPECT_NE(logText().find("Waiting for MSFS 2020 ..."), std::string::npos);

    // Closing the window ends the wait as well.
    qdr::SIM_CHOICE.value.set("MSFS 2024");
    const int attempts = sim.openAttempts();
    std::jthread client(qdr::SimClient);
    ASSERT_TRUE(eventually([&] { return sim.openAttempts() > attempts; }));
    EXPECT_EQ(statusText(), "Waiting for MSFS 2024 ...");
    qdr::closeRequested = 1;
    client.join();
    EXPECT_FALSE(connectionUsable());
}

TEST_F(SimClientThread, ConnectsSendsOnFramesAndClosesOnStop) {
    const int32_t periodsBefore = qp::gf_openTimerPeriods();
    sim.holdFrames(true);
    {
        std::jthread client(qdr::SimClient);
        ASSERT_TRUE(eventually([] { return !qdr::gf_windowGlobals().simNameText.get().empty(); }));
        EXPECT_TRUE(qdr::gf_windowGlobals().simConnectedFlag.load());
        EXPECT_FALSE(qdr::simNotYetConnected.load());
        EXPECT_EQ(qdr::gf_windowGlobals().simNameText.get(), "MSFS 2020 (11.0.0.0)");
        sim.setRunning(true);
        ASSERT_TRUE(eventually([] { return qdr::simRunning.load(); }));

        // An engine thread swaps positions and queues events while the frames come.
        const uint32_t id = sim.addForeignAircraft({});
        qdr::gf_requestUserAcPosition();
        ASSERT_TRUE(eventually([] { return qdr::userObjectId.load() == 1; }));
        std::jthread engine([id](std::stop_token stop) {
            for (int tick = 0; !stop.stop_requested() && tick < 300; ++tick) {
                qdr::AiPositionCmd command;
                command.objectId = id;
                command.block.latitude = tick;
                qdr::positionFillBuffer->push_back(command);
                qdr::gf_swapPositionBuffers();
                if (tick % 20 == 0) qdr::gf_setNavLights(id, tick % 40 == 0 ? 1 : 0);
                if (tick % 100 == 0) qdr::gf_requestUserAcPosition();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        for (int i = 0; i < 30; ++i) {
            sim.releaseHeldFrames(1);
            ASSERT_TRUE(sim.waitUntilDelivered(std::chrono::seconds(10)));
            sim.advanceFrames(1);
        }
        engine.join();
        sim.releaseHeldFrames(1);
        ASSERT_TRUE(sim.waitUntilDelivered(std::chrono::seconds(10)));
        EXPECT_FALSE(sim.callsOf("SimConnect_SetDataOnSimObject").empty());
        EXPECT_FALSE(sim.aiObject(id)->events.empty());
        client.request_stop();
    }
    EXPECT_NE(logText().find("SimConnect closed ok"), std::string::npos);
    EXPECT_FALSE(sim.connected());
    EXPECT_FALSE(connectionUsable());
    EXPECT_FALSE(qdr::gf_windowGlobals().simConnectedFlag.load());
    EXPECT_EQ(qp::gf_openTimerPeriods(), periodsBefore);
}

TEST_F(SimClientThread, WrongSimulatorEndsTheThreadButNotTheRun) {
    const int32_t periodsBefore = qp::gf_openTimerPeriods();
    sim.setIdentity("SunRise", 12, 0, 0, 0);
    std::jthread client(qdr::SimClient);
    client.join();  // ends by itself
    EXPECT_EQ(qp::gf_openTimerPeriods(), periodsBefore);
    EXPECT_EQ(statusErrorText(),
              "71: MSFS 2024 is running ..., switch Simulator, or select the right sim in the drop down list above");
    EXPECT_FALSE(qdr::exitRequested.load());
    EXPECT_FALSE(sim.connected());
    EXPECT_FALSE(qdr::gf_windowGlobals().simConnectedFlag.load());
}

TEST_F(SimClientThread, ClosedSimulatorEndsTheRun) {
    std::jthread client(qdr::SimClient);
    ASSERT_TRUE(eventually([] { return qdr::gf_windowGlobals().simConnectedFlag.load(); }));
    sim.quit();
    ASSERT_TRUE(eventually([] { return qdr::exitRequested.load(); }));
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::simWasClosed);
    client.request_stop();
    client.join();
    EXPECT_FALSE(connectionUsable());
}

}  // namespace
