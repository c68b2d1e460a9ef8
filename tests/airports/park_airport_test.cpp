/*
 * Follows the park airport's file through a visit: fetching it from the right archive folder,
 * reading it into standList, applying its settings, and saving what was learned when the airport
 * is left. A test calls read() or gf_readApf with a park airport set; gf_resetParkAirportFile then
 * writes the learned file and clears stands and park airport, so gf_setParkAirport has to come
 * before the next read, which is what revisit() does. Stands, settings, simulator choice and park
 * airport are global, so the fixture sets them up and puts them back around each test. Archived
 * files come from a local HTTP server, the others from the airport folders on disk.
 */
#include "airports/park_airport.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "airports/apf_paths.h"
#include "core/download.h"
#include "core/encoding.h"
#include "core/strings.h"
#include "tests/airports/airports_fixture.h"
#include "tools/test_http_server.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/traffic_reader.h"

namespace {

namespace fs = std::filesystem;
using hmor::test::apfText;
using hmor::test::findStand;
using hmor::test::logText;
using hmor::test::Reply;
using ::testing::HasSubstr;

constexpr double nm = 1.0 / 60.0;  // degrees of latitude

// One stand of radius 20 m north of 52.0, 4.7 with one archived flight.
std::string stands(std::string_view extra = "") {
    // A2 lies 0.01 degrees or 0.6 nm north of A1, over 1100 m, so with radii of 20 m the two are
    // no neighbours. The extra text is placed after them, which lets a test add a stand or repeat
    // a name.
    return std::string(R"(<parkpos id="A1" latitude="52.000000" longitude="4.700000" heading="90" radius="20">
  <opt reg="PH-XYZ" airl="KLM" type="B738" day="3" hh="10:12" cs="KLM1"/>
</parkpos>
<parkpos id="A2" latitude="52.010000" longitude="4.700000" heading="90" radius="20"/>
)") + std::string(extra);
}

std::string archivedFile(std::vector<std::pair<std::string, std::string>> parameters, std::string_view parkpositions) {
    // The name and the altitude go in front of the caller's parameters, because a file without an
    // altitude is refused. The -11 differs from the 0.0 in airportTable, so a test can tell which
    // of the two was used.
    parameters.insert(parameters.begin(), {{"airport_name", "Test Airport"}, {"altitude", "-11"}});
    return apfText("11.10.9", parameters, parkpositions);
}

// A flight the stand search learned at the stand of standList.
void learn(const std::string& standName, const std::string& reg) {
    qdr::Stand* stand = qdr::gf_findStandNamed(standName);
    // A fatal assertion leaves only this helper, not the test that called it: the test goes on
    // without the flight and fails at its later checks as well.
    ASSERT_NE(stand, nullptr) << standName;
    qdr::StandOption flight;
    flight.airline = "DLH";
    flight.type = "A320";
    flight.reg = reg;
    flight.day = 5;
    flight.hours = qdr::gf_hours2bitset("20");
    // The id is taken from the flights the stand has so far, so it must be asked for before the
    // new one is added.
    flight.id = qdr::gf_nextOptionId(*stand);
    stand->options.push_back(flight);
    ++qdr::standChangeCount;
}

std::vector<std::string> regsAt(const std::string& standName) {
    std::vector<std::string> regs;
    // A stand that does not exist and a stand without flights both give an empty list. Tests for
    // which the difference matters call findStand as well.
    if (const qdr::Stand* stand = findStand(standName)) {
        for (const auto& option : stand->options) regs.push_back(option.reg);
    }
    return regs;
}

class ParkAirportTest : public hmor::test::AirportsTest {
protected:
    void SetUp() override {
        AirportsTest::SetUp();
        qdr::gf_setDownloadSite(server.baseUrl());
        qdr::SIM_CHOICE.value.set("MSFS 2020");
        qdr::airportTable = {{"EHAM", "AMS", 52.0, 4.7, 0.0, 2}};
        // Takes the entry from the table, so the table must be filled first. Without a park
        // airport gf_readApf returns an error text and reads nothing.
        qdr::gf_setParkAirport(qdr::airportTable[0]);
        qdr::gf_installWindowPort(window);
    }
    void TearDown() override {
        qdr::parkAirportLoaded = false;
        // Restoring the settings enables and disables controls in the window, so the recording
        // window is taken away only after this call. The simulator choice and the download site
        // are global too and would otherwise reach the next test.
        qdr::gf_restoreApfParameters();
        qdr::gf_resetParkAirportFile();
        qdr::gf_installWindowPort(nullptr);
        qdr::gf_clearAirports();
        qdr::SIM_CHOICE.value.set("MSFS 2020");
        qdr::gf_setDownloadSite(std::string(qdr::defaultDownloadSite));
        AirportsTest::TearDown();
    }
    void serve(const std::string& path, const std::string& body) {
        // Serving the same path again replaces the earlier reply. Several tests use this to change
        // an airport's file between two reads.
        server.setDefault(path, "", Reply::text(body, "application/xml"));
    }
    // As the parking step does it: an archived file is downloaded first, then read.
    static std::string read(const std::string& path) {
        // For an archived path gf_readApf loads parkAirportDownload and fetches nothing itself, so
        // the download has to come first. When that fails, its error text is returned and nothing
        // is read.
        if (!qdr::gf_isLocalApfPath(path)) {
            std::string error = qdr::gf_downloadArchivedApf(path, qdr::parkAirportDownload);
            if (!error.empty()) return error;
        }
        return qdr::gf_readApf(path);
    }
    // An add-on airport's archived file, of A1 and A2 for the 2020 simulator, of B1 for the 2024
    // one; its path.
    std::string serveAddOnForBothSimulators() {
        // The %20 of the path becomes a blank in the folder of the learned file, "Some Maker". B1
        // has the position of A1 but another name and no flight, so a mix-up of the two
        // simulators' files shows in the stand names and in the count, 2 against 1.
        const std::string path = "archive/thirdparty/Some%20Maker/EHAM.xml";
        serve("/downloads/MSFS/" + path, archivedFile({{"publisher", "Some Maker"}}, stands()));
        serve("/downloads/MSFS2024/" + path,
              archivedFile({{"publisher", "Some Maker"}},
                           R"(<parkpos id="B1" latitude="52.000000" longitude="4.700000" radius="20"/>)"));
        return path;
    }
    // Leaves the park airport and comes back, as the parking step does.
    static void revisit() {
        // The reset saves the learned file and also clears the park airport. Without setting it
        // again the next read would end with "no park airport set".
        qdr::gf_resetParkAirportFile();
        qdr::gf_setParkAirport(qdr::airportTable[0]);
    }

    hmor::test::TestHttpServer server;
    std::shared_ptr<hmor::test::RecordingWindow> window = std::make_shared<hmor::test::RecordingWindow>();
};

TEST_F(ParkAirportTest, ArchivedFilesComeFromTheSimulatorsFolder) {
    struct Case {
        const char* path;
        const char* simulator;
        const char* requested;
    };
    // Only an add-on airport under MSFS 2024 is fetched from the MSFS2024 folder. Stock and
    // simaddon files come from the MSFS folder for both simulators.
    const Case cases[] = {
        {"archive/stock/EHAM.xml", "MSFS 2020", "/downloads/MSFS/archive/stock/EHAM.xml"},
        {"archive/stock/EHAM.xml", "MSFS 2024", "/downloads/MSFS/archive/stock/EHAM.xml"},
        {"archive/simaddon/EHAM.xml", "MSFS 2024", "/downloads/MSFS/archive/simaddon/EHAM.xml"},
        {"archive/thirdparty/Some%20Maker/EHAM.xml", "MSFS 2020",
         "/downloads/MSFS/archive/thirdparty/Some%20Maker/EHAM.xml"},
        {"archive/thirdparty/Some%20Maker/EHAM.xml", "MSFS 2024",
         "/downloads/MSFS2024/archive/thirdparty/Some%20Maker/EHAM.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.simulator);
        qdr::SIM_CHOICE.value.set(c.simulator);
        serve(c.requested, archivedFile({{"publisher", "Some Maker"}}, stands()));
        qdr::gf_clearStands();
        // The first two cases ask for the same address, so requests are counted from here: the
        // second case starts at 1 and must end at 2. An absolute count of 1 would hold only for
        // the first.
        const std::size_t before = server.requestCount(c.requested);
        EXPECT_EQ(read(c.path), "");
        EXPECT_EQ(server.requestCount(c.requested), before + 1);
        EXPECT_EQ(qdr::standList.size(), 2u);
    }
    // A file of the airport folder is read in place.
    hmor::test::writeFile(qdr::myThirdpartyFolder / "EHAM.xml", archivedFile({}, stands()));
    const std::size_t requests = server.requests().size();
    qdr::gf_clearStands();
    EXPECT_EQ(qdr::gf_readApf("airports\\my_thirdparty\\EHAM.xml"), "");
    EXPECT_EQ(qdr::standList.size(), 2u);
    EXPECT_EQ(server.requests().size(), requests);

    // A failed download leaves no file to be read.
    qdr::SIM_CHOICE.value.set("MSFS 2020");
    const std::string missing = server.baseUrl() + "/downloads/MSFS/archive/stock/XXXX.xml";
    EXPECT_EQ(read("archive/stock/XXXX.xml"), "failed to download: '" + missing + "'");
    EXPECT_FALSE(fs::exists(qdr::parkAirportDownload));
    // Reading an archived path without a finished download is an error of its own. Its text names
    // both the path asked for and the local file that could not be loaded.
    EXPECT_EQ(qdr::gf_readApf("archive/stock/XXXX.xml"),
              "archive/stock/XXXX.xml: could not load file: " + qdr::parkAirportDownload.string());
}

TEST_F(ParkAirportTest, StandsAreNumberedAndOverlappingOnesLinked) {
    // Radius 0.02 nm each: 0.036 nm apart they overlap (0.04 > 0.0396), 0.037 nm apart not.
    const std::string parkpositions = fmt::format(
        R"(<parkpos id="A" latitude="52.0" longitude="4.7" radius="37.04"/>
<parkpos id="B" latitude="{:.10f}" longitude="4.7" radius="37.04"/>
<parkpos id="C" latitude="{:.10f}" longitude="4.7" radius="37.04"/>
<parkpos id="D" latitude="{:.10f}" longitude="4.7" radius="100"/>
)",
        52.0 + 0.036 * nm, 52.0 + 0.073 * nm, 52.0 - 0.01 * nm);
    hmor::test::writeFile(qdr::myThirdpartyFolder / "EHAM.xml", archivedFile({}, parkpositions));
    qdr::qualityFactors = {50, 50};  // of the airport before
    ASSERT_EQ(qdr::gf_readApf("airports/my_thirdparty/EHAM.xml"), "");
    EXPECT_EQ(qdr::qualityFactors, (qdr::QualityFactors{-1, -1})) << "the file's own stands decide";
    ASSERT_EQ(qdr::standList.size(), 4u);
    EXPECT_EQ(qdr::standList[2].standId, 3);
    // Neighbours in standId order, whatever the order of their positions.
    EXPECT_EQ(qdr::standList[0].adjacent, (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(qdr::standList[1].adjacent, (std::vector<uint32_t>{1, 4}));
    EXPECT_TRUE(qdr::standList[2].adjacent.empty());
    // D's 100 m are 0.054 nm, which with the 0.02 nm of another stand makes 0.074 nm. A is 0.01 nm
    // away and B 0.046, so both overlap D; C is 0.083 nm away and does not. B and C, 0.037 nm
    // apart, just miss each other, which leaves C without neighbours.
    EXPECT_EQ(qdr::standList[3].adjacent, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(qdr::gf_publishedStands()->size(), 4u);
    // The altitude of the file replaces the 0.0 of the airport table, and the traffic reader and
    // the published park airport must get the same value. A negative elevation is valid.
    EXPECT_EQ(qdr::gf_parkAirport().alt, -11.0);
    EXPECT_EQ(qdr::trafficReader.parkElevation.get(), -11.0);
    EXPECT_EQ(qdr::parkAirport.get().elevationFt, -11.0);
    EXPECT_EQ(qdr::parkAirport.get().code, "EHAM");
    EXPECT_TRUE(qdr::parkAirportLoaded.load());
    EXPECT_EQ(qdr::standCount.load(), 4);
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("Airport file read from 'airports/my_thirdparty/EHAM.xml' for Test Airport"));
    EXPECT_THAT(log, HasSubstr("altitude                : -11 ft"));
    EXPECT_THAT(log, HasSubstr("num_parkpos             : 4"));
}

TEST_F(ParkAirportTest, QualityOfAFileWithoutLearnedFileSwitchesSoftParking) {
    struct Case {
        const char* qfReal;
        const char* qfSoft;
        bool soft;  // PARK_SOFT and WEEK afterwards (both start off)
        int32_t maxFit;
    };
    const int32_t userMaxFit = 9;
    for (const Case c :
         {Case{"2", "5", true, 47}, Case{"46", "5", false, userMaxFit}, Case{"10", "5", false, userMaxFit}}) {
        SCOPED_TRACE(c.qfReal);
        // For the quality 46 both settings start on, so the expected false proves that the file
        // switched them off. For 2 and 10 they start off: 2 real against 5 soft turns them on, 10
        // against 5 leaves them off.
        qdr::PARK_SOFT.value = c.qfReal[0] == '4';
        qdr::WEEK.value = c.qfReal[0] == '4';
        qdr::MAX_FIT.value = userMaxFit;
        qdr::MAX_FIT_FL.value = 5.0F;
        serve("/downloads/MSFS/archive/stock/EHAM.xml",
              archivedFile({{"Qf_real", c.qfReal}, {"Qf_soft", c.qfSoft}, {"publisher", "stock"}}, stands()));
        qdr::gf_clearStands();
        ASSERT_EQ(read("archive/stock/EHAM.xml"), "");
        EXPECT_EQ(qdr::PARK_SOFT.value.load(), c.soft);
        EXPECT_EQ(qdr::WEEK.value.load(), c.soft);
        EXPECT_EQ(qdr::MAX_FIT.value.load(), c.maxFit);
        EXPECT_EQ(qdr::MAX_FIT_FL.value.load(), c.soft ? 24.0F : 5.0F);
        EXPECT_EQ(qdr::parking_percentage.value.load(), 50) << "the database's stand value 2";
        EXPECT_EQ(qdr::qualityFactors.real, std::stoi(c.qfReal));

        // Only the settings are put back here. gf_resetParkAirportFile would also write a learned
        // file, and the next case would then no longer be an airport without one.
        qdr::gf_restoreApfParameters();
        EXPECT_EQ(qdr::PARK_SOFT.value.load(), c.qfReal[0] == '4');
        EXPECT_EQ(qdr::MAX_FIT.value.load(), userMaxFit);
        EXPECT_EQ(qdr::MAX_FIT_FL.value.load(), 5.0F);
        // 30 is the percentage from before the read, which the test does not set itself.
        EXPECT_EQ(qdr::parking_percentage.value.load(), 30);
    }
    EXPECT_THAT(logText(), HasSubstr("parking_percentage      : 50%"));
}

TEST_F(ParkAirportTest, RestorePutsBackTheUsersOwnSettingsClamped) {
    qdr::MAX_LIVE_SEL.value = 99999;  // outside the range it has now
    qdr::RANGE.value = 40;
    qdr::AUTO_RANGE.value = false;
    hmor::test::writeFile(qdr::myThirdpartyFolder / "EHAM.xml", archivedFile({{"publisher", "Maker"}}, stands()));
    // The learned file brings settings of its own, and they win over the user's for the length of
    // the visit: RANGE goes from 40 to 25 and AUTO_RANGE from false to true. MAX_LIVE_SEL and the
    // percentage are there to test the limits.
    hmor::test::writeFile(qdr::learnedFolder / "thirdparty" / "Maker" / "EHAM.xml",
                          apfText("11.10.9",
                                  {{"airport_name", "Test Airport"},
                                   {"RANGE", "25"},
                                   {"AUTO_RANGE", "true"},
                                   {"MAX_LIVE_SEL", "200"},
                                   {"parking_percentage", "170"}},
                                  ""));
    ASSERT_EQ(qdr::gf_readApf("airports/my_thirdparty/EHAM.xml"), "");
    EXPECT_EQ(qdr::RANGE.value.load(), 25);
    EXPECT_TRUE(qdr::AUTO_RANGE.value.load());
    EXPECT_EQ(qdr::parking_percentage.value.load(), 100) << "clamped to 0..100";
    // Loading again before a restore must not take the first file's values for the user's.
    qdr::gf_clearStands();
    // RANGE is 25 at this point. If this second read remembered the current values as the user's,
    // the restore below would give 25 instead of 40.
    ASSERT_EQ(qdr::gf_readApf("airports/my_thirdparty/EHAM.xml"), "");

    // Forgets the calls made while reading, so the checks below see only what the restore did to
    // the controls.
    window->enables.clear();
    qdr::gf_restoreApfParameters();
    EXPECT_EQ(qdr::RANGE.value.load(), 40);
    EXPECT_FALSE(qdr::AUTO_RANGE.value.load());
    // The user's 99999 is remembered as it was and limited only on its way back, so it returns as
    // the maximum and not as the airport's 200.
    EXPECT_EQ(qdr::MAX_LIVE_SEL.value.load(), qdr::MAX_LIVE_SEL.maximum);
    EXPECT_THAT(window->enables, ::testing::Contains(::testing::FieldsAre(qdr::RANGE.controlId, true)));
    // The controls follow the restored AUTO_RANGE: with it off, RANGE can be set by hand again and
    // AR_ABOVE_HEIGHT is disabled.
    EXPECT_THAT(window->enables, ::testing::Contains(::testing::FieldsAre(qdr::AR_ABOVE_HEIGHT.controlId, false)));
    // Restoring twice changes nothing more.
    qdr::RANGE.value = 10;
    // The remembered values are used up by the first restore. If they were applied again, RANGE
    // would jump from 10 back to 40.
    qdr::gf_restoreApfParameters();
    EXPECT_EQ(qdr::RANGE.value.load(), 10);
}

TEST_F(ParkAirportTest, FailuresAreStatusTextsAndLeaveTheStateAlone) {
    hmor::test::writeFile(qdr::myThirdpartyFolder / "GOOD.xml", archivedFile({}, stands()));
    // A good read comes first, so there is a state to lose: two stands and the altitude -11. Each
    // failing read below has to leave both as they are.
    ASSERT_EQ(qdr::gf_readApf("airports/my_thirdparty/GOOD.xml"), "");
    const auto before = qdr::standList.size();

    struct Case {
        const char* name;
        std::string content;
        const char* result;
    };
    // The cases fail at different depths, from text that is no XML to a complete file with one bad
    // stand. The repeated stand is written "A1 " with a blank at its end and still counts as A1.
    const Case cases[] = {
        {"not XML", "<root>", "airports/my_thirdparty/BAD.xml: could not load file: airports/my_thirdparty/BAD.xml"},
        {"no meta block", "<root><parameters/></root>", "airports/my_thirdparty/BAD.xml: refused to load"},
        {"no altitude", apfText("11.10.9", {{"airport_name", "X"}}, stands()), "65: Parameter altitude not found"},
        {"repeated stand", archivedFile({}, stands(R"(<parkpos id="A1 " latitude="1" longitude="1"/>)")),
         "94: Parking position 'A1' appears more than once."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hmor::test::writeFile(qdr::myThirdpartyFolder / "BAD.xml", c.content);
        EXPECT_EQ(hmor::test::genericSeparators(qdr::gf_readApf("airports/my_thirdparty/BAD.xml")), c.result);
        // A read that emptied or filled the list before it found the fault would show here, the
        // more so for the repeated stand, where two good stands come before the bad one.
        EXPECT_EQ(qdr::standList.size(), before);
        EXPECT_EQ(qdr::gf_parkAirport().alt, -11.0);
    }
    EXPECT_EQ(qdr::gf_readApf(""), "gf_readApf: xml is empty");
    hmor::test::writeFile(qdr::myThirdpartyFolder / "NONE.xml", archivedFile({}, ""));
    qdr::gf_clearStands();
    EXPECT_EQ(qdr::gf_readApf("airports/my_thirdparty/NONE.xml"), "no stands found");
    // A file without stands also returns a text, but unlike the failures above it counts as read:
    // the airport is loaded, with nothing to park at.
    EXPECT_TRUE(qdr::parkAirportLoaded.load());
    qdr::gf_clearParkAirport();
    EXPECT_EQ(qdr::gf_readApf("airports/my_thirdparty/GOOD.xml"), "gf_readApf: no park airport set");
}

TEST_F(ParkAirportTest, LearningCycle) {
    // Stock airports have one learned file for both simulators. It still records which one wrote
    // it, hence the sim value of 2 expected in the text below.
    qdr::SIM_CHOICE.value.set("MSFS 2024");
    serve("/downloads/MSFS/archive/stock/EHAM.xml", archivedFile({{"publisher", "stock"}}, stands()));
    ASSERT_EQ(read("archive/stock/EHAM.xml"), "");
    EXPECT_THAT(logText(), HasSubstr("learned does not exist"));

    // What a visit teaches: a new flight at A1, a wider A2.
    qdr::Stand& a1 = *qdr::gf_findStand(1);
    qdr::StandOption learned;
    learned.airline = "DLH";
    learned.type = "A320";
    learned.reg = "D-AIZZ";
    learned.callsign = "DLH4";
    learned.day = 5;
    learned.hours = qdr::gf_hours2bitset("20");
    learned.id = 0;  // disabled by the stand search for now: still remembered
    a1.options.push_back(learned);
    qdr::gf_findStand(2)->radius = 30.0 * qdr::metresToNm;
    // The radius is held in nautical miles. The flag marks it as learned and not the archive's; it
    // is saved with the stand and must be set again after the next read.
    qdr::gf_findStand(2)->radiusChanged = true;
    // One new flight and one new radius. The count is set by hand because the stand was changed
    // directly, and the log must report it as "2 updates".
    qdr::standChangeCount = 2;

    // Leaving the airport saves first and clears afterwards. The checks below cover both halves:
    // the file with the learned data, then the empty stands, park airport and change count.
    qdr::gf_resetParkAirportFile();
    const fs::path learnedFile = qdr::learnedFolder / "stock" / "EHAM.xml";
    ASSERT_TRUE(fs::exists(learnedFile));
    EXPECT_THAT(logText(), HasSubstr("'airports/learned/stock/EHAM.xml' saved with 2 updates"));
    EXPECT_TRUE(qdr::standList.empty());
    EXPECT_FALSE(qdr::parkAirportLoaded.load());
    EXPECT_EQ(qdr::gf_parkAirport().code, "");
    EXPECT_FALSE(qdr::trafficReader.parkElevation.get().has_value());
    EXPECT_FALSE(qdr::parkAirport.get().isSet());
    EXPECT_EQ(qdr::standChangeCount.load(), 0);
    const std::string text = hmor::test::readFile(learnedFile);
    EXPECT_THAT(text, HasSubstr(R"(<info name="sim" value="2" />)"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("PH-XYZ"))) << "archived flights stay in the archive";

    // The next visit finds what was learned, once.
    qdr::gf_setParkAirport(qdr::airportTable[0]);
    ASSERT_EQ(read("archive/stock/EHAM.xml"), "");
    // This refers into standList and must not be used after revisit(), which empties the list. The
    // later check therefore looks the stand up again.
    const auto& options = findStand("A1")->options;
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[1].callsign, "DLH4");
    // An archived value of 0 marks a learned flight. It decides what goes into the learned file:
    // DLH4 is written, PH-XYZ is not.
    EXPECT_EQ(options[1].archived, 0u);
    EXPECT_TRUE(findStand("A2")->radiusChanged);
    EXPECT_THAT(logText(), HasSubstr("Read from learned airport file: 'airports/learned/stock/EHAM.xml'"));
    revisit();
    ASSERT_EQ(read("archive/stock/EHAM.xml"), "");
    // The learned flight has now been read, saved and read again. If a save took it for a new one
    // each time, there would be three options here.
    EXPECT_EQ(findStand("A1")->options.size(), 2u);

    // A visit whose archived file yields no stand at all leaves what was learned alone.
    qdr::gf_resetParkAirportFile();
    const std::string kept = hmor::test::readFile(learnedFile);
    // The archive now answers with a valid file that has no stands. Saving an empty stand list at
    // the end of that visit would wipe out the flights learned before, so the file must stay the
    // same to the byte.
    serve("/downloads/MSFS/archive/stock/EHAM.xml", archivedFile({{"publisher", "stock"}}, ""));
    qdr::gf_setParkAirport(qdr::airportTable[0]);
    EXPECT_EQ(read("archive/stock/EHAM.xml"), "no stands found");
    qdr::gf_resetParkAirportFile();
    EXPECT_EQ(hmor::test::readFile(learnedFile), kept);
    EXPECT_THAT(logText(), HasSubstr("no stands read for EHAM, 'airports/learned/stock/EHAM.xml' left as it is"));
}

TEST_F(ParkAirportTest, HandmadeFileIsWrittenBackWithFreshQuality) {
    hmor::test::writeFile(qdr::myThirdpartyFolder / "EHAM.xml", archivedFile({{"publisher", "Maker"}}, stands()));
    const fs::path handmadeFile = qdr::learnedFolder / "thirdparty" / "Maker" / "EHAM.xml";
    hmor::test::writeFile(handmadeFile, apfText("11.10.9", {{"airport_name", "Test Airport"}, {"handmade", "true"}},
                                                R"(<parkpos id="H1" latitude="52.0" longitude="4.7" radius="20">
  <opt reg="PH-XYZ" airl="KLM" type="B738" day="3" hh="10:12"/></parkpos>)"));
    ASSERT_EQ(qdr::gf_readApf("airports/my_thirdparty/EHAM.xml"), "");
    // A handmade file takes the place of the airport's stands and is not merged with them: only H1
    // is left, A1 and A2 are gone.
    ASSERT_EQ(qdr::standList.size(), 1u);
    EXPECT_TRUE(qdr::handmadeFile.load());
    qdr::gf_resetParkAirportFile();
    const std::string text = hmor::test::readFile(handmadeFile);
    // The quality was not in the file and is worked out when it is saved. The save happens
    // although nothing was learned, as the 0 updates in the log show. The flight stays in the
    // text, since this file is its only source.
    EXPECT_THAT(text, HasSubstr(R"(name="Qf_real" value="63")"));
    EXPECT_THAT(text, HasSubstr(R"(hh="10:12")"));
    EXPECT_THAT(logText(), HasSubstr(" handmade 'airports/learned/thirdparty/Maker/EHAM.xml' saved with 0 updates"));
}

TEST_F(ParkAirportTest, PublisherTest) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> parameters;
        bool has;
    };
    // An empty publisher falls back on the manufacturer, here ABCD. The creator ABC gives no
    // publisher, and the accented creator must give the same answer although it is twice as long
    // in bytes.
    const Case cases[] = {
        {{{"publisher", "Maker"}}, true},
        {{{"publisher", ""}, {"manufacturer", "ABCD"}}, true},
        {{{"creator", "ABC"}}, false},
        {{{"creator", "\u00C5\u00DF\u00E9"}}, false},  // three characters in six bytes
        {{}, false},
    };
    const fs::path file = qdr::myThirdpartyFolder / "PUB.xml";
    for (const auto& c : cases) {
        hmor::test::writeFile(file, apfText("11.10.9", c.parameters, ""));
        EXPECT_EQ(qdr::gf_apfHasPublisher(file), c.has);
    }
    // A missing file means no publisher. It is reported in the log and does not throw.
    EXPECT_FALSE(qdr::gf_apfHasPublisher(qdr::myThirdpartyFolder / "MISSING.xml"));
    EXPECT_THAT(logText(), HasSubstr("'airports/my_thirdparty/MISSING.xml' not found"));
}

// Load, learn, leave, load: what the airport and its visits brought is still there.

// The learned file keeps the airport's own settings (its quality's choice, what the user wrote
// into the file); the user's settings hold at every airport, also when the user changes them
// between two visits or during one.
TEST_F(ParkAirportTest, TheAirportsOwnSettingsSurviveEveryVisitAndTheUsersReachIt) {
    // The user's own settings; the airport is poorly furnished (few real flights, some soft ones).
    qdr::MAX_FIT.value = 9;
    qdr::MAX_FIT_FL.value = 5.0F;
    qdr::RANGE.value = 40;
    qdr::MAX_LIVE_SEL.value = 500;
    // With 2 real and 5 soft flights the airport turns PARK_SOFT and WEEK on and raises MAX_FIT
    // from the user's 9 to 47, so for each of these the airport's value and the user's differ.
    serve("/downloads/MSFS/archive/stock/EHAM.xml",
          archivedFile({{"Qf_real", "2"}, {"Qf_soft", "5"}, {"publisher", "stock"}}, stands()));
    const fs::path learnedFile = qdr::learnedFolder / "stock" / "EHAM.xml";
    // Called after the airport was left. Only RANGE and MAX_LIVE_SEL are passed in, as the user
    // changes them between visits; the other values have to be the same each time.
    const auto expectUsersOwn = [](int32_t range, int32_t maxLive) {
        EXPECT_FALSE(qdr::PARK_SOFT.value.load());
        EXPECT_FALSE(qdr::WEEK.value.load());
        EXPECT_EQ(qdr::MAX_FIT.value.load(), 9);
        EXPECT_EQ(qdr::RANGE.value.load(), range);
        EXPECT_EQ(qdr::MAX_LIVE_SEL.value.load(), maxLive);
        EXPECT_EQ(qdr::parking_percentage.value.load(), 30);
    };
    const struct {
        int32_t range, maxLive;  // the user's, set before the visit
    } visits[] = {{40, 500}, {60, 25}};
    // The second visit reads the learned file saved by the first. If that save had kept the user's
    // 40 and 500 as the airport's, they would now win over 60 and 25.
    for (const auto& v : visits) {
        SCOPED_TRACE(v.maxLive);
        qdr::RANGE.value = v.range;
        qdr::MAX_LIVE_SEL.value = v.maxLive;
        ASSERT_EQ(read("archive/stock/EHAM.xml"), "");
        EXPECT_TRUE(qdr::PARK_SOFT.value.load());
        EXPECT_TRUE(qdr::WEEK.value.load());
        EXPECT_EQ(qdr::MAX_FIT.value.load(), 47);
        EXPECT_EQ(qdr::parking_percentage.value.load(), 50);
        EXPECT_EQ(qdr::RANGE.value.load(), v.range);
        EXPECT_EQ(qdr::MAX_LIVE_SEL.value.load(), v.maxLive);
        // The learned file has to be written while the airport's values still hold, and the user's
        // come back after that. In the other order MAX_FIT would be saved as 9 and not as 47.
        revisit();
        expectUsersOwn(v.range, v.maxLive);
        const std::string text = hmor::test::readFile(learnedFile);
        EXPECT_THAT(text, HasSubstr(R"(name="PARK_SOFT" value="true")"));
        EXPECT_THAT(text, HasSubstr(R"(name="WEEK" value="true")"));
        EXPECT_THAT(text, HasSubstr(R"(name="MAX_FIT" value="47")"));
        EXPECT_THAT(text, HasSubstr(R"(name="parking_percentage" value="50")"));
        // These belong to the user and are not set by the airport here. Once in the file they
        // would count as the airport's own at the next visit and hide later changes by the user.
        for (const char* users : {"RANGE", "AUTO_RANGE", "MAX_LIVE_SEL", "INITIAL_LOAD_ONLY", "RT_PARKTRAFFIC_ONLY"})
            EXPECT_THAT(text, ::testing::Not(HasSubstr(fmt::format(R"(name="{}")", users))));
    }

    // What the user puts into the learned file lasts beyond the next visit; a setting the user
    // changes during a visit, which the airport does not have, stays the user's.
    hmor::test::writeFile(learnedFile, qdr::gf_replaceAll(hmor::test::readFile(learnedFile), "<parameters>",
                                                          R"(<parameters><parameter name="RANGE" value="25" />)"));
    for (int32_t maxLive : {100, 150}) {
        SCOPED_TRACE(maxLive);
        ASSERT_EQ(read("archive/stock/EHAM.xml"), "");
        EXPECT_EQ(qdr::RANGE.value.load(), 25);
        // Set after the read, during the visit. The airport brought no MAX_LIVE_SEL, so leaving it
        // must not put an older value back: 100 stays 100, while RANGE returns from 25 to the
        // user's 60.
        qdr::MAX_LIVE_SEL.value = maxLive;
        revisit();
        expectUsersOwn(60, maxLive);
        const std::string text = hmor::test::readFile(learnedFile);
        EXPECT_THAT(text, HasSubstr(R"(name="RANGE" value="25")"));
        EXPECT_THAT(text, ::testing::Not(HasSubstr("MAX_LIVE_SEL")));
    }
}

// Before each simulator had a learned file of its own for an add-on airport, both shared the one
// in learned/thirdparty, and its "sim" says which one wrote it last. Whichever simulator comes
// first, that one's flights stay with it, and the other starts without them.
TEST_F(ParkAirportTest, ASharedLearnedFileStaysWithTheSimulatorThatWroteIt) {
    const std::string path = serveAddOnForBothSimulators();
    const fs::path shared = qdr::learnedFolder / "thirdparty" / "Some Maker" / "EHAM.xml";
    // The learned flights of every stand after a visit by the simulator, which then learns one more.
    const auto visit = [&](const char* simulator, const std::string& stand, const std::string& reg) {
        qdr::SIM_CHOICE.value.set(simulator);
        std::vector<std::string> regs;
        // The lambda returns a value, so a fatal assertion cannot be used in it. After a failed
        // read it goes on and returns what standList holds.
        EXPECT_EQ(read(path), "");
        for (const auto& s : qdr::standList) {
            for (const auto& option : s.options)
                if (option.archived == 0) regs.push_back(option.reg);
        }
        // An empty registration makes the visit only look: nothing is learned, but leaving still
        // goes through the same saving.
        if (!reg.empty()) learn(stand, reg);
        revisit();
        return regs;
    };
    using ::testing::ElementsAre;
    using ::testing::IsEmpty;
    for (const bool msfs2020First : {true, false}) {
        for (const int sim : {1, 2}) {
            SCOPED_TRACE(fmt::format("{} first, shared file of sim {}", msfs2020First ? "2020" : "2024", sim));
            fs::remove_all(qdr::learnedFolder);
            // The old flight must be at a stand of the simulator that owns the shared file: A2
            // exists only in the 2020 airport, B1 only in the 2024 one.
            const std::string ownersStand = sim == 1 ? "A2" : "B1";
            // apfText writes sim 1, which the replacement turns into the wanted owner. For sim 1
            // it changes nothing.
            hmor::test::writeFile(
                shared, qdr::gf_replaceAll(apfText("11.10.9", {{"airport_name", "Test Airport"}},
                                                   fmt::format(R"(<parkpos id="{}"><opt reg="D-AIOLD" airl="DLH" )"
                                                               R"(type="A320" day="5" hh="20"/></parkpos>)",
                                                               ownersStand)),
                                           R"(name="sim" value="1")", fmt::format(R"(name="sim" value="{}")", sim)));
            std::vector<std::string> seen2020;
            std::vector<std::string> seen2024;
            if (msfs2020First) seen2020 = visit("MSFS 2020", "A1", "D-AI20");
            seen2024 = visit("MSFS 2024", "B1", "D-AI24");
            if (!msfs2020First) seen2020 = visit("MSFS 2020", "A1", "D-AI20");
            // The hard case is sim 2 with 2020 first: that visit sees nothing of D-AIOLD and then
            // saves to the very path of the shared file. The 2024 visit after it must still find
            // the flight, so the old content cannot simply be overwritten.
            if (sim == 1) {
                EXPECT_THAT(seen2020, ElementsAre("D-AIOLD"));
                EXPECT_THAT(seen2024, IsEmpty());
            } else {
                EXPECT_THAT(seen2020, IsEmpty());
                EXPECT_THAT(seen2024, ElementsAre("D-AIOLD"));
            }
            // Each keeps what it learned since, with its part of the shared file.
            const auto again2020 = visit("MSFS 2020", "", "");
            const auto again2024 = visit("MSFS 2024", "", "");
            if (sim == 1) {
                EXPECT_THAT(again2020, ::testing::UnorderedElementsAre("D-AIOLD", "D-AI20"));
                EXPECT_THAT(again2024, ElementsAre("D-AI24"));
            } else {
                EXPECT_THAT(again2020, ElementsAre("D-AI20"));
                EXPECT_THAT(again2024, ::testing::UnorderedElementsAre("D-AIOLD", "D-AI24"));
            }
        }
    }
}

// A publisher's name far longer than a folder name may be, and one that is not ASCII: the learned
// file is saved in a folder named by the publisher's text, and read at the next visit.
TEST_F(ParkAirportTest, LearnedFilesOfLongAndNonAsciiPublishersAreSavedAndRead) {
    // Each piece has 24 characters and the loop stops at 312, far beyond the 100 bytes a folder
    // name keeps of it.
    std::string longName;
    while (longName.size() < 300) longName += "Very Long Scenery Maker ";
    for (const std::string& publisher : {longName, std::string("Caf\u00E9 Sc\u00E8nes \u65E5\u672C")}) {
        SCOPED_TRACE(publisher);
        fs::remove_all(qdr::learnedFolder);
        hmor::test::writeFile(qdr::myThirdpartyFolder / "EHAM.xml",
                              archivedFile({{"publisher", publisher}}, stands()));
        ASSERT_EQ(qdr::gf_readApf("airports/my_thirdparty/EHAM.xml"), "");
        learn("A2", "D-AIXX");
        revisit();
        std::vector<std::string> folders;
        for (const auto& entry : fs::directory_iterator(qdr::learnedFolder / "thirdparty"))
            folders.push_back(qdr::gf_path2utf8(entry.path().filename()));
        // Exactly one folder, with the name gf_publisherFolderName gives. The names are compared
        // as UTF-8 text, so the non-ASCII publisher does not depend on the system's code page.
        EXPECT_THAT(folders, ::testing::ElementsAre(qdr::gf_publisherFolderName(publisher)));
        ASSERT_EQ(qdr::gf_readApf("airports/my_thirdparty/EHAM.xml"), "");
        EXPECT_EQ(regsAt("A2"), std::vector<std::string>{"D-AIXX"});
        revisit();
    }
    EXPECT_THAT(logText(), ::testing::Not(HasSubstr("did not succeed")));
}

TEST_F(ParkAirportTest, LearnedFlightsAreNotLostToAnUnreadableVersionOrAFailedCopy) {
    hmor::test::writeFile(qdr::myThirdpartyFolder / "EHAM.xml", archivedFile({{"publisher", "Maker"}}, stands()));
    const fs::path learnedFile = qdr::learnedFolder / "thirdparty" / "Maker" / "EHAM.xml";
    const std::string learnedA2 = R"(<parkpos id="A2"><opt reg="D-AIZZ" airl="DLH" type="A320" day="5" hh="20"/></parkpos>)";
    // A version with a part missing and an empty one. Each file is read, saved and read again,
    // because a flight could survive the first read and still be dropped by the save.
    for (const char* version : {"11.10", ""}) {
        SCOPED_TRACE(version);
        hmor::test::writeFile(learnedFile, apfText(version, {{"airport_name", "Test Airport"}}, learnedA2));
        ASSERT_EQ(read("airports/my_thirdparty/EHAM.xml"), "");
        EXPECT_EQ(regsAt("A2"), std::vector<std::string>{"D-AIZZ"});
        revisit();
        ASSERT_EQ(read("airports/my_thirdparty/EHAM.xml"), "");
        EXPECT_EQ(regsAt("A2"), std::vector<std::string>{"D-AIZZ"});
        revisit();
    }

    // A file that cannot be read and cannot be copied aside is left as it is.
    const std::string damaged = "<root><parkpositions>" + learnedA2;
    hmor::test::writeFile(learnedFile, damaged);
    // A folder takes the name the copy would get, so copying the damaged file aside fails. The
    // elements of that file are never closed, so it does not load as XML.
    fs::create_directories(learnedFile.parent_path() / "EHAM0.xml");
    ASSERT_EQ(read("airports/my_thirdparty/EHAM.xml"), "");
    // Something new is learned, so there is a reason to save. The old file still wins: D-AIXX is
    // given up rather than overwriting flights that could not be read and have no copy.
    learn("A1", "D-AIXX");
    revisit();
    EXPECT_EQ(hmor::test::readFile(learnedFile), damaged);
    EXPECT_THAT(logText(), HasSubstr("'airports/learned/thirdparty/Maker/EHAM.xml' was not read whole and has no copy: "
                                     "left as it is"));
}

TEST_F(ParkAirportTest, LearnedStandsTheArchivedFileNoLongerNamesAreKept) {
    const std::string renamed = R"(<parkpos id="OLD7" latitude="52.020000" longitude="4.700000" radius="20"/>)";
    hmor::test::writeFile(qdr::myThirdpartyFolder / "EHAM.xml", archivedFile({{"publisher", "Maker"}}, stands()));
    const fs::path learnedFile = qdr::learnedFolder / "thirdparty" / "Maker" / "EHAM.xml";
    hmor::test::writeFile(learnedFile,
                          apfText("11.10.9", {{"airport_name", "Test Airport"}},
                                  R"(<parkpos id="OLD7" radius_change="true" radius="33">
  <opt reg="D-AIQQ" airl="DLH" type="A320" day="2" hh="7:9"/></parkpos>
<parkpos id="A2"><opt reg="D-AIZZ" airl="DLH" type="A320" day="5" hh="20"/></parkpos>)"));
    // Two visits while the maker's file does not name the stand, then one after it named it again.
    for (int visit = 1; visit <= 2; ++visit) {
        // Each visit learns a flight, D-AIX1 and then D-AIX2, so the learned file is rewritten
        // twice while OLD7 is not among the stands. Its entry has to be carried over both times.
        SCOPED_TRACE(visit);
        ASSERT_EQ(read("airports/my_thirdparty/EHAM.xml"), "");
        EXPECT_EQ(findStand("OLD7"), nullptr);
        learn("A1", "D-AIX" + std::to_string(visit));
        revisit();
        EXPECT_THAT(logText(), HasSubstr("learned stand OLD7 in airports/learned/thirdparty/Maker/EHAM.xml not found?"));
    }
    hmor::test::writeFile(qdr::myThirdpartyFolder / "EHAM.xml",
                          archivedFile({{"publisher", "Maker"}}, stands(renamed)));
    ASSERT_EQ(read("airports/my_thirdparty/EHAM.xml"), "");
    ASSERT_NE(findStand("OLD7"), nullptr);
    EXPECT_EQ(regsAt("OLD7"), std::vector<std::string>{"D-AIQQ"});
    // The maker's file names OLD7 again with a radius of 20 m, but the learned 33 m win. The stand
    // holds nautical miles, so times 1852 gives metres.
    EXPECT_NEAR(findStand("OLD7")->radius * 1852.0, 33.0, 1e-9);
    EXPECT_EQ(regsAt("A2"), std::vector<std::string>{"D-AIZZ"});
    // The archived flight comes first, then the learned ones in the order of the visits.
    EXPECT_EQ(regsAt("A1"), (std::vector<std::string>{"PH-XYZ", "D-AIX1", "D-AIX2"}));
}

TEST_F(ParkAirportTest, EachSimulatorKeepsItsOwnLearnedFileOfAnAddOnAirport) {
    const std::string path = serveAddOnForBothSimulators();
    const fs::path file2020 = qdr::learnedFolder / "thirdparty" / "Some Maker" / "EHAM.xml";
    const fs::path file2024 = qdr::learnedFolder / "thirdparty2024" / "Some Maker" / "EHAM.xml";

    ASSERT_EQ(read(path), "");
    learn("A1", "D-AI20");
    revisit();
    qdr::SIM_CHOICE.value.set("MSFS 2024");
    ASSERT_EQ(read(path), "");
    // A1 exists only in the 2020 file. It must not appear through the learned file that simulator
    // has just saved, although airport and publisher are the same.
    EXPECT_EQ(findStand("A1"), nullptr);
    EXPECT_EQ(qdr::standList.size(), 1u) << "nothing of the other simulator's file";
    learn("B1", "D-AI24");
    revisit();
    qdr::SIM_CHOICE.value.set("MSFS 2020");
    ASSERT_EQ(read(path), "");
    EXPECT_EQ(regsAt("A1"), (std::vector<std::string>{"PH-XYZ", "D-AI20"}));
    revisit();
    qdr::SIM_CHOICE.value.set("MSFS 2024");
    ASSERT_EQ(read(path), "");
    EXPECT_EQ(regsAt("B1"), std::vector<std::string>{"D-AI24"});
    revisit();
    EXPECT_THAT(hmor::test::readFile(file2020), HasSubstr(R"(<info name="sim" value="1" />)"));
    EXPECT_THAT(hmor::test::readFile(file2024), HasSubstr(R"(<info name="sim" value="2" />)"));

    // The file both shared before: the 2024 simulator starts from it when it wrote it last.
    fs::remove(file2024);
    // At first this is a file of sim 1; the next step changes the owner to 2. B1 is a stand of the
    // 2024 airport, so that simulator can place the flight.
    hmor::test::writeFile(file2020, apfText("11.10.9", {{"airport_name", "Test Airport"}},
                                            R"(<parkpos id="B1"><opt reg="D-AIOLD" airl="DLH" type="A320" day="5" hh="20"/></parkpos>)"));
    const std::string shared = qdr::gf_replaceAll(hmor::test::readFile(file2020), R"(name="sim" value="1")",
                                                  R"(name="sim" value="2")");
    hmor::test::writeFile(file2020, shared);
    ASSERT_EQ(read(path), "");
    EXPECT_EQ(regsAt("B1"), std::vector<std::string>{"D-AIOLD"});
    revisit();
    EXPECT_THAT(hmor::test::readFile(file2024), HasSubstr("D-AIOLD"));
    // The 2024 simulator only reads the shared file and saves to its own, so the shared one stays
    // the same to the byte.
    EXPECT_EQ(hmor::test::readFile(file2020), shared);
}

}  // namespace
