/*
 * Builds the world in which the traffic engine's tests run: the engine's own code is driven
 * against an emulated simulator, one tick or frame at a time. Test data enter as a RecordSpec,
 * become a traffic record and pass through the engine's intake to become a live aircraft, which a
 * test can then prepare for creation. Much of the state is global to the process, so it is reset
 * both before and after each test. A test that needs simulator messages calls connect() first,
 * since pumping uses the handle opened there.
 */
#include "tests/ai_traffic/engine_fixture.h"

#include <algorithm>
#include <stdexcept>

#include "ai_traffic/engine_tick.h"
#include "ai_traffic/flight_plans.h"
#include "ai_traffic/traffic_intake.h"
#include "airports/stands.h"
#include "core/app_shell.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "liveries/livery_matcher.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_driver.h"
#include "simlink/sim_client.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"
#include "tests/support/test_dbase.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/traffic_reader.h"

namespace hmor::test {

// The airline is the first three characters of the callsign, so "KLM123" gives "KLM"; a shorter
// callsign is taken whole. The one speed of the spec serves as both ground speed and true
// airspeed, as if there were no wind.
qdr::TrafficRecord trafficRecord(const RecordSpec& spec) {
    qdr::TrafficRecord record;
    record.airline = spec.callsign.substr(0, 3);
    record.type = spec.type;
    record.callsign = spec.callsign;
    record.registration = spec.registration;
    qdr::TrafficSample& s = record.sample;
    s.latitude = spec.latitude;
    s.longitude = spec.longitude;
    s.altitudeFt = spec.altitudeFt;
    s.groundSpeedKt = spec.speedKt;
    s.headingDeg = spec.trackDeg;
    s.trueAirspeedKt = spec.speedKt;
    // Altitude alone decides this: 0 ft is on the ground, 1 ft is airborne, whatever the speed.
    s.airborne = spec.altitudeFt > 0.0;
    s.dataTime = spec.dataTime;
    s.trafficId = spec.id;
    return record;
}

// Converts to the radians and feet that gf_destination is given here: bearing 90 and 2 nm become
// about 1.571 rad and 12152 ft.
qdr::LatLon travel(const qdr::LatLon& from, double bearingDeg, double distanceNm) {
    return qdr::gf_destination(from, bearingDeg * qdr::degToRad, distanceNm * qdr::feetPerNm);
}

namespace {

void lf_resetWorld() {
    qdr::platform::gf_simEmulator().reset();
    qdr::gf_resetSimLinkRunState();
    qdr::gf_resetSimConnectQueues();
    qdr::gf_reserveTrafficLists();
    qdr::gf_resetTrafficLists();
    qdr::gf_closeTrafficIntake();
    qdr::gf_resetExitState();
    qdr::gf_clearStatusError();
    qdr::gf_clearStatusMessage();
    qdr::userAcData.set({});
    qdr::engineUserAcData.set({});
    qdr::reservedStand.set({});
    // Settings are grouped by type, because a braced list in a range-for must hold elements of one
    // type.
    for (auto* setting : {&qdr::LIGHT_AIRCRAFT, &qdr::HIGH_PERF_AIRCRAFT, &qdr::HELICOPTERS})
        setting->value = setting->defaultValue;
    for (auto* setting : {&qdr::MAX_PARK_SEL, &qdr::MAX_LIVE_SEL, &qdr::parking_percentage})
        setting->value = setting->defaultValue;
    qdr::CUSTOM_PARKING_PERCENTAGE.value = qdr::CUSTOM_PARKING_PERCENTAGE.defaultValue;
    qdr::SIM_CHOICE.value.set("MSFS 2020");
    qdr::NAV_LIGHTS_WHILE_PARKED.value = qdr::NAV_LIGHTS_WHILE_PARKED.defaultValue;
    qdr::gf_clearStands();
    qdr::refusedLiveries.clear();
    qdr::notCreatedLiveries.clear();
    qdr::callsign2ObjectIdList->set({std::string()});
    qdr::BLOCK_CALLSIGN.value.set({});
    // The intake's pace follows the service's rate limit; a test that logged in at a test
    // service leaves its limit behind for the next test of the same process.
    qdr::trafficReader.rrl.store(qdr::defaultRateLimitMs);
    qdr::trafficReader.wrrl.store(qdr::defaultRateLimitMs);
}

}  // namespace

void EngineTest::SetUp() {
    loadTestDbase();
    lf_resetWorld();
    qdr::gf_installWindowPort(window);
    restartLog();
    sim.setAcceptingConnections(true);
    // The user aircraft near the traffic, so that the objects around it are reported.
    auto user = sim.userAircraft();
    // Set after the reset, which would otherwise come between this position and the test.
    user.latitude = 52.30;
    user.longitude = 4.76;
    sim.setUserAircraft(user);
    ASSERT_TRUE(qdr::gf_createFlightPlanFolder());
}

// The connection is closed before the emulator behind it is reset. The handle is null in tests
// that never connected.
void EngineTest::TearDown() {
    qdr::gf_installWindowPort(nullptr);
    if (handle != nullptr) SimConnect_Close(handle);
    lf_resetWorld();
}

// A failed assertion leaves only this method, not the test that called it. The final pump handles
// the messages already waiting after the setup.
void EngineTest::connect() {
    ASSERT_GE(SimConnect_Open(&handle, "HMOR", nullptr, 0, nullptr, 0), 0);
    qdr::gf_setSimConnection(handle);
    qdr::gf_setupSimConnect(handle);
    pump();
}

void EngineTest::pump() { qdr::gf_dispatchSimMessages(handle); }

// Advancing comes before pumping, so messages the emulator queues in this frame are handled in the
// same call.
void EngineTest::frame() {
    sim.advanceFrames(1);
    pump();
}

void EngineTest::tickAndFrame() {
    qdr::lf_handleAddingStack();
    frame();
}

// Runs the engine alone: no frame advances and no messages are dispatched between these ticks.
void EngineTest::ticks(int count) {
    for (int i = 0; i < count; ++i) qdr::lf_handleAddingStack();
}

// Takes the same intake function as real records and then looks the aircraft up by its id, so a
// record the intake does not turn into an aircraft throws here instead of yielding a null
// reference.
qdr::LiveAc& EngineTest::addLive(const RecordSpec& spec) {
    auto record = trafficRecord(spec);
    qdr::lf_applyTrafficRecord(record);
    qdr::LiveAc* ac = qdr::gf_findLiveAc(spec.id);
    if (ac == nullptr) throw std::runtime_error("the record did not become a live aircraft");
    return *ac;
}

// The same titles go to the engine's tables and to the emulator, so a livery the engine picks from
// them is one the emulator was given. The caller's list stays unsorted, as a copy is ordered.
void EngineTest::useLiveries(const qdr::LiveryList& liveries) {
    qdr::gf_markLiveryTablesInUse(false);
    qdr::gf_clearLiveryTables();
    qdr::LiveryList sorted = liveries;
    std::sort(sorted.begin(), sorted.end(), qdr::gf_liveryOrder);
    qdr::gf_buildLiveryTables(sorted);
    std::vector<std::string> titles;
    for (const auto& livery : sorted) titles.push_back(livery.title);
    qdr::platform::gf_simEmulator().installTitles(titles);
}

// Sets by hand the state, livery and position an aircraft has when its creation is due, bypassing
// livery matching. The command repeats the aircraft's title, position and id, so change both
// together. No tick runs here: on return the creation is still queued.
qdr::LiveAc& EngineTest::readyToCreate(const RecordSpec& spec, qdr::MoveState state) {
    qdr::LiveAc& ac = addLive(spec);
    ac.simStatus = qdr::SimStatus::adding2sim;
    ac.liveryTitle = "Livery of " + spec.callsign;
    ac.setMoveState(state);
    ac.posBlock.latitude = spec.latitude;
    ac.posBlock.longitude = spec.longitude;
    ac.posBlock.altitude = spec.altitudeFt;
    // Its position plays long after the test: no motion segment starts while it looks.
    ac.posStream.front().playTick = 1'000'000;
    qdr::AiCreateCmd command;
    command.position.latitude = spec.latitude;
    command.position.longitude = spec.longitude;
    command.position.altitude = spec.altitudeFt;
    command.callsign = spec.callsign;
    command.title = ac.liveryTitle;
    command.recordId = spec.id;
    qdr::platform::gf_simEmulator().installTitles({command.title});
    qdr::liveCreateDeque.push_back(command);
    return ac;
}

}  // namespace hmor::test
