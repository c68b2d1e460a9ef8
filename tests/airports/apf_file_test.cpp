/*
 * Checks writing and reading of airport files in their three forms: generated, learned and
 * handmade. Most tests set up stands, settings and the handmade flag, write a file with
 * gf_writeLearned or as plain text, read it back and compare the global standList, the settings
 * and the log. gf_readParkpositions is the strict reader that throws on bad stand names, while
 * gf_readLearned merges a file into the stands already listed, or replaces them if the file is
 * handmade. Because list, flag and settings are global, tests overwrite them between writing and
 * reading, so that what is found afterwards comes from the file.
 */
#include "airports/apf_file.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/errors.h"
#include "tests/airports/airports_fixture.h"

namespace {

namespace fs = std::filesystem;
using hmor::test::apfText;
using hmor::test::findStand;
using hmor::test::logText;
using qdr::Stand;
using qdr::StandOption;
using ::testing::HasSubstr;
using ::testing::Not;

// The Stand constructor takes its radius in metres but the field holds it scaled by this factor.
// Dividing by it gives metres again; code that sets the field directly must multiply, as 30.0 *
// metre does below.
constexpr double metre = qdr::metresToNm;

// Sets what the tests vary; callsigns, cpl and real keep their defaults until a test changes them.
// The hours go through the same text parser the file tests compare with. An archived value of 1
// marks a flight of the archived list, 0 a learned one.
StandOption flight(std::string airline, std::string type, std::string reg, uint32_t day, const std::string& hours,
                   uint32_t id, uint32_t archived = 0) {
    StandOption option;
    option.airline = std::move(airline);
    option.type = std::move(type);
    option.reg = std::move(reg);
    option.day = day;
    option.hours = qdr::gf_hours2bitset(hours);
    option.id = id;
    option.archived = archived;
    return option;
}

// Position, heading and the ramp mark are fixed, so stands differ just in name, radius and the
// cargo and heli marks. The heading is handed over in radians.
Stand stand(const std::string& name, double radiusMetres, bool cargo = false, bool heli = false) {
    return Stand(name, {}, {52.30, 4.76}, 90.0 * qdr::degToRad, radiusMetres, cargo, true, heli);
}

// Uses EXPECT because an ASSERT macro returns without a value and does not compile in a function
// that returns a document.
pugi::xml_document loadText(const std::string& text) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(text.c_str()));
    return document;
}

// The archived stand list that the learned files of these tests are merged into.
void archivedStands() {
    // Replaces the whole list, so calling it again undoes an earlier merge. C3 alone has a flight,
    // with id 1, which is why the first flight merged into it is expected to get id 2.
    qdr::standList = {stand("A1", 20.0), stand("B2", 20.0, true), stand("C3", 20.0), stand("D4", 20.0)};
    qdr::standList[2].options.push_back(flight("KLM", "B738", "PH-XYZ", 3, "10:12", 1, 1));
}

class ApfFileTest : public hmor::test::AirportsTest {
protected:
    // SetUp removes the airports folder, so a test that writes here first also relies on
    // gf_writeLearned to create the folders.
    fs::path path = fs::path("airports") / "learned" / "stock" / "TEST.xml";
};

TEST_F(ApfFileTest, GeneratedFileReadsBackWhole) {
    qdr::BglAirport airport;
    airport.ident = "TEST";
    airport.altitude = -11;
    airport.publisher = "simaddon";
    Stand apron("A1", {}, {52.308123, 4.762345}, 270.0 * qdr::degToRad, 25.0, true, true, false);
    // The flight is there to be left out: a generated file describes bare stands, which the check
    // for "<opt" below confirms.
    apron.options.push_back(flight("KLM", "B738", "", 1, "3", 1));
    airport.stands = {apron, Stand("H1", {}, {52.31, 4.77}, 0.0, 15.0, true, false, true)};
    // Left over from a handmade park airport visited before the scan: a generated file is never handmade.
    qdr::handmadeOverruled = true;
    ASSERT_TRUE(qdr::gf_writeLearned(airport, path, qdr::ApfWriteMode::generated, 2));

    const std::string text = hmor::test::readFile(path);
    EXPECT_THAT(text, HasSubstr(R"(name="num_parkpos" value="2")"));
    EXPECT_THAT(text, HasSubstr(R"(name="altitude" value="-11")"));
    // Nothing was added to airport.settings, so no setting may appear, although RANGE has a value
    // in force.
    EXPECT_THAT(text, Not(HasSubstr("RANGE")));
    EXPECT_THAT(text, Not(HasSubstr("handmade")));
    EXPECT_THAT(text, Not(HasSubstr("Qf_real")));
    EXPECT_THAT(text, Not(HasSubstr("BGLpath")));
    EXPECT_THAT(text, Not(HasSubstr("<opt")));
    // The exact text pins the number format: six decimals for the position, one for heading and
    // radius, with radians turned back into degrees and the radius into metres.
    EXPECT_THAT(text, HasSubstr(R"(<parkpos id="A1" latitude="52.308123" longitude="4.762345" heading="270.0" )"
                                R"(radius="25.0" cargo="true" ramp="true" />)"));
    EXPECT_THAT(text, HasSubstr(R"(<parkpos id="H1" latitude="52.310000" longitude="4.770000" heading="0.0" )"
                                R"(radius="15.0" heli="true" ramp="false" />)"));

    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(path.c_str()));
    qdr::gf_readParkpositions(document);
    ASSERT_EQ(qdr::standList.size(), 2u);
    const Stand& a1 = qdr::standList[0];
    // 270 degrees times pi / 180 is 4.71238898 radians, so the one decimal in the file loses
    // nothing here.
    EXPECT_NEAR(a1.heading, 4.71238898, 1e-8);
    EXPECT_NEAR(a1.radius / metre, 25.0, 1e-9);
    EXPECT_TRUE(a1.cargo && a1.ramp && !a1.heli);
    const Stand& h1 = qdr::standList[1];
    EXPECT_TRUE(h1.heli);
    EXPECT_FALSE(h1.cargo) << "a heli stand is written without its cargo mark";
}

TEST_F(ApfFileTest, LearnedFileRoundTripKeepsEveryForm) {
    // PH-BXA is listed here as a KLM B738. The writer can therefore leave both out and the reader
    // has to fill them in again, so the records must stay in place for the write and the read.
    hmor::test::ScopedAirportsDbase dbase;
    archivedStands();
    qdr::RANGE.value = 25;
    qdr::MAX_FIT_FL.value = 4.5F;
    qdr::WEEK.value = true;

    // What a run learned: a widened stand, a cleared cargo mark, flights at an unchanged stand
    // and a stand created by hand.
    auto learned = qdr::standList;
    // Value and mark go together: the writer puts a radius into a learned file for a stand marked
    // as changed, and the cargo mark below works the same way.
    learned[0].radius = 30.0 * metre;
    learned[0].radiusChanged = true;
    learned[1].cargo = false;
    learned[1].cargoChanged = true;
    StandOption twoCallsigns = flight("ABC", "A320", "", 2, "10:12", 2);
    twoCallsigns.callsign = "ABC123";
    twoCallsigns.callsign2 = "XYZ9";
    // These half-hours have a gap and must come back as the same set, and real = 0 must survive as
    // well.
    StandOption split = flight("EZY", "A319", "G-EZAA", 2, "10,11,12,20", 3);
    split.real = 0;
    // With the first callsign empty, the second must not slide into its place on the way through
    // the file.
    StandOption secondOnly = flight("EZY", "A319", "G-EZAB", 5, "7", 4);
    secondOnly.callsign2 = "EZY77";
    // The id 0 keeps this flight out of the file, though its other fields are usable.
    StandOption disabled = flight("EZY", "A319", "G-EZAC", 5, "7", 0);
    // Without a half-hour the flight could not be placed in the week: it is reported in the log
    // and does not come back.
    StandOption noHours = flight("EZY", "A319", "G-EZAD", 5, "", 5);
    learned[2].options = {twoCallsigns, split, secondOnly, disabled, noHours};
    Stand manual("M1", {flight("", "", "PH-BXA", 1, "20:21", 1)}, {52.31, 4.75}, 0.0, 18.0, false, false, false);
    // The mark lets the reader create the stand. Without it an id unknown to the archived list
    // would merely be reported as not found.
    manual.manual = true;
    manual.options[0].cpl = true;
    learned.push_back(manual);

    qdr::BglAirport airport;
    airport.airportName = "Test Airport";
    airport.publisher = "stock";
    airport.stands = learned;
    // The airport's own settings go into the file with the values in force, no other one.
    for (const auto own : {qdr::ApfSetting::range, qdr::ApfSetting::maxFit, qdr::ApfSetting::week})
        airport.settings.add(own);
    ASSERT_TRUE(qdr::gf_writeLearned(airport, path, qdr::ApfWriteMode::learned, 1));

    const std::string text = hmor::test::readFile(path);
    // A learned file holds differences from the archived list, so neither position nor heading is
    // written for a known stand.
    EXPECT_THAT(text, HasSubstr(R"(<parkpos id="A1" radius_change="true" radius="30.0" />)"));
    EXPECT_THAT(text, HasSubstr(R"(<parkpos id="B2" cargo_change="true" cargo="false" />)"));
    // A stand with nothing learned is still listed, by its id alone.
    EXPECT_THAT(text, HasSubstr(R"(<parkpos id="D4" />)"));
    EXPECT_THAT(text, HasSubstr(R"(cs="ABC123:XYZ9")"));
    EXPECT_THAT(text, HasSubstr(R"(hh="10,11,12,20")"));
    EXPECT_THAT(text, HasSubstr(R"(<opt reg="PH-BXA" day="1" hh="20:21" cpl="true" />)"))
        << "a registration the database knows is written without airline and type";
    // MAX_FIT still has its default, yet it is written: being in airport.settings decides, not
    // differing from the default.
    EXPECT_THAT(text, HasSubstr(R"(name="MAX_FIT" value="8")"));
    EXPECT_THAT(text, HasSubstr(R"(name="RANGE" value="25")"));
    EXPECT_THAT(text, HasSubstr(R"(name="WEEK" value="true")"));
    for (const char* other : {"AUTO_RANGE", "PARK_SOFT", "parking_percentage", "INITIAL_LOAD_ONLY",
                              "RT_PARKTRAFFIC_ONLY", "MAX_LIVE_SEL"}) {
        EXPECT_THAT(text, Not(HasSubstr(fmt::format(R"(name="{}")", other))));
    }
    EXPECT_THAT(text, Not(HasSubstr("G-EZAC")));
    EXPECT_THAT(logText(), HasSubstr("bit set problem: G-EZAD  EZY A319"));

    // Stands and settings are put to other values before reading. RANGE, for instance, must go
    // from 40 back to the 25 in the file.
    archivedStands();
    qdr::RANGE.value = 40;
    qdr::MAX_FIT.value = 47;
    qdr::WEEK.value = false;
    EXPECT_EQ(qdr::gf_readLearned(path, "Test Airport").settings, airport.settings);

    ASSERT_EQ(qdr::standList.size(), 5u);
    EXPECT_NEAR(findStand("A1")->radius / metre, 30.0, 1e-9);
    EXPECT_TRUE(findStand("A1")->radiusChanged);
    EXPECT_FALSE(findStand("B2")->cargo);
    EXPECT_TRUE(findStand("B2")->cargoChanged);
    const auto& c3 = findStand("C3")->options;
    // One archived flight plus three learned ones: the flight with id 0 and the one without hours
    // are missing.
    ASSERT_EQ(c3.size(), 4u);
    EXPECT_EQ(c3[1].callsign, "ABC123");
    EXPECT_EQ(c3[1].callsign2, "XYZ9");
    EXPECT_EQ(c3[1].id, 2u);
    EXPECT_EQ(c3[2].hours, qdr::gf_hours2bitset("10,11,12,20"));
    EXPECT_EQ(c3[2].real, 0u);
    EXPECT_EQ(c3[3].callsign2, "EZY77");
    // Merged flights stay marked as learned, which tells them from the archived flight in front of
    // them.
    EXPECT_EQ(c3[3].archived, 0u);
    const Stand* m1 = findStand("M1");
    ASSERT_NE(m1, nullptr);
    EXPECT_TRUE(m1->manual);
    ASSERT_EQ(m1->options.size(), 1u);
    // Airline and type are not in the file; they come from the aircraft database by registration.
    EXPECT_EQ(m1->options[0].airline, "KLM");
    EXPECT_EQ(m1->options[0].type, "B738");
    EXPECT_TRUE(m1->options[0].cpl);
    EXPECT_EQ(qdr::RANGE.value.load(), 25);
    EXPECT_EQ(qdr::MAX_FIT.value.load(), 8);
    EXPECT_EQ(qdr::MAX_FIT_FL.value.load(), 4.5F);
    EXPECT_TRUE(qdr::WEEK.value.load());
    EXPECT_FALSE(qdr::handmadeOverruled.load());
}

TEST_F(ApfFileTest, HandmadeFileKeepsEveryStandWhole) {
    // This global flag, not the write mode, selects the handmade form: the mode passed below is
    // still learned.
    qdr::handmadeOverruled = true;
    Stand widened = stand("A1", 30.0);
    // The mark must not reach the file. A handmade stand is written with all its values, so there
    // is no archived stand to differ from.
    widened.radiusChanged = true;
    widened.options = {flight("KLM", "B738", "PH-XYZ", 3, "10,20", 1, 1)};
    Stand byHand = stand("M1", 25.0);
    byHand.manual = true;
    qdr::BglAirport airport;
    airport.altitude = 12;
    airport.qfReal = 6;
    airport.qfSoft = 0;
    airport.stands = {widened, stand("B2", 20.0), byHand};
    ASSERT_TRUE(qdr::gf_writeLearned(airport, path, qdr::ApfWriteMode::learned, 1));
    const std::string text = hmor::test::readFile(path);
    EXPECT_THAT(text, HasSubstr(R"(name="handmade" value="true")"));
    EXPECT_THAT(text, HasSubstr(R"(name="Qf_real" value="6")"));
    EXPECT_THAT(text, Not(HasSubstr("radius_change")));

    archivedStands();
    // Cleared so that the flag found after reading has been set by the "handmade" parameter of the
    // file.
    qdr::handmadeOverruled = false;
    qdr::gf_readLearned(path, "");
    EXPECT_TRUE(qdr::handmadeOverruled.load());
    // The four archived stands are replaced, not merged: C3 and D4 are gone and M1 is there.
    ASSERT_EQ(qdr::standList.size(), 3u);
    EXPECT_NEAR(qdr::standList[0].radius / metre, 30.0, 1e-9);
    ASSERT_EQ(qdr::standList[0].options.size(), 1u);
    EXPECT_EQ(qdr::standList[0].options[0].hours, qdr::gf_hours2bitset("10,20"));
    // Flights of a handmade file count as archived, unlike those merged from a learned file, which
    // get 0.
    EXPECT_EQ(qdr::standList[0].options[0].archived, 1u);
    EXPECT_FALSE(qdr::standList[0].manual);
    EXPECT_TRUE(qdr::standList[2].manual) << "a stand made by hand stays one through every save";

    // The second save starts from the list as read, so a manual mark lost in either direction
    // shows up here.
    airport.stands = qdr::standList;
    ASSERT_TRUE(qdr::gf_writeLearned(airport, path, qdr::ApfWriteMode::learned, 1));
    qdr::gf_readLearned(path, "");
    ASSERT_EQ(qdr::standList.size(), 3u);
    EXPECT_TRUE(qdr::standList[2].manual);
    EXPECT_FALSE(qdr::standList[1].manual);
}

TEST_F(ApfFileTest, StrictReaderRefusesBadStandNames) {
    struct Case {
        const char* name;
        const char* parkpositions;
        int error;
        const char* message;
    };
    // A good stand goes before each bad one, which makes the bad one #2 in the messages and leaves
    // one stand to be found after the error.
    const char* a1 = R"(<parkpos id="A1" latitude="52.3" longitude="4.7" radius="20"/>)";
    const Case cases[] = {
        {"no id", R"(<parkpos latitude="52.3" longitude="4.7"/>)", 93,
         "93: Parking position #2 has no 'id' attribute."},
        {"blank id", "<parkpos id=\" \t\" latitude=\"52.3\"/>", 93, "Parking position #2 has empty 'id' attribute."},
        {"repeated after trimming", R"(<parkpos id=" A1 " latitude="52.3" longitude="4.7"/>)", 94,
         "94: Parking position 'A1' appears more than once."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_clearStands();
        const auto document = loadText(apfText("11.10.9", {}, std::string(a1) + c.parkpositions));
        try {
            qdr::gf_readParkpositions(document);
            ADD_FAILURE() << "no error";
        } catch (const qdr::UserErrorException& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
            // The expected text for the blank id does not contain the number, so it is looked for
            // separately.
            EXPECT_THAT(e.what(), HasSubstr(std::to_string(c.error)));
        }
        EXPECT_EQ(qdr::standList.size(), 1u) << "the stands read before stay";
    }
}

TEST_F(ApfFileTest, StrictReaderSkipsStandsWithoutPositionAndUnusableFlights) {
    // Latitude and longitude both 0 mean no position, while A1 with just longitude 0 is kept. 95.0
    // lies beyond the pole and 1e999 overflows to infinity, so both are as unusable as nan. Of the
    // four flights, day 8 and the empty hours drop out.
    const auto document = loadText(apfText("11.10.9", {},
                                           R"(<parkpos id="Z0" latitude="0" longitude="0"/>
<parkpos id="N1" latitude="nan" longitude="4.7" radius="20"/>
<parkpos id="N2" latitude="95.0" longitude="4.7" radius="20"/>
<parkpos id="N3" latitude="52.3" longitude="4.7" heading="inf"/>
<parkpos id="N4" latitude="52.3" longitude="4.7" radius="1e999"/>
<parkpos id="A1" latitude="52.3" longitude="0" radius="20">
  <opt reg="PH-XYZ" airl="KLM" type="B738" day="8" hh="10"/>
  <opt reg="PH-XYZ" airl="KLM" type="B738" day="2" hh=""/>
  <opt reg="PH-XYZ" airl="KLM" type="B738" day="2" hh="11"/>
  <opt reg="PH-XYZ" airl="KLM" type="B738" day="2" hh="11"/>
</parkpos>)"));
    qdr::gf_readParkpositions(document);
    ASSERT_EQ(qdr::standList.size(), 1u);
    const auto& options = qdr::standList[0].options;
    ASSERT_EQ(options.size(), 2u) << "the stand list reader does not test for the same flight";
    for (const char* damaged : {"N1", "N2", "N3", "N4"}) {
        EXPECT_THAT(logText(), HasSubstr(fmt::format("parkpos {} skipped: latitude, longitude, heading or radius "
                                                     "unusable", damaged)));
    }
    EXPECT_EQ(options[0].id, 1u);
    // The ids are consecutive although two flights before these were dropped: a rejected flight
    // uses up no number.
    EXPECT_EQ(options[1].id, 2u);
    EXPECT_EQ(options[0].archived, 1u);
}

TEST_F(ApfFileTest, LearnedMergeRules) {
    archivedStands();
    // C3 holds the archived flight of day 3 with hours 10:12. The entry with hh 12 counts as that
    // flight despite its callsign, hh 13 is new, and days 8 and -1 and the hours "x" are unusable.
    // The manual stands fail in turn for a position almost at 0/0, a radius of 0 and an id that is
    // already taken.
    const std::string parkpositions = R"(<parkpos id="C3">
  <opt reg="PH-XYZ" airl="KLM" type="B738" day="3" hh="12" cs="KLM9"/>
  <opt reg="PH-XYZ" airl="KLM" type="B738" day="8" hh="14"/>
  <opt reg="PH-XYZ" airl="KLM" type="B738" day="-1" hh="14"/>
  <opt reg="PH-XYZ" airl="KLM" type="B738" day="3" hh="x"/>
  <opt reg="PH-XYZ" airl="KLM" type="B738" day="3" hh="13"/>
</parkpos>
<parkpos id=" C3 "><opt reg="PH-XYZ" airl="KLM" type="B738" day="4" hh="1"/></parkpos>
<parkpos id="B2" radius_change="true"/>
<parkpos id="D4" radius_change="true" radius="inf"/>
<parkpos id="M1" manual="true" latitude="0.00005" longitude="0.00005" radius="20"/>
<parkpos id="M2" manual="true" latitude="52.3" longitude="4.7" radius="0"/>
<parkpos id="A1" manual="true" latitude="52.3" longitude="4.7" radius="20"/>
)";
    qdr::MAX_LIVE_SEL.value = 123;
    qdr::parking_percentage.value = 70;
    hmor::test::writeFile(path, apfText("11.10.0", {{"airport_name", "Learned Name"}}, parkpositions));
    // A differing airport name is just logged; the stands are merged all the same.
    const qdr::LearnedFileRead read = qdr::gf_readLearned(path, "Archived Name");

    const auto& c3 = findStand("C3")->options;
    ASSERT_EQ(c3.size(), 2u) << "same flight, days outside 1..7 and empty half-hours are not added";
    EXPECT_EQ(c3[1].hours, qdr::gf_hours2bitset("13"));
    EXPECT_EQ(c3[1].id, 2u);
    EXPECT_EQ(qdr::standList.size(), 4u);
    EXPECT_NEAR(findStand("B2")->radius / metre, 20.0, 1e-9) << "no radius: the stand keeps its own";
    // A change counts only with a usable value, so the mark stays off together with the radius.
    EXPECT_FALSE(findStand("B2")->radiusChanged);
    EXPECT_NEAR(findStand("D4")->radius / metre, 20.0, 1e-9) << "an endless radius is no radius";
    EXPECT_EQ(qdr::parking_percentage.value.load(), 70) << "without its own value the airport keeps the one it has";
    EXPECT_EQ(qdr::MAX_LIVE_SEL.value.load(), 123);
    // What found no place in the stand list is kept to be written back as it was.
    EXPECT_TRUE(read.rewritable);
    // Kept are " C3 ", M1, M2 and the second A1. B2 and D4 are not among them: they were found in
    // the list, and just their radius was ignored.
    ASSERT_EQ(read.keptStands.size(), 4u);
    // This reader does not trim ids as the strict one does, so " C3 " is not C3. The text is kept
    // with its blanks.
    EXPECT_EQ(read.keptStands[0], R"(<parkpos id=" C3 "><opt reg="PH-XYZ" airl="KLM" type="B738" day="4" hh="1"/></parkpos>)");
    EXPECT_THAT(read.keptStands[1], HasSubstr(R"(id="M1")"));
    EXPECT_THAT(read.keptStands[3], HasSubstr(R"(<parkpos id="A1" manual="true")"));
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("empty bit set"));
    EXPECT_THAT(log, HasSubstr("learned stand  C3  in airports/learned/stock/TEST.xml not found?"));
    EXPECT_THAT(log, HasSubstr("manually created standid M1 misses correct attributes"));
    EXPECT_THAT(log, HasSubstr("manually created standid M2 misses correct attributes"));
    EXPECT_THAT(log, HasSubstr("manually created standid A1 already exists"));
    EXPECT_THAT(log, HasSubstr("Warning: learned file airport name: 'Learned Name' differs from archived file "
                               "airport name: 'Archived Name'"));
}

TEST_F(ApfFileTest, FilesOlderThan11_10_0KeepOnlyStandChangesUnlessHandmade) {
    const std::string parkpositions =
        R"(<parkpos id="A1" radius_change="true" radius="31" cargo_change="true" cargo="true">
  <opt reg="PH-XYZ" airl="KLM" type="B738" day="2" hh="5"/>
</parkpos>
<parkpos id="M1" manual="true" latitude="52.31" longitude="4.75" radius="18">
  <opt reg="PH-ABC" airl="KLM" type="B738" day="2" hh="6"/>
</parkpos>
)";
    // Versions are compared number by number: 11.9.5 is older than 11.10.0 because 9 < 10,
    // although a text comparison would put it later. The last two fields are what A1 must show
    // after reading.
    struct Case {
        const char* version;
        bool handmade;
        std::size_t a1Flights;
        bool a1Changed;
    };
    // A version that cannot be read ("11.10", none at all) says nothing about the file's age.
    for (const Case c : {Case{"11.9.5", false, 0, true}, Case{"11.10.0", false, 1, true}, Case{"11.9.5", true, 1, false},
                         Case{"11.10", false, 1, true}, Case{"", false, 1, true}}) {
        SCOPED_TRACE(std::string(c.version) + (c.handmade ? " handmade" : ""));
        // Built anew for each case. A1 has no flights in it, so those counted below come from the
        // file.
        archivedStands();
        qdr::handmadeOverruled = false;
        std::vector<std::pair<std::string, std::string>> parameters;
        // Its presence makes the file handmade, whatever its value.
        if (c.handmade) parameters.push_back({"handmade", "false"});
        hmor::test::writeFile(path,
                              apfText(c.version, parameters,
                                      c.handmade ? std::string(R"(<parkpos id="A1" latitude="52.3" longitude="4.7">
  <opt reg="PH-XYZ" airl="KLM" type="B738" day="2" hh="5"/></parkpos>)")
                                                 : parkpositions));
        qdr::gf_readLearned(path, "");
        EXPECT_EQ(qdr::handmadeOverruled.load(), c.handmade);
        ASSERT_NE(findStand("A1"), nullptr);
        EXPECT_EQ(findStand("A1")->options.size(), c.a1Flights);
        // The handmade file gives A1 whole and without change marks, so none may be left from the
        // list it replaces.
        EXPECT_EQ(findStand("A1")->radiusChanged, c.a1Changed);
        EXPECT_EQ(findStand("A1")->cargoChanged, c.a1Changed);
        if (!c.handmade) {
            ASSERT_NE(findStand("M1"), nullptr) << "manual stands keep their flights";
            EXPECT_EQ(findStand("M1")->options.size(), 1u);
        } else {
            // B2, C3 and D4 of the archived list must be gone, as the handmade file names A1
            // alone.
            EXPECT_EQ(qdr::standList.size(), 1u);
        }
    }
}

TEST_F(ApfFileTest, LearnedFileNotReadWholeIsKeptAsBackup) {
    // Leaving the airport writes the file anew from what was read: the old one must survive.
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // The cases get further one by one: text that does not parse, XML without its meta block, and
    // a handmade file that breaks off at its second stand.
    const Case cases[] = {
        {"not XML", "<root><parkpositions>", "found, but could not be loaded, saved as *.0.xml"},
        {"no meta block", "<root><parameters/><parkpositions><parkpos id=\"A1\"/></parkpositions></root>",
         "TEST.xml found, but its meta block is not valid, saved as *.0.xml"},
        {"handmade with a stand without id",
         apfText("11.10.9", {{"handmade", "true"}},
                 R"(<parkpos id="A1" latitude="52.3" longitude="4.7"/><parkpos latitude="52.4" longitude="4.7"/>)"),
         "TEST.xml was not read whole, saved as *.0.xml"},
    };
    // The copy's number goes straight after the stem, so TEST.xml becomes TEST0.xml, though the
    // log writes it as *.0.xml.
    const fs::path backup = path.parent_path() / "TEST0.xml";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Otherwise the copy from the case before could satisfy the check that a backup exists.
        fs::remove(backup);
        archivedStands();
        hmor::test::writeFile(path, c.text);
        // The missing id of the third case, an exception in the strict reader, must end here as a
        // log entry and a copy, since nothing in this test catches it.
        qdr::gf_readLearned(path, "");
        ASSERT_TRUE(fs::exists(backup));
        EXPECT_EQ(hmor::test::readFile(backup), c.text);
        EXPECT_THAT(logText(), HasSubstr(c.message));
    }

    // Without its copy the file must not be written anew from the part that was read.
    fs::remove(backup);
    fs::create_directories(backup);  // a copy cannot take its place
    hmor::test::writeFile(path, cases[0].text);
    // With no copy made, this result tells the caller not to write over the file.
    EXPECT_FALSE(qdr::gf_readLearned(path, "").rewritable);
    EXPECT_THAT(logText(), HasSubstr("TEST.xml found, but could not be loaded, and its copy *.0.xml failed: the file is "
                                     "left as it is"));
    hmor::test::writeFile(path, apfText("11.10.9", {}, ""));
    // The folder still blocks the copy, but a file that was read whole needs none, so it may be
    // rewritten.
    EXPECT_TRUE(qdr::gf_readLearned(path, "").rewritable);
}

}  // namespace

namespace {

// Compares two ways of reading the same text and does not say which texts are valid: both must
// agree on the limits 0 and 47, on 48, on reversed or open ranges, on blanks and on signs.
TEST(ApfFileHours, EveryHalfHourTextReadsAsTheHalfHourParserReadsIt) {
    for (const char* text : {"0", "47", "5", "05", "10:12", "12:12", "0:47", "46:47", "48", "12:10", "10:", ":10",
                             "1:2:3", "1,3:5", " 5", "5 ", "3,7", "", "x", "7x", "123", "9:48", "-1", "4:-5"}) {
        SCOPED_TRACE(text);
        pugi::xml_document document;
        // The node is a handle into the document, which therefore has to outlive the call that
        // reads it.
        auto opt = document.append_child("opt");
        opt.append_attribute("hh").set_value(text);
        EXPECT_EQ(qdr::gf_readStandOption(opt).hours, qdr::gf_hours2bitset(text));
    }
}

}  // namespace
