// The start of a run against the emulated simulator and a scripted service, in simulated time:
// the wait for a simulator, the once-a-second sample, the login type, the first traffic, a
// Traffic Reader that never receives, and a download site that never answers.
#include "app/run_start.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/parking_step.h"
#include "ai_traffic/traffic_intake.h"
#include "airports/airports_db.h"
#include "airports/park_airport.h"
#include "app/main_loop.h"
#include "app/run_state.h"
#include "core/app_shell.h"
#include "core/download.h"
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

// The user stands at EHAM, whose archived airport file comes from a download site on the
// scripted server that accepts and never answers; with two airports EHAX lies 2 nm away, so that
// their files are compared first.
class StalledSiteTest : public RunStartTest {
protected:
    void SetUp() override {
        RunStartTest::SetUp();
        std::filesystem::remove_all("airports");
        qdr::gf_setDownloadSite(server.baseUrl());
    }
    void TearDown() override {
        qdr::gf_leaveParkAirport();
        qdr::gf_clearAirports();
        qdr::gf_setDownloadSite(std::string(qdr::defaultDownloadSite));
        RunStartTest::TearDown();
        std::filesystem::remove_all("airports");
    }
    void airportsAround(int count) {
        qdr::airportTable = {{"EHAM", "AMS", 52.3086, 4.7639, -11, 2}};
        if (count == 2) qdr::airportTable.push_back({"EHAX", "", 52.3086 + 2.0 / 60.0, 4.7639, 0, 2});
        stallDownloads(true);
    }
    // The site stalls every download, or answers at once that it has no file.
    void stallDownloads(bool stall) {
        for (const char* code : {"EHAM", "EHAX"}) {
            server.setDefault(fmt::format("/downloads/MSFS/archive/stock/{}.xml", code), "",
                              stall ? Reply::stall() : Reply::text("", "application/xml", 404));
        }
    }
    // Simulated time of the first download request, of the Traffic Reader's first request and
    // of the first engine tick (ms; -1: none yet).
    std::atomic<int64_t> firstDownloadMs{-1};
    std::atomic<int64_t> firstTrafficMs{-1};
    std::atomic<int64_t> firstTickMs{-1};
};

class StalledSiteRunTest : public StalledSiteTest, public ::testing::WithParamInterface<int> {};

// One budget of 30 s for every download before the ticks begin: the run starts when it has
// passed, the main loop's first step does not wait for the files again, and the live traffic
// received meanwhile is taken in. What did not come goes on in the background.
TEST_P(StalledSiteRunTest, TheTicksBeginWithinTheDownloadBudgetAndNoBatchIsDropped) {
    scriptService(2);
    airportsAround(GetParam());
    server.setHandler([this](const RecordedRequest& request) -> std::optional<Reply> {
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(clock.elapsed()).count();
        const auto first = [now](std::atomic<int64_t>& at) {
            int64_t none = -1;
            return at.compare_exchange_strong(none, now);
        };
        if (request.path.starts_with("/downloads/") && first(firstDownloadMs)) {
            // From here the stalled downloads hold simulated time only briefly before it moves on
            // without them.
            clock.setStallLimit(3s);
        }
        if (request.path == "/v4/traffic") first(firstTrafficMs);
        return std::nullopt;
    });
    clock.setStepHook(std::chrono::milliseconds(100), [this](qdr::SteadyTime time) {
        if (firstTickMs.load() < 0 && qdr::tickCounter.load() > 0) {
            firstTickMs = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
        }
        sim.advanceFrames(1);
        if (time.time_since_epoch() % std::chrono::seconds(1) == std::chrono::nanoseconds(0)) sim.advanceSeconds(1);
        sim.waitUntilDelivered(std::chrono::seconds(5));
    });
    auto run = std::async(std::launch::async, [] {
        if (qdr::lf_startThreads()) qdr::lf_mainLoop();
    });
    ASSERT_TRUE(eventually([&] { return firstTickMs.load() >= 0; }, 180s)) << logText();
    // A minute of the run, the site answering again.
    stallDownloads(false);
    const auto until = std::chrono::milliseconds(firstTickMs.load()) + 60s;
    ASSERT_TRUE(eventually([&] { return clock.elapsed() >= until; }, 120s));
    qdr::gf_requestClose();
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);

    ASSERT_GE(firstDownloadMs.load(), 0);
    ASSERT_GE(firstTrafficMs.load(), 0);
    const int64_t heldMs = firstTrafficMs.load() - firstDownloadMs.load();
    const int64_t restMs = firstTickMs.load() - firstTrafficMs.load();
    RecordProperty("startHeldByDownloadsMs", std::to_string(heldMs));
    RecordProperty("firstTickAfterFirstDownloadMs", std::to_string(heldMs + restMs));
    RecordProperty("droppedBatches", std::to_string(qdr::gf_droppedTrafficBatches()));
    // The downloads hold the start for the budget at most; the ticks begin once the rest of the
    // start (a pause of 300 ms, the reader's first rounds) is done, as they do without downloads.
    EXPECT_LE(heldMs, 30'000);
    EXPECT_LE(restMs, 3'000);
    EXPECT_EQ(qdr::gf_droppedTrafficBatches(), 0);
    const std::string log = logText();
    EXPECT_EQ(log.find("live traffic batch"), std::string::npos) << log;
    EXPECT_EQ(log.find("made anew"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(OneAndTwoAirports, StalledSiteRunTest, ::testing::Values(1, 2));

// A close while the run start waits for the park airport's file ends the start there: no
// Traffic Reader is started.
TEST_F(StalledSiteTest, ACloseWhileTheFirstStepWaitsStartsNoReader) {
    scriptService(2);
    airportsAround(1);
    server.setHandler([](const RecordedRequest& request) -> std::optional<Reply> {
        if (request.path.starts_with("/downloads/")) qdr::gf_requestClose();
        return std::nullopt;
    });
    auto run = startRun();
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << logText();
    EXPECT_FALSE(run.get());
    EXPECT_FALSE(qdr::trafficReader.readerStarted.load());
    EXPECT_EQ(server.requestCount("/v4/traffic"), 0u);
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
