/*
 * Checks the list of park airports and the text file behind it: reading, rewriting, and changes
 * posted from other threads. Each test starts with an empty airports folder and a table of five
 * airports, while the list, the pending requests and the current park airport are globals reset
 * around it. Files are written and read back as raw text, so line ends and line order count in the
 * comparisons. Airport files in the user's folder add entries to the list as well.
 */
#include "ai_traffic/park_airports.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

#include "airports/airports_db.h"
#include "airports/apf_paths.h"
#include "airports/park_airport.h"
#include "core/status.h"
#include "core/window_globals.h"
#include "tests/support/test_env.h"

namespace hmor::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class ParkAirportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Deletes the folder with all its content, so airportsFolder must point to a directory
        // made for the tests.
        fs::remove_all(qdr::airportsFolder);
        fs::create_directories(qdr::airportsFolder);
        qdr::airportTable = {{"EDDF", "FRA", 50.03, 8.56, 364, 1},
                             {"EGLL", "LHR", 51.47, -0.45, 83, 2},
                             {"EHAM", "AMS", 52.31, 4.76, -11, 2},
                             {"KJFK", "JFK", 40.64, -73.78, 13, 3},
                             {"LFPG", "CDG", 49.01, 2.55, 392, 2}};
        qdr::parkAirportList.clear();
        // A request still pending from an earlier test would otherwise be applied by the next
        // gf_applyParkAirportRequests.
        qdr::gf_dropParkAirportRequests();
        qdr::gf_clearParkAirport();
        qdr::gf_clearStatusMessage();
        // The log checks search the whole text, so lines of an earlier test could satisfy them.
        restartLog();
    }
    void TearDown() override {
        fs::remove_all(qdr::airportsFolder);
        qdr::airportTable.clear();
        qdr::parkAirportList.clear();
        qdr::gf_dropParkAirportRequests();
        qdr::gf_clearParkAirport();
    }

    static void writeList(std::string_view text) { writeFile(qdr::gf_myParkAirportsPath(), text); }
    static std::string fileText() { return readFile(qdr::gf_myParkAirportsPath()); }
    // An entry without a stand keeps its slash, as in "EDDF/", which tells an empty stand from a
    // missing entry.
    static std::vector<std::string> entries() {
        std::vector<std::string> shown;
        for (const auto& entry : qdr::parkAirportList) shown.push_back(entry.ident + "/" + entry.stand);
        return shown;
    }
    static std::string statusText() {
        auto& window = qdr::gf_windowGlobals();
        std::lock_guard lock(window.statusMutex);
        return window.statusText;
    }
};

TEST_F(ParkAirportsTest, TheFileIsReadLineByLineAndBadLinesAreSkipped) {
    // Three lines survive: EHAM with D7, as the first line of an airport wins, LFPG despite its
    // doubled carriage returns, and EDDF, whose empty stand after the comma is allowed. Blank
    // lines pass without a message.
    writeList("EHAM,D7\nEHAM,B12\nEGLL,A,B\n\nEGLL,A,\neham\r\nLFPG,K1\r\r\n\r\r\nEDDF,\r\n");
    fs::create_directories(qdr::myThirdpartyFolder);
    // Only KJFK.xml adds an entry: EHAM is already listed from the file, XXXX is not in the table,
    // and KJFK.txt has the wrong extension.
    for (const char* name : {"EHAM.xml", "KJFK.xml", "KJFK.txt", "XXXX.xml"})
        writeFile(qdr::myThirdpartyFolder / name, "<root/>");

    EXPECT_FALSE(qdr::lf_readMyParkAirports());  // "eham" is not an airport of the database
    const auto read = entries();
    // Stops the test on a short list, where begin() + 3 and read[3] would run past the end.
    ASSERT_EQ(read.size(), 4u);
    EXPECT_THAT(std::vector(read.begin(), read.begin() + 3), ElementsAre("EHAM/D7", "LFPG/K1", "EDDF/"));
    EXPECT_EQ(read[3], "KJFK/");
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("my_park_airports.txt:EHAM double, skipped"));
    EXPECT_THAT(log, HasSubstr("my_park_airports.txt:EGLL,A,B wrong syntax, skipped"));
    EXPECT_THAT(log, HasSubstr("my_park_airports.txt:EGLL,A, wrong syntax, skipped"));
    EXPECT_THAT(log, HasSubstr("airport eham is unknown"));
    EXPECT_THAT(log, HasSubstr("3 park airports read from 'my_park_airports.txt'"));
    EXPECT_EQ(qdr::gf_publishedParkAirports()->size(), 4u);
}

TEST_F(ParkAirportsTest, WithoutAFileOnlyTheUsersAirportFilesCount) {
    fs::create_directories(qdr::myThirdpartyFolder);
    writeFile(qdr::myThirdpartyFolder / "EGLL.xml", "<root/>");
    // A missing file counts as success, unlike an unknown airport in the file, and reading does
    // not create one.
    EXPECT_TRUE(qdr::lf_readMyParkAirports());
    EXPECT_THAT(entries(), ElementsAre("EGLL/"));
    EXPECT_THAT(logText(), HasSubstr("my_park_airports.txt not found"));
    EXPECT_FALSE(fs::exists(qdr::gf_myParkAirportsPath()));
}

TEST_F(ParkAirportsTest, WritingReplacesEveryLineOfTheAirportAndSortsTheFile) {
    struct Case {
        std::string before;
        qdr::ParkAirportEntry entry;
        std::string after;
        std::string logged;
    };
    // In the first case EHAM,D7 takes the place of both EHAM lines and the doubled EGLL shrinks to
    // one. An empty stand in the entry erases the stored one, as in the second case. Lines with
    // wrong syntax, such as EGLL,A,B, are kept although reading skips them. In the fourth case a
    // plain sort would put EHAM,B12 before EHAM,D7, and the next read would then take the wrong
    // stand.
    const Case cases[] = {
        {"LFPG\nEHAM,B12\nEGLL\nEHAM,C3\nEGLL\n", {"EHAM", "D7"}, "EGLL\nEHAM,D7\nLFPG\n", "my_park_airports.txt:EHAM,D7 updated stand"},
        {"EHAM,B12\r\n", {"EHAM", ""}, "EHAM\n", "my_park_airports.txt:EHAM updated stand"},
        {"LFPG\n\n", {"KJFK", "4"}, "KJFK,4\nLFPG\n", "my_park_airports.txt:KJFK,4 new entry"},
        // Another airport's later lines (skipped when read) go before the sort could put them first.
        {"LFPG\nEHAM,D7\nEHAM,B12\nEGLL,A,B\n", {"KJFK", ""}, "EGLL,A,B\nEHAM,D7\nKJFK\nLFPG\n",
         "my_park_airports.txt:EHAM,B12 double, removed"},
        {"LFPG,K1\r\r\n\r\r\nEHAM\r\n", {"EGLL", ""}, "EGLL\nEHAM\nLFPG,K1\n", "my_park_airports.txt:EGLL new entry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        writeList(c.before);
        qdr::gf_addToMyParkAirportsFile(c.entry);
        EXPECT_EQ(fileText(), c.after);
        // The log is not restarted between cases, so each expected text must differ from those of
        // the other cases to prove anything.
        EXPECT_THAT(logText(), HasSubstr(c.logged));
    }
    fs::remove(qdr::gf_myParkAirportsPath());
    qdr::gf_addToMyParkAirportsFile({"EDDF", "V1"});
    EXPECT_EQ(fileText(), "EDDF,V1\n");
    EXPECT_THAT(logText(), HasSubstr("my_park_airports.txt created with EDDF,V1"));
}

TEST_F(ParkAirportsTest, AFileThatCannotBeReadIsNeverOverwritten) {
    fs::create_directories(qdr::gf_myParkAirportsPath());  // exists, but no file to read
    qdr::gf_addToMyParkAirportsFile({"EHAM", "D7"});
    EXPECT_TRUE(fs::is_directory(qdr::gf_myParkAirportsPath()));
    EXPECT_THAT(logText(), HasSubstr("could not be read, EHAM,D7 not added"));
    // Unlike a missing file, one that exists but cannot be read makes the read fail.
    EXPECT_FALSE(qdr::lf_readMyParkAirports());

    fs::remove_all(qdr::gf_myParkAirportsPath());
    qdr::parkAirportList.clear();
    qdr::gf_addToMyParkAirportsFile();  // nothing to write
    EXPECT_FALSE(fs::exists(qdr::gf_myParkAirportsPath()));
}

TEST_F(ParkAirportsTest, OtherThreadsPostTheirChangesAndTheEngineAppliesThem) {
    writeList("EHAM\nLFPG\n");
    ASSERT_TRUE(qdr::lf_readMyParkAirports());
    std::thread window([] {
        qdr::gf_addParkAirport("LFPG", 49.01, 2.55);  // known: to the front, the file untouched
        qdr::gf_addParkAirport("KJFK", 40.64, -73.78);
    });
    // Joining first ensures that both requests are posted, in this order, before the list is
    // looked at.
    window.join();
    EXPECT_THAT(entries(), ElementsAre("EHAM/", "LFPG/"));  // nothing changes before the engine applies it
    qdr::gf_applyParkAirportRequests();
    // Each request goes to the front in turn: LFPG gives LFPG, EHAM, then KJFK gives KJFK, LFPG,
    // EHAM. The file is sorted by ident instead, so its order differs from the list.
    EXPECT_THAT(entries(), ElementsAre("KJFK/", "LFPG/", "EHAM/"));
    EXPECT_EQ(fileText(), "EHAM\nKJFK\nLFPG\n");
    EXPECT_EQ(qdr::gf_publishedParkAirports()->front().ident, "KJFK");

    // The user's stand is kept only for the park airport at the front of the list.
    qdr::gf_postUserStand("B12");
    qdr::gf_applyParkAirportRequests();
    EXPECT_THAT(fileText(), Not(HasSubstr("B12")));
    qdr::gf_setParkAirport({"KJFK", "JFK", 40.64, -73.78, 13, 3});
    qdr::gf_postUserStand("B12");
    qdr::gf_applyParkAirportRequests();
    EXPECT_EQ(qdr::parkAirportList.front().stand, "B12");
    EXPECT_EQ(fileText(), "EHAM\nKJFK,B12\nLFPG\n");
}

}  // namespace
}  // namespace hmor::test
