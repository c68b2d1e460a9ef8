/*
 * Runs the aircraft commands and checks what they leave behind: events in a shared queue, creation
 * requests withdrawn from their deques, object ids queued for removal, and the state stored in the
 * aircraft itself. The first tests work on these queues alone, without a connection; the last one
 * connects to the simulated simulator and pumps its messages to see a flight plan arrive or be
 * refused. Because the queues and the log are shared by the whole process, they are reset around
 * tests and, where rows would otherwise mix, between rows.
 */
#include "simlink/ai_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/clock.h"
#include "core/encoding.h"
#include "core/random.h"
#include "simlink/sim_ids.h"
#include "tests/simlink/simlink_fixture.h"

using hmor::test::logText;
using hmor::test::occurrences;
using qdr::AiEventCmd;
using qdr::SimStatus;
using qdr::SimAc;

namespace {

constexpr uint32_t objectId = 7;

class AiCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        hmor::test::resetSimLinkWorld();
        hmor::test::restartLog();
    }
    void TearDown() override { hmor::test::resetSimLinkWorld(); }
    // Swaps the queue for an empty one under its mutex, so each call returns only what was queued
    // since the last and no row sees the events of the row before.
    static std::vector<AiEventCmd> takeEvents() {
        std::lock_guard lock(qdr::simQueueMutex);
        return std::exchange(qdr::eventQueue, {});
    }
};

struct FillerCase {
    const char* name;
    int32_t category;
    // Gets the aircraft by reference, because the flaps and throttle commands store the new index
    // in it.
    std::function<void(SimAc&)> act;
    std::vector<AiEventCmd> queued;
    int32_t flapsAfter;     // last flaps index afterwards (starts at 0)
    int32_t throttleAfter;  // last throttle index afterwards (starts at 0)
};

AiEventCmd event(uint32_t id, uint32_t data) { return {objectId, id, data}; }

TEST_F(AiCommandsTest, FillersQueueTheirEventsAndSkipAsTold) {
    using namespace qdr;
    const int32_t heli = acRotorcraft;
    const int32_t jet = acLarge;
    // Events are compared in order. Both flaps and throttle start at 0 and a repeated index queues
    // nothing, so the flaps table ends with 0 instead of starting with it. Flaps 3 and 4 both send
    // 16383: the comparison is made on the index, not on the value sent. An index outside the
    // table sends nothing but is still stored, which is why throttle 7 followed by 0 sends the 0.
    const std::vector<FillerCase> cases = {
        {"lights", jet, [](SimAc& a) { gf_setLights(a.objectId, {1, 0, 1, 0, 1, 0, 1}); },
         {event(207, 1), event(206, 0), event(210, 1), event(208, 0), event(209, 1), event(212, 0), event(211, 1)}, 0, 0},
        {"nav", jet, [](SimAc& a) { gf_setNavLights(a.objectId, 1); }, {event(207, 1)}, 0, 0},
        {"cabin", jet, [](SimAc& a) { gf_setCabinLights(a.objectId, 1); }, {event(211, 1)}, 0, 0},
        {"start", jet, [](SimAc& a) { gf_engineAutoStart(a.objectId); }, {event(220, 0)}, 0, 0},
        {"shutdown", jet, [](SimAc& a) { gf_engineAutoShutdown(a.objectId); }, {event(221, 0)}, 0, 0},
        {"spoilers", jet, [](SimAc& a) { gf_setSpoilers(a, true), gf_setSpoilers(a, false); },
         {event(218, 16383), event(218, 0)}, 0, 0},
        {"gear", jet, [](SimAc& a) { gf_setGear(a, true), gf_setGear(a, false); }, {event(219, 1), event(219, 0)}, 0, 0},
        {"heli no gear, spoilers, flaps", heli,
         [](SimAc& a) { gf_setGear(a, true), gf_setSpoilers(a, true), gf_setFlaps(a, 2); }, {}, 0, 0},
        {"heli throttle", heli, [](SimAc& a) { gf_setThrottle(a, 2); }, {event(222, 8191)}, 0, 2},
        {"flaps table", jet,
         [](SimAc& a) { gf_setFlaps(a, 1), gf_setFlaps(a, 2), gf_setFlaps(a, 3), gf_setFlaps(a, 4), gf_setFlaps(a, 0); },
         {event(217, 3072), event(217, 10240), event(217, 16383), event(217, 16383), event(217, 0)}, 0, 0},
        {"same flaps twice", jet, [](SimAc& a) { gf_setFlaps(a, 2), gf_setFlaps(a, 2); }, {event(217, 10240)}, 2, 0},
        {"invalid flaps", jet, [](SimAc& a) { gf_setFlaps(a, 5); }, {}, 5, 0},
        {"throttle table", jet,
         [](SimAc& a) {
             // Level 0 comes last, since the aircraft already starts there and would skip it.
             for (int32_t i : {1, 2, 3, 4, 0}) gf_setThrottle(a, i);
         },
         {event(222, 4914), event(222, 8191), event(222, 11468), event(222, 16383), event(222, 0)}, 0, 0},
        {"throttle 7 is stored, then 0 is sent", jet, [](SimAc& a) { gf_setThrottle(a, 7), gf_setThrottle(a, 0); },
         {event(222, 0)}, 0, 0},
        {"same throttle", jet, [](SimAc& a) { gf_setThrottle(a, 0); }, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimAc aircraft;
        aircraft.objectId = objectId;
        aircraft.category = c.category;
        // The rows count on these zeros: "same throttle" queues nothing only because the stored
        // level is already 0.
        aircraft.flapsIndex = 0;
        aircraft.throttleLevel = 0;
        c.act(aircraft);
        EXPECT_EQ(takeEvents(), c.queued);
        EXPECT_EQ(aircraft.flapsIndex, c.flapsAfter);
        EXPECT_EQ(aircraft.throttleLevel, c.throttleAfter);
    }
    // Left by the row with flaps index 5; the log is not restarted between rows.
    EXPECT_NE(logText().find("==> gf_setFlaps: invalid flaps index"), std::string::npos);
}

TEST_F(AiCommandsTest, ParkedConfiguration) {
    // This setting decides the fourth event, 207: its data is 0 here and 1 in the loop below, once
    // the setting is true.
    qdr::NAV_LIGHTS_WHILE_PARKED.value = false;
    SimAc atStand;
    atStand.objectId = objectId;
    // Throttle and flaps start away from 0, so that going back to 0 is a change and has to be
    // sent.
    atStand.throttleLevel = 3;
    atStand.flapsIndex = 2;
    // On a cargo stand the cabin light, the last event, is off without any draw of chance.
    atStand.cargoStand = true;
    qdr::gf_setParkedConfig(atStand);
    EXPECT_EQ(takeEvents(), (std::vector<AiEventCmd>{event(222, 0), event(217, 0), event(221, 0), event(207, 0),
                                                     event(206, 0), event(210, 0), event(208, 0), event(209, 0),
                                                     event(212, 1), event(211, 0)}));
    qdr::NAV_LIGHTS_WHILE_PARKED.value = true;

    // Off a cargo stand the cabin is lit about nine times in ten.
    qdr::gf_seedThreadRandom(7);
    int lit = 0;
    for (int i = 0; i < 1000; ++i) {
        SimAc aircraft;
        aircraft.objectId = objectId;
        qdr::gf_setParkedConfig(aircraft);
        const auto events = takeEvents();
        // An ASSERT, because the lines below index into the list and read its last element.
        ASSERT_EQ(events.size(), 10u);
        EXPECT_EQ(events[3], event(207, 1));
        // The last event is the cabin light with data 0 or 1, so the sum counts the lit aircraft.
        lit += static_cast<int>(events.back().data);
    }
    // With 1000 draws at nine in ten, 900 are expected with a standard deviation of about 9.5, so
    // both bounds lie more than five deviations away.
    EXPECT_GT(lit, 850);
    EXPECT_LT(lit, 950);
}

// The fields up to inStaticDeque set up the aircraft and the deques; the rest are expected after
// one call of removeAircraftFromSim.
struct RemovalCase {
    const char* name;
    SimStatus status;
    uint32_t trafficId;
    uint32_t objectId;
    bool cancelPending;
    bool inLiveDeque;
    bool inStaticDeque;
    // Afterwards:
    SimStatus statusAfter;
    bool eraseNow;
    bool eraseCancelled;
    bool cancelAfter;
    std::vector<uint32_t> removals;
    bool releaseAsked;  // whether the engine's rule was asked to free the stand
};

// Lives outside the test because the releaser lambda captures nothing and can only reach a
// variable of this kind.
std::vector<uint32_t> releasesAsked;

TEST_F(AiCommandsTest, RemovalByEachSimStatus) {
    // What happens depends on how far the creation has come. In the buffer the record can be
    // erased at once. While adding, a request still in a deque is withdrawn and eraseCancelled is
    // set; if it has already left the deque, cancelPending is set instead, as there is no object
    // id to remove yet. An active aircraft has its object id queued for removal, but an id of 0
    // queues nothing. Rows with the static traffic id 42 never ask for the stand to be released.
    const std::vector<RemovalCase> cases = {
        {"buffer", SimStatus::buffer, 20001, 0, 0, false, false, SimStatus::buffer, 1, 0, 0, {}, true},
        {"adding, cancel set", SimStatus::adding2sim, 20001, 0, 1, true, false, SimStatus::adding2sim, 0, 0, 1, {}, false},
        {"adding, live request waiting", SimStatus::adding2sim, 20001, 0, 0, true, false, SimStatus::adding2sim, 0, 1, 0,
         {}, true},
        {"adding, static request waiting", SimStatus::adding2sim, 42, 0, 0, false, true, SimStatus::adding2sim, 0, 1, 0,
         {}, false},
        {"adding, request sent", SimStatus::adding2sim, 20001, 0, 0, false, false, SimStatus::adding2sim, 0, 0, 1, {},
         true},
        {"active live", SimStatus::active, 20001, 55, 0, false, false, SimStatus::removingfromsim, 0, 0, 0, {55}, true},
        {"active, cancel set", SimStatus::active, 20001, 55, 1, false, false, SimStatus::removingfromsim, 0, 0, 1, {55},
         true},
        {"active static", SimStatus::active, 42, 56, 0, false, false, SimStatus::removingfromsim, 0, 0, 0, {56}, false},
        {"respawning without object", SimStatus::liveryrespawn, 20001, 0, 0, false, false, SimStatus::removingfromsim, 0,
         0, 0, {}, true},
        {"removing again queues nothing", SimStatus::removingfromsim, 20001, 57, 0, false, false,
         SimStatus::removingfromsim, 0, 0, 0, {}, false},
    };
    qdr::gf_setStandReleaser([](SimAc& aircraft) { releasesAsked.push_back(aircraft.trafficId); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the shared deques for the next row. The releaser set above the loop survives
        // this reset, so it has to be cleared by hand after the loop.
        hmor::test::resetSimLinkWorld();
        releasesAsked.clear();
        SimAc aircraft;
        aircraft.callsign = "DLH1";
        aircraft.simStatus = c.status;
        aircraft.trafficId = c.trafficId;
        aircraft.objectId = c.objectId;
        aircraft.cancelPending = c.cancelPending;
        // Every row has a stand, so a row that expects no release shows the rule at work and not a
        // missing stand.
        aircraft.standId = 3;
        // Requests are told apart by their record: another record's request with the same
        // callsign stays.
        qdr::AiCreateCmd mine;
        mine.callsign = "DLH1";
        mine.recordId = c.trafficId;
        qdr::AiCreateCmd other;
        other.callsign = "DLH1";
        other.recordId = 30003;
        qdr::liveCreateDeque = {other};
        qdr::staticCreateDeque = {other};
        // Ours goes to the front of one deque and to the back of the other, so a withdrawal that
        // relied on position would take the wrong request.
        if (c.inLiveDeque) qdr::liveCreateDeque.push_front(mine);
        if (c.inStaticDeque) qdr::staticCreateDeque.push_back(mine);

        qdr::removeAircraftFromSim(aircraft);
        EXPECT_EQ(aircraft.simStatus, c.statusAfter);
        EXPECT_EQ(aircraft.eraseNow, c.eraseNow);
        EXPECT_EQ(aircraft.eraseCancelled, c.eraseCancelled);
        EXPECT_EQ(aircraft.cancelPending, c.cancelAfter);
        EXPECT_EQ(std::vector<uint32_t>(qdr::removeDeque.begin(), qdr::removeDeque.end()), c.removals);
        EXPECT_EQ(releasesAsked, c.releaseAsked ? std::vector<uint32_t>{c.trafficId} : std::vector<uint32_t>{});
        const bool withdrawn = c.eraseCancelled;
        // The two foreign requests always stay. A withdrawn request brings the total back to 2;
        // with the cancel already set, the live one stays too and the total is 3.
        EXPECT_EQ(qdr::liveCreateDeque.size() + qdr::staticCreateDeque.size(), withdrawn ? 2u : 2u + c.inLiveDeque + c.inStaticDeque);
    }
    qdr::gf_setStandReleaser(nullptr);
    EXPECT_NE(logText().find("==> removeAircraftFromSim removing act DLH1"), std::string::npos);
}

TEST_F(AiCommandsTest, RemovalOfTheSelectedObjectClearsTheCallsignChoice) {
    qdr::callsign2ObjectIdList->set({"DLH1", "BAW2"});
    // The same id as the aircraft removed below; the match is what clears the selection and the
    // list.
    qdr::callsign2ObjectIdSelection = 55;
    SimAc aircraft;
    aircraft.simStatus = SimStatus::active;
    aircraft.trafficId = 20001;
    aircraft.objectId = 55;
    qdr::removeAircraftFromSim(aircraft);
    EXPECT_EQ(qdr::callsign2ObjectIdSelection.load(), 0u);
    // The cleared list holds one empty entry; it is not an empty list.
    EXPECT_EQ(qdr::callsign2ObjectIdList->get(), std::vector<std::string>{""});
}

TEST_F(AiCommandsTest, ErasePendingCreationDropsEveryRequestOfTheRecord) {
    std::deque<qdr::AiCreateCmd> deque(4);
    deque[0].recordId = 20001;
    deque[1].recordId = 20002;
    deque[2].recordId = 20001;
    deque[3].recordId = 0;
    EXPECT_FALSE(qdr::gf_erasePendingCreation(deque, 20003));
    EXPECT_EQ(deque.size(), 4u);
    // Drops the first and third entries in one call, so the survivors close up and 20002 becomes
    // the front.
    EXPECT_TRUE(qdr::gf_erasePendingCreation(deque, 20001));
    ASSERT_EQ(deque.size(), 2u);
    EXPECT_EQ(deque[0].recordId, 20002u);
    EXPECT_FALSE(qdr::gf_erasePendingCreation(deque, 20001));
}

// The simulator takes the flight plan's path as narrow text in the system's code page, without
// its extension, for an aircraft its AI still flies: a path that has no such text (a user name
// in Greek and Chinese) is never sent half-converted, and refusals are reported once a minute,
// however many aircraft they meet.
using FlightPlanTest = hmor::test::SimLinkTest;

TEST_F(FlightPlanTest, IsSentWithoutItsExtensionAndRefusalsAreReportedOnceAMinute) {
    // Time moves only by advance(), so the minute between reports passes without waiting. Declared
    // before useClock, the clock is also destroyed after it.
    qdr::ManualClock clock;
    qdr::ScopedClock useClock(clock);
    connect();
    hmor::test::TempDir dir;
    const auto plain = dir / "plan.pln";
    hmor::test::writeFile(plain, "<plan/>");
    const SIMCONNECT_DATA_INITPOSITION at{50.0, 8.0, 1000.0, 0, 0, 0, 0, 0};
    sim.installTitles({"Livery"});
    ASSERT_GE(SimConnect_AICreateNonATCAircraft(handle, "Livery", "DLH1", at, qdr::requestCreateAc), 0);
    const uint32_t flown = sim.aiObjectIds().back();

    // The result is an optional: comparing it with true demands both that a value is there and
    // that it is true. No value, as checked below, is a different outcome from false.
    EXPECT_EQ(qdr::gf_sendAiFlightPlan(flown, plain), true);
    const auto calls = sim.callsOf("SimConnect_AISetAircraftFlightPlan");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().text, qdr::gf_path2utf8(dir / "plan"));
    // The call is recorded at once, but the plan is looked for on the aircraft only after the
    // messages have been pumped.
    pump();
    EXPECT_EQ(sim.aiObject(flown)->flightPlan, qdr::gf_path2utf8(dir / "plan"));

    const auto foreign = dir.path() / qdr::gf_utf82path("\u03a9\u03bc\u03ad\u03b3\u03b1 \u4e2d\u6587") / "plan.pln";
    const auto sentForeign = qdr::gf_sendAiFlightPlan(flown, foreign);
#ifdef _WIN32
    EXPECT_FALSE(sentForeign.has_value());
    EXPECT_NE(logText().find("cannot be written in the system's code page"), std::string::npos);
#else
    EXPECT_TRUE(sentForeign.has_value());
#endif
    pump();

    // Released from the simulator's AI, aircraft take no plan: three refusals, one line; a
    // minute later the next refusal is reported with the count of those before it.
    clock.advance(std::chrono::seconds(61));
    // Starts an empty log, so the count below covers only the three refusals that follow.
    hmor::test::restartLog();
    qdr::gf_releaseAndFreezeAc(flown);
    for (int i = 0; i < 3; ++i) qdr::gf_sendAiFlightPlan(flown, plain);
    // Refusals come back as exceptions in the message stream, so they are logged by the pump and
    // not by the sending call.
    pump();
    EXPECT_EQ(occurrences(logText(), "load flight plan failed"), 1u);
    clock.advance(std::chrono::seconds(61));
    qdr::gf_sendAiFlightPlan(flown, plain);
    pump();
    // Of the three earlier refusals the first was reported and two were held back, which gives the
    // "2 more" in this line.
    EXPECT_NE(logText().find("==> SimConnect exception: load flight plan failed (and 2 more within the last minute)"),
              std::string::npos)
        << logText();
}

}  // namespace
