/*
 * Checks what the program registers with the simulator on connecting, and how it answers the
 * messages that come back: the opening message, system events and exceptions. The emulated
 * simulator records the registrations, which are compared in order with written-out tables. For
 * messages, a test sends one and lets pump() handle it, or lets connect() do so for the opening
 * message. It then reads the effect from the log, the status text, the window values and the exit
 * state. Some messages end in an exception that leaves connect() or pump(), and the tests catch it
 * there.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/errors.h"
#include "simlink/sim_ids.h"
#include "tests/simlink/simlink_fixture.h"

namespace qp = qdr::platform;
using hmor::test::logText;
using hmor::test::SimLinkTest;
using hmor::test::statusText;

namespace {

using SetupTest = SimLinkTest;

// One field of a data definition. A definition with several fields takes several rows with the
// same define, in the order in which the fields are added.
struct Row {
    uint32_t define;
    std::string name;
    std::string units;
    uint32_t type;  // as the simulator reads it
};

TEST_F(SetupTest, RegistriesAfterSetUp) {
    connect();
    std::vector<std::pair<uint32_t, std::string>> subscriptions;
    for (const auto& s : sim.subscriptions()) subscriptions.emplace_back(s.id, s.name);
    // The comparison depends on the order: 205 comes before 204, so a list sorted by id would not
    // match.
    EXPECT_EQ(subscriptions, (std::vector<std::pair<uint32_t, std::string>>{
                                 {201, "Sim"}, {202, "ObjectAdded"}, {203, "ObjectRemoved"}, {205, "FlightLoaded"},
                                 {204, "Frame"}}));

    // The datum types by the numbers the simulator's documentation gives them (the order of
    // SIMCONNECT_DATATYPE): INT64 2, FLOAT64 4, STRING32 6, STRINGV 11.
    constexpr uint32_t int64 = 2;
    constexpr uint32_t float64 = 4;
    constexpr uint32_t string32 = 6;
    constexpr uint32_t stringV = 11;
    // The order within a definition matters beyond this test: SimConnect lays out a data block in
    // the order in which its fields were added. A field moved or inserted here has to go with the
    // same change in the struct for that block.
    const std::vector<Row> expected = {
        {407, "TITLE", "", stringV},
        {408, "ATC MODEL", "", string32},
        {409, "SIM ON GROUND", "Bool", int64},
        {402, "Plane Latitude", "degree", float64},
        {402, "Plane Longitude", "degree", float64},
        {402, "Plane Pitch degrees", "radians", float64},
        {402, "Plane Bank degrees", "radians", float64},
        {402, "Plane Heading degrees true", "radians", float64},
        {402, "Plane Altitude", "feet", float64},
        {402, "Vertical Speed", "feet per second", float64},
        {402, "Airspeed True", "knots", float64},
        {403, "Plane Latitude", "degree", float64},
        {403, "Plane Longitude", "degree", float64},
        {403, "Plane Pitch degrees", "radians", float64},
        {403, "Plane Bank degrees", "radians", float64},
        {403, "Plane Heading degrees true", "radians", float64},
        {403, "Plane Altitude", "feet", float64},
        {403, "Plane Alt Above Ground", "feet", float64},
        {403, "Ground Velocity", "knots", float64},
        {403, "ZULU TIME", "Seconds", int64},
        {403, "ZULU DAY OF YEAR", "Number", int64},
        {403, "ZULU YEAR", "Number", int64},
        {403, "LIGHT STATES", "Mask", int64},
        {405, "Static CG to Ground", "feet", float64},
        {405, "Static Pitch", "radians", float64},
        {404, "Plane Alt Above Ground", "feet", float64},
        {404, "Ground Altitude", "feet", float64},
        {404, "SIM ON GROUND", "Bool", int64},
        {404, "ATC ID", "", string32},
        {401, "SPOILERS HANDLE POSITION", "percent", float64},
        {401, "GENERAL ENG THROTTLE LEVER POSITION:1", "percent", float64},
        {401, "GENERAL ENG THROTTLE LEVER POSITION:2", "percent", float64},
    };
    // Rebuilds the order over all definitions. The simulator lists fields per definition, while
    // the recorded calls give the overall sequence, so the two are joined here.
    std::vector<Row> defined;
    for (const auto& call : sim.callsOf("SimConnect_AddToDataDefinition")) {
        const auto rows = sim.definition(call.id);
        // The rows already collected for this definition give the index of its next field. For the
        // first call with 402 the count is 0 and picks Plane Latitude; for the second it is 1 and
        // picks Plane Longitude.
        const auto seen = std::count_if(defined.begin(), defined.end(), [&](const Row& r) { return r.define == call.id; });
        // Using at() makes a definition with fewer fields than calls fail with an exception and
        // not read past the end.
        const auto& row = rows.at(static_cast<std::size_t>(seen));
        EXPECT_EQ(row.epsilon, 0.0F);
        EXPECT_EQ(row.datumId, SIMCONNECT_UNUSED);
        defined.push_back({call.id, row.datumName, row.unitsName, static_cast<uint32_t>(row.datumType)});
    }
    // Has to stop the test on a difference, since the loop below uses one index for both lists.
    ASSERT_EQ(defined.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(defined[i].define, expected[i].define);
        EXPECT_EQ(defined[i].name, expected[i].name);
        EXPECT_EQ(defined[i].units, expected[i].units);
        EXPECT_EQ(defined[i].type, expected[i].type);
    }

    std::vector<std::pair<uint32_t, std::string>> mapped;
    for (const auto& e : sim.mappedEvents()) mapped.emplace_back(e.id, e.name);
    // Listed in the order of mapping, which is not the order of the ids.
    EXPECT_EQ(mapped, (std::vector<std::pair<uint32_t, std::string>>{
                          {219, "GEAR_SET"}, {220, "ENGINE_AUTO_START"}, {221, "ENGINE_AUTO_SHUTDOWN"},
                          {222, "THROTTLE_SET"}, {217, "FLAPS_SET"}, {218, "SPOILERS_SET"}, {207, "NAV_LIGHTS_SET"},
                          {206, "BEACON_LIGHTS_SET"}, {210, "LANDING_LIGHTS_SET"}, {208, "TAXI_LIGHTS_SET"},
                          {209, "STROBES_SET"}, {212, "LOGO_LIGHTS_SET"}, {211, "CABIN_LIGHTS_SET"},
                          {213, "ALL_LIGHTS_TOGGLE"}, {214, "FREEZE_LATITUDE_LONGITUDE_SET"},
                          {215, "FREEZE_ALTITUDE_SET"}, {216, "FREEZE_ATTITUDE_SET"}}));

    std::vector<uint32_t> group;
    for (const auto& member : sim.groupMembers()) {
        EXPECT_EQ(member.groupId, 301u);
        EXPECT_TRUE(member.maskable);
        group.push_back(member.eventId);
    }
    // Event 220, ENGINE_AUTO_START, is mapped above but is not expected in the group. The order is
    // again the order of adding.
    EXPECT_EQ(group, (std::vector<uint32_t>{207, 206, 210, 208, 209, 212, 211, 213, 217, 218, 219, 221, 222, 214,
                                            215, 216}));
    EXPECT_EQ(sim.groupPriority(301), 1u);  // the highest priority
    // Subscriptions, definitions, mappings, group, priority: in that order (each naming call
    // followed by the query of its packet id, to name it in a refusal).
    auto names = hmor::test::callNames(sim.calls());
    // The queries sit between the naming calls and would shift the index 6 used below, so they are
    // taken out first.
    std::erase(names, "SimConnect_GetLastSentPacketID");
    EXPECT_EQ(names.back(), "SimConnect_SetNotificationGroupPriority");
    EXPECT_EQ(names[6], "SimConnect_AddToDataDefinition");
}

struct OpenCase {
    const char* name;
    const char* choice;
    const char* applicationName;
    int errorNumber;  // 0: connected
    const char* text;  // the status/simulator text, or the error's text
};

// SimLinkTest supplies the connection and the simulator; the second base adds GetParam(), which a
// plain fixture does not have.
class OpenMessage : public SimLinkTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenMessage, IdentifiesTheSimulator) {
    const auto& c = GetParam();
    qdr::SIM_CHOICE.value.set(c.choice);
    sim.setIdentity(c.applicationName, 11, 2, 282174, 999);
    // Puts up a status text first, so that the empty status after a successful connect shows it
    // was taken away.
    qdr::gf_setStatusMessage("Waiting for MSFS 2020 ...", false);
    if (c.errorNumber == 0) {
        connect();
        EXPECT_EQ(qdr::gf_windowGlobals().simNameText.get(), c.text);
        EXPECT_NE(logText().find(std::string(c.text) + " connected"), std::string::npos);
        EXPECT_EQ(statusText(), "");
    } else {
        try {
            connect();
            // Reached only when connect() returns normally. FAIL() records the failure and returns
            // from the test without throwing, so the handler below cannot swallow it.
            FAIL() << "no error";
        } catch (const qdr::UserErrorException& error) {
            // The error's text starts with its number, as in "71: MSFS 2024 is running ...", so
            // both columns of the case are checked at once.
            EXPECT_EQ(std::string(error.what()), fmt::format("{}: {}", c.errorNumber, c.text));
        }
        EXPECT_EQ(qdr::gf_windowGlobals().simNameText.get(), "");
    }
    // Holds for the refused simulators too: the flag tells that a simulator answered, not that it
    // was the chosen one. The refusal reaches the caller as an exception and requests no exit by
    // itself.
    EXPECT_TRUE(qdr::gf_windowGlobals().simConnectedFlag.load());
    EXPECT_FALSE(qdr::exitRequested.load());
}

// KittyHawk is taken as MSFS 2020 and SunRise as MSFS 2024. Punctuation in the name is dropped
// before it is compared or shown: "<SunRise>." is accepted, and "Flight-Sim 9" appears as
// "FlightSim 9" in the error. The four numbers given to setIdentity appear joined by dots, as
// 11.2.282174.999.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenMessage,
    ::testing::Values(
        OpenCase{"Msfs2020", "MSFS 2020", "KittyHawk", 0, "MSFS 2020 (11.2.282174.999)"},
        OpenCase{"Msfs2024WithPunctuation", "MSFS 2024", "<SunRise>.", 0, "MSFS 2024 (11.2.282174.999)"},
        OpenCase{"Msfs2024While2020Chosen", "MSFS 2020", "SunRise", 71,
                 "MSFS 2024 is running ..., switch Simulator, or select the right sim in the drop down list above"},
        OpenCase{"Msfs2020While2024Chosen", "MSFS 2024", "KittyHawk", 71,
                 "MSFS 2020 is running ..., switch Simulator, or select the right sim in the drop down list above"},
        OpenCase{"Unknown", "MSFS 2020", "Flight-Sim 9", 77,
                 "'FlightSim 9' not being MSFS 2020 or MSFS 2024 connects ... ?"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupTest, EmptyOrTruncatedOpenMessageIsOnlyLogged) {
    sim.setIdentity("", 11, 0, 0, 0);
    // An empty name raises no error, unlike an unknown one, but leaves the connected flag unset.
    connect();
    EXPECT_FALSE(qdr::gf_windowGlobals().simConnectedFlag.load());
    EXPECT_NE(logText().find("! Simulator name empty?"), std::string::npos);
    sim.sendBareMessage(SIMCONNECT_RECV_ID_OPEN);  // a head without the rest
    sim.sendBareMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA);
    pump();
    // The number after "message" is the message's id, 2 for the opening message and 8 for object
    // data. The 12 bytes are the common head: size, version and id, four bytes each.
    EXPECT_NE(logText().find("! SimConnect message 2 too short: 12 bytes"), std::string::npos);
    EXPECT_NE(logText().find("! SimConnect message 8 too short: 12 bytes"), std::string::npos);
    sim.sendBareMessage(12);
    sim.sendBareMessage(16);
    sim.sendBareMessage(27);
    sim.sendBareMessage(40);
    pump();
    // All four messages are bare heads, so the id alone decides: 40 is reported as unknown, while
    // 12 and 27 must pass without that line.
    const auto log = logText();
    EXPECT_EQ(log.find("! Unknown Dispatch dwID 12"), std::string::npos);
    EXPECT_EQ(log.find("! Unknown Dispatch dwID 27"), std::string::npos);
    EXPECT_NE(log.find("! Unknown Dispatch dwID 40"), std::string::npos);
}

TEST_F(SetupTest, SimulatorEventsRunningNewFlightAndQuit) {
    connect();
    // The user starts a flight after starting HMOR: the simulator loads it, then runs it. That
    // is the first flight, not a new one.
    sim.loadFlight("first.FLT");
    pump();
    EXPECT_FALSE(qdr::exitRequested.load());
    EXPECT_NE(logText().find("SimConnect: flight loaded: first.FLT, the first flight"), std::string::npos);
    // This turns the next loaded flight into a new one. The first load above came before the
    // simulator was running and so requested no exit.
    sim.setRunning(true);
    pump();
    EXPECT_TRUE(qdr::simRunning.load());
    EXPECT_TRUE(qdr::gf_windowGlobals().simRunningFlag.load());
    sim.loadFlight("flight.FLT");
    pump();
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::newFlight);
    EXPECT_EQ(qdr::exitDelay.load(), 45);
    EXPECT_NE(logText().find("==> SimConnect: New file event"), std::string::npos);

    // A closed simulator ends the run (unless another reason came first).
    qdr::gf_resetExitState();
    // Depends on the reset above: the first exit reason is kept, so newFlight would otherwise
    // still stand here. The delay differs as well, 0 for a closed simulator against 45 for a new
    // flight.
    sim.quit();
    pump();
    EXPECT_FALSE(qdr::simRunning.load());
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::simWasClosed);
    EXPECT_EQ(qdr::exitDelay.load(), 0);
    EXPECT_NE(logText().find("Flight Simulator no longer connected, HMOR will stop ..."), std::string::npos);
}

// The simulator refuses a name it does not know (a variable, its units, an event) with an
// exception that names only the packet of the call: the log names the call. The program's own
// names are all known to the emulated simulator, which has them from the documentation.
TEST_F(SetupTest, ARefusedNameIsNamedInTheLog) {
    connect();
    EXPECT_EQ(logText().find("does not know"), std::string::npos);
    // Stays 0 if no recorded call has the wanted text. The assertion after the loop then stops the
    // test, so that the exception is not sent for a packet that names nothing.
    uint32_t packet = 0;
    for (const auto& call : sim.callsOf("SimConnect_AddToDataDefinition"))
        if (call.text == "Static Pitch") packet = call.packetId;
    ASSERT_NE(packet, 0u);
    // The exception carries a packet id and no name. The variable, its units and the definition in
    // the expected line must therefore come from what was kept about that call when it was sent.
    sim.sendException(SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, packet, 3);
    // No call is on record for this packet, so the log falls back to the general form with the
    // exception's name, number, packet and parameter.
    sim.sendException(SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, 99999, 3);
    pump();
    EXPECT_NE(logText().find("==> SimConnect does not know a name of 'Static Pitch' in 'radians' (definition 405)"),
              std::string::npos)
        << logText();
    EXPECT_NE(logText().find("==> SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED (#7, packet 99999, parameter 3)"),
              std::string::npos);
}

// logged is searched for as a part of the log, while status must match the whole status text. An
// empty status therefore demands that nothing is shown.
struct ExceptionCase {
    uint32_t number;
    const char* logged;  // empty: nothing logged
    const char* status;
};

TEST_F(SetupTest, ExceptionsAreLoggedOrShown) {
    connect();
    const std::vector<ExceptionCase> cases = {
        {3, "", ""},  // the user position is still (0, 0)
        {11, "SimConnect: too many objects (max 1000)", "SimConnect: too many objects (max 1000)"},
        {19, "SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE", ""},
        {23, "==> SimConnect exception: load flight plan failed", ""},
        {24, "SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE", ""},
        // Each documented exception by its name, with the packet and parameter it names.
        {25, "==> SIMCONNECT_EXCEPTION_ILLEGAL_OPERATION (#25, packet 5, parameter 0)", ""},
        {31, "==> SIMCONNECT_EXCEPTION_OUT_OF_BOUNDS (#31, packet 5, parameter 0)", ""},
        {34, "==> SIMCONNECT_EXCEPTION_OBJECT_CONTAINER (#34, packet 5, parameter 0)", ""},
        {37, "==> SIMCONNECT_EXCEPTION_OBJECT_SCHEDULE (#37, packet 5, parameter 0)", ""},
        {43, "==> SIMCONNECT_EXCEPTION_SET_INPUT_EVENT_FAILED (#43, packet 5, parameter 0)", ""},
        {44, "==> SIMCONNECT_EXCEPTION_INTERNAL (#44, packet 5, parameter 0)", ""},
        {45, "==> SIMCONNECT_EXCEPTION #45 (packet 5, parameter 0)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // The log and the status text are both emptied for each row, so a match cannot come from
        // an earlier exception.
        hmor::test::restartLog();
        qdr::gf_clearStatusMessage();
        sim.sendException(c.number, 5);
        pump();
        const auto log = logText();
        if (*c.logged != '\0') {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
        EXPECT_EQ(statusText(), c.status);
    }
    EXPECT_EQ(logText().find("UNRECOGNIZED_ID"), std::string::npos);
    // An id the simulator does not know: the call's packet and which of its parameters.
    userDataAt(50.0, 8.0);
    // Object 999 does not exist. The parameters are counted from 1 with the handle first, so the
    // object id is the second, and the log is expected to say parameter 2. The send itself still
    // succeeds; the refusal arrives later as a message, which pump() reads.
    ASSERT_GE(SimConnect_TransmitClientEvent(handle, 999, qdr::eventGearSet, 1, qdr::simEventGroup, 0), 0);
    DWORD packet = 0;
    // Must follow the transmit directly, because it returns the id of the last packet sent;
    // another call in between would put a different number into the expected line.
    ASSERT_GE(SimConnect_GetLastSentPacketID(handle, &packet), 0);
    pump();
    EXPECT_NE(logText().find(fmt::format("==> SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID (#3, packet {}, parameter 2)\n",
                                         packet)),
              std::string::npos)
        << logText();
    // Unlike the numbers in the table, this one ends in an exception that leaves pump(). It is
    // kept out of the loop, where it would break off the remaining rows.
    sim.sendException(5, 5, 7);
    EXPECT_THROW(pump(), qdr::UserErrorException);
}

}  // namespace
