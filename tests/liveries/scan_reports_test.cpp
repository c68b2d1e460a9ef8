/*
 * Checks what a livery scan leaves behind: the report files under output/, the summary in the log
 * and the corrected liveries. One test scans a copied Community folder twice and compares
 * everything with a golden text; the others fill the global lists or plant files by hand and call
 * single steps. The lists, the log and the output folder, which is relative to the working
 * directory, outlive a test, so the fixture resets the folder, the log and scannedLiveries before
 * each one. Tests that fill the report lists open a LiveryScanSession first.
 */
#include "liveries/scan_reports.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/strings.h"
#include "liveries/livery_cache.h"
#include "liveries/livery_data.h"
#include "liveries/livery_walk.h"
#include "liveries/scan_lists.h"
#include "tests/liveries/liveries_test_support.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::readFile;
using hmor::test::TempDir;
using hmor::test::writeFile;
using ::testing::ElementsAre;

namespace {

// The order here is the order of the sections in the golden text, so a change here needs the same
// change there.
const char* const reportFiles[] = {
    "output/errors/InvalidAirlineCodes.txt",     "output/errors/InvalidAircraftCodes.txt",
    "output/errors/Fixes.txt",                   "output/errors/InvalidAircraftCfgFiles.txt",
    "output/errors/IncompleFltsimSections.txt", "output/info/AircraftCfgWithNoFltsimSection.txt",
    "output/info/AirlineModelConversions.txt",
};

// The log without its header line.
std::string logBody() {
    // Without a line break find() gives npos, and npos + 1 wraps to 0, so the whole log is
    // returned.
    const auto log = hmor::test::logText();
    return log.substr(log.find('\n') + 1);
}

class ScanReports : public ::testing::Test {
protected:
    void SetUp() override {
        hmor::test::loadLiveryTestDbase();
        // Only output/info is made again. output/errors stays absent, so a test can tell whether
        // writing the reports created it.
        fs::remove_all("output");
        fs::create_directories("output/info");
        hmor::test::restartLog();
        qdr::scannedLiveries.clear();
    }
    void TearDown() override { qdr::scannedLiveries.clear(); }

    // One scan of the fixture packages in automatic order: walk, correction, reports; the
    // outputs as one text with the Community folder's path replaced by <C>.
    std::string scanFixtureTree(const fs::path& community) {
        // The session stays open until the return, so the lists are filled, written and read
        // within one session.
        qdr::LiveryScanSession session;
        qdr::scannedLiveries.clear();
        qdr::gf_removeOldReports();
        hmor::test::restartLog();
        // Incremented before each use, so the packages get ranks 1 to 5 in the order listed, and
        // the rank is printed behind each livery.
        int32_t rank = 0;
        for (const char* package : {"aig-aitraffic-oci-beta", "fsltl-traffic-base", "justflight-aircraft-traffic-fleet",
                                    "IVAO_MTL", "user-aitraffic-mine"}) {
            qdr::gf_searchLiveriesinFolder(++rank, community / package);
        }
        // The correction can change airline, model and cargo, so it comes before the sort. It also
        // adds to liveryConversions, so it has to run before the reports are written.
        qdr::gf_convertLiveriesByDbase();
        qdr::gf_sortLiveries(qdr::scannedLiveries);
        qdr::gf_writeScanReports();
        std::string text = "=== log\n" + logBody();
        // A file that was not written leaves its heading with nothing below it, so the golden text
        // also pins which reports are absent.
        for (const char* file : reportFiles) {
            text += fmt::format("=== {}\n", file);
            if (fs::exists(file)) text += readFile(file);
        }
        text += "=== liveries\n";
        for (const auto& livery : qdr::scannedLiveries) {
            text += fmt::format("{} {}\n", hmor::test::describe(livery), livery.rank);
        }
        // The report files hold paths as the system writes them: one golden text for both.
        return qdr::gf_replaceAll(hmor::test::genericSeparators(text), hmor::test::genericSeparators(community.string()),
                                  "<C>");
    }
    // Receives the copy of the fixture packages. Its path is not fixed, which is why the scan text
    // replaces it before the comparison.
    TempDir dir;
};

TEST_F(ScanReports, FixtureTreeAgainstGolden) {
    const auto community = hmor::test::copyFixtureCommunity(dir.path());
    const auto first = scanFixtureTree(community);
    EXPECT_EQ(first, readFile(hmor::test::fixturePath("liveries/scan_golden.txt")));
    // Nothing of the first scan leaks into a second one in the same process.
    EXPECT_EQ(scanFixtureTree(community), first);
    // Read after the session inside scanFixtureTree has ended: its titles and report entries must
    // be gone by then.
    EXPECT_EQ(qdr::scannedTitles.size(), 0u);
    EXPECT_EQ(qdr::incompleteFltsimSections.size(), 0u);
}

TEST_F(ScanReports, SummaryLinesCountsAndPlurals) {
    qdr::LiveryScanSession session;
    qdr::gf_writeScanReports();
    // With empty lists the information heading is still logged, but no errors folder is created.
    EXPECT_EQ(logBody(), "\nNo errors\n\nInformation:\n");
    EXPECT_FALSE(fs::exists("output/errors"));

    hmor::test::restartLog();
    qdr::invalidAirlineCodes.add("XYZ");
    // The summary counts every add, the file holds each distinct line once: three adds of the same
    // text give "3 incomplete" in the log and one line in the report.
    for (int i = 0; i < 3; ++i) qdr::incompleteFltsimSections.add("same");
    // Added as b, a and expected in the file as a, b: the report is sorted.
    qdr::emptyAircraftCfgFiles.add("b");
    qdr::emptyAircraftCfgFiles.add("a");
    qdr::gf_writeScanReports();
    EXPECT_EQ(logBody(),
              "\nErrors:\n"
              "1 invalid airline code, see output/errors/InvalidAirlineCodes.txt\n"
              "3 incomplete [fltsim.x] sections, see output/errors/IncompleFltsimSections.txt\n"
              "\nInformation:\n"
              "2 empty aircraft.cfg files, see output/info/AircraftCfgWithNoFltsimSection.txt\n");
    EXPECT_EQ(readFile("output/errors/IncompleFltsimSections.txt"), "same\n");
    EXPECT_EQ(readFile("output/info/AircraftCfgWithNoFltsimSection.txt"), "a\nb\n");

    // Only the log starts anew here. The lists keep their entries within the session, so XYZ and
    // ABC together make 2 and the plural form.
    hmor::test::restartLog();
    qdr::invalidAirlineCodes.add("ABC");
    qdr::gf_writeScanReports();
    EXPECT_NE(logBody().find("2 invalid airline codes, see"), std::string::npos);
}

TEST_F(ScanReports, RemovalKeepsTheCacheAndStopsAtAForeignFile) {
    writeFile(qdr::liveriesScannedPath, "<root/>");
    writeFile("output/errors/Fixes.txt", "old");
    writeFile("output/errors/InvalidAirlineCodes.txt", "old");
    writeFile("output/info/AircraftCfgWithNoFltsimSection.txt", "old");
    // Removes the known reports and the emptied errors folder, but neither the cache file nor
    // output/info.
    qdr::gf_removeOldReports();
    EXPECT_FALSE(fs::exists("output/errors"));
    EXPECT_FALSE(fs::exists("output/info/AircraftCfgWithNoFltsimSection.txt"));
    EXPECT_TRUE(fs::exists(qdr::liveriesScannedPath));
    EXPECT_TRUE(fs::exists("output/info"));

    writeFile("output/errors/Fixes.txt", "old");
    // A file that is no report keeps its folder alive: Fixes.txt still goes, mine.txt stays, and
    // the log names the problem instead of the call failing.
    writeFile("output/errors/mine.txt", "the user's");
    qdr::gf_removeOldReports();
    EXPECT_FALSE(fs::exists("output/errors/Fixes.txt"));
    EXPECT_TRUE(fs::exists("output/errors/mine.txt"));
    EXPECT_NE(logBody().find("problems with removing previous files: "), std::string::npos);
}

TEST_F(ScanReports, ConversionFromTheAircraftDatabase) {
    qdr::LiveryScanSession session;
    const std::string title = "AIG Boeing 777-300ER Registered";
    // The fields are airline, type, title, registration, rank and cargo. The registration is the
    // key into the database, so the row with an empty one and the row with an unknown one must
    // come out unchanged.
    qdr::scannedLiveries = {
        {"KLM", "B77W", title, "D-ABYA", 1, false},          // airline, type and cargo differ
        {"KLM", "B38M", "Max", "PH-BXA", 1, false},           // operator preferred to airline
        {"PVT", "C172", "Cessna", "N172S", 1, false},         // record without airline: kept
        {"DLH", "A320", "No registration", "", 1, true},      // never changed
        {"DLH", "A320", "Unknown registration", "D-AXXX", 1, false},
    };
    qdr::gf_convertLiveriesByDbase();
    EXPECT_THAT(hmor::test::describeAll(qdr::scannedLiveries),
                ElementsAre("DLH|B748|" + title + "|D-ABYA|cargo", "TRA|B38M|Max|PH-BXA|pax",
                            "PVT|C172|Cessna|N172S|pax", "DLH|A320|No registration||cargo",
                            "DLH|A320|Unknown registration|D-AXXX|pax"));
    // One entry for each changed field, in the order of adding: sorted entries would put airl
    // before cargo. The title is padded to 80 characters, so the 31 of the first title are
    // followed by 49 blanks and the separating one.
    EXPECT_THAT(qdr::liveryConversions.snapshot(),
                ElementsAre(fmt::format("{:80} D-ABYA cargo false => true", title),
                            fmt::format("{:80} D-ABYA airl KLM => DLH", title),
                            fmt::format("{:80} D-ABYA model B77W => B748", title),
                            fmt::format("{:80} PH-BXA airl KLM => TRA", "Max")));
}

}  // namespace
