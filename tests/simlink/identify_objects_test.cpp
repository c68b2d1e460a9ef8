// Created objects told apart from everyone else's: the object the simulator names for a creation,
// another program's aircraft under the same ATC id, late, failed and aged-out creations, and
// removed objects.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/geometry.h"
#include "core/time_version.h"
#include "simlink/ai_commands.h"
#include "simlink/sim_ids.h"
#include "tests/simlink/simlink_fixture.h"

namespace qp = qdr::platform;
using hmor::test::logText;
using hmor::test::occurrences;
using hmor::test::SimLinkTest;
using hmor::test::takeNewObjects;
using qdr::NewObjectEntry;
using qdr::NewObjectKind;

namespace {

class IdentifyTest : public SimLinkTest {
protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        connect();
        userDataAt(50.0, 8.0);  // the user object id becomes 1
    }
    void create(const std::string& callsign, uint32_t recordId, double altitude = 1000.0) {
        qdr::AiCreateCmd command;
        command.position = {50.01, 8.0, altitude, 0.0, 0.0, 90.0, 0, 0};
        command.callsign = callsign;
        command.title = "Livery " + callsign;
        command.recordId = recordId;
        sim.installTitles({command.title});
        qdr::gf_queueAcCreation(command);
    }
    // Until the simulator has named an object of the connection, one creation at a time is out:
    // tests of what follows first let it name one (whose object then leaves again).
    void nameOneObject() {
        create("WARM1", 20999);
        frame();
        aroundUser();
        sim.removeObject(objectWithAtcId("WARM1"));
        pump();
        takeNewObjects();
        sim.clearCalls();
    }
    void aroundUser() {
        ASSERT_EQ(qdr::gf_requestObjectsAroundUser(20000), true);
        pump();
    }
    // Another program's aircraft under the ATC id, where create() puts the creation.
    uint32_t addForeignBeside(const std::string& atcId) {
        qp::SimAircraftState other;
        other.latitude = 50.01;
        other.longitude = 8.0;
        other.atcId = atcId;
        return sim.addForeignAircraft(other);
    }
    uint32_t objectWithAtcId(const std::string& atcId) {
        for (uint32_t id : sim.aiObjectIds())
            if (sim.aiObject(id)->state.atcId == atcId) return id;
        return 0;
    }

    // Time as the engine lets it pass: a search every 0.2 s, the simulator's frames (30 a
    // second) in between. What the link hands to the engine meanwhile is collected.
    static constexpr int framesPerSearch = 6;
    static constexpr int searchesPerSecond = 5;
    static int framesOf(double seconds) { return static_cast<int>(seconds * framesPerSearch * searchesPerSecond); }
    void runSeconds(double seconds) {
        const int searches = static_cast<int>(seconds * searchesPerSecond + 0.5);
        for (int i = 0; i < searches; ++i) {
            sim.advanceFrames(framesPerSearch);
            pump();
            aroundUser();
            for (const auto& entry : takeNewObjects()) handedOver.push_back(entry);
        }
    }
    std::vector<NewObjectEntry> handedOverOf(NewObjectKind kind) const {
        std::vector<NewObjectEntry> entries;
        for (const auto& entry : handedOver)
            if (entry.kind == kind) entries.push_back(entry);
        return entries;
    }
    // No call of the link names the object.
    void expectUntouched(uint32_t objectId) {
        for (const auto& call : sim.calls()) EXPECT_NE(call.objectId, objectId) << call.function;
        for (const auto& entry : handedOver)
            EXPECT_FALSE(entry.objectId == objectId &&
                         (entry.kind == NewObjectKind::liveCreated || entry.kind == NewObjectKind::staticCreated));
    }

    std::vector<NewObjectEntry> handedOver;
};

TEST_F(IdentifyTest, CreatedObjectsAreFoundByTheirAtcId) {
    nameOneObject();
    create("DLH123", 0xABCDEF, 3000.0);
    create("XYZ1*", 42);
    frame();  // sends both creations; the simulator announces the objects
    pump();
    const uint32_t live = objectWithAtcId("DLH123");
    const uint32_t parked = objectWithAtcId("XYZ1*");
    ASSERT_NE(live, 0u);
    EXPECT_EQ(qdr::addedObjectIds.size(), 2u);
    EXPECT_EQ(qdr::pendingCreationList.size(), 2u);

    aroundUser();
    auto entries = takeNewObjects();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (NewObjectEntry{live, 0xABCDEF, 0, NewObjectKind::liveCreated, 0.0, 3000.0}));
    EXPECT_EQ(entries[1], (NewObjectEntry{parked, 42, 0, NewObjectKind::staticCreated, 0.0, 0.0}));
    EXPECT_TRUE(qdr::pendingCreationList.empty());
    EXPECT_TRUE(qdr::addedObjectIds.empty());
    // A parked aircraft is released from the simulator's AI and frozen at once, before any
    // position is sent to it; a live one is left to the engine, which first sets its flight plan
    // (the simulator takes one only for an aircraft its AI flies).
    const auto object = sim.aiObject(parked);
    EXPECT_EQ(object->releaseCount, 1);
    EXPECT_TRUE(object->frozenLatLon && object->frozenAltitude && object->frozenAttitude);
    EXPECT_EQ(sim.aiObject(live)->releaseCount, 0);

    // Seen again, neither is reported: one is 3000 ft above the ground, the other's id ends in '*'.
    aroundUser();
    EXPECT_TRUE(takeNewObjects().empty());
}

// Another program's aircraft under the ATC id of a creation, announced before the creation's
// object: the object the simulator named for the creation is taken, not the other one.
TEST_F(IdentifyTest, AnotherProgramsAircraftUnderTheSameAtcIdIsNotTakenForTheCreation) {
    const uint32_t foreign = addForeignBeside("DLH5");
    pump();
    create("DLH5", 20005);
    frame();
    const uint32_t own = sim.aiObjectIds().back();
    ASSERT_NE(own, foreign);

    aroundUser();
    std::vector<NewObjectEntry> created;
    for (const auto& entry : takeNewObjects())
        if (entry.kind == NewObjectKind::liveCreated) created.push_back(entry);
    EXPECT_EQ(created, (std::vector<NewObjectEntry>{{own, 20005, 0, NewObjectKind::liveCreated, 0.0, 1000.0}}));
    EXPECT_NE(logText().find(fmt::format("just spawned, but not by HMOR, oid: {}", foreign)), std::string::npos)
        << logText();
}

// The creation's model takes seconds to load, and another program's aircraft under the same ATC
// id (other programs and the simulator's own traffic fly real callsigns) is announced first,
// before the creation is sent or while its model loads; searches show it meanwhile. It is never
// taken for the creation: nothing is sent to it, and the object the simulator names for the
// creation is identified once it appears.
TEST_F(IdentifyTest, AnotherProgramsAircraftIsNotTakenWhileTheCreationsModelLoads) {
    constexpr int loadingFrames = 50;
    const struct {
        const char* callsign;
        uint32_t recordId;
        bool announcedBeforeSent;
        NewObjectKind kind;
    } cases[] = {
        {"DLH141", 20141, true, NewObjectKind::liveCreated},
        {"DLH141*", 141, false, NewObjectKind::staticCreated},  // a parked one is released at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callsign);
        sim.setCreationDelay(loadingFrames, loadingFrames);
        uint32_t foreign = 0;
        if (c.announcedBeforeSent) foreign = addForeignBeside(c.callsign);
        create(c.callsign, c.recordId);
        frame();  // sends the creation
        if (!c.announcedBeforeSent) foreign = addForeignBeside(c.callsign);
        pump();
        for (int i = 0; i < 3; ++i) aroundUser();
        EXPECT_TRUE(takeNewObjects().empty());

        sim.advanceFrames(loadingFrames);  // the model has loaded
        pump();
        aroundUser();
        const uint32_t own = sim.aiObjectIds().back();
        ASSERT_NE(own, foreign);
        std::vector<NewObjectEntry> created;
        for (const auto& entry : takeNewObjects())
            if (entry.kind == c.kind) created.push_back(entry);
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].objectId, own);
        EXPECT_EQ(created[0].recordId, c.recordId);
        aroundUser();
        frame();
        for (const auto& call : sim.calls()) EXPECT_NE(call.objectId, foreign) << call.function;
        EXPECT_NE(logText().find(fmt::format("just spawned, but not by HMOR, oid: {}, callsign '{}'", foreign, c.callsign)),
                  std::string::npos)
            << logText();
        const auto object = sim.aiObject(foreign);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->releaseCount, 0);
        sim.removeObject(foreign);
        sim.removeObject(own);
        pump();
        takeNewObjects();
    }
}

// Our object is removed by the simulator while another program flies the same callsign: the flight
// is created again, and the new object is identified; the other program's aircraft is never touched.
TEST_F(IdentifyTest, OurObjectRemovedIsCreatedAgainWithoutTouchingAnothersUnderItsAtcId) {
    create("DLH7", 20007);
    frame();
    aroundUser();
    const uint32_t first = objectWithAtcId("DLH7");
    ASSERT_EQ(handedOver.size(), 0u);
    ASSERT_EQ(takeNewObjects(), (std::vector<NewObjectEntry>{{first, 20007, 0, NewObjectKind::liveCreated, 0.0, 1000.0}}));
    const uint32_t foreign = addForeignBeside("DLH7");
    sim.setCreationDelay(framesOf(5), framesOf(5));
    runSeconds(1);
    sim.removeObject(first);
    create("DLH7", 20007);
    runSeconds(8);
    const auto created = handedOverOf(NewObjectKind::liveCreated);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_NE(created[0].objectId, first);
    EXPECT_NE(created[0].objectId, foreign);
    EXPECT_TRUE(sim.aiObject(created[0].objectId)->createdByClient);
    expectUntouched(foreign);
}

// The first model takes a minute or more to load (a cold start, add-on models, scenery still
// loading), and another program flies our callsigns: its aircraft is announced while our creation
// waits, and another after the half minute a creation once waited. Neither is ever taken; each of
// our flights is identified by the object the simulator names for it, however long it loads.
class SlowFirstLoadTest : public IdentifyTest, public ::testing::WithParamInterface<int> {};

TEST_P(SlowFirstLoadTest, AnothersAircraftIsNeverTakenAndEveryFlightIsShownWhenNamed) {
    const int loadSeconds = GetParam();
    sim.setCreationDelay(framesOf(loadSeconds), framesOf(loadSeconds));
    const std::vector<std::pair<std::string, uint32_t>> flights{
        {"KLM204", 20204}, {"DLH202", 20202}, {"BAW1643", 21643}, {"AFR7", 20007}};
    for (const auto& [callsign, recordId] : flights) {
        create(callsign, recordId);  // at the engine's pace
        runSeconds(0.6);
    }
    runSeconds(8);
    const uint32_t whileLoading = addForeignBeside("DLH202");
    runSeconds(40);
    const uint32_t afterOldBound = addForeignBeside("BAW1643");
    runSeconds(2 * loadSeconds);

    const auto created = handedOverOf(NewObjectKind::liveCreated);
    ASSERT_EQ(created.size(), flights.size());
    for (const auto& entry : created) {
        const auto object = sim.aiObject(entry.objectId);
        ASSERT_TRUE(object);
        EXPECT_TRUE(object->createdByClient);
        const auto flight = std::find_if(flights.begin(), flights.end(), [&](const auto& f) { return f.second == entry.recordId; });
        ASSERT_NE(flight, flights.end());
        EXPECT_EQ(object->state.atcId, flight->first);
    }
    expectUntouched(whileLoading);
    expectUntouched(afterOldBound);
    const std::string log = logText();
    for (const uint32_t foreign : {whileLoading, afterOldBound})
        EXPECT_EQ(occurrences(log, fmt::format("just spawned, but not by HMOR, oid: {},", foreign)), 1u) << log;
    EXPECT_EQ(log.find("not identified"), std::string::npos) << log;
    EXPECT_EQ(log.find("not answered"), std::string::npos) << log;
    EXPECT_TRUE(qdr::pendingCreationList.empty());
}

INSTANTIATE_TEST_SUITE_P(FirstLoads, SlowFirstLoadTest, ::testing::Values(60, 120, 200));

// A simulator that loads one model at a time, each in half a minute to a minute: the creations
// wait their turn, longer than any one load, and every flight is shown.
TEST_F(IdentifyTest, SerialLoadsOfHalfAMinuteToAMinuteShowEveryFlight) {
    const struct {
        const char* name;
        int firstSeconds, minSeconds, maxSeconds, flights, runFor;
    } rows[] = {
        {"a first load of 50 s, 35 s each after it", 50, 35, 35, 4, 200},
        {"loads of 30 to 60 s", 45, 30, 60, 8, 520},
    };
    sim.setSerialCreations(true);
    uint32_t recordId = 20001;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        handedOver.clear();
        std::vector<uint32_t> records;
        for (int i = 0; i < row.flights; ++i, ++recordId) {
            create(fmt::format("EZY{}", recordId), recordId);
            records.push_back(recordId);
        }
        sim.setCreationDelay(framesOf(row.firstSeconds), framesOf(row.firstSeconds));
        frame();
        sim.setCreationDelay(framesOf(row.minSeconds), framesOf(row.maxSeconds), recordId);
        runSeconds(row.runFor);
        std::vector<uint32_t> shown;
        for (const auto& entry : handedOverOf(NewObjectKind::liveCreated)) shown.push_back(entry.recordId);
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, records);
        EXPECT_TRUE(handedOverOf(NewObjectKind::createFailed).empty());
        EXPECT_TRUE(qdr::pendingCreationList.empty());
    }
    const std::string log = logText();
    EXPECT_EQ(log.find("not identified"), std::string::npos) << log;
    EXPECT_EQ(log.find("not answered"), std::string::npos) << log;
}

// A creation the simulator never answers (no object named, no exception) is given up after
// minutes without an answer, once; an object named for it later after all is removed.
TEST_F(IdentifyTest, ACreationNeverAnsweredIsGivenUpAfterItsBoundOnce) {
    create("EZY1", 20001);  // the simulator names the objects of this connection
    runSeconds(1);
    sim.setCreateOutcome(qp::SimCreateOutcome::silent);
    create("DLH1", 20002);
    runSeconds(299);
    EXPECT_TRUE(handedOverOf(NewObjectKind::createFailed).empty());
    runSeconds(62);
    const double notIdentified = static_cast<double>(qdr::CreateFailure::notIdentified);
    EXPECT_EQ(handedOverOf(NewObjectKind::createFailed),
              (std::vector<NewObjectEntry>{{0, 20002, 0, NewObjectKind::createFailed, notIdentified, 0.0}}));
    const std::string log = logText();
    EXPECT_EQ(occurrences(log, "creation of DLH1 not answered by the simulator within 1500 searches, hexid:20002"), 1u)
        << log;
    EXPECT_EQ(log.find("named no object"), std::string::npos) << log;
    EXPECT_EQ(qdr::gf_unidentifiedCreations(), 0u);
    // It may still bring an object: the close waits for it and names it.
    ASSERT_EQ(qdr::gf_creationsNotYetMade().size(), 1u);
    EXPECT_EQ(qdr::gf_creationsNotYetMade()[0].atcId, "DLH1");
}

// A simulator that names no created object cannot tell the program which object is its own: it
// gets one creation, and once that one has waited its bound none more, so nothing of ours is
// duplicated; the object it made is not taken for anything, and the log says why.
TEST_F(IdentifyTest, ASimulatorThatNamesNoObjectGetsOneCreationAndNoDuplicate) {
    sim.setNamesCreatedObjects(false);
    create("KLM204", 20204);
    create("KLM205", 20205);
    frame();
    runSeconds(2);
    ASSERT_EQ(sim.callsOf("SimConnect_AICreateNonATCAircraft").size(), 1u);
    const uint32_t first = objectWithAtcId("KLM204");
    ASSERT_NE(first, 0u);
    runSeconds(300);
    create("KLM204", 20206);  // made again after its creation ended
    runSeconds(2);

    EXPECT_EQ(sim.callsOf("SimConnect_AICreateNonATCAircraft").size(), 1u);
    EXPECT_EQ(sim.aiObjectIds(), std::vector<uint32_t>{first});
    std::vector<uint32_t> ended;
    for (const auto& entry : handedOverOf(NewObjectKind::createFailed)) ended.push_back(entry.recordId);
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (std::vector<uint32_t>{20204, 20205, 20206}));
    expectUntouched(first);
    const std::string log = logText();
    EXPECT_EQ(occurrences(log, "the simulator named no object of HMOR's creations"), 1u) << log;
    EXPECT_EQ(log.find("just spawned, but not by HMOR"), std::string::npos) << log;
    EXPECT_NE(log.find(fmt::format("oid: {} under the ATC id of the creation KLM204", first)), std::string::npos) << log;
    EXPECT_NE(hmor::test::statusText().find("named no object"), std::string::npos);
}

TEST_F(IdentifyTest, ForeignObjectsAreLoggedOnceThenReportedNearTheGround) {
    qp::SimAircraftState other;
    other.latitude = 50.02;
    other.longitude = 8.0;
    other.atcId = "AS-GEN";
    other.altAboveGround = 2500.0;
    other.groundAltitude = 300.0;
    const uint32_t gen1 = sim.addForeignAircraft(other);
    const uint32_t gen2 = sim.addForeignAircraft(other);
    other.atcId = "N12345";
    other.altAboveGround = 2501.0;
    other.onGround = false;
    const uint32_t stranger = sim.addForeignAircraft(other);
    pump();
    aroundUser();
    const auto log = logText();
    EXPECT_EQ(occurrences(log, "Spawned by Asobo"), 1u);
    EXPECT_NE(log.find(fmt::format("\nSpawned by Asobo, oid: {}, callsign AS-GEN, altaboveGnd:2500 ft, onground:0, "
                                   "gnd_alt:300 ft\n This message will be logged only once...\n",
                                   gen1)),
              std::string::npos);
    EXPECT_NE(log.find(fmt::format("just spawned, but not by HMOR, oid: {}, callsign 'N12345', altaboveGnd:2501 ft, "
                                   "onground:0, gnd_alt:300 ft",
                                   stranger)),
              std::string::npos);
    EXPECT_TRUE(takeNewObjects().empty());

    aroundUser();  // now known objects: 2500 ft is reported, 2501 ft is not
    const auto entries = takeNewObjects();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (NewObjectEntry{gen1, 0, 0, NewObjectKind::objectReport, 300.0, 2500.0}));
    EXPECT_EQ(entries[1].objectId, gen2);
    EXPECT_EQ(occurrences(logText(), "just spawned"), 1u);
}

// The simulator's library may hand over one message a call ("processes the next message") or
// all it holds. A poll takes what is queued either way, up to a bound: a flood is taken over
// several polls, each short enough for the thread to look at its stop token in between.
TEST_F(IdentifyTest, APollTakesWhatIsQueuedWhetherTheLibraryGivesOneMessageACallOrAll) {
    constexpr std::size_t aircraft = 200;
    qp::SimAircraftState other;
    other.longitude = 8.0;
    other.altAboveGround = 1000.0;
    for (std::size_t i = 0; i < aircraft; ++i) {
        other.latitude = 50.0 + 0.0001 * static_cast<double>(i);
        other.atcId = fmt::format("F{}", i);
        sim.addForeignAircraft(other);
    }
    pump();
    aroundUser();  // from now on known objects, each reported at every search
    takeNewObjects();

    const std::size_t perSearch = aircraft + 1;  // and the user aircraft
    for (bool one : {false, true}) {
        SCOPED_TRACE(one ? "one message a call" : "all queued messages a call");
        sim.setOneMessagePerDispatch(one);
        ASSERT_EQ(qdr::gf_requestObjectsAroundUser(20000), true);
        EXPECT_EQ(qdr::gf_dispatchSimMessages(handle), perSearch);
        EXPECT_EQ(sim.pendingMessages(), 0u);
        EXPECT_EQ(takeNewObjects().size(), aircraft);
    }

    // Two searches' replies one message a call: the first poll stops at its bound.
    ASSERT_EQ(qdr::gf_requestObjectsAroundUser(20000), true);
    ASSERT_EQ(qdr::gf_requestObjectsAroundUser(20000), true);
    const std::size_t first = qdr::gf_dispatchSimMessages(handle);
    EXPECT_LT(first, 2 * perSearch);
    EXPECT_EQ(sim.pendingMessages(), 2 * perSearch - first);
    EXPECT_EQ(qdr::gf_dispatchSimMessages(handle), 2 * perSearch - first);
    EXPECT_EQ(takeNewObjects().size(), 2 * aircraft);
}

TEST_F(IdentifyTest, FailedCreationIsMatchedByItsPacketId) {
    nameOneObject();
    sim.setCreateOutcome(qp::SimCreateOutcome::failLater);
    create("DLH1", 20001);
    create("DLH2", 20002);
    frame();  // sends both; the exception that names the first one's packet comes in the same poll
    auto entries = takeNewObjects();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (NewObjectEntry{0, 20001, 0, NewObjectKind::createFailed, 0.0, 0.0}));
    ASSERT_EQ(qdr::pendingCreationList.size(), 1u);
    EXPECT_EQ(qdr::pendingCreationList[0].callsign, "DLH2");
    sim.sendException(SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, 9999);
    pump();
    EXPECT_TRUE(takeNewObjects().empty());
    EXPECT_EQ(qdr::pendingCreationList.size(), 1u);
}

// The simulator names objects in its own ways: a helicopter is a type of object of its own, an
// ATC id keeps 12 characters, and the user aircraft's id need not be the lowest. A creation
// takes the simulator a while (it loads the model). Each is found all the same.
TEST_F(IdentifyTest, HelicoptersLongCallsignsLowIdsAndSlowCreationsAreFound) {
    nameOneObject();
    sim.setUserObjectId(500);
    userDataAt(50.0, 8.0);
    sim.setModelType("Livery HELI1", SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER);
    sim.setCreationDelay(30, 30);
    create("HELI1", 20001);
    create("N1234567890ABC", 20002);
    create("DLH1", 20003);
    frame();  // sends the creations
    sim.advanceFrames(29);
    pump();
    aroundUser();
    EXPECT_TRUE(sim.aiObjectIds().empty());
    EXPECT_TRUE(takeNewObjects().empty());
    frame();  // the 30th frame: the objects appear
    aroundUser();
    auto entries = takeNewObjects();  // the helicopter comes with the search for helicopters
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.recordId < b.recordId; });
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].recordId, 20001u + i);
        EXPECT_EQ(entries[i].kind, NewObjectKind::liveCreated);
        EXPECT_LT(entries[i].objectId, 500u);  // below the user's
    }
    EXPECT_EQ(sim.aiObject(entries[1].objectId)->state.atcId, "N1234567890A");
    EXPECT_TRUE(qdr::pendingCreationList.empty());
}

// A creation waits only with the searches for it: frames alone (a paused flight, in which the
// engine does not tick) age nothing. Given up before the simulator named its object, the object
// it brings after all is removed with the next frame, once, before any search shows it; another
// program's aircraft under that ATC id is not the program's to remove.
TEST_F(IdentifyTest, ACreationGivenUpHasItsLateObjectRemoved) {
    create("EZY1", 20001);  // the simulator names the objects of this connection
    runSeconds(1);
    const int loading = framesOf(1000);
    sim.setCreationDelay(loading, loading);
    create("DLH1", 20002);
    frame();
    sim.advanceFrames(framesOf(600));
    pump();
    EXPECT_TRUE(handedOverOf(NewObjectKind::createFailed).empty());
    runSeconds(301);
    const double notIdentified = static_cast<double>(qdr::CreateFailure::notIdentified);
    EXPECT_EQ(handedOverOf(NewObjectKind::createFailed),
              (std::vector<NewObjectEntry>{{0, 20002, 0, NewObjectKind::createFailed, notIdentified, 0.0}}));

    sim.clearCalls();
    sim.advanceFrames(loading);
    pump();
    frame();
    const auto removals = sim.callsOf("SimConnect_AIRemoveObject");
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_FALSE(sim.aiObject(removals[0].objectId));
    EXPECT_EQ(objectWithAtcId("DLH1"), 0u);
    handedOver.clear();
    runSeconds(1);
    EXPECT_EQ(handedOverOf(NewObjectKind::objectRemoved),
              (std::vector<NewObjectEntry>{{removals[0].objectId, 0, 0, NewObjectKind::objectRemoved, 0.0, 0.0}}));
    EXPECT_NE(logText().find("late object of a creation given up of DLH1 removed, oid:"), std::string::npos) << logText();
    EXPECT_TRUE(qdr::gf_creationsNotYetMade().empty());

    const uint32_t foreign = addForeignBeside("DLH1");
    sim.clearCalls();
    runSeconds(1);
    EXPECT_TRUE(sim.aiObject(foreign));
    EXPECT_TRUE(sim.callsOf("SimConnect_AIRemoveObject").empty());

    // A second creation with the callsign of one still loading is refused.
    sim.setCreationDelay(0, 0);
    create("DLH7", 20007);
    create("DLH7", 20008);
    sim.clearCalls();
    handedOver.clear();
    frame();
    runSeconds(1);
    EXPECT_EQ(sim.callsOf("SimConnect_AICreateNonATCAircraft").size(), 1u);
    const double duplicate = static_cast<double>(qdr::CreateFailure::duplicateCallsign);
    EXPECT_EQ(handedOverOf(NewObjectKind::createFailed),
              (std::vector<NewObjectEntry>{{0, 20008, 0, NewObjectKind::createFailed, duplicate, 0.0}}));
}

// The object the simulator named for a creation is looked at again while it has no ATC id yet (the
// simulator sets it a moment after the object appeared), and given up only when the searches have
// not shown it with one for as long as a named creation waits: not logged as another's, not
// reported to the engine meanwhile, and removed then.
TEST_F(IdentifyTest, AnOwnObjectIsLookedAtAgainUntilItsCreationIsGivenUp) {
    sim.setLateAtcIds(2);
    create("DLH1", 20001);
    frame();
    pump();
    ASSERT_EQ(qdr::addedObjectIds.size(), 1u);
    const uint32_t id = qdr::addedObjectIds[0].objectId;
    aroundUser();
    aroundUser();
    EXPECT_TRUE(takeNewObjects().empty());
    aroundUser();
    EXPECT_EQ(takeNewObjects(), (std::vector<NewObjectEntry>{{id, 20001, 0, NewObjectKind::liveCreated, 0.0, 1000.0}}));
    EXPECT_TRUE(qdr::addedObjectIds.empty());

    // One whose ATC id never shows: given up after as many searches as a named creation waits.
    sim.setLateAtcIds(1'000'000);
    create("DLH2", 20002);
    frame();
    pump();
    for (uint64_t i = 0; i + 1 < qdr::creationTimeoutSearches; ++i) aroundUser();
    EXPECT_EQ(qdr::addedObjectIds.size(), 1u);
    aroundUser();
    frame();
    const std::string log = logText();
    EXPECT_EQ(occurrences(log, "creation of DLH2 not identified within 150 searches, hexid:20002, its object"), 1u)
        << log;
    EXPECT_EQ(log.find("just spawned"), std::string::npos);
    // The engine heard of the first object's reports, of the second creation's end and of its
    // object's removal: the link removed the object it gave up on.
    EXPECT_EQ(objectWithAtcId("DLH2"), 0u);
    pump();
    EXPECT_TRUE(qdr::addedObjectIds.empty());
    std::vector<NewObjectEntry> others;
    for (const auto& entry : takeNewObjects())
        if (entry.objectId != id || entry.kind != NewObjectKind::objectReport) others.push_back(entry);
    const double notIdentified = static_cast<double>(qdr::CreateFailure::notIdentified);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0], (NewObjectEntry{0, 20002, 0, NewObjectKind::createFailed, notIdentified, 0.0}));
    EXPECT_EQ(others[1].kind, NewObjectKind::objectRemoved);
    EXPECT_EQ(sim.aiObjectIds(), (std::vector<uint32_t>{id}));
}

// The simulator refuses a creation with any of its exceptions, naming the creation's packet:
// the creation ends at once. Only a refusal of the model says something about the livery.
TEST_F(IdentifyTest, ACreationRefusedWithAnyExceptionEndsAtOnce) {
    const struct {
        uint32_t exception;
        qdr::CreateFailure failure;
    } cases[] = {
        {SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, qdr::CreateFailure::refusedBySim},
        {SIMCONNECT_EXCEPTION_OBJECT_CONTAINER, qdr::CreateFailure::refusedBySim},
        {SIMCONNECT_EXCEPTION_OUT_OF_BOUNDS, qdr::CreateFailure::refusedOther},
        {SIMCONNECT_EXCEPTION_ILLEGAL_OPERATION, qdr::CreateFailure::refusedOther},
    };
    uint32_t recordId = 20001;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exception);
        sim.setCreateOutcome(qp::SimCreateOutcome::failLater, 1, c.exception);
        create(fmt::format("DLH{}", recordId), recordId);
        frame();
        pump();
        EXPECT_EQ(takeNewObjects(), (std::vector<NewObjectEntry>{{0, recordId, 0, NewObjectKind::createFailed,
                                                                   static_cast<double>(c.failure), 0.0}}));
        EXPECT_TRUE(qdr::pendingCreationList.empty());
        ++recordId;
    }
    // A title the simulator has not installed is refused as the documentation says: the call
    // succeeds, the exception follows.
    qdr::AiCreateCmd command;
    command.callsign = "DLH9";
    command.title = "Livery nobody installed";
    command.recordId = 20009;
    qdr::gf_queueAcCreation(command);
    frame();
    pump();
    EXPECT_EQ(takeNewObjects(), (std::vector<NewObjectEntry>{{0, 20009, 0, NewObjectKind::createFailed, 0.0, 0.0}}));
    EXPECT_NE(logText().find("SIMCONNECT_EXCEPTION_OUT_OF_BOUNDS (#31, packet"), std::string::npos);
    EXPECT_NE(logText().find("the simulator refused the creation of DLH20003, hexid:20003"), std::string::npos);
}

TEST_F(IdentifyTest, RemovedObjectsLeaveTheAddedListAndReachTheEngine) {
    const uint32_t id = sim.addForeignAircraft({});
    pump();
    ASSERT_EQ(qdr::addedObjectIds.size(), 1u);
    sim.removeObject(id);
    pump();
    EXPECT_TRUE(qdr::addedObjectIds.empty());
    EXPECT_EQ(takeNewObjects(), (std::vector<NewObjectEntry>{{id, 0, 0, NewObjectKind::objectRemoved, 0.0, 0.0}}));
    // The static CG answer of a new object.
    const uint32_t other = sim.addForeignAircraft({});
    SimConnect_RequestDataOnSimObject(handle, qdr::requestStaticCg, qdr::defineStaticCg, other, SIMCONNECT_PERIOD_ONCE);
    pump();
    const auto entries = takeNewObjects();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (NewObjectEntry{other, 0, 0, NewObjectKind::staticCgReport, 6.5, 0.0}));
}

}  // namespace
