// The start of a run against the emulated simulator and a scripted service, in simulated time:
// the wait for a simulator, the once-a-second sample, the login type, the first traffic and a
// Traffic Reader that never receives.
#include "app/run_start.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "app/run_state.h"
#include "core/app_shell.h"
#include "core/guarded.h"
#include "core/settings_keys.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "simlink/sim_ids.h"
#include "simlink/user_aircraft.h"
#include "tests/app/run_fixture.h"
#include "tests/support/test_dbase.h"
#include "traffic_service/reader_inputs.h"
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

    // The once-a-second sample of the user aircraft that clocks the main loop was asked for,
    // with the period SECOND by the number the simulator reads (4 in SIMCONNECT_PERIOD).
    bool sampleAsked = false;
    for (const auto& call : sim.callsOf("SimConnect_RequestDataOnSimObject")) {
        if (call.id == qdr::requestUserOnGround && call.data == 4) sampleAsked = true;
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

// The reader asks for the buffered history as soon as it runs, well before the start-up's
// copy of the user position 300 ms later: it must know where the user is by then, or its range
// test drops the whole history and the first aircraft only come with the live replies.
TEST_F(RunStartTest, TheBufferedHistoryIsReadAroundTheUserAircraft) {
    loadTestDbase();
    scriptService(2);
    qdr::trafficReader.queryCentre.set({});  // as when the process starts
    // Where the reader looked when its buffered request arrived (written on the server's thread).
    qdr::Guarded<std::optional<qdr::LatLon>> centreAsked;
    server.setHandler([&centreAsked](const RecordedRequest& request) -> std::optional<Reply> {
        if (!request.field("buffercount").empty()) centreAsked.set(qdr::trafficReader.queryCentre.get());
        return std::nullopt;
    });
    // Simulated time waits for the buffered request, as a quick service answers it within
    // the start-up's sleep.
    clock.setStepHook(std::chrono::milliseconds(100), [this](qdr::SteadyTime time) {
        if (qdr::trafficReader.readerStarted.load()) server.waitForRequests("/v4/traffic", "locationtraffic", 1, 5s);
        sim.advanceFrames(1);
        if (time.time_since_epoch() % std::chrono::seconds(1) == std::chrono::nanoseconds(0)) sim.advanceSeconds(1);
        sim.waitUntilDelivered(std::chrono::seconds(5));
    });
    auto run = startRun();
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << logText();
    EXPECT_TRUE(run.get()) << logText();
    const auto centre = centreAsked.get();
    ASSERT_TRUE(centre.has_value());
    EXPECT_NEAR(centre->lat, 52.3086, 1e-6);
    EXPECT_NEAR(centre->lon, 4.7639, 1e-6);
    // The aircraft of the history within the 10 nm of a user on the ground (KLM1701 6.6 nm away,
    // EIN656 14 nm) waits in the engine for its play ticks.
    EXPECT_EQ(qdr::queryRangeNm.load(), 10.0);
    std::vector<std::string> callsigns;
    for (const auto& ac : qdr::liveAcList) callsigns.push_back(ac.callsign);
    EXPECT_THAT(callsigns, ::testing::ElementsAre("KLM1701"));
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
