// Created objects against the emulated simulator: found by their ATC id, activated 2 s later
// with their lights and configuration, told their StaticCG; reports of touchdowns, removed
// objects, orphans and refused creations.
#include "ai_traffic/created_objects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_plans.h"
#include "airports/stands.h"
#include "core/encoding.h"
#include "core/errors.h"
#include "core/settings_keys.h"
#include "simlink/user_aircraft.h"
#include "liveries/livery_matcher.h"
#include "simlink/ai_commands.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_queues.h"
#include "tests/ai_traffic/engine_fixture.h"

namespace hmor::test {
namespace {

namespace qp = qdr::platform;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// An event the object received, at the tick counted from the tick in which it was found.
struct TimedEvent {
    int64_t tick;
    uint32_t event;
    uint32_t data;
    bool operator==(const TimedEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TimedEvent& e) {
    return out << "{" << e.tick << ", " << e.event << ", " << e.data << "}";
}

bool lf_isFreeze(uint32_t event) {
    return event == qdr::eventFreezeLatLonSet || event == qdr::eventFreezeAltitudeSet ||
           event == qdr::eventFreezeAttitudeSet;
}

class CreatedObjectsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        connect();
    }

    // Ticks (one frame each) and records what every object of ours receives, by traffic id.
    void runAndRecord(int count) {
        for (int i = 0; i < count; ++i) {
            const int64_t tick = qdr::tickCounter.load();
            tickAndFrame();
            for (const auto& ac : qdr::liveAcList) note(ac.trafficId, ac.objectId, tick);
            for (const auto& ac : qdr::staticAcList) note(ac.trafficId, ac.objectId, tick);
        }
    }
    std::vector<TimedEvent> eventsOf(uint32_t trafficId) {
        std::vector<TimedEvent> events;
        for (const auto& e : seen[trafficId]) events.push_back({e.tick - foundAt[trafficId], e.event, e.data});
        return events;
    }

    std::map<uint32_t, int64_t> foundAt;
    std::map<uint32_t, std::vector<TimedEvent>> seen;
    std::map<uint32_t, std::size_t> eventCounts;

private:
    void note(uint32_t trafficId, uint32_t objectId, int64_t tick) {
        if (objectId == 0) return;
        foundAt.try_emplace(trafficId, tick);
        const auto object = sim.aiObject(objectId);
        if (!object) return;
        auto& count = eventCounts[trafficId];
        for (std::size_t k = count; k < object->events.size(); ++k) {
            const auto& e = object->events[k];
            if (!lf_isFreeze(e.eventId)) seen[trafficId].push_back({tick, e.eventId, e.data});
        }
        count = object->events.size();
    }
};

TEST_F(CreatedObjectsTest, ActivationTimelineInTheAirOnTheGroundAndParked) {
    using qdr::MoveState;
    qdr::NAV_LIGHTS_WHILE_PARKED.value = false;
    readyToCreate({.id = 0x100001, .callsign = "DLH1", .altitudeFt = 5000}, MoveState::flying);
    readyToCreate({.id = 0x100002, .callsign = "DLH2", .altitudeFt = 0, .speedKt = 12}, MoveState::taxi);
    readyToCreate({.id = 0x100003, .callsign = "DLH3", .altitudeFt = 0, .speedKt = 0}, MoveState::parked);
    runAndRecord(450);

    const std::vector<TimedEvent> toggles{{49, 213, 0}, {99, 213, 0}};
    auto expected = [&](std::vector<TimedEvent> atFound, std::vector<TimedEvent> atActivation) {
        atFound.insert(atFound.end(), toggles.begin(), toggles.end());
        atFound.insert(atFound.end(), atActivation.begin(), atActivation.end());
        return atFound;
    };
    // Airborne at 5000 ft and more than 2000 ft above the ground: landing, logo and cabin on.
    EXPECT_THAT(eventsOf(0x100001),
                ElementsAreArray(expected({}, {{200, 220, 0}, {200, 218, 0}, {200, 207, 1}, {200, 206, 1},
                                               {200, 210, 1}, {200, 208, 0}, {200, 209, 1}, {200, 212, 1},
                                               {200, 211, 1}})));
    // Taxiing: gear down when found; taxi light, flaps 1 and throttle idle when activated.
    EXPECT_THAT(eventsOf(0x100002),
                ElementsAreArray(expected({{0, 219, 1}}, {{200, 218, 0}, {200, 220, 0}, {200, 207, 1}, {200, 206, 1},
                                                          {200, 210, 0}, {200, 208, 1}, {200, 209, 0}, {200, 212, 1},
                                                          {200, 211, 1}, {200, 222, 0}, {200, 217, 3072}})));
    // Parked: engines off, nav light as the setting says, no beacon.
    EXPECT_THAT(eventsOf(0x100003),
                ElementsAreArray(expected({{0, 219, 1}}, {{200, 218, 0}, {200, 221, 0}, {200, 207, 0}, {200, 206, 0},
                                                          {200, 210, 0}, {200, 208, 0}, {200, 209, 0}, {200, 212, 1},
                                                          {200, 211, 1}, {200, 222, 0}, {200, 217, 0}})));
    for (const auto& ac : qdr::liveAcList) EXPECT_EQ(ac.simStatus, qdr::SimStatus::active);
    EXPECT_TRUE(qdr::activatedList.empty());

    // The StaticCG was asked for each object and its answer taken in.
    const auto cgRequests = sim.callsOf("SimConnect_RequestDataOnSimObject");
    EXPECT_EQ(std::count_if(cgRequests.begin(), cgRequests.end(),
                            [](const auto& call) { return call.id == qdr::requestStaticCg; }),
              3);
    EXPECT_EQ(qdr::gf_findLiveAc(0x100001)->cgHeightFt, 6.5);
    EXPECT_EQ(qdr::gf_findLiveAc(0x100001)->groundPitch, 0.0);
    EXPECT_EQ(qdr::gf_findLiveAc(0x100001)->motion.agl, 5000.0);
}

// The simulator takes a flight plan, named without its extension, only for an aircraft its AI
// flies, and fights the positions of such an aircraft: a live aircraft gets its plan first and
// is then released and frozen, before the first position reaches it.
TEST_F(CreatedObjectsTest, ALiveAircraftTakesItsFlightPlanThenIsHeldBeforeItsFirstPosition) {
    auto& created = readyToCreate({.id = 0x100001, .callsign = "DLH1", .altitudeFt = 5000}, qdr::MoveState::flying);
    created.origin = "EDDF";
    created.destination = "EHAM";
    runAndRecord(300);  // found, then activated after 200 ticks, then moved
    const qdr::LiveAc* ac = qdr::gf_findLiveAc(0x100001);
    ASSERT_NE(ac->objectId, 0u);
    EXPECT_TRUE(ac->hasFlightPlan);
    const auto object = sim.aiObject(ac->objectId);
    EXPECT_EQ(object->flightPlan, qdr::gf_path2utf8(qdr::lf_flightPlanPath(ac->objectId).replace_extension()));
    EXPECT_GE(object->releaseCount, 1);
    EXPECT_TRUE(object->frozenLatLon && object->frozenAltitude && object->frozenAttitude);
    EXPECT_FALSE(object->dataSets.empty());
    EXPECT_EQ(object->foughtPositions, 0);
    EXPECT_EQ(logText().find("load flight plan failed"), std::string::npos);
}

// The simulator may set an object's ATC id a moment after the object appeared: the object of
// the program's creation is looked at again in the next search and identified once; nothing is
// removed and nothing made anew, however long the run goes on.
TEST_F(CreatedObjectsTest, AnObjectWhoseAtcIdComesOneReplyLateIsIdentifiedOnce) {
    sim.setLateAtcIds(1);
    readyToCreate({.id = 0x100001, .callsign = "DLH1", .altitudeFt = 5000}, qdr::MoveState::flying);
    // Beyond the searches a creation waits to be identified (one search every 20 ticks).
    runAndRecord(static_cast<int>(qdr::creationTimeoutSearches) * 20 + 400);
    const qdr::LiveAc* ac = qdr::gf_findLiveAc(0x100001);
    ASSERT_NE(ac, nullptr);
    EXPECT_NE(ac->objectId, 0u);
    EXPECT_EQ(ac->simStatus, qdr::SimStatus::active);
    EXPECT_EQ(sim.callsOf("SimConnect_AICreateNonATCAircraft").size(), 1u);
    EXPECT_TRUE(sim.callsOf("SimConnect_AIRemoveObject").empty());
    EXPECT_EQ(sim.aiObjectIds(), std::vector<uint32_t>{ac->objectId});
    const std::string log = logText();
    EXPECT_EQ(log.find("just spawned"), std::string::npos) << log;
    EXPECT_EQ(log.find("not identified"), std::string::npos) << log;
}

// A creation the simulator refuses with any exception ends its record at once, instead of
// waiting to be identified. Only a refusal of the model counts its livery as one that cannot be
// created; after another the aircraft waits before it is made again.
TEST_F(CreatedObjectsTest, ACreationRefusedWithAnyExceptionEndsItsRecordAtOnce) {
    const struct {
        uint32_t exception;
        bool liveryRefused;
        const char* logged;
    } cases[] = {
        {SIMCONNECT_EXCEPTION_OBJECT_CONTAINER, true, "could not be created by your Sim!"},
        {SIMCONNECT_EXCEPTION_OUT_OF_BOUNDS, false, "was refused by the simulator, not created again for 2 minutes"},
    };
    uint32_t id = 0x100001;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exception);
        restartLog();
        sim.setCreateOutcome(qp::SimCreateOutcome::failLater, 1, c.exception);
        const std::string callsign = fmt::format("DLH{}", id);
        const std::string title = readyToCreate({.id = id, .callsign = callsign}, qdr::MoveState::flying).liveryTitle;
        runAndRecord(120);  // the creation goes out within 50 ticks; its refusal comes with the next frame
        EXPECT_EQ(qdr::gf_findLiveAc(id), nullptr);
        EXPECT_EQ(qdr::gf_unidentifiedCreations(), 0u);
        EXPECT_EQ(qdr::refusedLiveries.contains(title), c.liveryRefused);
        EXPECT_THAT(logText(), HasSubstr(c.logged));
        ++id;
    }
    EXPECT_THAT(logText(), HasSubstr("SIMCONNECT_EXCEPTION_OUT_OF_BOUNDS (#31, packet"));
    EXPECT_TRUE(sim.aiObjectIds().empty());
}

TEST_F(CreatedObjectsTest, AStaticAircraftIsLoggedAsParkedTwoSecondsAfterItWasFound) {
    qdr::standList = {qdr::Stand("A12", {}, {52.3, 4.76}, 0.0, 20.0, false, false, false)};
    qdr::standList[0].standId = 1;
    qdr::TrafficHead head;
    head.type = "A320";
    head.callsign = "DLH5*";
    qdr::StaticAc ac = qdr::initStaticAc(qdr::gf_makeTrafficAc(head), 1, 52.3, 4.76, 0.0, false);
    ac.trafficId = 7;
    ac.simStatus = qdr::SimStatus::adding2sim;
    qdr::staticAcList.push_back(ac);
    qdr::AiCreateCmd command;
    command.position.latitude = 52.3;
    command.position.longitude = 4.76;
    command.callsign = "DLH5*";
    command.title = "Livery";
    command.recordId = 7;
    sim.installTitles({command.title});
    qdr::staticCreateDeque.push_back(command);
    runAndRecord(260);
    ASSERT_TRUE(foundAt.contains(7));
    const auto events = eventsOf(7);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (TimedEvent{200, 222, 0}));  // throttle idle of the parked configuration
    EXPECT_EQ(qdr::staticAcList[0].simStatus, qdr::SimStatus::active);
    EXPECT_THAT(logText(), HasSubstr("A12     : DLH5*    parked"));
}

TEST_F(CreatedObjectsTest, StaticCgAnswersAreTakenOnlyWithinTheirBounds) {
    qdr::LiveAc& ac = addLive({});
    ac.objectId = 77;
    const double deg = 0.017453292519943295;
    struct Case {
        double height;
        double pitch;
        double heightAfter;
        double pitchAfter;
    };
    const std::vector<Case> cases = {
        {0.5, 0.0, 3.0, 0.0},         {1.0, 2.5 * deg, 1.0, 2.5 * deg}, {35.0, -0.5 * deg, 35.0, -0.5 * deg},
        {35.1, 3.0 * deg, 3.0, 0.7 * deg}, {8.0, -1.0 * deg, 8.0, 0.7 * deg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.height << " ft, " << c.pitch << " rad");
        ac.cgHeightFt = 3.0;
        qdr::gf_queueNewObjectId({77, 0, 0, qdr::NewObjectKind::staticCgReport, c.height, c.pitch});
        qdr::gf_handleNewObjectIds();
        EXPECT_EQ(ac.cgHeightFt, c.heightAfter);
        EXPECT_DOUBLE_EQ(ac.groundPitch, c.pitchAfter);
    }
}

TEST_F(CreatedObjectsTest, ATouchdownMarksTheGroundAndALandingSetsItsRoll) {
    readyToCreate({.id = 0x100001, .callsign = "KLM1", .altitudeFt = 800}, qdr::MoveState::flying);
    readyToCreate({.id = 0x100002, .callsign = "KLM2", .altitudeFt = 700}, qdr::MoveState::flying);
    runAndRecord(260);
    qdr::LiveAc& cruising = *qdr::gf_findLiveAc(0x100001);
    qdr::LiveAc& landing = *qdr::gf_findLiveAc(0x100002);
    ASSERT_NE(cruising.objectId, 0u);
    ASSERT_NE(landing.objectId, 0u);
    landing.motion.approach = true;
    landing.posBlock.bank = 0.1;
    landing.posBlock.pitch = -0.05;
    landing.groundPitch = 0.01;
    landing.cgHeightFt = 6.0;
    cruising.cgHeightFt = 6.0;
    for (const uint32_t objectId : {cruising.objectId, landing.objectId})
        qdr::gf_queueNewObjectId({objectId, 1, 0, qdr::NewObjectKind::objectReport, 30.0, 6.0});
    tickAndFrame();

    // Not on approach and not flaring: only on the ground from now on, at ground altitude + CG.
    EXPECT_TRUE(cruising.onGround);
    EXPECT_FALSE(cruising.motion.landed);
    EXPECT_EQ(cruising.posBlock.altitude, 36.0);
    EXPECT_EQ(cruising.motion.agl, 6.0);
    // A landing: roll, spoilers, the control data and the settling rates.
    EXPECT_TRUE(landing.onGround);
    EXPECT_TRUE(landing.motion.landed && landing.motion.landingRoll && landing.motion.noseLowering);
    EXPECT_FALSE(landing.motion.approach);
    EXPECT_DOUBLE_EQ(landing.motion.bankRate, -0.1 / 350.0);
    EXPECT_DOUBLE_EQ(landing.motion.pitchRate, 0.06 / 350.0);
    EXPECT_THAT(std::vector<uint32_t>(qdr::twinCheckQueue.begin(), qdr::twinCheckQueue.end()),
                ::testing::ElementsAre(0x100002u));
    const auto object = sim.aiObject(landing.objectId);
    ASSERT_TRUE(object);
    // Among its positions (an object created in the air is moved from the moment it is found).
    const auto controlData = std::find_if(object->dataSets.rbegin(), object->dataSets.rend(), [](const auto& set) {
        return set.defineId != qdr::defineAiPosition;
    });
    ASSERT_NE(controlData, object->dataSets.rend());
    EXPECT_EQ(controlData->defineId, qdr::defineSpoilersThrottles);
    EXPECT_EQ(controlData->values, (std::vector<double>{100.0, 100.0, 100.0}));
    EXPECT_EQ(object->events.back().eventId, qdr::eventSpoilersSet);
}

// A light aircraft gets no control data at touchdown, but its pitch and bank settle all the same.
TEST_F(CreatedObjectsTest, ALightAircraftsLandingSettlesItsPitchAndBank) {
    qdr::LIGHT_AIRCRAFT.value = true;
    qdr::LiveAc& ac = addLive({.id = 0x100001, .callsign = "N12345", .type = "C172", .altitudeFt = 300});
    ASSERT_EQ(ac.category, qdr::acLight);
    ac.simStatus = qdr::SimStatus::active;
    ac.objectId = 77;
    ac.motion.approach = true;
    ac.posBlock.bank = 0.1;
    ac.posBlock.pitch = -0.05;
    ac.groundPitch = 0.01;
    qdr::gf_queueNewObjectId({77, 1, 0, qdr::NewObjectKind::objectReport, 30.0, 6.0});
    qdr::gf_handleNewObjectIds();
    EXPECT_TRUE(ac.motion.landingRoll);
    EXPECT_DOUBLE_EQ(ac.motion.bankRate, -0.1 / 250.0);
    EXPECT_DOUBLE_EQ(ac.motion.pitchRate, 0.06 / 250.0);
    EXPECT_TRUE(sim.callsOf("SimConnect_SetDataOnSimObject").empty());
}

TEST_F(CreatedObjectsTest, AClimbOutThatSinksBackToTheGroundLands) {
    readyToCreate({.id = 0x100001, .callsign = "KLM1", .altitudeFt = 300}, qdr::MoveState::take_off);
    runAndRecord(260);
    qdr::LiveAc& ac = *qdr::gf_findLiveAc(0x100001);
    ASSERT_NE(ac.objectId, 0u);
    ac.motion.departing = true;
    ac.motion.segmentVerticalRateFpm = 1500.0;
    ac.motion.takeOffCountdown = -400;
    // Still climbing off the runway: the ground it reports is the runway it leaves.
    ac.motion.altRate = 0.05;
    qdr::gf_queueNewObjectId({ac.objectId, 1, 0, qdr::NewObjectKind::objectReport, 0.0, 6.0});
    qdr::gf_handleNewObjectIds();
    EXPECT_FALSE(ac.onGround);
    // Sinking along its data: back on the ground, a landing.
    ac.motion.altRate = -0.1;
    qdr::gf_queueNewObjectId({ac.objectId, 1, 0, qdr::NewObjectKind::objectReport, 0.0, 6.0});
    qdr::gf_handleNewObjectIds();
    EXPECT_TRUE(ac.onGround);
    EXPECT_NE(ac.moveState, qdr::MoveState::take_off);
    EXPECT_TRUE(ac.motion.landingRoll);
    EXPECT_FALSE(ac.motion.departing);
    EXPECT_EQ(ac.motion.segmentVerticalRateFpm, 0.0);
}

TEST_F(CreatedObjectsTest, ObjectsOfRecordsThatAreGoneLeaveTheSimulator) {
    // Found after its record went: removed at once.
    qdr::gf_queueNewObjectId({41, 0x100009, 0, qdr::NewObjectKind::liveCreated, 0.0, 100.0});
    qdr::gf_queueNewObjectId({42, 9, 0, qdr::NewObjectKind::staticCreated, 0.0, 0.0});
    // The user aircraft's ids (its proxy 0 and its own) are never ours; the simulator promises
    // no order, so an id below the user's is an AI object like any other.
    qdr::userObjectId = 500;
    qdr::gf_queueNewObjectId({500, 0x100009, 0, qdr::NewObjectKind::liveCreated, 0.0, 100.0});
    qdr::gf_queueNewObjectId({0, 0x100009, 0, qdr::NewObjectKind::liveCreated, 0.0, 100.0});
    qdr::gf_queueNewObjectId({2, 0x100009, 0, qdr::NewObjectKind::liveCreated, 0.0, 100.0});
    qdr::gf_handleNewObjectIds();
    EXPECT_EQ(std::vector<uint32_t>(qdr::removeDeque.begin(), qdr::removeDeque.end()),
              (std::vector<uint32_t>{41, 42, 2}));
    qdr::userObjectId = qdr::userObjectIdBeforeFirstReply;

    // Its record went while it waited for activation: the entry is dropped and the object removed.
    qdr::removeDeque.clear();
    qdr::LiveAc& ac = addLive({.id = 0x100001});
    ac.simStatus = qdr::SimStatus::adding2sim;
    qdr::gf_queueNewObjectId({43, 0x100001, 0, qdr::NewObjectKind::liveCreated, 0.0, 100.0});
    qdr::gf_handleNewObjectIds();
    qdr::liveAcList.clear();
    for (int i = 0; i < 201; ++i) qdr::gf_handleNewObjectIds();
    EXPECT_TRUE(qdr::activatedList.empty());
    EXPECT_EQ(std::vector<uint32_t>(qdr::removeDeque.begin(), qdr::removeDeque.end()), (std::vector<uint32_t>{43}));

    // Removal asked for while its creation was with the simulator: activated, then removed.
    qdr::removeDeque.clear();
    qdr::LiveAc& cancelled = addLive({.id = 0x100002});
    cancelled.simStatus = qdr::SimStatus::adding2sim;
    qdr::removeAircraftFromSim(cancelled);
    EXPECT_TRUE(cancelled.cancelPending);
    qdr::gf_queueNewObjectId({44, 0x100002, 0, qdr::NewObjectKind::liveCreated, 0.0, 100.0});
    for (int i = 0; i < 201; ++i) qdr::gf_handleNewObjectIds();
    EXPECT_EQ(cancelled.simStatus, qdr::SimStatus::removingfromsim);
    EXPECT_EQ(std::vector<uint32_t>(qdr::removeDeque.begin(), qdr::removeDeque.end()), (std::vector<uint32_t>{44}));
}

TEST_F(CreatedObjectsTest, RemovedObjectsEndTheirRecordsOrLetThemBeCreatedAgain) {
    for (uint32_t i = 1; i <= 3; ++i) {
        qdr::LiveAc& ac = addLive({.id = 0x100000 + i, .callsign = "EZY" + std::to_string(i)});
        ac.objectId = 50 + i;
        ac.simStatus = qdr::SimStatus::active;
    }
    const auto plan = qdr::lf_flightPlanPath(51);
    writeFile(plan, "plan");
    qdr::liveAcList[0].hasFlightPlan = true;
    // The respawning aircraft's plan is named by its old object: it goes with that object.
    const auto respawnPlan = qdr::lf_flightPlanPath(52);
    writeFile(respawnPlan, "plan");
    qdr::liveAcList[1].hasFlightPlan = true;
    qdr::liveAcList[1].simStatus = qdr::SimStatus::liveryrespawn;
    qdr::gf_queueNewObjectId({51, 0, 0, qdr::NewObjectKind::objectRemoved, 0.0, 0.0});
    qdr::gf_queueNewObjectId({52, 0, 0, qdr::NewObjectKind::objectRemoved, 0.0, 0.0});
    qdr::gf_handleNewObjectIds();
    EXPECT_FALSE(std::filesystem::exists(plan));
    EXPECT_FALSE(std::filesystem::exists(respawnPlan));
    ASSERT_EQ(qdr::liveAcList.size(), 2u);
    // The respawning aircraft stays, back in the buffer without an object.
    EXPECT_EQ(qdr::liveAcList[0].trafficId, 0x100002u);
    EXPECT_EQ(qdr::liveAcList[0].simStatus, qdr::SimStatus::buffer);
    EXPECT_EQ(qdr::liveAcList[0].objectId, 0u);
    EXPECT_EQ(qdr::liveAcList[0].throttleLevel, 5);
    EXPECT_FALSE(qdr::liveAcList[0].hasFlightPlan);
    EXPECT_EQ(qdr::liveAcList[1].trafficId, 0x100003u);

    for (uint32_t id = 1; id <= 3; ++id) {
        qdr::StaticAc ac;
        ac.trafficId = id;
        ac.objectId = 60 + id;
        qdr::staticAcList.push_back(ac);
    }
    qdr::gf_queueNewObjectId({61, 0, 0, qdr::NewObjectKind::objectRemoved, 0.0, 0.0});
    qdr::gf_handleNewObjectIds();
    ASSERT_EQ(qdr::staticAcList.size(), 2u);
    EXPECT_EQ(qdr::staticAcList[0].trafficId, 3u);  // the last one took the place of the first

    // A callsign the user blocked: its live aircraft leaves the simulator.
    qdr::gf_queueNewObjectId({0, 0x100003, 0, qdr::NewObjectKind::blockedCallsign, 0.0, 0.0});
    qdr::gf_handleNewObjectIds();
    EXPECT_EQ(qdr::gf_findLiveAc(0x100003)->simStatus, qdr::SimStatus::removingfromsim);
    EXPECT_EQ(std::vector<uint32_t>(qdr::removeDeque.begin(), qdr::removeDeque.end()), (std::vector<uint32_t>{53}));
}

TEST_F(CreatedObjectsTest, RefusedCreationsCountTheirLiveryOnlyWhenTheSimulatorRefusedIt) {
    for (uint32_t i = 1; i <= 4; ++i) {
        qdr::LiveAc& ac = addLive({.id = 0x100000 + i, .callsign = "BAW" + std::to_string(i)});
        ac.simStatus = qdr::SimStatus::adding2sim;
        ac.liveryTitle = "Title " + std::to_string(i);
    }
    const auto failed = [](uint32_t id, qdr::CreateFailure reason) {
        qdr::gf_queueCreateFailed(id, reason);
        qdr::gf_handleNewObjectIds();
    };
    failed(0x100001, qdr::CreateFailure::refusedBySim);
    ASSERT_EQ(qdr::liveAcList.size(), 3u);
    EXPECT_EQ(qdr::liveAcList[0].trafficId, 0x100004u);  // the last one took its place
    EXPECT_TRUE(qdr::refusedLiveries.contains("Title 1"));
    EXPECT_TRUE(qdr::notCreatedLiveries.contains("A320 BAW"));
    EXPECT_THAT(logText(), HasSubstr("BAW1 'Title 1' could not be created by your Sim!"));
    failed(0x100002, qdr::CreateFailure::duplicateCallsign);
    failed(0x100003, qdr::CreateFailure::notIdentified);
    EXPECT_EQ(qdr::liveAcList.size(), 1u);
    EXPECT_EQ(qdr::refusedLiveries.size(), 1u);
}

// Error 81 is raised once, and the reports behind the refusal that raises it are still worked
// off: an object found in the same tick would otherwise stay in the simulator for good.
TEST_F(CreatedObjectsTest, TheTwentiethDistinctRefusedTitleStopsTheRunWithError81Once) {
    for (uint32_t i = 1; i <= 22; ++i) {
        qdr::LiveAc& ac = addLive({.id = 0x100000 + i, .callsign = "RYR" + std::to_string(i)});
        // The first two share a title: it counts once.
        ac.liveryTitle = "Title " + std::to_string(std::max(i, 2u));
        ac.simStatus = qdr::SimStatus::adding2sim;
    }
    qdr::LiveAc& found = addLive({.id = 0x100100, .callsign = "RYR100"});
    found.simStatus = qdr::SimStatus::adding2sim;
    for (uint32_t i = 1; i <= 20; ++i) {
        qdr::gf_queueCreateFailed(0x100000 + i, qdr::CreateFailure::refusedBySim);
        qdr::gf_handleNewObjectIds();
    }
    EXPECT_EQ(qdr::refusedLiveries.size(), 19u);
    qdr::gf_queueCreateFailed(0x100015, qdr::CreateFailure::refusedBySim);
    qdr::gf_queueNewObjectId({77, 0x100100, 0, qdr::NewObjectKind::liveCreated, 0.0, 100.0});
    try {
        qdr::gf_handleNewObjectIds();
        ADD_FAILURE() << "no error 81";
    } catch (const qdr::UserErrorException& e) {
        EXPECT_STREQ(e.what(), "81: There are too many liveries that could not be created!, see Log.txt");
    }
    EXPECT_THAT(logText(), HasSubstr("===> Error 81, There are too many liveries that could not be created!"));
    EXPECT_EQ(qdr::gf_findLiveAc(0x100100)->objectId, 77u);

    // The run ends with that error; a further refusal while it ends only counts its title.
    qdr::gf_queueCreateFailed(0x100016, qdr::CreateFailure::refusedBySim);
    EXPECT_NO_THROW(qdr::gf_handleNewObjectIds());
    EXPECT_EQ(qdr::refusedLiveries.size(), 21u);
}

}  // namespace
}  // namespace hmor::test
