/*
 * Puts the program's threads, the emulated simulator and a scripted service on one stepped clock,
 * so that a test controls the time they all see. SetUp resets the shared state before it installs
 * the window, clocks and step hook, and TearDown ends the threads before it takes these away.
 * Tests call scriptService before they start a run; the window's maps are locked because several
 * threads write and read them.
 */
#include "tests/app/run_fixture.h"

#include <fmt/format.h>

#include "ai_traffic/engine_hooks.h"
#include "app/run_start.h"
#include "core/app_shell.h"
#include "core/time_version.h"
#include "simlink/sim_client.h"
#include "tests/app/shell_fixture.h"
#include "tests/traffic_service/test_service_config.h"
#include "traffic_service/reader_threads.h"
#include "traffic_service/rt_client.h"

namespace hmor::test {

void LockedWindow::setCheckBox(uint16_t controlId, bool checked) {
    std::lock_guard lock(mutex_);
    checked_[controlId] = checked;
}

void LockedWindow::enableControl(uint16_t controlId, bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_[controlId] = enabled;
}

bool LockedWindow::isControlEnabled(uint16_t controlId) {
    std::lock_guard lock(mutex_);
    const auto it = enabled_.find(controlId);
    // A control that was never enabled or disabled counts as enabled.
    return it == enabled_.end() || it->second;
}

std::optional<bool> LockedWindow::checked(uint16_t controlId) {
    std::lock_guard lock(mutex_);
    const auto it = checked_.find(controlId);
    if (it == checked_.end()) return std::nullopt;
    return it->second;
}

void RunTest::SetUp() {
    resetShellState();
    restartLog();
    qdr::gf_installWindowPort(window);
    qdr::gf_resetRtReaders();
    qdr::gf_resetSimLinkRunState();

    sim.reset();
    sim.setAcceptingConnections(true);
    sim.setRunning(true);
    // 22400 s is 06:13:20 and day 162 of a leap year is 10 June, so simulator and system clock
    // start at the same moment.
    sim.setZuluClock({22400, 162, 2024});  // runEpoch
    qdr::platform::SimAircraftState user;
    user.title = "Test user aircraft";
    user.atcModel = "A320";
    user.latitude = 52.3086;
    user.longitude = 4.7639;
    user.onGround = true;
    sim.setUserAircraft(user);

    scopedClock.emplace(clock);
    // Whole seconds only: at 2500 ms of simulated time this gives runEpoch + 2.
    qdr::gf_setSystemClockForTests(
        [this] { return runEpoch + std::chrono::duration_cast<std::chrono::seconds>(clock.elapsed()).count(); });
    clock.setStepHook(std::chrono::milliseconds(100), [this](qdr::SteadyTime time) {
        sim.advanceFrames(1);
        // Of the ten steps in a second only the one on the whole second, such as 3000 ms, leaves
        // no remainder.
        if (time.time_since_epoch() % std::chrono::seconds(1) == std::chrono::nanoseconds(0)) sim.advanceSeconds(1);
        sim.waitUntilDelivered(std::chrono::seconds(5));
    });

    useTestService(server.baseUrl());
}

void RunTest::TearDown() {
    qdr::gf_requestClose();
    clock.setStepHook(std::chrono::nanoseconds(0), {});
    scopedClock.reset();
    // A reader may still be blocked on a held reply, so these go out before the wait for the
    // readers to stop.
    server.releaseHeld();
    qdr::gf_stopRtReaders(std::chrono::seconds(15));
    qdr::gf_joinSimClient();
    qdr::gf_removeEngineHooks();
    sim.reset();
    qdr::gf_resetRtReaders();
    qdr::gf_resetSimLinkRunState();
    qdr::gf_setSystemClockForTests({});
    qdr::gf_installWindowPort(nullptr);
    resetShellState();
}

void RunTest::scriptService(int loginType, bool withTraffic) {
    const auto fixture = [](const char* name) { return readFile(fixturePath(std::string("traffic_service/") + name)); };
    std::string login = fixture("login.json");
    // The 9 characters replaced are the whole match including its digit; a fixture without that
    // exact text makes replace throw.
    login.replace(login.find("\"type\": 2"), 9, fmt::format("\"type\": {}", loginType));
    server.setDefault("/v4/auth", "", Reply::json(login));
    server.setDefault("/v4/deauth", "", Reply::json(R"({"status":200})"));
    server.setDefault("/v4/nearestmetar", "", Reply::json(fixture("nearest_metar.json")));
    server.setDefault("/v4/weather", "locwx", Reply::json(fixture("weather.json")));
    if (!withTraffic) {
        server.setDefault("/v4/traffic", "locationtraffic", Reply::json(R"({"status":200,"rrl":2000,"data":{}})"));
        return;
    }
    server.enqueue("/v4/traffic", "locationtraffic", Reply::json(fixture("traffic_buffered.json")));
    server.setDefault("/v4/traffic", "locationtraffic", Reply::json(fixture("traffic_live.json")));
}

}  // namespace hmor::test
