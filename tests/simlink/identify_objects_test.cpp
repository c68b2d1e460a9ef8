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
};

TEST_F(IdentifyTest, CreatedObjectsAreFoundByTheirAtcId) {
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

// A simulator that names no created object leaves the ATC id alone to go on: once a creation
// has waited its time without any object named on the connection, objects are taken by their
// ATC id. One object named later shows that the simulator names them after all.
TEST_F(IdentifyTest, ASimulatorThatNamesNoObjectHasItsCreationsFoundByTheirAtcId) {
    sim.setNamesCreatedObjects(false);
    sim.setCreationDelay(100000, 100000);
    create("DLH1", 20001);
    frame();
    for (uint64_t i = 0; i < qdr::creationTimeoutSearches; ++i) aroundUser();
    frame();
    takeNewObjects();
    EXPECT_NE(logText().find("the simulator named no object of the creations so far"), std::string::npos) << logText();

    sim.setCreationDelay(0, 0);
    create("DLH2", 20002);
    frame();
    aroundUser();
    const uint32_t found = objectWithAtcId("DLH2");
    EXPECT_EQ(takeNewObjects(), (std::vector<NewObjectEntry>{{found, 20002, 0, NewObjectKind::liveCreated, 0.0, 1000.0}}));

    // It names one after all: from then on only a named object is a creation's.
    sim.setNamesCreatedObjects(true);
    create("DLH3", 20003);
    frame();
    sim.setNamesCreatedObjects(false);
    create("DLH4", 20004);
    const uint32_t foreign = addForeignBeside("DLH4");
    frame();
    aroundUser();
    std::vector<uint32_t> records;
    for (const auto& entry : takeNewObjects()) {
        if (entry.kind != NewObjectKind::liveCreated) continue;
        records.push_back(entry.recordId);
        EXPECT_NE(entry.objectId, foreign);
    }
    EXPECT_EQ(records, std::vector<uint32_t>{20003});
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

// A creation ages only with the searches for it: frames alone (a paused flight, in which the
// engine does not tick) age nothing. When the simulator brings its object after all, the object
// is this run's and leaves again; another program's aircraft under that ATC id is not the
// program's to remove (the simulator lets a client remove only its own objects).
TEST_F(IdentifyTest, UnidentifiedCreationsAgeOutAndTheirLateObjectsAreRemoved) {
    constexpr int loading = 100000;  // frames the simulator takes for the model
    sim.setCreationDelay(loading, loading);
    create("DLH1", 20001);
    frame();
    for (int i = 0; i < 1000; ++i) frame();
    for (uint64_t i = 0; i + 1 < qdr::creationTimeoutSearches; ++i) aroundUser();
    frame();
    EXPECT_TRUE(takeNewObjects().empty());
    aroundUser();
    frame();
    // Aged out: nothing to say about the livery.
    const double notIdentified = static_cast<double>(qdr::CreateFailure::notIdentified);
    EXPECT_EQ(takeNewObjects(),
              (std::vector<NewObjectEntry>{{0, 20001, 0, NewObjectKind::createFailed, notIdentified, 0.0}}));
    EXPECT_TRUE(qdr::pendingCreationList.empty());

    // The simulator brings the object after all: named as the creation's, it is removed with
    // the next frame, before any search shows it.
    sim.clearCalls();
    sim.advanceFrames(loading);
    pump();
    frame();
    const auto removals = sim.callsOf("SimConnect_AIRemoveObject");
    ASSERT_EQ(removals.size(), 1u);
    const uint32_t id = removals[0].objectId;
    EXPECT_FALSE(sim.aiObject(id));
    EXPECT_EQ(objectWithAtcId("DLH1"), 0u);
    aroundUser();
    EXPECT_EQ(takeNewObjects(), (std::vector<NewObjectEntry>{{id, 0, 0, NewObjectKind::objectRemoved, 0.0, 0.0}}));
    EXPECT_NE(logText().find("late object of a creation given up removed, oid:"), std::string::npos) << logText();

    const uint32_t foreign = addForeignBeside("DLH1");
    pump();
    sim.clearCalls();
    aroundUser();
    frame();
    EXPECT_TRUE(sim.aiObject(foreign));
    EXPECT_TRUE(sim.callsOf("SimConnect_AIRemoveObject").empty());

    // Its object named long after its creation aged out, when even its announcement would be
    // forgotten: removed once, however often the searches show it.
    create("DLH2", 20002);
    frame();
    for (uint64_t i = 0; i < qdr::creationTimeoutSearches; ++i) aroundUser();
    frame();
    takeNewObjects();
    for (uint64_t i = 0; i < qdr::unidentifiedMemorySearches; ++i) qdr::gf_requestObjectsAroundUser(0);
    sim.clearCalls();
    sim.advanceFrames(loading);
    pump();
    aroundUser();
    aroundUser();
    frame();
    EXPECT_EQ(objectWithAtcId("DLH2"), 0u);
    EXPECT_EQ(sim.callsOf("SimConnect_AIRemoveObject").size(), 1u);
    pump();
    takeNewObjects();

    // A second creation with the callsign of one still pending is refused.
    create("DLH7", 20007);
    create("DLH7", 20008);
    sim.clearCalls();
    frame();
    EXPECT_EQ(sim.callsOf("SimConnect_AICreateNonATCAircraft").size(), 1u);
    const double duplicate = static_cast<double>(qdr::CreateFailure::duplicateCallsign);
    EXPECT_EQ(takeNewObjects(), (std::vector<NewObjectEntry>{{0, 20008, 0, NewObjectKind::createFailed, duplicate, 0.0}}));
}

// An object of this connection's creations is looked at again while its ATC id matches none of
// them (the simulator sets it a moment after the object appeared), and given up only when its
// creation must have aged out: not logged as another's, not reported to the engine meanwhile.
TEST_F(IdentifyTest, AnOwnObjectIsLookedAtAgainUntilItsCreationAgedOut) {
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

    // One whose ATC id never matches: given up after as many searches as its creation waits.
    sim.setLateAtcIds(1'000'000);
    create("DLH2", 20002);
    frame();
    pump();
    for (uint64_t i = 0; i + 1 < qdr::creationTimeoutSearches; ++i) aroundUser();
    EXPECT_EQ(qdr::addedObjectIds.size(), 1u);
    aroundUser();
    frame();
    EXPECT_TRUE(qdr::addedObjectIds.empty());
    const std::string log = logText();
    EXPECT_EQ(occurrences(log, "not identified within 150 searches, oid:"), 1u) << log;
    EXPECT_EQ(log.find("just spawned"), std::string::npos);
    // The engine heard of the first object's reports, of the second creation's end and of its
    // object's removal: the link removed the object it gave up on.
    const uint32_t givenUp = objectWithAtcId("DLH2");
    EXPECT_EQ(givenUp, 0u);
    pump();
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
