#include "platform/emulation/sim_emulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/emulation/simconnect.h"
#include "platform/emulation/sim_track_file.h"
#include "platform/timer_period.h"
#include "tests/support/test_env.h"

namespace qp = qdr::platform;

namespace {

// Copies of every message a dispatch delivered.
struct Inbox {
    std::vector<std::vector<std::byte>> messages;

    static void proc(const qp::SimRecv* message, uint32_t size, void* context) {
        const auto* bytes = reinterpret_cast<const std::byte*>(message);
        static_cast<Inbox*>(context)->messages.emplace_back(bytes, bytes + size);
    }
    uint32_t idAt(std::size_t i) const {
        qp::SimRecv head{};
        std::memcpy(&head, messages.at(i).data(), sizeof(head));
        return head.id;
    }
    template <typename T>
    T as(std::size_t i) const {
        auto message = qp::gf_simMessageAs<T>(reinterpret_cast<const qp::SimRecv*>(messages.at(i).data()));
        if (!message) throw std::runtime_error("message too short");
        return *message;
    }
    std::span<const std::byte> block(std::size_t i) const {
        return qp::gf_simObjectDataBlock(reinterpret_cast<const qp::SimRecv*>(messages.at(i).data()));
    }
};

template <typename T>
T readAt(std::span<const std::byte> block, std::size_t offset) {
    T value{};
    std::memcpy(&value, block.data() + offset, sizeof(T));
    return value;
}

class SimEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.reset();
        sim.setAcceptingConnections(true);
        ASSERT_GE(qp::SimConnect_Open(&handle, "HMOR", nullptr, 0, nullptr, 0), 0);
        pump();
        inbox.messages.clear();
    }
    void TearDown() override { sim.reset(); }
    void pump() { qp::SimConnect_CallDispatch(handle, &Inbox::proc, &inbox); }
    void subscribe(uint32_t id, const char* name) { qp::SimConnect_SubscribeToSystemEvent(handle, id, name); }
    void define(uint32_t def, const char* name, const char* units, qp::SimDatumType type) {
        qp::SimConnect_AddToDataDefinition(handle, def, name, units, type, 0.0F, qp::simUnusedDatumId);
    }

    qp::SimEmulator& sim = qp::gf_simEmulator();
    qp::SimHandle handle = nullptr;
    Inbox inbox;
};

TEST(SimEmulatorOpen, FailsUntilTheSimulatorAcceptsThenSendsItsIdentity) {
    auto& sim = qp::gf_simEmulator();
    sim.reset();
    qp::SimHandle handle = nullptr;
    EXPECT_LT(qp::SimConnect_Open(&handle, "HMOR", nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(handle, nullptr);
    sim.setAcceptingConnections(true);
    sim.setIdentity("SunRise", 12, 1, 282174, 999);
    ASSERT_GE(qp::SimConnect_Open(&handle, "HMOR", nullptr, 0, nullptr, 0), 0);
    Inbox inbox;
    qp::SimConnect_CallDispatch(handle, &Inbox::proc, &inbox);
    ASSERT_EQ(inbox.messages.size(), 1u);
    const auto open = inbox.as<qp::SimRecvOpen>(0);
    EXPECT_EQ(inbox.idAt(0), qp::simRecvOpen);
    EXPECT_STREQ(open.applicationName, "SunRise");
    EXPECT_EQ(open.applicationVersionMajor, 12u);
    EXPECT_EQ(open.applicationBuildMinor, 999u);
    EXPECT_EQ(sim.openAttempts(), 2);
    EXPECT_GE(qp::SimConnect_Close(handle), 0);
    EXPECT_FALSE(sim.connected());
    EXPECT_LT(qp::SimConnect_CallDispatch(handle, &Inbox::proc, &inbox), 0);
    sim.reset();
}

TEST_F(SimEmulatorTest, RegistriesKeepTheOrderOfTheCalls) {
    subscribe(201, "Sim");
    subscribe(204, "Frame");
    qp::SimConnect_MapClientEventToSimEvent(handle, 219, "GEAR_SET");
    qp::SimConnect_MapClientEventToSimEvent(handle, 220, "ENGINE_AUTO_START");
    qp::SimConnect_AddClientEventToNotificationGroup(handle, 301, 219, true);
    qp::SimConnect_SetNotificationGroupPriority(handle, 301, qp::simHighestGroupPriority);
    define(405, "Static CG to Ground", "feet", qp::SimDatumType::float64);
    define(405, "Static Pitch", "radians", qp::SimDatumType::float64);

    ASSERT_EQ(sim.subscriptions().size(), 2u);
    EXPECT_EQ(sim.subscriptions()[1].name, "Frame");
    ASSERT_EQ(sim.mappedEvents().size(), 2u);
    EXPECT_EQ(sim.mappedEvents()[1].id, 220u);
    ASSERT_EQ(sim.groupMembers().size(), 1u);
    EXPECT_TRUE(sim.groupMembers()[0].maskable);
    EXPECT_EQ(sim.groupPriority(301), 1u);
    const auto rows = sim.definition(405);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].unitsName, "radians");
    EXPECT_EQ(rows[1].datumId, qp::simUnusedDatumId);
    const auto calls = sim.calls();
    ASSERT_EQ(calls.size(), 9u);  // the Open, then the eight calls above
    EXPECT_EQ(calls[3].function, "SimConnect_MapClientEventToSimEvent");
    EXPECT_LT(calls[3].packetId, calls[4].packetId);
    // A subscription to "Sim" is told the running state at once.
    pump();
    ASSERT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.as<qp::SimRecvEvent>(0).eventId, 201u);
    EXPECT_EQ(inbox.as<qp::SimRecvEvent>(0).data, 0u);
}

TEST_F(SimEmulatorTest, DataRepliesArePackedFromTheDefinitionRows) {
    qp::SimAircraftState user;
    user.latitude = 47.5;
    user.pitch = 0.1;
    user.altitude = 1200.0;
    user.onGround = true;
    user.title = std::string(40, 'T');
    user.atcModel = "A320";
    sim.setUserAircraft(user);
    sim.setUserObjectId(7);
    define(403, "Plane Latitude", "degree", qp::SimDatumType::float64);
    define(403, "Plane Pitch degrees", "degrees", qp::SimDatumType::float64);  // not the native radians
    define(403, "Plane Altitude", "meters", qp::SimDatumType::float64);
    define(403, "SIM ON GROUND", "Bool", qp::SimDatumType::int64);
    define(403, "Plane Latitude", "feet", qp::SimDatumType::float64);  // units that do not convert
    define(407, "TITLE", nullptr, qp::SimDatumType::string32);
    define(408, "ATC MODEL", nullptr, qp::SimDatumType::stringV);

    qp::SimConnect_RequestDataOnSimObject(handle, 109, 403, qp::simUserObjectId, qp::SimPeriod::once);
    qp::SimConnect_RequestDataOnSimObject(handle, 106, 407, qp::simUserObjectId, qp::SimPeriod::once);
    qp::SimConnect_RequestDataOnSimObject(handle, 107, 408, qp::simUserObjectId, qp::SimPeriod::once);
    pump();
    ASSERT_EQ(inbox.messages.size(), 3u);
    const auto reply = inbox.as<qp::SimRecvSimObjectData>(0);
    EXPECT_EQ(reply.requestId, 109u);
    EXPECT_EQ(reply.objectId, 7u);
    const auto block = inbox.block(0);
    ASSERT_EQ(block.size(), 40u);
    EXPECT_DOUBLE_EQ(readAt<double>(block, 0), 47.5);
    EXPECT_NEAR(readAt<double>(block, 8), 5.729577951308232, 1e-12);
    EXPECT_NEAR(readAt<double>(block, 16), 365.76, 1e-9);
    EXPECT_EQ(readAt<int64_t>(block, 24), 1);
    EXPECT_EQ(readAt<double>(block, 32), 0.0);
    // STRING32 is filled to the brim without a terminator; STRINGV ends with its NUL.
    const auto title = inbox.block(1);
    ASSERT_EQ(title.size(), 32u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(title.data()), 32), std::string(32, 'T'));
    const auto model = inbox.block(2);
    ASSERT_EQ(model.size(), 5u);
    EXPECT_STREQ(reinterpret_cast<const char*>(model.data()), "A320");
}

TEST_F(SimEmulatorTest, PeriodicRequestsAnswerEachSecondUntilCancelled) {
    define(409, "SIM ON GROUND", "Bool", qp::SimDatumType::int64);
    qp::SimConnect_RequestDataOnSimObject(handle, 108, 409, qp::simUserObjectId, qp::SimPeriod::second);
    pump();
    EXPECT_TRUE(inbox.messages.empty());
    sim.advanceSeconds(2);
    pump();
    EXPECT_EQ(inbox.messages.size(), 2u);
    qp::SimConnect_RequestDataOnSimObject(handle, 108, 409, qp::simUserObjectId, qp::SimPeriod::never);
    sim.advanceSeconds(1);
    pump();
    EXPECT_EQ(inbox.messages.size(), 2u);
    // A request for an object the simulator does not know is answered by an exception.
    qp::SimConnect_RequestDataOnSimObject(handle, 102, 409, 999, qp::SimPeriod::once);
    uint32_t packet = 0;
    qp::SimConnect_GetLastSentPacketID(handle, &packet);
    pump();
    ASSERT_EQ(inbox.messages.size(), 3u);
    EXPECT_EQ(inbox.as<qp::SimRecvException>(2).exception, qp::simExceptionUnrecognizedId);
    EXPECT_EQ(inbox.as<qp::SimRecvException>(2).sendId, packet);
}

TEST_F(SimEmulatorTest, ByTypeRequestAnswersTheAircraftWithinTheRadius) {
    qp::SimAircraftState user;
    user.latitude = 50.0;
    user.longitude = 8.0;
    sim.setUserAircraft(user);
    qp::SimAircraftState near = user;
    near.latitude = 50.05;  // about 5.6 km north
    near.atcId = "DLH1";
    near.altAboveGround = 300.0;
    qp::SimAircraftState far = user;
    far.latitude = 51.0;
    const uint32_t nearId = sim.addForeignAircraft(near);
    sim.addForeignAircraft(far);
    subscribe(202, "ObjectAdded");  // after the two were added: no announcements
    define(404, "Plane Alt Above Ground", "feet", qp::SimDatumType::float64);
    define(404, "ATC ID", nullptr, qp::SimDatumType::string32);
    pump();
    inbox.messages.clear();

    qp::SimConnect_RequestDataOnSimObjectType(handle, 101, 404, 10000, qp::simObjectTypeAircraft);
    pump();
    ASSERT_EQ(inbox.messages.size(), 2u);  // the user aircraft and the near one
    const auto second = inbox.as<qp::SimRecvSimObjectData>(1);
    EXPECT_EQ(inbox.idAt(1), qp::simRecvSimObjectDataByType);
    EXPECT_EQ(second.objectId, nearId);
    EXPECT_EQ(second.entryNumber, 2u);
    EXPECT_EQ(second.outOf, 2u);
    EXPECT_DOUBLE_EQ(readAt<double>(inbox.block(1), 0), 300.0);
    EXPECT_STREQ(reinterpret_cast<const char*>(inbox.block(1).data() + 8), "DLH1");
}

TEST_F(SimEmulatorTest, CreationOutcomesAndRemovals) {
    subscribe(202, "ObjectAdded");
    subscribe(203, "ObjectRemoved");
    const qp::SimInitPosition at{50.0, 8.0, 1000.0, 0.0, 0.0, 90.0, 0, 0};

    ASSERT_GE(qp::SimConnect_AICreateNonATCAircraft(handle, "Livery A", "DLH1", at, 104), 0);
    pump();
    ASSERT_EQ(inbox.messages.size(), 2u);
    EXPECT_EQ(inbox.idAt(0), qp::simRecvAssignedObjectId);
    const auto added = inbox.as<qp::SimRecvEventObjectAddRemove>(1);
    EXPECT_EQ(added.event.eventId, 202u);
    EXPECT_EQ(added.objectType, qp::simObjectTypeAircraft);
    const auto object = sim.aiObject(added.event.data);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->state.atcId, "DLH1");
    EXPECT_EQ(object->state.title, "Livery A");
    EXPECT_NEAR(object->state.heading, 1.5707963267948966, 1e-12);
    EXPECT_FALSE(object->state.onGround);
    // Created at its static CG height above the ground, it stands on the ground without the flag.
    ASSERT_GE(qp::SimConnect_AICreateNonATCAircraft(handle, "Livery A", "DLH9", {50.0, 8.0, 6.5, 0, 0, 90, 0, 0}, 104), 0);
    EXPECT_TRUE(sim.aiObject(sim.aiObjectIds().back())->state.onGround);
    qp::SimConnect_AIRemoveObject(handle, sim.aiObjectIds().back(), 105);
    pump();
    inbox.messages.clear();

    sim.setCreateOutcome(qp::SimCreateOutcome::failAtOnce);
    sim.setCreateOutcome(qp::SimCreateOutcome::failLater);
    EXPECT_LT(qp::SimConnect_AICreateNonATCAircraft(handle, "Livery B", "DLH2", at, 104), 0);
    EXPECT_GE(qp::SimConnect_AICreateNonATCAircraft(handle, "Livery C", "DLH3", at, 104), 0);
    uint32_t packet = 0;
    ASSERT_GE(qp::SimConnect_GetLastSentPacketID(handle, &packet), 0);
    inbox.messages.clear();
    pump();
    ASSERT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.as<qp::SimRecvException>(0).exception, qp::simExceptionCreateObjectFailed);
    EXPECT_EQ(inbox.as<qp::SimRecvException>(0).sendId, packet);
    EXPECT_EQ(sim.aiObjectIds().size(), 1u);

    inbox.messages.clear();
    qp::SimConnect_AIRemoveObject(handle, added.event.data, 105);
    qp::SimConnect_AIRemoveObject(handle, added.event.data, 105);  // gone already
    pump();
    ASSERT_EQ(inbox.messages.size(), 2u);
    EXPECT_EQ(inbox.as<qp::SimRecvEventObjectAddRemove>(0).event.eventId, 203u);
    EXPECT_EQ(inbox.as<qp::SimRecvException>(1).exception, qp::simExceptionUnrecognizedId);
    EXPECT_TRUE(sim.aiObjectIds().empty());
}

TEST_F(SimEmulatorTest, PositionBlocksAndClientEventsReachTheObject) {
    const uint32_t id = sim.addForeignAircraft({});
    define(402, "Plane Latitude", "degree", qp::SimDatumType::float64);
    define(402, "Plane Altitude", "feet", qp::SimDatumType::float64);
    qp::SimConnect_MapClientEventToSimEvent(handle, 214, "FREEZE_LATITUDE_LONGITUDE_SET");
    const double block[2] = {51.5, 3000.0};
    EXPECT_GE(qp::SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, sizeof(block), block), 0);
    EXPECT_GE(qp::SimConnect_TransmitClientEvent(handle, id, 214, 1, 301, 0), 0);
    EXPECT_GE(qp::SimConnect_AIReleaseControl(handle, id, 103), 0);
    const auto object = sim.aiObject(id);
    ASSERT_TRUE(object);
    EXPECT_DOUBLE_EQ(object->state.latitude, 51.5);
    ASSERT_EQ(object->dataSets.size(), 1u);
    EXPECT_EQ(object->dataSets[0].values, (std::vector<double>{51.5, 3000.0}));
    ASSERT_EQ(object->events.size(), 1u);
    EXPECT_EQ(object->events[0].simEvent, "FREEZE_LATITUDE_LONGITUDE_SET");
    EXPECT_TRUE(object->frozenLatLon);
    EXPECT_EQ(object->releaseCount, 1);
    EXPECT_DOUBLE_EQ(object->state.altAboveGround, 3000.0);
    EXPECT_FALSE(object->state.onGround);
    // Lowered to its static CG height (6.5 ft) above the ground, plus less than a foot: down.
    const double touching[2] = {51.5, 7.4};
    qp::SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, sizeof(touching), touching);
    EXPECT_TRUE(sim.aiObject(id)->state.onGround);
    EXPECT_DOUBLE_EQ(sim.aiObject(id)->state.altAboveGround, 7.4);
    // A block of the wrong size and an event that was never mapped are refused by exceptions.
    qp::SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, 8, block);
    qp::SimConnect_TransmitClientEvent(handle, id, 299, 1, 301, 0);
    pump();
    ASSERT_EQ(inbox.messages.size(), 2u);
    EXPECT_EQ(inbox.as<qp::SimRecvException>(0).exception, qp::simExceptionInvalidDataSize);
    EXPECT_EQ(inbox.as<qp::SimRecvException>(1).exception, qp::simExceptionUnrecognizedId);
}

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
    define(402, "Plane Latitude", "degree", qp::SimDatumType::float64);
    define(402, "Plane Altitude", "feet", qp::SimDatumType::float64);
    define(403, "Light States", "mask", qp::SimDatumType::int64);
    const qp::SimInitPosition at{51.4, -0.45, 1500.0, -2.0, 10.0, 270.0, 0, 140};
    ASSERT_GE(qp::SimConnect_AICreateNonATCAircraft(handle, "Livery, \"A\"", "BAW1", at, 104), 0);
    const uint32_t id = sim.aiObjectIds().front();
    const double moves[][2] = {{51.41, 900.0}, {51.42, 7.0}};
    for (const auto& block : moves) qp::SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, sizeof(block), block);
    const int64_t lights = 3;
    qp::SimConnect_SetDataOnSimObject(handle, 403, id, 0, 0, sizeof(lights), &lights);  // no position: no line
    sim.stopTrackFile();

    const auto lines = lf_lines(hmor::test::readFile(dir / "every.csv"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], qp::simTrackHeader);
    const std::string head = std::to_string(id) + ",BAW1,\"Livery, \"\"A\"\"\",";
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
    EXPECT_NE(lines[1].find(",51.4000000,-0.4500000,1500.0,270.0,-2.0,10.0,0"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(",51.4100000,-0.4500000,900.0,270.0,-2.0,10.0,0"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(",51.4200000,-0.4500000,7.0,270.0,-2.0,10.0,1"), std::string::npos) << lines[3];

    ASSERT_TRUE(sim.startTrackFile(dir / "thinned.csv", std::chrono::hours(1)));
    for (const auto& block : moves) qp::SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, sizeof(block), block);
    qp::SimConnect_SetDataOnSimObject(handle, 402, id, 0, 0, sizeof(moves[1]), moves[1]);
    sim.stopTrackFile();
    const auto thinned = lf_lines(hmor::test::readFile(dir / "thinned.csv"));
    ASSERT_EQ(thinned.size(), 3u);  // the header, the first line, the touchdown
    EXPECT_EQ(thinned[2].back(), '1');
}

// A handler may call back into the layer; one that throws leaves the later messages queued.
TEST_F(SimEmulatorTest, DispatchDeliversOutsideTheLockOneMessageAtATime) {
    define(409, "SIM ON GROUND", "Bool", qp::SimDatumType::int64);
    subscribe(204, "Frame");
    sim.advanceFrames(2);
    struct Context {
        qp::SimHandle handle;
        int frames = 0;
        int data = 0;
    } context{handle};
    auto proc = [](const qp::SimRecv* message, uint32_t, void* raw) {
        auto& c = *static_cast<Context*>(raw);
        if (message->id == qp::simRecvSimObjectData) ++c.data;
        if (message->id != qp::simRecvEventFrame) return;
        if (++c.frames == 1) {
            qp::SimConnect_RequestDataOnSimObject(c.handle, 108, 409, qp::simUserObjectId, qp::SimPeriod::once);
            throw std::runtime_error("handler failed");
        }
    };
    EXPECT_THROW(qp::SimConnect_CallDispatch(handle, proc, &context), std::runtime_error);
    EXPECT_EQ(sim.pendingMessages(), 2u);  // the second frame and the reply
    EXPECT_TRUE(sim.waitUntilDelivered(std::chrono::milliseconds(0)) == false);
    qp::SimConnect_CallDispatch(handle, proc, &context);
    EXPECT_EQ(context.frames, 2);
    EXPECT_EQ(context.data, 1);
    EXPECT_TRUE(sim.waitUntilDelivered(std::chrono::milliseconds(0)));
    EXPECT_EQ(sim.deliveredCount(qp::simRecvEventFrame), 2u);
}

TEST_F(SimEmulatorTest, HeldFramesQuitAndInjectedFailures) {
    subscribe(204, "Frame");
    sim.holdFrames(true);
    sim.advanceFrames(3);
    EXPECT_EQ(sim.pendingMessages(), 0u);
    sim.releaseHeldFrames(1);
    EXPECT_EQ(sim.heldFrames(), 2);
    EXPECT_EQ(sim.pendingMessages(), 1u);

    sim.failNextCalls("SimConnect_TransmitClientEvent");
    EXPECT_LT(qp::SimConnect_TransmitClientEvent(handle, 0, 219, 1, 301, 0), 0);
    ASSERT_EQ(sim.callsOf("SimConnect_TransmitClientEvent").size(), 1u);
    EXPECT_FALSE(sim.callsOf("SimConnect_TransmitClientEvent")[0].succeeded);

    sim.quit();
    pump();
    ASSERT_EQ(inbox.messages.size(), 2u);
    EXPECT_EQ(inbox.idAt(1), qp::simRecvQuit);
    EXPECT_LT(qp::SimConnect_MapClientEventToSimEvent(handle, 219, "GEAR_SET"), 0);
    qp::SimHandle again = nullptr;
    EXPECT_LT(qp::SimConnect_Open(&again, "HMOR", nullptr, 0, nullptr, 0), 0);
}

TEST_F(SimEmulatorTest, RealTimeClockMakesFramesWhileTheClientDispatches) {
    subscribe(204, "Frame");
    sim.setRealTime(true, 1000.0);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sim.deliveredCount(qp::simRecvEventFrame) == 0 && std::chrono::steady_clock::now() < giveUp) pump();
    EXPECT_GT(sim.deliveredCount(qp::simRecvEventFrame), 0u);
    sim.setRealTime(false);
}

TEST(TimerPeriod, BeginsAndEndsArePaired) {
    const int32_t before = qp::gf_openTimerPeriods();
    EXPECT_EQ(qp::timeBeginPeriod(1), qp::timerNoError);
    EXPECT_EQ(qp::gf_openTimerPeriods(), before + 1);
    EXPECT_EQ(qp::timeBeginPeriod(0), qp::timerNoCanDo);
    EXPECT_EQ(qp::timeEndPeriod(1), qp::timerNoError);
    EXPECT_EQ(qp::timeEndPeriod(1), qp::timerNoCanDo);
    EXPECT_EQ(qp::gf_openTimerPeriods(), before);
}

}  // namespace
