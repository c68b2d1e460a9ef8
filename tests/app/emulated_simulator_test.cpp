/*
 * Exercises the emulated simulator from its settings file to the aircraft it creates. One test
 * parses settings and checks the error texts, one turns a start text into a position, and one runs
 * a complete start and then acts as a SimConnect client. Each test builds its input in a temporary
 * folder, and positions named by airport code need the encrypted database written there first. The
 * emulator behind gf_simEmulator() is shared state, so the start test resets it as its last step.
 */
#include "app/emulated_simulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "core/encoding.h"
#include "platform/emulation/sim_emulator.h"
#include "platform/emulation/sim_track_file.h"
#include "tests/support/test_env.h"
#include "tools/stream_encrypt.h"

namespace {

namespace fs = std::filesystem;
namespace qp = qdr::platform;
using hmor::test::TempDir;

// The expected positions below repeat these numbers, so change both together. The alt values come
// back unchanged as elevationFt, and KJFK must stay absent because a test uses it as an unknown
// code.
constexpr const char* airportsXml = R"(<?xml version="1.0"?>
<root><airports>
  <airport code="EGLL" iata="LHR" lat="51.4706" lon="-0.461941" alt="83" stands="2"/>
  <airport code="EDDF" iata="FRA" lat="50.0333" lon="8.5706" alt="364" stands="0"/>
</airports></root>)";

// The airports database of `folder` (airports.enc) made from airportsXml.
void lf_writeAirportsEnc(const fs::path& folder) {
    hmor::test::writeFile(folder / "airports.enc", qdr::tools::gf_encryptBytes(airportsXml));
}

TEST(EmulatedSimulatorSettings, AFileIsReadWithItsDefaultsAndEveryFaultNamesItsLine) {
    TempDir dir;
    // The text mixes the accepted forms: a comment on its own line and one after a value, '=' with
    // and without spaces, an empty line, and a title list whose closing semicolon must not add an
    // empty title.
    hmor::test::writeFile(dir / "sim.cfg",
                          "# the emulated simulator\nsimulator = MSFS 2024\nstart = EGLL  # Heathrow\n"
                          "heading=-90\n\ntrack_file = tracks.csv\ntrack_interval = 0.5\ncreation_delay = 2, 5\n"
                          "helicopters = Sample EC35 ; Sample EC45;\nmessages_per_dispatch = 1\n");
    const auto settings = qdr::gf_readEmulatedSimulatorSettings(dir / "sim.cfg");
    EXPECT_EQ(settings.simulator, "MSFS 2024");
    EXPECT_EQ(settings.start, "EGLL");
    // A heading is brought into the range of a full circle: -90 + 360 = 270.
    EXPECT_DOUBLE_EQ(settings.headingDeg, 270.0);
    // The file sets no frame_rate, so this is the default.
    EXPECT_DOUBLE_EQ(settings.frameRate, 30.0);
    // A relative track file is taken from the folder of the settings file, not from the working
    // directory.
    EXPECT_EQ(settings.trackFile, dir / "tracks.csv");
    EXPECT_DOUBLE_EQ(settings.trackIntervalSeconds, 0.5);
    EXPECT_DOUBLE_EQ(settings.creationDelayMinSeconds, 2.0);
    EXPECT_DOUBLE_EQ(settings.creationDelayMaxSeconds, 5.0);
    EXPECT_DOUBLE_EQ(qdr::EmulatedSimulatorSettings{}.creationDelayMaxSeconds, 20.0);  // as the simulator loads models
    EXPECT_EQ(settings.helicopterTitles, (std::vector<std::string>{"Sample EC35", "Sample EC45"}));
    EXPECT_TRUE(settings.oneMessagePerDispatch);
    EXPECT_FALSE(qdr::EmulatedSimulatorSettings{}.oneMessagePerDispatch);  // every queued message a call

    // Each fault is only the part that the message must contain. Lines count from 1, and a missing
    // start position has no line to name.
    const struct {
        const char* text;
        const char* fault;
    } faults[] = {
        {"start = EGLL\nspeed = 3\n", "line 2: unknown setting 'speed'"},
        {"start = EGLL\nheading = east\n", "line 2: 'east' is not a number"},
        {"simulator = X-Plane\nstart = EGLL\n", "line 1: simulator 'X-Plane'"},
        {"start EGLL\n", "line 1: no '='"},
        {"heading = 90\n", "no start position"},
        {"start = EGLL\nframe_rate = 0\n", "line 2: a frame rate of 0"},
        {"start = EGLL\ncreation_delay = 5, 2\n", "line 2: a creation delay of '5, 2'"},
        {"start = EGLL\nmessages_per_dispatch = 2\n", "line 2: messages per dispatch are 'all' or '1', not '2'"},
    };
    for (const auto& fault : faults) {
        hmor::test::writeFile(dir / "bad.cfg", fault.text);
        try {
            qdr::gf_readEmulatedSimulatorSettings(dir / "bad.cfg");
            // Reached only when the faulty text was accepted without an exception.
            ADD_FAILURE() << fault.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(fault.fault), std::string::npos) << e.what();
        }
    }
}

TEST(EmulatedSimulatorStart, AnAirportCodeOrCoordinatesPlaceTheUserAircraft) {
    TempDir input;
    lf_writeAirportsEnc(input.path());

    // The code is matched without regard to case, while the label carries the spelling of the
    // database.
    const auto heathrow = qdr::gf_resolveStartPosition("egll", input.path());
    EXPECT_EQ(heathrow.label, "EGLL");
    EXPECT_DOUBLE_EQ(heathrow.latitude, 51.4706);
    EXPECT_DOUBLE_EQ(heathrow.elevationFt, 83.0);
    EXPECT_FALSE(fs::exists(input / "airports.lookup.xml"));  // the plain database never stays

    // Coordinates are latitude, longitude and elevation in feet, and need no entry in the
    // database.
    const auto place = qdr::gf_resolveStartPosition("50.1, 8.6, 350", input.path());
    EXPECT_DOUBLE_EQ(place.longitude, 8.6);
    EXPECT_DOUBLE_EQ(place.elevationFt, 350.0);
    // In turn: a code that is not in the database, a latitude beyond 90, a longitude that is no
    // number, and one value too many.
    for (const char* bad : {"KJFK", "95, 8", "50.1, east", "1, 2, 3, 4"})
        EXPECT_THROW(qdr::gf_resolveStartPosition(bad, input.path()), std::runtime_error) << bad;
}

// The simulator creates only the models installed in the packages folder that its UserCfg.opt
// names (beside the settings file in the roaming folder): the titles of their aircraft.cfg.
TEST(EmulatedSimulatorStart, TheSimulatorRunsInRealTimeWithTheUserParked) {
    TempDir world;
    lf_writeAirportsEnc(world.path());
    hmor::test::writeFile(world / "sim.cfg",
                          "start = EDDF\nheading = 250\ntrack_file = t.csv\nmessages_per_dispatch = 1\n");
    // rfind with position 0 tests how the text begins. A missing settings file is reported in the
    // returned text, not thrown.
    EXPECT_EQ(qdr::gf_startEmulatedSimulatorFrom(world / "missing.cfg", world.path()).rfind("No simulator", 0), 0u);
    // This start has to come before UserCfg.opt is written below, as it checks the report for a
    // simulator without an installation.
    EXPECT_NE(qdr::gf_startEmulatedSimulatorFrom(world / "sim.cfg", world.path())
                  .find("no installation (UserCfg.opt): it creates no aircraft"),
              std::string::npos);
    const fs::path packages = world / "sim";
    hmor::test::writeFile(world / "Microsoft Flight Simulator" / "UserCfg.opt",
                          "Version 66\nInstalledPackagesPath \"" + qdr::gf_path2utf8(packages) + "\"\n");
    // Two titles in one file, one bare and one in quotes; the next file writes its section name in
    // lower case. All three must be found.
    hmor::test::writeFile(packages / "Community" / "fleet" / "SimObjects" / "Airplanes" / "b738" / "aircraft.cfg",
                          "[VERSION]\nmajor = 1\n[FLTSIM.0]\ntitle = Sample B738 KLM\n"
                          "[FLTSIM.1]\ntitle=\"Sample B738 Transavia\"\n");
    hmor::test::writeFile(packages / "Official" / "base" / "aircraft.cfg", "[fltsim.0]\ntitle = Base A320\n");
    EXPECT_EQ(qdr::gf_installedAircraftTitles(packages),
              (std::vector<std::string>{"Sample B738 KLM", "Sample B738 Transavia", "Base A320"}));
    const std::string started = qdr::gf_startEmulatedSimulatorFrom(world / "sim.cfg", world.path());
    EXPECT_NE(started.find("Emulated MSFS 2020 runs with the user aircraft parked at EDDF"), std::string::npos) << started;
    EXPECT_NE(started.find("; 3 aircraft titles installed in "), std::string::npos) << started;
    EXPECT_NE(started.find("; one message per dispatch"), std::string::npos) << started;

    auto& sim = qp::gf_simEmulator();
    const auto user = sim.userAircraft();
    EXPECT_DOUBLE_EQ(user.latitude, 50.0333);
    EXPECT_TRUE(user.onGround);
    EXPECT_DOUBLE_EQ(user.groundAltitude, 364.0);
    // The emulator holds the heading in radians: 250 degrees times pi / 180 is about 4.363.
    EXPECT_NEAR(user.heading, 250.0 * 0.017453292519943295, 1e-12);
    HANDLE handle = nullptr;
    EXPECT_GE(SimConnect_Open(&handle, "HMOR", nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(hmor::test::readFile(world / "t.csv"), std::string(qp::simTrackHeader) + "\n");
    // One message a call: the OPEN message leaves the exceptions queued (and any frame come due).
    sim.sendException(SIMCONNECT_EXCEPTION_ERROR, 1);
    sim.sendException(SIMCONNECT_EXCEPTION_ERROR, 2);
    // At least three messages wait here, OPEN and two exceptions. This call takes one, so two or
    // more remain; a frame come due can only add to them.
    EXPECT_GE(SimConnect_CallDispatch(handle, [](SIMCONNECT_RECV*, DWORD, void*) {}, nullptr), 0);
    EXPECT_GE(sim.pendingMessages(), 2u);
    // Latitude, longitude, altitude in feet, pitch, bank, heading, on ground, airspeed: a parked
    // aircraft close to EDDF.
    const SIMCONNECT_DATA_INITPOSITION at{50.03, 8.57, 364.0, 0, 0, 0, 1, 0};
    SimConnect_AICreateNonATCAircraft(handle, "Sample B738 Transavia", "TRA1", at, 104);
    SimConnect_AICreateNonATCAircraft(handle, "Sample B744 Nobody", "XXX1", at, 104);
    EXPECT_EQ(sim.aiObjectIds().size(), 0u);  // created in real time, a while later
    // The new delay counts for later requests only. The two made above still wait, which is why a
    // single object is expected after four requests.
    sim.setCreationDelay(0, 0);
    SimConnect_AICreateNonATCAircraft(handle, "Sample B738 KLM", "KLM1", at, 104);
    // This title is not among the installed ones, so even without a delay no object appears.
    SimConnect_AICreateNonATCAircraft(handle, "Sample B744 Nobody", "XXX2", at, 104);
    ASSERT_EQ(sim.aiObjectIds().size(), 1u);
    EXPECT_EQ(sim.aiObject(sim.aiObjectIds()[0])->state.title, "Sample B738 KLM");
    // Without this the installed titles, the delay and the open connection would reach the next
    // test that uses the emulator.
    sim.reset();
}

}  // namespace
