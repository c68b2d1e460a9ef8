/*
 * Checks how an aircraft type is derived from the lines of an aircraft.cfg. The tests go from the
 * readers of a single line to gf_modelOfAircraftCfg, which weighs the lines of a whole file, and
 * then to the fixes and reports it leaves in shared lists. The fixture loads the test database
 * first, and the lists are compared through snapshots.
 */
#include "liveries/aircraft_type.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "liveries/scan_lists.h"
#include "tests/liveries/liveries_test_support.h"

namespace fs = std::filesystem;
using hmor::test::linesOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class AircraftType : public ::testing::Test {
protected:
    void SetUp() override { hmor::test::loadLiveryTestDbase(); }
    qdr::LiveryScanSession session;
    // The lines are passed in separately, so this path serves as the name of the file in the
    // reports.
    const fs::path path = "/c/pkg/SimObjects/Airplanes/X/aircraft.cfg";
};

TEST_F(AircraftType, LineReaders) {
    // The value is unquoted, upper-cased and cut to four characters: B77WERX gives B77W. An empty
    // value and a line without "=" both give an empty type.
    const std::pair<const char*, const char*> designators[] = {
        {"icao_type_designator = a320", "A320"},   {"ICAO_TYPE_DESIGNATOR=\"b77w\"", "B77W"},
        {"icao_type_designator = B77WERX", "B77W"}, {"icao_type_designator = \"\"", ""},
        {"icao_type_designator", ""},
    };
    for (const auto& [line, type] : designators) EXPECT_EQ(qdr::gf_icaoTypeDesignator(line), type) << line;

    // The folder name is looked up with exact case, so asobo_longitude finds nothing although
    // Asobo_Longitude gives C700. Both kinds of slash are accepted before the name.
    const std::pair<const char*, const char*> containers[] = {
        {"base_container = \"..\\Asobo_Longitude\"", "C700"},
        {"base_container = ../Asobo_A320_NEO", "A20N"},
        {"base_container = ..\\asobo_longitude", ""},
        {"base_container = Asobo_VL3", ""},
        {"base_container = ..\\Asobo_Unknown", ""},
        {"base_container = ..\\", ""},
    };
    for (const auto& [line, type] : containers) EXPECT_EQ(qdr::gf_baseContainerModel(line), type) << line;
    // Pins the size of the table: whoever adds or removes a container has to change this number
    // too.
    EXPECT_EQ(qdr::baseContainerTypes.size(), 30u);
    EXPECT_EQ(qdr::baseContainerTypes.at("FlyByWire_A320_NEO"), "A20N");
    EXPECT_EQ(qdr::baseContainerTypes.at("Asobo_Savage_ShockUltra"), "SAVG");
}

TEST_F(AircraftType, TypeOfAWholeFile) {
    struct FileCase {
        const char* name;
        const char* text;
        const char* type;
    };
    // A line that yields no type does not end the search. In the second case the empty designator
    // is passed over and A319 comes from the next section; in the last one Nope is unknown and
    // Asobo_CJ4 then gives C25C.
    const FileCase cases[] = {
        {"designator wins", "[General]\nicao_type_designator = e190\nbase_container = ..\\Asobo_Longitude\n", "E190"},
        {"first designator line", "[fltsim.0]\nicao_type_designator = \"\"\n[General]\nicao_type_designator=A319\n",
         "A319"},
        {"base container", "[VARIATION]\nbase_container = \"..\\Asobo_Longitude\"\n", "C700"},
        {"unknown container, then a known one", "base_container = ..\\Nope\nbase_container = ..\\Asobo_CJ4\n", "C25C"},
    };
    for (const auto& c : cases) EXPECT_EQ(qdr::gf_modelOfAircraftCfg(path, linesOf(c.text)), c.type) << c.name;
    EXPECT_THAT(qdr::invalidAircraftCodes.snapshot(), IsEmpty());
    EXPECT_THAT(qdr::codeFixes.snapshot(), IsEmpty());
}

TEST_F(AircraftType, FixesAndReports) {
    // The message names DHC8, not dhc8, so the upper-casing comes before the fix.
    EXPECT_EQ(qdr::gf_modelOfAircraftCfg(path, linesOf("icao_type_designator = dhc8\n")), "DH8D");
    EXPECT_THAT(qdr::codeFixes.snapshot(),
                ElementsAre("Model fix: DHC8 found in " + path.string() + " changed into DH8D"));

    // An unknown designator is not rescued by a base container.
    EXPECT_EQ(qdr::gf_modelOfAircraftCfg(path, linesOf("icao_type_designator = ZZ99\nbase_container = ..\\Asobo_CJ4\n")),
              "");
    EXPECT_THAT(qdr::invalidAircraftCodes.snapshot(), ElementsAre("ZZ99             in " + path.string()));

    // With neither a designator nor a container line there is no code to report, so the file
    // itself goes into another list.
    EXPECT_EQ(qdr::gf_modelOfAircraftCfg(path, linesOf("[fltsim.0]\ntitle=x\n")), "");
    EXPECT_THAT(qdr::invalidAircraftCfgFiles.snapshot(),
                ElementsAre("Line icao_type_designator= is missing in [General] section of " + path.string()));

    // PMDG and Fenix aircraft folders hold no type lines by design: nothing is reported.
    for (const char* folder : {"/c/pmdg-aircraft-738/SimObjects/aircraft.cfg", "/c/fnx-aircraft-320/aircraft.cfg"}) {
        EXPECT_EQ(qdr::gf_modelOfAircraftCfg(folder, linesOf("[fltsim.0]\ntitle=x\n")), "");
    }
    // The one entry is that of the file above; the two folders added none.
    EXPECT_EQ(qdr::invalidAircraftCfgFiles.size(), 1u);
}

}  // namespace
