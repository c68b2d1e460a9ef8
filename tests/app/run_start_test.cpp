// The start of a run against the emulated simulator and a scripted service, in simulated time:
// the wait for a simulator, the once-a-second sample, the login type, the first traffic and a
// Traffic Reader that never receives.
#include "app/run_start.h"

#include <gtest/gtest.h>

#include <future>

#include "app/run_state.h"
#include "core/app_shell.h"
#include "core/settings_keys.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "simlink/sim_ids.h"
#include "simlink/user_aircraft.h"
#include "tests/app/run_fixture.h"
#include "traffic_service/traffic_reader.h"

namespace hmor::test {
namespace {

using namespace std::chrono_literals;

class RunStartTest : public RunTest {
protected:
    std::future<bool> startRun() { return std::async(std::launch::async, [] { return qdr::lf_startThreads(); }); }
    static bool logged(const std::string& line) { return logText().find(line) != std::string::npos; }
};

TEST_F(RunStartTest, WithoutASimulatorTheStartWaitsUntilTheWindowIsClosed) {
    sim.setAcceptingConnections(false);
    auto run = startRun();
    ASSERT_TRUE(eventually([&] { return clock.elapsed() > 30s && logged("Waiting for MSFS 2020 ..."); }));
    EXPECT_EQ(run.wait_for(0s), std::future_status::timeout);
    qdr::gf_requestClose();
    ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(run.get());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(RunStartTest, AStandardLoginTurnsTheTimeControlsOff) {
    scriptService(1);
    qdr::KEEP_SIM_TIME_PAR.value = true;
    qdr::TIME_SHIFT_HOURS.value = 3;
    auto run = startRun();
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << logText();
    EXPECT_TRUE(run.get()) << logText();

    // The once-a-second sample of the user aircraft that clocks the main loop was asked for.
    bool sampleAsked = false;
    for (const auto& call : sim.callsOf("SimConnect_RequestDataOnSimObject")) {
        if (call.id == qdr::requestUserOnGround) sampleAsked = true;
    }
    EXPECT_TRUE(sampleAsked);
    EXPECT_TRUE(qdr::userOnGroundKnown.load());

    EXPECT_FALSE(qdr::KEEP_SIM_TIME_PAR.value.load());
    EXPECT_EQ(window->checked(qdr::KEEP_SIM_TIME_PAR.controlId), false);
    EXPECT_EQ(qdr::TIME_SHIFT_HOURS.value.load(), 0);
    for (const auto* control : {static_cast<const qdr::WinControl*>(&qdr::SIM_TIME),
                                static_cast<const qdr::WinControl*>(&qdr::TIME_SHIFT_DAYS),
                                static_cast<const qdr::WinControl*>(&qdr::KEEP_SIM_TIME_PAR)}) {
        EXPECT_FALSE(window->isControlEnabled(control->controlId)) << control->controlId;
    }
    EXPECT_FALSE(qdr::gf_windowGlobals().timeLabelsActive.load());
    // The reader waited for the first pressure and the traffic came.
    EXPECT_EQ(qdr::gf_windowGlobals().displayQnh.load(), 1019);
    EXPECT_FALSE(logged("No traffic in this region?"));
    EXPECT_FALSE(qdr::exitRequested.load());
}

TEST_F(RunStartTest, WithoutTrafficTheRunGoesOnOnceTheReaderReceives) {
    scriptService(2, false);
    auto run = startRun();
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << logText();
    EXPECT_TRUE(run.get()) << logText();
    EXPECT_TRUE(logged("No traffic in this region?"));
    EXPECT_FALSE(logged("TrafficReader receiving timed out"));
    EXPECT_FALSE(qdr::exitRequested.load());
    // The professional login keeps the time controls.
    EXPECT_TRUE(window->isControlEnabled(qdr::SIM_TIME.controlId));
}

TEST_F(RunStartTest, ATrafficReaderThatNeverReceivesEndsTheRunForARestart) {
    scriptService(2);
    server.setHandler([](const RecordedRequest& request) -> std::optional<Reply> {
        if (request.path == "/v4/traffic") return Reply::held(Reply::json(R"({"status":200,"rrl":2000,"data":{}})"));
        return std::nullopt;
    });
    auto run = startRun();
    ASSERT_TRUE(server.waitForRequests("/v4/traffic", "locationtraffic", 1));
    // The reader hangs in its first request: simulated time goes on without it.
    clock.letTimePassBusyThreads(true);
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << logText();
    EXPECT_TRUE(run.get()) << logText();
    EXPECT_TRUE(logged("TrafficReader receiving timed out after 10 seconds?"));
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::readerError);
    EXPECT_EQ(qdr::exitDelay.load(), 15);
}

}  // namespace
}  // namespace hmor::test
