/*
 * Drives the emulated simulator through the same SimConnect calls the program makes and checks
 * what comes back. A call goes in with the connection handle, the emulator records it and queues
 * messages, and a dispatch hands those messages to an inbox whose contents are then compared. Most
 * tests take a ready connection, inbox and emulator from the fixture; the emulator is one shared
 * object, so its settings and recorded calls have to be reset between uses. Frames and seconds
 * pass when a test advances them, except where the real-time clock is switched on. The last test
 * stands apart and checks the pairing of timer period calls.
 */
#include "platform/emulation/sim_emulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/simconnect.h"
#include "platform/emulation/sim_track_file.h"
#include "platform/timer_period.h"
#include "tests/platform/sim_emulator_fixture.h"
#include "tests/support/test_env.h"

namespace qp = qdr::platform;

namespace {

using hmor::test::Inbox;
using hmor::test::readAt;
using hmor::test::SimEmulatorTest;

TEST(SimEmulatorOpen, FailsUntilTheSimulatorAcceptsThenSendsItsIdentity) {
    auto& sim = qp::gf_simEmulator();
    // This test opens its own connection instead of using the fixture, so it must clear the shared
    // emulator itself. After a reset the emulator refuses connections, which the first Open below
    // relies on.
    sim.reset();
    HANDLE handle = nullptr;
    EXPECT_LT(SimConnect_Open(&handle, "HMOR", nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(handle, nullptr);
    sim.setAcceptingConnections(true);
    sim.setIdentity("SunRise", 12, 1, 282174, 999);
    ASSERT_GE(SimConnect_Open(&handle, "HMOR", nullptr, 0, nullptr, 0), 0);
    Inbox inbox;
    // The identity is not returned by Open: it waits as a queued message until the client
    // dispatches for the first time.
    SimConnect_CallDispatch(handle, &Inbox::proc, &inbox);
    ASSERT_EQ(inbox.messages.size(), 1u);
    const auto open = inbox.as<SIMCONNECT_RECV_OPEN>(0);
    EXPECT_EQ(inbox.idAt(0), SIMCONNECT_RECV_ID_OPEN);
    EXPECT_STREQ(open.szApplicationName, "SunRise");
    EXPECT_EQ(open.dwApplicationVersionMajor, 12u);
    EXPECT_EQ(open.dwApplicationBuildMinor, 999u);
    // The refused attempt counts as well as the accepted one, so a client's retries can be counted
    // from outside.
    EXPECT_EQ(sim.openAttempts(), 2);
    EXPECT_GE(SimConnect_Close(handle), 0);
    EXPECT_FALSE(sim.connected());
    // After Close the old handle value is still in the variable, but a dispatch with it must
    // report failure and not succeed quietly with nothing to deliver.
    EXPECT_LT(SimConnect_CallDispatch(handle, &Inbox::proc, &inbox), 0);
    // Leaves the shared emulator refusing connections and without this identity for whichever test
    // runs next in the process.
    sim.reset();
}

TEST_F(SimEmulatorTest, RegistriesKeepTheOrderOfTheCalls) {
    subscribe(201, "Sim");
    subscribe(204, "Frame");
    SimConnect_MapClientEventToSimEvent(handle, 219, "GEAR_SET");
    SimConnect_MapClientEventToSimEvent(handle, 220, "ENGINE_AUTO_START");
    SimConnect_AddClientEventToNotificationGroup(handle, 301, 219, true);
    SimConnect_SetNotificationGroupPriority(handle, 301, SIMCONNECT_GROUP_PRIORITY_HIGHEST);
    define(405, "Static CG to Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64);
    define(405, "Static Pitch", "radians", SIMCONNECT_DATATYPE_FLOAT64);

    ASSERT_EQ(sim.subscriptions().size(), 2u);
    EXPECT_EQ(sim.subscriptions()[1].name, "Frame");
    ASSERT_EQ(sim.mappedEvents().size(), 2u);
    EXPECT_EQ(sim.mappedEvents()[1].id, 220u);
    ASSERT_EQ(sim.groupMembers().size(), 1u);
    EXPECT_TRUE(sim.groupMembers()[0].maskable);
    // SIMCONNECT_GROUP_PRIORITY_HIGHEST has the value 1: the smaller number is the higher
    // priority, so the stored value must not be read as a rank that grows.
    EXPECT_EQ(sim.groupPriority(301), 1u);
    const auto rows = sim.definition(405);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].unitsName, "radians");
    // The row was defined without naming a datum id, and it reads back as SIMCONNECT_UNUSED, not
    // 0, since 0 could be taken for a real id.
    EXPECT_EQ(rows[1].datumId, SIMCONNECT_UNUSED);
    const auto calls = sim.calls();
    ASSERT_EQ(calls.size(), 9u);  // the Open, then the eight calls above
    // Index 0 is the Open and 1 and 2 are the subscriptions, so 3 and 4 are the two event
    // mappings. Packet ids must grow with each call, because an exception names the call that
    // caused it by that id.
    EXPECT_EQ(calls[3].function, "SimConnect_MapClientEventToSimEvent");
    EXPECT_LT(calls[3].packetId, calls[4].packetId);
    // A subscription to "Sim" is told the running state at once.
    pump();
    // One message, not two: the "Frame" subscription stays silent because no frame has been
    // advanced yet.
    ASSERT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EVENT>(0).uEventID, 201u);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EVENT>(0).dwData, 0u);
}

TEST_F(SimEmulatorTest, DataRepliesArePackedFromTheDefinitionRows) {
    qp::SimAircraftState user;
    user.latitude = 47.5;
    user.pitch = 0.1;
    user.altitude = 1200.0;
    user.onGround = true;
    // Forty characters, eight more than STRING32 can hold, so that the cut is seen.
    user.title = std::string(40, 'T');
    user.atcModel = "A320";
    sim.setUserAircraft(user);
    sim.setUserObjectId(7);
    define(403, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64);
    define(403, "Plane Pitch degrees", "degrees", SIMCONNECT_DATATYPE_FLOAT64);  // not the native radians
    define(403, "Plane Altitude", "meters", SIMCONNECT_DATATYPE_FLOAT64);
    define(403, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64);
    define(403, "Plane Latitude", "feet", SIMCONNECT_DATATYPE_FLOAT64);  // units that do not convert
    define(407, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRING32);
    define(408, "ATC MODEL", nullptr, SIMCONNECT_DATATYPE_STRINGV);

    // Each reply carries the request id (109, 106, 107), not the definition id (403, 407, 408).
    // The replies come in the order of the requests, and the indices 0 to 2 below depend on that.
    SimConnect_RequestDataOnSimObject(handle, 109, 403, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE);
    SimConnect_RequestDataOnSimObject(handle, 106, 407, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE);
    SimConnect_RequestDataOnSimObject(handle, 107, 408, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE);
    pump();
    ASSERT_EQ(inbox.messages.size(), 3u);
    const auto reply = inbox.as<SIMCONNECT_RECV_SIMOBJECT_DATA>(0);
    EXPECT_EQ(reply.dwRequestID, 109u);
    EXPECT_EQ(reply.dwObjectID, 7u);
    const auto block = inbox.block(0);
    // Five rows of 8 bytes each make 40, and a row's offset is its position times 8. The row that
    // cannot be converted still takes its 8 bytes; were it left out, a client that reads by offset
    // would misread whatever followed.
    ASSERT_EQ(block.size(), 40u);
    EXPECT_DOUBLE_EQ(readAt<double>(block, 0), 47.5);
    // 0.1 radians times 180 / pi is 5.7296 degrees: the value is converted from the state's native
    // unit to the one the row asks for.
    EXPECT_NEAR(readAt<double>(block, 8), 5.729577951308232, 1e-12);
    // 1200 feet times 0.3048 is 365.76 metres.
    EXPECT_NEAR(readAt<double>(block, 16), 365.76, 1e-9);
    EXPECT_EQ(readAt<int64_t>(block, 24), 1);
    // Latitude cannot be given in feet, so the row reads as zero instead of as 47.5.
    EXPECT_EQ(readAt<double>(block, 32), 0.0);
    // STRING32 is filled to the brim without a terminator; STRINGV ends with its NUL.
    const auto title = inbox.block(1);
    ASSERT_EQ(title.size(), 32u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(title.data()), 32), std::string(32, 'T'));
    const auto model = inbox.block(2);
    // Four characters and the NUL: a STRINGV takes the length of its text, so the size of such a
    // block changes with the value.
    ASSERT_EQ(model.size(), 5u);
    EXPECT_STREQ(reinterpret_cast<const char*>(model.data()), "A320");
}

// The simulator reads a datum type by its number: each row packs at the size of its type, and
// the INVALID type is refused.
TEST_F(SimEmulatorTest, EachDatumTypePacksAtItsSize) {
    qp::SimAircraftState user;
    user.latitude = 47.5;
    user.altitude = 1200.25;
    user.title = "Airbus A320 Neo";
    sim.setUserAircraft(user);
    define(410, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_INT32);
    define(410, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT32);
    define(410, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRING8);
    define(410, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64);
    // Put under a definition id of its own, so that the refused row has no part in the layout of
    // 410.
    define(411, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_INVALID);
    SimConnect_RequestDataOnSimObject(handle, 109, 410, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE);
    pump();
    ASSERT_EQ(inbox.messages.size(), 2u);
    // The exception comes before the data although both are delivered by the same dispatch:
    // messages keep the order of the calls, and the bad row was defined before the request was
    // made.
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EXCEPTION>(0).dwException, SIMCONNECT_EXCEPTION_INVALID_DATA_TYPE);
    const auto block = inbox.block(1);
    // The rows take 4, 4, 8 and 8 bytes, which puts them at offsets 0, 4, 8 and 16 and gives 24 in
    // total.
    ASSERT_EQ(block.size(), 24u);
    // 1200.25 feet loses its fraction in the INT32 row, while the FLOAT64 row for the same
    // variable, at offset 16, keeps it.
    EXPECT_EQ(readAt<int32_t>(block, 0), 1200);
    EXPECT_FLOAT_EQ(readAt<float>(block, 4), 47.5F);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 8), 8), "Airbus A");
    EXPECT_DOUBLE_EQ(readAt<double>(block, 16), 1200.25);
}

TEST_F(SimEmulatorTest, PeriodicRequestsAnswerEachSecondUntilCancelled) {
    define(409, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64);
    SimConnect_RequestDataOnSimObject(handle, 108, 409, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND);
    pump();
    // Nothing is sent when the request is made; the first reply waits until a second has passed.
    EXPECT_TRUE(inbox.messages.empty());
    sim.advanceSeconds(2);
    pump();
    EXPECT_EQ(inbox.messages.size(), 2u);
    // Cancelling means repeating the request under the same request id, 108, with PERIOD_NEVER.
    // The count must then stay at 2 although another second goes by.
    SimConnect_RequestDataOnSimObject(handle, 108, 409, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_NEVER);
    sim.advanceSeconds(1);
    pump();
    EXPECT_EQ(inbox.messages.size(), 2u);
    // A request for an object the simulator does not know is answered by an exception.
    SimConnect_RequestDataOnSimObject(handle, 102, 409, 999, SIMCONNECT_PERIOD_ONCE);
    DWORD packet = 0;
    // Must directly follow the call it is about: any other call sent in between would become the
    // last packet, and the id would no longer match the dwSendID of the exception.
    SimConnect_GetLastSentPacketID(handle, &packet);
    pump();
    ASSERT_EQ(inbox.messages.size(), 3u);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EXCEPTION>(2).dwException, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EXCEPTION>(2).dwSendID, packet);
}

TEST_F(SimEmulatorTest, ByTypeRequestAnswersTheAircraftWithinTheRadius) {
    qp::SimAircraftState user;
    user.latitude = 50.0;
    user.longitude = 8.0;
    sim.setUserAircraft(user);
    qp::SimAircraftState nearby = user;
    nearby.latitude = 50.05;  // about 5.6 km north
    nearby.atcId = "DLH1";
    nearby.altAboveGround = 300.0;
    qp::SimAircraftState distant = user;
    // A full degree of latitude is about 111 km, far outside the 10000 metres searched below.
    distant.latitude = 51.0;
    const uint32_t nearId = sim.addForeignAircraft(nearby);
    sim.addForeignAircraft(distant);
    subscribe(202, "ObjectAdded");  // after the two were added: no announcements
    define(404, "Plane Alt Above Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64);
    define(404, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32);
    pump();
    // Drops whatever the setup produced, so that index 0 is the first reply to the search.
    inbox.messages.clear();

    SimConnect_RequestDataOnSimObjectType(handle, 101, 404, 10000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
    pump();
    ASSERT_EQ(inbox.messages.size(), 2u);  // the user aircraft and the nearby one
    const auto second = inbox.as<SIMCONNECT_RECV_SIMOBJECT_DATA>(1);
    EXPECT_EQ(inbox.idAt(1), SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE);
    EXPECT_EQ(second.dwObjectID, nearId);
    // Entries are numbered from 1, so the last reply has dwentrynumber equal to dwoutof. A client
    // can tell from this that the list is complete.
    EXPECT_EQ(second.dwentrynumber, 2u);
    EXPECT_EQ(second.dwoutof, 2u);
    EXPECT_DOUBLE_EQ(readAt<double>(inbox.block(1), 0), 300.0);
    // The text starts at 8, behind the FLOAT64 row. "DLH1" is shorter than its 32 bytes and so is
    // followed by a NUL, which the string comparison needs; a text that filled the field would
    // have none.
    EXPECT_STREQ(reinterpret_cast<const char*>(inbox.block(1).data() + 8), "DLH1");
}

TEST_F(SimEmulatorTest, CreationOutcomesAndRemovals) {
    subscribe(202, "ObjectAdded");
    subscribe(203, "ObjectRemoved");
    // The fields run latitude, longitude, altitude in feet, pitch, bank, heading in degrees, then
    // the on-ground flag and the airspeed.
    const SIMCONNECT_DATA_INITPOSITION at{50.0, 8.0, 1000.0, 0.0, 0.0, 90.0, 0, 0};

    ASSERT_GE(SimConnect_AICreateNonATCAircraft(handle, "Livery A", "DLH1", at, 104), 0);
    pump();
    ASSERT_EQ(inbox.messages.size(), 2u);
    EXPECT_EQ(inbox.idAt(0), SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID);
    // A copy, not a reference into the inbox: its object id is used again further down, after the
    // messages have been cleared.
    const auto added = inbox.as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>(1);
    EXPECT_EQ(added.uEventID, 202u);
    EXPECT_EQ(added.eObjType, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
    const auto object = sim.aiObject(added.dwData);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->state.atcId, "DLH1");
    EXPECT_EQ(object->state.title, "Livery A");
    // The heading of 90 degrees is kept in radians, as pi / 2, like the other angles of the state.
    EXPECT_NEAR(object->state.heading, 1.5707963267948966, 1e-12);
    EXPECT_FALSE(object->state.onGround);
    // Created at its static CG height above the ground, it stands on the ground without the flag.
    ASSERT_GE(SimConnect_AICreateNonATCAircraft(handle, "Livery A", "DLH9", {50.0, 8.0, 6.5, 0, 0, 90, 0, 0}, 104), 0);
    EXPECT_TRUE(sim.aiObject(sim.aiObjectIds().back())->state.onGround);
    // Takes the second object away again, so that the count of one object after the failed
    // creations refers to the first.
    SimConnect_AIRemoveObject(handle, sim.aiObjectIds().back(), 105);
    pump();
    inbox.messages.clear();

    // Outcomes are queued and each creation uses up one, in order: "DLH2" fails in the call
    // itself, while "DLH3" is accepted and fails afterwards.
    sim.setCreateOutcome(qp::SimCreateOutcome::failAtOnce);
    sim.setCreateOutcome(qp::SimCreateOutcome::failLater);
    EXPECT_LT(SimConnect_AICreateNonATCAircraft(handle, "Livery B", "DLH2", at, 104), 0);
    EXPECT_GE(SimConnect_AICreateNonATCAircraft(handle, "Livery C", "DLH3", at, 104), 0);
    DWORD packet = 0;
    // For the creation that fails later the call returned success, so the packet id is what ties
    // the exception to it. It has to be read before another call is sent.
    ASSERT_GE(SimConnect_GetLastSentPacketID(handle, &packet), 0);
    inbox.messages.clear();
    pump();
    ASSERT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EXCEPTION>(0).dwException, SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EXCEPTION>(0).dwSendID, packet);
    EXPECT_EQ(sim.aiObjectIds().size(), 1u);

    inbox.messages.clear();
    // The first removal is answered by the ObjectRemoved event and the second by an exception, in
    // that order. Removing an object twice is therefore reported, but it does no harm to the
    // connection.
    SimConnect_AIRemoveObject(handle, added.dwData, 105);
    SimConnect_AIRemoveObject(handle, added.dwData, 105);  // gone already
    pump();
    ASSERT_EQ(inbox.messages.size(), 2u);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>(0).uEventID, 203u);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EXCEPTION>(1).dwException, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    EXPECT_TRUE(sim.aiObjectIds().empty());
}

// An object created where no search of the client reaches exists all the same: the creator
// learns its id under the creation's request id, searches of a smaller radius never report it,
// and it stays, frame after frame, until its creator removes it.
TEST_F(SimEmulatorTest, AnObjectBeyondTheSearchRadiusStaysUntilItsCreatorRemovesIt) {
    qp::SimAircraftState user;
    user.latitude = 50.0;
    user.longitude = 8.0;
    sim.setUserAircraft(user);
    subscribe(202, "ObjectAdded");
    subscribe(203, "ObjectRemoved");
    define(404, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32);
    pump();
    inbox.messages.clear();
    const SIMCONNECT_DATA_INITPOSITION distant{50.8, 8.0, 30000.0, 0.0, 0.0, 0.0, 0, 0};  // about 48 nm north
    // The request id needs more than 16 bits: cut down to 16 it would come back as 5, and the
    // comparison below would fail.
    ASSERT_GE(SimConnect_AICreateNonATCAircraft(handle, "Livery A", "DLH1", distant, 0x10005), 0);
    pump();
    ASSERT_EQ(inbox.messages.size(), 2u);
    const auto assigned = inbox.as<SIMCONNECT_RECV_ASSIGNED_OBJECT_ID>(0);
    EXPECT_EQ(assigned.dwRequestID, 0x10005u);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>(1).dwData, assigned.dwObjectID);

    inbox.messages.clear();
    // The radius is 40 nautical miles plus 10000 metres, 84080 metres in all. The object is 0.8
    // degrees away, 48 nautical miles or about 88900 metres, so it lies just outside.
    SimConnect_RequestDataOnSimObjectType(handle, 101, 404, 40 * 1852 + 10000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
    pump();
    ASSERT_EQ(inbox.messages.size(), 1u);  // the user aircraft only
    EXPECT_NE(inbox.as<SIMCONNECT_RECV_SIMOBJECT_DATA>(0).dwObjectID, assigned.dwObjectID);
    sim.advanceFrames(10000);
    EXPECT_TRUE(sim.aiObject(assigned.dwObjectID));

    inbox.messages.clear();
    SimConnect_AIRemoveObject(handle, assigned.dwObjectID, 105);
    sim.advanceFrames(1);
    pump();
    EXPECT_FALSE(sim.aiObject(assigned.dwObjectID));
}

// The simulator's AI flies an object until the client releases it and freezes its place,
// altitude and attitude: until then it fights the positions the client sets.
TEST_F(SimEmulatorTest, PositionBlocksAndClientEventsReachTheObject) {
    const uint32_t id = sim.addForeignAircraft({});
    define(402, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64);
    define(402, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64);
    // The values must stand in the order in which the rows of definition 402 were added, latitude
    // and then altitude; the block itself carries no names.
    double block[2] = {51.5, 3000.0};
    EXPECT_GE(SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, sizeof(block), block), 0);
    // The call succeeds although the position is not taken over, so its result alone doesn't tell
    // a client that the object moved.
    EXPECT_DOUBLE_EQ(sim.aiObject(id)->state.latitude, 0.0);
    EXPECT_EQ(sim.aiObject(id)->foughtPositions, 1);
    hold(id);
    EXPECT_GE(SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, sizeof(block), block), 0);
    const auto object = sim.aiObject(id);
    ASSERT_TRUE(object);
    EXPECT_DOUBLE_EQ(object->state.latitude, 51.5);
    // Still 1: the count keeps the block from before the hold, and the block sent after it adds
    // nothing.
    EXPECT_EQ(object->foughtPositions, 1);
    // Both blocks are recorded, the fought one too: the data sets show what the client sent, not
    // what took effect.
    ASSERT_EQ(object->dataSets.size(), 2u);
    EXPECT_EQ(object->dataSets[1].values, (std::vector<double>{51.5, 3000.0}));
    // Holding sends one freeze event each for place, altitude and attitude. The release is counted
    // apart from them.
    ASSERT_EQ(object->events.size(), 3u);
    EXPECT_EQ(object->events[0].simEvent, "FREEZE_LATITUDE_LONGITUDE_SET");
    EXPECT_TRUE(object->frozenLatLon && object->frozenAltitude && object->frozenAttitude);
    EXPECT_EQ(object->releaseCount, 1);
    EXPECT_DOUBLE_EQ(object->state.altAboveGround, 3000.0);
    EXPECT_FALSE(object->state.onGround);
    // Lowered to its static CG height (6.5 ft) above the ground, plus less than a foot: down.
    double touching[2] = {51.5, 7.4};
    SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, sizeof(touching), touching);
    EXPECT_TRUE(sim.aiObject(id)->state.onGround);
    EXPECT_DOUBLE_EQ(sim.aiObject(id)->state.altAboveGround, 7.4);
    // A block of the wrong size and an event that was never mapped are refused by exceptions.
    SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, 8, block);
    SimConnect_TransmitClientEvent(handle, id, 299, 1, 301, 0);
    pump();
    ASSERT_EQ(inbox.messages.size(), 2u);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EXCEPTION>(0).dwException, SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EXCEPTION>(1).dwException, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
}

// An object keeps only its newest few data sets unless a test asks for more (or all).
TEST_F(SimEmulatorTest, AnObjectKeepsItsNewestDataSets) {
    define(402, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64);
    struct Case {
        const char* name;
        std::optional<std::size_t> asked;  // none: the default
        std::size_t kept;
    };
    constexpr int sent = 12;
    // The default has to be the first case: the setting belongs to the emulator and stays in force
    // for the cases after it. Asking for 0 means keep everything.
    for (const Case& c : {Case{"the default", std::nullopt, qp::defaultKeptDataSets}, Case{"ten asked", 10, 10},
                          Case{"all asked", 0, sent}}) {
        SCOPED_TRACE(c.name);
        if (c.asked) sim.setKeptDataSets(*c.asked);
        const uint32_t id = sim.addForeignAircraft({});
        for (int i = 1; i <= sent; ++i) {
            // Each latitude is the number of its sending, so the values show which of the twelve
            // sets survived.
            double latitude = i;
            SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, sizeof(latitude), &latitude);
        }
        const auto sets = sim.aiObject(id)->dataSets;
        ASSERT_EQ(sets.size(), c.kept);
        // With ten kept of twelve the oldest left is number 12 - 10 + 1 = 3, and with all kept it
        // is number 1. Checking both ends shows that the oldest are dropped, not the newest.
        EXPECT_EQ(sets.front().values, std::vector<double>{static_cast<double>(sent - c.kept + 1)});
        EXPECT_EQ(sets.back().values, std::vector<double>{static_cast<double>(sent)});
    }
}

// Splits the text at each newline and leaves the newline out. Text after the last newline is not
// returned: "a\nb" gives just "a". A track line therefore counts only if it was ended properly,
// and an empty file gives no lines.
std::vector<std::string> lf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Every position an AI object receives is a line: its creation, each move, with the on-ground
// state the emulator worked out; the interval thins the lines but never hides a touchdown.
TEST_F(SimEmulatorTest, TrackFileHasALineForEachReceivedPosition) {
    hmor::test::TempDir dir;
    ASSERT_TRUE(sim.startTrackFile(dir / "every.csv", std::chrono::milliseconds(0)));
    define(402, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64);
    define(402, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64);
    define(403, "Light States", "mask", SIMCONNECT_DATATYPE_INT64);
    const SIMCONNECT_DATA_INITPOSITION at{51.4, -0.45, 1500.0, -2.0, 10.0, 270.0, 0, 140};
    // The title holds a comma and quotes on purpose: in the file it must be put in quotes with its
    // inner quotes doubled, or the columns after it would shift.
    ASSERT_GE(SimConnect_AICreateNonATCAircraft(handle, "Livery, \"A\"", "BAW1", at, 104), 0);
    const uint32_t id = sim.aiObjectIds().front();
    hold(id);
    // The second altitude, 7.0 feet, is less than a foot above the static 6.5, so this move is the
    // touchdown.
    double moves[][2] = {{51.41, 900.0}, {51.42, 7.0}};
    for (auto& block : moves) SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, sizeof(block), block);
    int64_t lights = 3;
    SimConnect_SetDataOnSimObject(handle, 403, id, 0, 0, sizeof(lights), &lights);  // no position: no line
    sim.stopTrackFile();

    const auto lines = lf_lines(hmor::test::readFile(dir / "every.csv"));
    // The header, the creation and the two moves; the light states add nothing.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], qp::simTrackHeader);
    const std::string head = std::to_string(id) + ",BAW1,\"Livery, \"\"A\"\"\",";
    // Searching backwards from position 0 can match at the very start and nowhere else, which
    // makes this a test for the prefix.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
    EXPECT_NE(lines[1].find(",51.4000000,-0.4500000,1500.0,270.0,-2.0,10.0,0"), std::string::npos) << lines[1];
    // The block sets just latitude and altitude, so longitude, heading, pitch and bank repeat the
    // values from the creation. The last column is the on-ground state.
    EXPECT_NE(lines[2].find(",51.4100000,-0.4500000,900.0,270.0,-2.0,10.0,0"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(",51.4200000,-0.4500000,7.0,270.0,-2.0,10.0,1"), std::string::npos) << lines[3];

    ASSERT_TRUE(sim.startTrackFile(dir / "thinned.csv", std::chrono::hours(1)));
    // With an interval of an hour, the move to 900 feet is written as the first line of the new
    // file. The one to 7.0 feet follows at once and is written all the same, because the object
    // goes from airborne to down.
    for (auto& block : moves) SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, sizeof(block), block);
    // The same position again is no new touchdown, so the interval suppresses it.
    SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, sizeof(moves[1]), moves[1]);
    sim.stopTrackFile();
    const auto thinned = lf_lines(hmor::test::readFile(dir / "thinned.csv"));
    ASSERT_EQ(thinned.size(), 3u);  // the header, the first line, the touchdown
    EXPECT_EQ(thinned[2].back(), '1');
}

// A handler may call back into the layer. An exception must not leave it (the simulator's
// library would unwind it through C frames): one that does is counted as the client's fault,
// ends the dispatch and leaves the later messages queued.
TEST_F(SimEmulatorTest, DispatchDeliversOutsideTheLockOneMessageAtATime) {
    define(409, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64);
    subscribe(204, "Frame");
    sim.advanceFrames(2);
    struct Context {
        HANDLE handle;
        int frames = 0;
        int data = 0;
    } context{handle};
    // The handler captures nothing, since a lambda with captures can't be passed as a plain C
    // function pointer; its state travels through the raw pointer instead.
    auto proc = [](SIMCONNECT_RECV* message, DWORD, void* raw) {
        auto& c = *static_cast<Context*>(raw);
        if (message->dwID == SIMCONNECT_RECV_ID_SIMOBJECT_DATA) ++c.data;
        if (message->dwID != SIMCONNECT_RECV_ID_EVENT_FRAME) return;
        // The count goes up before the throw, so the second frame finds 2 and passes without
        // another failure.
        if (++c.frames == 1) {
            SimConnect_RequestDataOnSimObject(c.handle, 108, 409, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE);
            throw std::runtime_error("handler failed");
        }
    };
    EXPECT_LT(SimConnect_CallDispatch(handle, proc, &context), 0);
    EXPECT_EQ(sim.dispatchFaults(), 1);
    EXPECT_EQ(sim.pendingMessages(), 2u);  // the second frame and the reply
    EXPECT_TRUE(sim.waitUntilDelivered(std::chrono::milliseconds(0)) == false);
    // A failed dispatch does not end the connection: the next one carries on with the second frame
    // and then the reply.
    SimConnect_CallDispatch(handle, proc, &context);
    EXPECT_EQ(context.frames, 2);
    EXPECT_EQ(context.data, 1);
    EXPECT_TRUE(sim.waitUntilDelivered(std::chrono::milliseconds(0)));
    // The frame whose handler threw counts as delivered and is not sent again.
    EXPECT_EQ(sim.deliveredCount(SIMCONNECT_RECV_ID_EVENT_FRAME), 2u);
}

// Whether the simulator's library delivers the next message or all it holds, the documentation
// leaves open: the emulator does either.
TEST_F(SimEmulatorTest, DispatchDeliversAllQueuedOrOneMessageACall) {
    subscribe(204, "Frame");
    sim.advanceFrames(3);
    pump();
    EXPECT_EQ(inbox.messages.size(), 3u);

    sim.setOneMessagePerDispatch(true);
    sim.advanceFrames(3);
    for (std::size_t left : {2u, 1u, 0u}) {
        pump();
        EXPECT_EQ(sim.pendingMessages(), left);
    }
    EXPECT_EQ(inbox.messages.size(), 6u);
    EXPECT_GE(SimConnect_CallDispatch(handle, &Inbox::proc, &inbox), 0);  // nothing queued: no call back
    EXPECT_EQ(inbox.messages.size(), 6u);

    // The reset also ends the connection, so the test has to accept, open and subscribe again
    // before frames reach it.
    sim.reset();  // back to all at once
    sim.setAcceptingConnections(true);
    ASSERT_GE(SimConnect_Open(&handle, "HMOR", nullptr, 0, nullptr, 0), 0);
    subscribe(204, "Frame");
    sim.advanceFrames(2);
    pump();
    EXPECT_EQ(sim.pendingMessages(), 0u);
}

TEST_F(SimEmulatorTest, HeldFramesQuitAndInjectedFailures) {
    subscribe(204, "Frame");
    sim.holdFrames(true);
    sim.advanceFrames(3);
    // Held frames are kept apart from the message queue, so frames can pass in the simulator while
    // the client sees none. Of the three, releasing one leaves two held and one pending.
    EXPECT_EQ(sim.pendingMessages(), 0u);
    sim.releaseHeldFrames(1);
    EXPECT_EQ(sim.heldFrames(), 2);
    EXPECT_EQ(sim.pendingMessages(), 1u);

    sim.failNextCalls("SimConnect_TransmitClientEvent");
    // The injected failure affects the call's result, yet the call is still recorded, marked as
    // not succeeded, so a test can see that the client tried.
    EXPECT_LT(SimConnect_TransmitClientEvent(handle, 0, 219, 1, 301, 0), 0);
    ASSERT_EQ(sim.callsOf("SimConnect_TransmitClientEvent").size(), 1u);
    EXPECT_FALSE(sim.callsOf("SimConnect_TransmitClientEvent")[0].succeeded);

    sim.quit();
    pump();
    // The released frame and then the quit: the two frames still held do not arrive. After that
    // the old handle is refused, and so is a new Open.
    ASSERT_EQ(inbox.messages.size(), 2u);
    EXPECT_EQ(inbox.idAt(1), SIMCONNECT_RECV_ID_QUIT);
    EXPECT_LT(SimConnect_MapClientEventToSimEvent(handle, 219, "GEAR_SET"), 0);
    HANDLE again = nullptr;
    EXPECT_LT(SimConnect_Open(&again, "HMOR", nullptr, 0, nullptr, 0), 0);
}

TEST_F(SimEmulatorTest, HelicoptersAreATypeOfObjectOfTheirOwn) {
    qp::SimAircraftState user;
    user.latitude = 50.0;
    user.longitude = 8.0;
    sim.setUserAircraft(user);
    subscribe(202, "ObjectAdded");
    define(404, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32);
    // The type goes with the model title and is set before the creation. "Livery A" has none set
    // and counts as an airplane.
    sim.setModelType("Rotor A", SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER);
    const uint32_t helicopter = create("Rotor A", "HELI1");
    const uint32_t airplane = create("Livery A", "DLH1");
    pump();
    ASSERT_EQ(inbox.messages.size(), 4u);  // each: ASSIGNED_OBJECT_ID, then ObjectAdded
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>(1).eObjType, SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>(3).eObjType, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);

    // The search by type: the user aircraft with the airplanes, helicopters alone, or all.
    const struct {
        SIMCONNECT_SIMOBJECT_TYPE type;
        std::vector<uint32_t> objects;
    } searches[] = {
        {SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT, {sim.userObjectIdInSim(), airplane}},
        {SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER, {helicopter}},
        {SIMCONNECT_SIMOBJECT_TYPE_ALL, {sim.userObjectIdInSim(), helicopter, airplane}},
    };
    // The vectors are compared in order, so the user aircraft must come first and the others in
    // the order of their creation. The inbox is emptied each time to keep one search's replies out
    // of the next.
    for (const auto& search : searches) {
        inbox.messages.clear();
        SimConnect_RequestDataOnSimObjectType(handle, 101, 404, 10000, search.type);
        pump();
        std::vector<uint32_t> found;
        for (std::size_t i = 0; i < inbox.messages.size(); ++i)
            found.push_back(inbox.as<SIMCONNECT_RECV_SIMOBJECT_DATA>(i).dwObjectID);
        EXPECT_EQ(found, search.objects) << search.type;
    }
}

// While paused the simulator makes no "Frame" events but "PauseFrame" ones; the "Pause" event
// tells the state at once and at each change.
TEST_F(SimEmulatorTest, PausedTheSimulatorSendsPauseFramesInsteadOfFrames) {
    subscribe(204, "Frame");
    subscribe(230, "PauseFrame");
    subscribe(231, "Pause");
    sim.advanceFrames(1);
    sim.setPaused(true);
    sim.advanceFrames(2);
    sim.setPaused(false);
    sim.advanceFrames(1);
    pump();
    std::vector<std::pair<uint32_t, uint32_t>> events;  // event id, data
    for (std::size_t i = 0; i < inbox.messages.size(); ++i) {
        // Frame messages are longer than plain events, 32 bytes against 24, but begin with the
        // same fields, so both kinds can be read as a plain event here.
        const auto event = inbox.as<SIMCONNECT_RECV_EVENT>(i);
        events.emplace_back(event.uEventID, event.dwData);
    }
    // The leading 231 with 0 is the state told on subscribing. One frame follows, then the pause
    // (231 with 1), two pause frames, the resume (231 with 0) and one more frame.
    EXPECT_EQ(events, (std::vector<std::pair<uint32_t, uint32_t>>{
                          {231, 0}, {204, 0}, {231, 1}, {230, 0}, {230, 0}, {231, 0}, {204, 0}}));
}

// A creation takes the simulator frames (it loads the model); one still under way when its
// client closes the connection still appears, and stays: the closed connection's objects are
// not removed with it.
TEST_F(SimEmulatorTest, CreationsTakeFramesAndOutliveTheirConnection) {
    subscribe(202, "ObjectAdded");
    sim.setCreationDelay(3, 3);
    // The helper returns 0 because no object exists yet. With a delay of 3 frames, two frames
    // bring nothing and the third brings both the assigned id and the ObjectAdded event.
    EXPECT_EQ(create("Livery A", "DLH1"), 0u);
    sim.advanceFrames(2);
    pump();
    EXPECT_TRUE(inbox.messages.empty());
    sim.advanceFrames(1);
    pump();
    ASSERT_EQ(inbox.messages.size(), 2u);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_ASSIGNED_OBJECT_ID>(0).dwRequestID, 104u);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>(1).dwData, sim.aiObjectIds().at(0));

    create("Livery A", "DLH2");
    SimConnect_Close(handle);
    // The fixture's handle is closed at this point; clearing it keeps the stale value from being
    // used after the test body.
    handle = nullptr;
    sim.advanceFrames(2);
    EXPECT_EQ(sim.aiObjectIds().size(), 1u);
    sim.advanceFrames(1);
    EXPECT_EQ(sim.aiObjectIds().size(), 2u);
    // More frames neither remove the object of the closed connection nor create it a second time.
    sim.advanceFrames(5);
    EXPECT_EQ(sim.aiObjectIds().size(), 2u);
}

// On the real-time clock the flight loads a while after the first client connected: the
// simulator tells FlightLoaded, then that the flight runs.
TEST_F(SimEmulatorTest, TheFlightLoadsAfterTheClientConnected) {
    subscribe(201, "Sim");
    subscribe(205, "FlightLoaded");
    sim.loadFlightAfterConnect("flights\\sample.FLT", std::chrono::milliseconds(0));
    sim.setRealTime(true, 1000.0);
    // The messages now depend on real time, so the loop polls for them, and the limit of ten
    // seconds turns a missing one into a failed test instead of a hang.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (inbox.messages.size() < 3 && std::chrono::steady_clock::now() < giveUp) pump();
    // Switched off before the ASSERT, which returns from the test when it fails and would
    // otherwise leave the clock running.
    sim.setRealTime(false);
    ASSERT_GE(inbox.messages.size(), 3u);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EVENT>(0).dwData, 0u);  // not running when subscribed
    EXPECT_EQ(inbox.idAt(1), SIMCONNECT_RECV_ID_EVENT_FILENAME);
    EXPECT_STREQ(inbox.as<SIMCONNECT_RECV_EVENT_FILENAME>(1).szFileName, "flights\\sample.FLT");
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EVENT>(2).uEventID, 201u);
    EXPECT_EQ(inbox.as<SIMCONNECT_RECV_EVENT>(2).dwData, 1u);
}

TEST_F(SimEmulatorTest, RealTimeClockMakesFramesWhileTheClientDispatches) {
    subscribe(204, "Frame");
    // No frame is advanced by hand in this test: those counted come from the clock while the loop
    // keeps dispatching.
    sim.setRealTime(true, 1000.0);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sim.deliveredCount(SIMCONNECT_RECV_ID_EVENT_FRAME) == 0 && std::chrono::steady_clock::now() < giveUp) pump();
    EXPECT_GT(sim.deliveredCount(SIMCONNECT_RECV_ID_EVENT_FRAME), 0u);
    sim.setRealTime(false);
}

TEST(TimerPeriod, BeginsAndEndsArePaired) {
    // The count is shared by the whole process, so the test compares with the value it finds
    // instead of expecting zero.
    const int32_t before = qp::gf_openTimerPeriods();
    EXPECT_EQ(qp::timeBeginPeriod(1), qp::timerNoError);
    EXPECT_EQ(qp::gf_openTimerPeriods(), before + 1);
    // A period of 0 is refused and must not be counted, or the single successful end below would
    // not bring the count back to where it began.
    EXPECT_EQ(qp::timeBeginPeriod(0), qp::timerNoCanDo);
    EXPECT_EQ(qp::timeEndPeriod(1), qp::timerNoError);
    // This test's one begin has already been ended, so a further end is refused and the count does
    // not fall below its starting value.
    EXPECT_EQ(qp::timeEndPeriod(1), qp::timerNoCanDo);
    EXPECT_EQ(qp::gf_openTimerPeriods(), before);
}

}  // namespace
