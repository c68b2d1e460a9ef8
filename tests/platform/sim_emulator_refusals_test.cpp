// What the emulated simulator refuses, as the SimConnect documentation says the simulator does,
// and what it does when the simulator process is gone or slow to name an object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/emulation/sim_emulator.h"
#include "platform/simconnect.h"
#include "tests/platform/sim_emulator_fixture.h"
#include "tests/support/test_env.h"

namespace {

using hmor::test::Inbox;
using hmor::test::SimEmulatorTest;

// What the documentation says the simulator refuses or cuts: a variable, units or an event it
// does not know, a model it has not installed, the removal of another client's object, a tail
// number beyond 12 characters, a flight plan named with its extension or set on an object its AI
// no longer flies. The exception names the call's packet and the parameter (the handle is 1).
TEST_F(SimEmulatorTest, TheSimulatorRefusesWhatItsDocumentationRefuses) {
    const auto exceptionOf = [&](auto call) {
        inbox.messages.clear();
        call();
        DWORD packet = 0;
        SimConnect_GetLastSentPacketID(handle, &packet);
        pump();
        if (inbox.messages.empty()) return std::string("none");
        if (inbox.messages.size() > 1 || inbox.idAt(0) != SIMCONNECT_RECV_ID_EXCEPTION) return std::string("other");
        const auto e = inbox.as<SIMCONNECT_RECV_EXCEPTION>(0);
        return std::to_string(e.dwException) + (e.dwSendID == packet ? "" : " of another packet") + " at " +
               std::to_string(e.dwIndex);
    };
    EXPECT_EQ(exceptionOf([&] { define(402, "Plane Colour", "degree", SIMCONNECT_DATATYPE_FLOAT64); }), "7 at 3");
    EXPECT_EQ(exceptionOf([&] { define(402, "Plane Latitude", "furlongs", SIMCONNECT_DATATYPE_FLOAT64); }), "7 at 4");
    EXPECT_TRUE(sim.definition(402).empty());

    // Event names: the simulator's (in any letter case), a client's custom one (with a period),
    // none (private to the client) and a third party's by number are taken; others are not.
    const struct {
        const char* name;
        const char* refused;
    } events[] = {{"GEAR_SET", "none"},    {"gear_set", "none"}, {"Custom.Event", "none"},
                  {"", "none"},            {"#12345", "none"},   {"GEAR_SETT", "7 at 3"}};
    for (const auto& event : events)
        EXPECT_EQ(exceptionOf([&] { SimConnect_MapClientEventToSimEvent(handle, 240, event.name); }), event.refused)
            << event.name;
    EXPECT_EQ(sim.mappedEvents().size(), 5u);

    // Only installed models, by their titles as written.
    const SIMCONNECT_DATA_INITPOSITION at{50.0, 8.0, 1000.0, 0.0, 0.0, 90.0, 0, 0};
    for (const char* title : {"Livery Z", "livery a"})
        EXPECT_EQ(exceptionOf([&] { SimConnect_AICreateNonATCAircraft(handle, title, "DLH5", at, 104); }), "22 at 2")
            << title;
    EXPECT_TRUE(sim.aiObjectIds().empty());

    const uint32_t foreign = sim.addForeignAircraft({});
    EXPECT_EQ(exceptionOf([&] { SimConnect_AIRemoveObject(handle, foreign, 105); }), "1 at 1");
    EXPECT_TRUE(sim.aiObject(foreign));

    const uint32_t own = create("Livery A", "N1234567890ABC");
    pump();
    EXPECT_EQ(sim.aiObject(own)->state.atcId, "N1234567890A");

    hmor::test::TempDir dir;
    hmor::test::writeFile(dir / "plan.pln", "<plan/>");
    const std::string withExtension = (dir / "plan.pln").string();
    const std::string without = (dir / "plan").string();
    EXPECT_EQ(exceptionOf([&] { SimConnect_AISetAircraftFlightPlan(handle, own, withExtension.c_str(), 110); }),
              "23 at 2");
    EXPECT_EQ(exceptionOf([&] { SimConnect_AISetAircraftFlightPlan(handle, own, without.c_str(), 110); }), "none");
    EXPECT_EQ(sim.aiObject(own)->flightPlan, without);
    hold(own);
    EXPECT_EQ(exceptionOf([&] { SimConnect_AISetAircraftFlightPlan(handle, own, without.c_str(), 110); }), "23 at 2");
    EXPECT_EQ(exceptionOf([&] { SimConnect_AIRemoveObject(handle, own, 105); }), "none");
}

// A transmitted event names a notification group of the client with the default flags; the
// object receives it with its group and flags. (With other flags the group may be a priority.)
TEST_F(SimEmulatorTest, ATransmittedEventNamesAGroupOfTheClient) {
    const uint32_t id = sim.addForeignAircraft({});
    SimConnect_MapClientEventToSimEvent(handle, 219, "GEAR_SET");
    const auto exceptionOf = [&](uint32_t group, uint32_t flags, uint32_t object = 0, uint32_t event = 219) {
        inbox.messages.clear();
        EXPECT_GE(SimConnect_TransmitClientEvent(handle, object == 0 ? id : object, event, 1, group, flags), 0);
        pump();
        if (inbox.messages.empty()) return std::string("none");
        const auto e = inbox.as<SIMCONNECT_RECV_EXCEPTION>(0);
        return std::to_string(e.dwException) + " at " + std::to_string(e.dwIndex);
    };
    EXPECT_EQ(exceptionOf(301, 0), "3 at 5");
    EXPECT_EQ(exceptionOf(301, 0, 9999), "3 at 2");
    EXPECT_EQ(exceptionOf(301, 0, 0, 250), "3 at 3");
    SimConnect_AddClientEventToNotificationGroup(handle, 301, 219, TRUE);
    EXPECT_EQ(exceptionOf(301, 0), "none");
    SimConnect_SetNotificationGroupPriority(handle, 302, SIMCONNECT_GROUP_PRIORITY_HIGHEST);
    EXPECT_EQ(exceptionOf(302, 0), "none");
    EXPECT_EQ(exceptionOf(303, 0x10), "none");
    const auto events = sim.aiObject(id)->events;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].groupId, 301u);
    EXPECT_EQ(events[2].groupId, 303u);
    EXPECT_EQ(events[2].flags, 0x10u);
}

// A crashed simulator sends no QUIT and nothing else: every call fails, the dispatch too, and
// no connection is taken. An object whose ATC id the simulator sets late reads empty first.
TEST_F(SimEmulatorTest, ACrashEndsEverythingAndAtcIdsMayComeLate) {
    define(404, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32);
    sim.setLateAtcIds(1);
    const uint32_t id = create("Livery A", "DLH1");
    pump();
    std::vector<std::string> read;
    for (int i = 0; i < 2; ++i) {
        inbox.messages.clear();
        SimConnect_RequestDataOnSimObject(handle, 101, 404, id, SIMCONNECT_PERIOD_ONCE);
        pump();
        ASSERT_EQ(inbox.messages.size(), 1u);
        const auto block = inbox.block(0);
        read.emplace_back(reinterpret_cast<const char*>(block.data()));
    }
    EXPECT_EQ(read, (std::vector<std::string>{"", "DLH1"}));

    subscribe(204, "Frame");
    sim.advanceFrames(1);
    sim.crash();
    inbox.messages.clear();
    EXPECT_LT(SimConnect_CallDispatch(handle, &Inbox::proc, &inbox), 0);
    EXPECT_TRUE(inbox.messages.empty());
    EXPECT_LT(SimConnect_RequestDataOnSimObject(handle, 101, 404, id, SIMCONNECT_PERIOD_ONCE), 0);
    HANDLE again = nullptr;
    EXPECT_LT(SimConnect_Open(&again, "HMOR", nullptr, 0, nullptr, 0), 0);
    EXPECT_GE(SimConnect_Close(handle), 0);
    handle = nullptr;
}

}  // namespace
