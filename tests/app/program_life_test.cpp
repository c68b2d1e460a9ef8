// The whole life of the program in simulated time, against the emulated simulator and the local
// service playing a scenario of live traffic around the sample airport: start, checks, scans,
// run start, minutes of main loop in which live aircraft are created, moved and removed, a new
// install path that restarts the run, and the close button.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <map>
#include <string>
#include <system_error>

#include "app/app_main.h"
#include "app/emulated_simulator.h"
#include "app/run_start.h"
#include "app/run_state.h"
#include "app/start_up.h"
#include "core/app_shell.h"
#include "core/dbase.h"
#include "core/encoding.h"
#include "core/folder_walk.h"
#include "core/parameters_file.h"
#include "core/download.h"
#include "core/settings_keys.h"
#include "core/time_version.h"
#include "liveries/livery_cache.h"
#include "liveries/regcode_files.h"
#include "liveries/scan_driver.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_queues.h"
#include "tests/app/run_fixture.h"
#include "tests/app/running_program.h"
#include "tests/app/shell_fixture.h"
#include "tests/app/window_user.h"
#include "tools/community_generator.h"
#include "tools/local_service.h"
#include "tools/scenario.h"
#include "tools/stream_encrypt.h"
#include "traffic_service/rt_client.h"
#include "traffic_service/traffic_reader.h"
#include "traffic_service/weather_reader.h"

namespace hmor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Positions of `text` in the log in the order given; npos for one that is missing or out of
// order.
bool inOrder(const std::string& log, const std::vector<std::string>& lines) {
    std::size_t from = 0;
    for (const auto& line : lines) {
        const auto at = log.find(line, from);
        if (at == std::string::npos) {
            ADD_FAILURE() << "missing or out of order: " << line;
            return false;
        }
        from = at + line.size();
    }
    return true;
}

class ProgramLifeTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        resetProgramState();
        const auto sample = [](const char* name) { return sourcePath(std::string("tools/sample_world/") + name); };
        // The program's data files where it reads them.
        fs::create_directories("input");
        fs::create_directories(qdr::gf_dataFolder());
        qdr::tools::gf_encryptFile(sample("dbase.xml"), qdr::gf_dbaseEncPath());
        qdr::tools::gf_encryptFile(sample("airports.xml"), "input/airports.enc");
        qdr::tools::gf_encryptFile(sample("AIG-regcodes.xml"), qdr::gf_aigRegcodesEncPath());
        // The simulator installation with the sample fleet's liveries.
        fs::create_directories(sim_ / "Official");
        tools::writeCommunityFromList(sim_ / "Community", tools::readLiveryList(sample("liveries.txt")));
        // The simulator knows the models installed there, as the sample world's does.
        sim.installTitles(qdr::gf_installedAircraftTitles(sim_.path()));
        // The download site's archived airport file, and the scenario the service plays.
        fs::create_directories(site_ / "downloads" / "MSFS" / "archive" / "stock");
        fs::copy_file(sample("EGLL.xml"), site_ / "downloads" / "MSFS" / "archive" / "stock" / "EGLL.xml");
        const tools::ScenarioWorld world({sample("EGLL_layout.xml"), sample("EGLL.xml"), sample("dbase.xml"),
                                          sample("routes.txt"), sample("airports.xml")});
        tools::ScenarioOptions options;
        options.firstLiveEpoch = static_cast<double>(runEpoch);
        options.minutes = 12;
        options.seed = 3;
        tools::gf_writeScenario(world, tools::gf_makeScenario(world, options), options, replies_.path());

        tools::LocalServiceOptions serviceOptions;
        serviceOptions.replies = replies_.path();
        serviceOptions.site = site_.path();
        serviceOptions.clock = [this] {
            return static_cast<double>(runEpoch) + std::chrono::duration<double>(clock.elapsed()).count();
        };
        service_ = std::make_unique<tools::LocalService>(serviceOptions);
        qdr::RtServiceConfig config = qdr::gf_rtServiceConfig();
        config.apiHost = service_->baseUrl();
        qdr::gf_setRtServiceConfig(config);
        oldSite_ = qdr::gf_downloadSite();
        qdr::gf_setDownloadSite(service_->baseUrl());

        // The user stands at the sample airport; the settings name the installation.
        qdr::platform::SimAircraftState user = sim.userAircraft();
        user.latitude = 51.4706;
        user.longitude = -0.461941;
        user.altitude = 83.0;
        user.groundAltitude = 83.0;
        sim.setUserAircraft(user);
        qdr::MSFS_INSTALL_PATH.value.set(sim_.path().string());
        qdr::gf_saveParameters(false);
    }
    void TearDown() override {
        qdr::gf_setFolderOpenCheckForTests({});
        service_.reset();
        qdr::gf_setDownloadSite(oldSite_);
        std::error_code ec;
        for (const char* folder : {"input", "output", "airports", "tblo"}) fs::remove_all(folder, ec);
        RunTest::TearDown();
        resetProgramState();
    }

    // The first login gets no answer, which ends the run for a restart; the later ones are answered.
    void failTheFirstLogin() {
        server.setHandler([this](const RecordedRequest& request) -> std::optional<Reply> {
            if (request.path == "/v4/auth" && logins_.fetch_add(1) == 0) return Reply::closeWithoutReply();
            return service_->answer(request);
        });
        qdr::RtServiceConfig config = qdr::gf_rtServiceConfig();
        config.apiHost = server.baseUrl();
        qdr::gf_setRtServiceConfig(config);
    }

    bool aiObjectsCreated() const { return !sim.aiObjectIds().empty(); }
    bool positionsSent() const {
        for (const auto& call : sim.callsOf("SimConnect_SetDataOnSimObject")) {
            if (call.id == qdr::defineAiPosition) return true;
        }
        return false;
    }
    bool objectsRemoved() const { return !sim.callsOf("SimConnect_AIRemoveObject").empty(); }

    TempDir sim_;
    TempDir site_;
    TempDir replies_;
    std::unique_ptr<tools::LocalService> service_;
    std::string oldSite_;
    std::atomic<int> logins_{0};
};

TEST_F(ProgramLifeTest, StartsRunsRestartsForNewSettingsAndEndsAtTheCloseButton) {
    const std::size_t threadsBefore = threadCount();
    // Left by an earlier process killed in the middle of a save.
    const fs::path staleFiles[] = {qdr::gf_dataFolder() / ".parameters.xml.4000000000.0.tmp",
                                   fs::path("airports/learned/stock/.EGLL.xml.4000000000.1.tmp")};
    for (const auto& stale : staleFiles) writeFile(stale, "<root>");
    RunningProgram program(qdr::lf_startUpHMOR);
    ASSERT_NE(program.window(), nullptr);

    // The first run: live traffic is created, moved and removed again within its minutes.
    ASSERT_TRUE(eventually([&] { return qdr::tickCount.load() > 0; }, 120s)) << logText();
    ASSERT_TRUE(eventually([&] { return aiObjectsCreated() && positionsSent() && objectsRemoved(); }, 300s))
        << "after " << std::chrono::duration_cast<std::chrono::seconds>(clock.elapsed()).count() << " s\n"
        << logText();

    // A new install path: the run ends for new settings and starts again after 3 seconds.
    HWND installPath = program.control(qdr::ALL_INSTALL_PATH.controlId);
    SetWindowTextW(installPath, L"");
    ASSERT_TRUE(userType(installPath, qdr::utf8_to_wide(qdr::gf_path2utf8(sim_.path())) + L"\r"));
    // The second run is in its main loop once its readers run (the run's state, the second
    // counter too, was reset before).
    ASSERT_TRUE(eventually([] { return occurrences(logText(), "Traffic Reader connected") == 2; }, 120s)) << logText();
    ASSERT_TRUE(eventually([] { return qdr::tickCount.load() > 3; }, 120s)) << logText();

    // The close button ends the program.
    EXPECT_EQ(program.closeAndWait(), 0);
    const std::string log = logText();
    EXPECT_TRUE(inOrder(log, {"Waiting for MSFS 2020 ...", "Authenticated at RT server", "Weather Reader connected",
                              "Traffic Reader connected", "Exiting: NEW SETTINGS", "Restarting after 3 seconds",
                              "Restart countdown finished", "Authenticated at RT server", "Exiting: USER CLOSED SIM"}));
    EXPECT_EQ(log.find("Error "), std::string::npos);
    EXPECT_EQ(occurrences(log, "Downloading version info from my web site failed!"), 1u)
        << "the restarted run skips the update check";
    EXPECT_FALSE(qdr::restartPending.load());
    for (const auto& stale : staleFiles) EXPECT_FALSE(fs::exists(stale)) << stale;

    // No thread of the program is left: the readers, the SimConnect thread and the start-up
    // thread have ended, and the AI aircraft are gone from the simulator.
    EXPECT_FALSE(qdr::trafficReader.readerStarted.load());
    EXPECT_FALSE(qdr::weatherReader.readerStarted.load());
    EXPECT_FALSE(qdr::gf_simClientRunning());
    EXPECT_TRUE(sim.aiObjectIds().empty()) << sim.aiObjectIds().size() << "\n" << log;
    EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; }, 10s))
        << threadCount() << " threads, " << threadsBefore << " before";
}

// A user expects traffic within seconds of the start: the buffered history of the last half
// minute brings aircraft in the air and on the ground around the sample airport, which come
// into the simulator as soon as the main loop runs, not only with the live replies 30 s later.
TEST_F(ProgramLifeTest, TrafficFromTheBufferedHistoryComesWithinSecondsOfTheStart) {
    RunningProgram program(qdr::lf_startUpHMOR);
    ASSERT_NE(program.window(), nullptr);
    // Each live object (static ones have a callsign ending in "*") when it is first seen: the
    // seconds of the main loop by then, and whether it stands on the ground.
    struct FirstSeen {
        int32_t second;
        bool onGround;
    };
    std::map<uint32_t, FirstSeen> live;
    const auto watch = [&] {
        for (const uint32_t id : sim.aiObjectIds()) {
            const auto object = sim.aiObject(id);
            if (!object || live.contains(id) || object->state.atcId.ends_with("*")) continue;
            live.emplace(id, FirstSeen{qdr::tickCount.load(), object->state.onGround});
        }
        const auto within = [&](bool onGround) {
            return std::any_of(live.begin(), live.end(),
                               [&](const auto& seen) { return seen.second.onGround == onGround; });
        };
        return within(true) && within(false);
    };
    ASSERT_TRUE(eventually(watch, 300s)) << logText();
    EXPECT_EQ(program.closeAndWait(), 0);
    int32_t firstInTheAir = std::numeric_limits<int32_t>::max();
    int32_t firstOnTheGround = std::numeric_limits<int32_t>::max();
    for (const auto& [id, seen] : live) {
        int32_t& first = seen.onGround ? firstOnTheGround : firstInTheAir;
        first = std::min(first, seen.second);
    }
    EXPECT_LE(firstInTheAir, 5);
    EXPECT_LE(firstOnTheGround, 5);
}

// The service cannot be reached when the program starts: the run ends as after any failed login
// during a run, and starts again after the countdown, which logs in this time.
TEST_F(ProgramLifeTest, AFailedLoginAtTheStartRestartsTheRun) {
    failTheFirstLogin();
    RunningProgram program(qdr::lf_startUpHMOR);
    ASSERT_NE(program.window(), nullptr);
    ASSERT_TRUE(eventually([] { return logText().find("Authenticated at RT server") != std::string::npos; }, 120s))
        << logText();
    ASSERT_TRUE(eventually([] { return qdr::tickCount.load() > 0; }, 120s)) << logText();
    EXPECT_EQ(program.closeAndWait(), 0);
    const std::string log = logText();
    EXPECT_TRUE(inOrder(log, {"The Authenticater has stopped with an error", "Exiting: READER ERROR",
                              "Restarting after 15 seconds", "Restart countdown finished",
                              "Authenticated at RT server", "Exiting: USER CLOSED SIM"}))
        << log;
    EXPECT_EQ(log.find("Restart cancelled"), std::string::npos) << log;
}

// Models that take the simulator 8 to 30 s to load, and the window closed while creations are
// still under way: the close waits for them and removes each object as the simulator names it.
// Once the program has ended and the simulator has finished all it was asked for, nothing of the
// program's is left in it, but what the log names as given up.
TEST_F(ProgramLifeTest, TheCloseRemovesTheObjectsOfCreationsTheSimulatorMakesLate) {
    sim.setCreationDelay(80, 300, 7);  // frames of 100 ms
    RunningProgram program(qdr::lf_startUpHMOR);
    ASSERT_NE(program.window(), nullptr);
    ASSERT_TRUE(eventually([] { return qdr::tickCount.load() >= 40 && qdr::gf_creationsAwaitingObject() >= 3; }, 300s))
        << logText();
    const auto closedAt = clock.elapsed();
    EXPECT_EQ(program.closeAndWait(), 0);
    const auto closeTook = clock.elapsed() - closedAt;
    const std::vector<uint32_t> leftAtTheEnd = sim.aiObjectIds();
    sim.advanceFrames(400);

    const std::string log = logText();
    EXPECT_NE(log.find("AI aircraft removed from the simulator"), std::string::npos) << log;
    const auto givenUp = log.find("creations not yet made by the simulator at the close: ");
    const std::string givenUpLine =
        givenUp == std::string::npos ? std::string() : log.substr(givenUp, log.find('\n', givenUp) - givenUp);
    std::vector<std::string> leftUnnamed;
    for (const uint32_t id : sim.aiObjectIds()) {
        const auto object = sim.aiObject(id);
        if (object && givenUpLine.find(object->state.atcId) == std::string::npos) leftUnnamed.push_back(object->state.atcId);
    }
    EXPECT_TRUE(leftUnnamed.empty()) << leftUnnamed.size() << " left, the first " << leftUnnamed.front() << "\n" << log;
    EXPECT_TRUE(leftAtTheEnd.empty()) << leftAtTheEnd.size();
    EXPECT_LT(closeTook, 50s);
}

// A cache of the last scan with two liveries of the sample fleet, the first entry damaged (no
// airline) when asked.
void writeLastScanCache(bool damagedFirst) {
    writeFile(qdr::liveriesScannedPath,
              std::string("<?xml version=\"1.0\"?><root><meta><info name=\"author\" value=\"HMOR\"/>"
                          "<info name=\"version\" value=\"11.10.9\"/><info name=\"copyright\" value=\"(c)\"/>"
                          "<info name=\"sim\" value=\"1\"/></meta><liveries>") +
                  (damagedFirst ? "<liv type=\"B77W\" title=\"Sample B77W Air Canada\"/>"
                                : "<liv airl=\"ACA\" type=\"B77W\" title=\"Sample B77W Air Canada\"/>") +
                  "<liv airl=\"AAL\" type=\"B772\" title=\"Sample B772 American Airlines\" atcid=\"N750AN\"/>"
                  "</liveries></root>");
}

// A scan that did not finish stays on through an automatic restart, which scans again; only a
// scan that finishes switches it off. One folder of the livery package and one of the scenery
// are refused to the walks (partial scans) or fail them (stopped and failed scans, which leave
// the last scan's cache in place).
TEST_F(ProgramLifeTest, AnUnfinishedScanStaysOnThroughAnAutomaticRestart) {
    struct Row {
        std::errc error;
        const char* liveries;
        const char* airports;
    };
    const Row rows[] = {
        {std::errc::permission_denied, "The livery scan could not see every package",
         "The airport scan could not reach every linked package"},
        {std::errc::io_error, "Liveries scan stopped before its end; the next start scans again",
         "The airport scan could not walk every folder"},
    };
    writeFile(sim_ / "Community" / "hidden-scenery" / "scenery" / "note.txt", "");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.liveries);
        // The program of the row before has ended; its settings and data files stay.
        qdr::gf_resetExitState();
        qdr::gf_serviceAnswered();
        restartLog();
        qdr::SCAN_LIVERIES.value = true;
        qdr::SCAN_AIRPORTS.value = true;
        qdr::gf_saveParameters(false);
        logins_ = 0;
        writeLastScanCache(false);
        qdr::gf_setFolderOpenCheckForTests([&row](const fs::path& folder) {
            const auto name = folder.filename();
            return name == "Sample_B772" || name == "hidden-scenery" ? std::make_error_code(row.error) : std::error_code();
        });
        failTheFirstLogin();
        RunningProgram program(qdr::lf_startUpHMOR);
        ASSERT_NE(program.window(), nullptr);
        ASSERT_TRUE(eventually([] { return logText().find("Authenticated at RT server") != std::string::npos; }, 120s))
            << logText();
        EXPECT_EQ(program.closeAndWait(), 0);
        EXPECT_TRUE(inOrder(logText(), {row.liveries, row.airports, "Exiting: READER ERROR", "Restart countdown finished",
                                        row.liveries, row.airports, "Authenticated at RT server",
                                        "Exiting: USER CLOSED SIM"}));
        EXPECT_TRUE(qdr::SCAN_LIVERIES.value.load());
        EXPECT_TRUE(qdr::SCAN_AIRPORTS.value.load());
    }
}

// A package link whose target is gone keeps the scans on at every start; the start says so once
// in the status line, naming the package, when its run goes.
TEST_F(ProgramLifeTest, APackageBehindALinkThatLeadsNowhereIsNamedOnceAStart) {
    TempDir drive;
    fs::create_directories(drive / "far-scenery" / "scenery");
    if (!makeFolderLink(drive / "far-scenery", sim_ / "Community" / "far-scenery")) {
        GTEST_SKIP() << "no folder links here: Wine reports them made, but none appears";
    }
    fs::remove_all(drive / "far-scenery");
    qdr::SCAN_LIVERIES.value = true;
    qdr::SCAN_AIRPORTS.value = true;
    qdr::gf_saveParameters(false);
    restartLog();
    const std::string told = "Package far-scenery cannot be reached: its airport files of the last scan stay until its "
                             "link is removed or the package restored";
    RunningProgram program(qdr::lf_startUpHMOR);
    ASSERT_NE(program.window(), nullptr);
    ASSERT_TRUE(eventually([&] { return logText().find(told) != std::string::npos; }, 120s)) << logText();
    EXPECT_EQ(program.closeAndWait(), 0);
    EXPECT_TRUE(inOrder(logText(), {"The airport scan could not reach every linked package", "Authenticated at RT server",
                                    told, "Exiting: USER CLOSED SIM"}));
    EXPECT_EQ(occurrences(logText(), told), 1u);
    EXPECT_TRUE(qdr::SCAN_AIRPORTS.value.load());
}

// With the scan off, a damaged entry of the cache costs only itself: the program runs.
TEST_F(ProgramLifeTest, ADamagedEntryOfTheCacheDoesNotStopTheStart) {
    writeLastScanCache(true);
    qdr::liveriesProcessed = false;  // built by an earlier test of this process
    qdr::SCAN_LIVERIES.value = false;
    qdr::SCAN_AIRPORTS.value = false;
    qdr::gf_saveParameters(false);
    RunningProgram program(qdr::lf_startUpHMOR);
    ASSERT_NE(program.window(), nullptr);
    ASSERT_TRUE(eventually(
        [] {
            const auto log = logText();
            return log.find("Authenticated at RT server") != std::string::npos || log.find("Exiting:") != std::string::npos;
        },
        120s))
        << logText();
    EXPECT_EQ(program.closeAndWait(), 0);
    const std::string log = logText();
    EXPECT_TRUE(inOrder(log, {"==> 1 damaged entry of output/LiveriesScanned.xml skipped: entry 1 ('Sample B77W Air "
                              "Canada') has no 'airl'",
                              "1 liveries read from output/LiveriesScanned.xml", "Authenticated at RT server",
                              "Exiting: USER CLOSED SIM"}))
        << log;
    EXPECT_EQ(log.find("Error "), std::string::npos) << log;
}

// A window closed while the first start still checks: the livery scan stops at once and leaves
// no file, and the program ends as closed, not with an error about the missing file.
TEST_F(ProgramLifeTest, AWindowClosedDuringTheFirstChecksEndsWithoutAnError) {
    qdr::gf_requestClose();
    RunningProgram program(qdr::lf_startUpHMOR);
    EXPECT_EQ(program.waitForEnd(120s), 0) << logText();
    const std::string log = logText();
    EXPECT_TRUE(inOrder(log, {"Liveries scan stopped before its end", "Exiting: USER CLOSED SIM"}));
    EXPECT_EQ(log.find("Error "), std::string::npos) << log;
    EXPECT_TRUE(qdr::SCAN_LIVERIES.value.load()) << "the next start scans";
}

// Production mode runs the checks and the livery scan, then ends without a run.
TEST_F(ProgramLifeTest, ProductionModeScansTheLiveriesAndQuitsWithoutARun) {
    qdr::gf_setCommandLineForTests(L"hmor --production");
    RunningProgram program(qdr::lf_startUpHMOR);
    EXPECT_EQ(program.waitForEnd(120s), 0) << logText();
    EXPECT_TRUE(fs::exists(qdr::liveriesScannedPath));
    EXPECT_FALSE(qdr::SCAN_LIVERIES.value.load());
    const std::string log = logText();
    EXPECT_TRUE(inOrder(log, {"Exiting: USER CLOSED SIM"}));
    EXPECT_EQ(log.find("Waiting for MSFS"), std::string::npos);
    EXPECT_EQ(log.find("Authenticated"), std::string::npos);
    qdr::gf_setCommandLineForTests(L"hmor");
}

}  // namespace
}  // namespace hmor::test
