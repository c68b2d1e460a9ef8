// The SimConnect thread itself, running against the emulated simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/known_folders.h"
#include "platform/simconnect_library.h"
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

// The error of a handler leaves it only after the library's call has returned: no exception
// crosses the library (on Windows the C frames of a real DLL).
TEST_F(SimClientThread, WrongSimulatorEndsTheThreadButNotTheRun) {
    const int32_t periodsBefore = qp::gf_openTimerPeriods();
    sim.setIdentity("SunRise", 12, 0, 0, 0);
    std::jthread client(qdr::SimClient);
    ASSERT_TRUE(eventually([] { return !statusErrorText().empty(); }));
    client.join();  // ends by itself
    EXPECT_EQ(sim.dispatchFaults(), 0);
    EXPECT_EQ(qp::gf_openTimerPeriods(), periodsBefore);
    EXPECT_EQ(statusErrorText(),
              "71: MSFS 2024 is running ..., switch Simulator, or select the right sim in the drop down list above");
    EXPECT_FALSE(qdr::exitRequested.load());
    EXPECT_FALSE(sim.connected());
    EXPECT_FALSE(qdr::gf_windowGlobals().simConnectedFlag.load());
}

// On Windows the simulator's library is loaded at run time, by its full path: without one, or
// with one that cannot be loaded or lacks a call, the thread says so in the log and the status
// line and waits as for a simulator that is not running; a library put in place meanwhile is
// taken. (The Linux build links the emulated simulator in.)
TEST(SimClientLibrary, AMissingOrUnusableLibraryIsSaidAndWaitedFor) {
#ifndef _WIN32
    GTEST_SKIP() << "the emulated simulator is linked into this build";
#else
    if (qp::gf_simConnectExport("SimConnect_Open") != nullptr)
        GTEST_SKIP() << "a library is loaded already in this process (CTest runs each case alone)";
    hmor::test::restartLog();
    auto window = std::make_shared<hmor::test::RecordingWindow>();
    qdr::gf_installWindowPort(window);
    qdr::gf_resetExitState();
    qdr::gf_resetSimLinkRunState();
    hmor::test::TempDir empty;
    hmor::test::TempDir broken;
    hmor::test::writeFile(broken / "SimConnect.dll", "not a library");
    qp::gf_setSimConnectFoldersForTests({empty.path()});
    std::jthread client(qdr::SimClient);
    const std::string notFound =
        "SimConnect.dll not found beside hmor.exe: copy it from the simulator's SDK, SimConnect SDK\\lib\\SimConnect.dll";
    EXPECT_TRUE(eventually([&] { return statusText() == notFound; })) << statusText();
    // (The test's log reads '\\' as '/'.)
    EXPECT_NE(logText().find("==> SimConnect.dll not found beside hmor.exe: copy it from the simulator's SDK"),
              std::string::npos)
        << logText();

    const struct {
        std::filesystem::path folder;
        std::string said;
    } unusable[] = {
        {broken.path(), "cannot be loaded"},
        {HMOR_PARTIAL_SIMCONNECT_DIR, "has no SimConnect_Close: copy it from the simulator's SDK"},
    };
    for (const auto& library : unusable) {
        qp::gf_setSimConnectFoldersForTests({library.folder});
        EXPECT_TRUE(eventually([&] { return statusText().find(library.said) != std::string::npos; })) << statusText();
    }
    EXPECT_FALSE(qp::gf_loadSimConnect().loaded);

    // The emulated simulator's library beside the test program: loaded, named in the log.
    qp::gf_setSimConnectFoldersForTests({*qp::gf_executableFolder()});
    EXPECT_TRUE(eventually([] { return statusText() == "Waiting for MSFS 2020 ..."; })) << statusText();
    EXPECT_NE(logText().find("SimConnect.dll loaded: "), std::string::npos);
    EXPECT_NE(logText().find("(without SimConnect_AICreateNonATCAircraft_EX1, an SDK before MSFS 2024)"),
              std::string::npos);
    client.request_stop();
    client.join();
    qdr::gf_installWindowPort(nullptr);
#endif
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
