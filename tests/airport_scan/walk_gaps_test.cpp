// What the livery scan and the airport scan make of the entries their walk cannot see behind: a
// package folder that may not be read, a package link whose target is gone (both may hide what
// the last scan found there), and a link to a file that is gone (a bad entry).
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <system_error>

#include "airport_scan/airport_scan.h"
#include "airports/apf_paths.h"
#include "core/folder_walk.h"
#include "core/kept_packages.h"
#include "core/settings_keys.h"
#include "liveries/livery_cache.h"
#include "liveries/scan_driver.h"
#include "tests/airport_scan/scan_fixture.h"

namespace fs = std::filesystem;
using hmor::test::readFile;
using hmor::test::sceneryAirport;
using hmor::test::writeFile;
using hmor::test::writeScenery;
using testing::HasSubstr;
using testing::Not;

namespace {

enum class Fault { unreadablePackage, danglingPackageLink, danglingFileLink };

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class WalkGaps : public hmor::test::AirportScanTest {
protected:
    void SetUp() override {
        AirportScanTest::SetUp();
        qdr::dbaseTypeSets.icaoAirlines = {"DLH"};
        qdr::dbaseTypeSets.aircrafts = {"A320"};
        qdr::LIG_AUTOMATIC.value = false;
        qdr::LIG_PRIORITIZE.value = true;
        qdr::lfolder0.value.set(hmor::test::genericSeparators(package.string()));
        fs::create_directories(fs::path("output") / "info");
    }
    void TearDown() override {
        qdr::gf_setFolderOpenCheckForTests({});
        qdr::lfolder0.value.set("");
        qdr::LIG_AUTOMATIC.value = true;
        qdr::SCAN_LIVERIES.value = true;
        AirportScanTest::TearDown();
    }

    // A package with one livery and one airport of its own and, below it, the package `far`
    // with one of each too.
    void writePackages(const fs::path& farFolder) {
        writeLivery(package / "SimObjects" / "Airplanes" / "NEAR", "Near");
        writeScenery(package / "scenery" / "near.bgl", {sceneryAirport("EHAM", 2)});
        writeLivery(farFolder / "SimObjects" / "Airplanes" / "FAR", "Far");
        writeScenery(farFolder / "scenery" / "far.bgl", {sceneryAirport("LFPG", 2)});
    }
    static void writeLivery(const fs::path& folder, const std::string& title) {
        writeFile(folder / "aircraft.cfg",
                  fmt::format("[General]\nicao_type_designator=A320\n[fltsim.0]\ntitle={}\nicao_airline=DLH\n", title));
    }

    struct Scans {
        qdr::LiveryScanOutcome liveries;
        qdr::AirportScanOutcome airports;
        std::string liveryLog;
        std::string airportLog;
        std::string told;  // the start's status line about packages it could not reach
    };
    // Both scans as a start with both boxes ticked runs them.
    Scans scanBoth() {
        Scans scans;
        qdr::gf_forgetKeptPackages();
        qdr::SCAN_LIVERIES.value = true;
        qdr::SCAN_AIRPORTS.value = true;
        hmor::test::restartLog();
        scans.liveries = qdr::gf_scanLiveries({{}, 1});
        scans.liveryLog = hmor::test::logText();
        hmor::test::restartLog();
        scans.airports = qdr::gf_scanAirportFolders({community});
        scans.airportLog = hmor::test::logText();
        scans.told = qdr::gf_keptPackagesText();
        return scans;
    }

    fs::path community = dir / "Community";
    fs::path package = community / "user-aitraffic-mine";
    fs::path drive = dir / "drive";
};

const char* const farTold = "Package far cannot be reached: its liveries and airport files of the last scan stay until "
                            "its link is removed or the package restored";

TEST_F(WalkGaps, WhatMayHideAPackageKeepsItsResultsAndABadEntryIsPassedBy) {
    struct Row {
        const char* what;
        Fault fault;
        bool packageHidden;
        const char* said;  // the log line's core, after the entry's path
    };
    const Row rows[] = {
        {"unreadable package", Fault::unreadablePackage, true, " cannot be read ("},
        {"dangling package link", Fault::danglingPackageLink, true, " is a link to "},
        {"dangling link to a file", Fault::danglingFileLink, false, " is a link to "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(dir / "Community");
        fs::remove_all(drive);
        const bool linkedFar = row.fault == Fault::danglingPackageLink;
        writePackages(linkedFar ? drive / "far" : package / "far");
        if (linkedFar && !hmor::test::makeFolderLink(drive / "far", package / "far")) {
            GTEST_SKIP() << "no folder links here: Wine reports them made, but none appears";
        }
        // The last scan saw everything.
        const auto first = scanBoth();
        ASSERT_EQ(first.liveries, qdr::LiveryScanOutcome::found);
        ASSERT_EQ(first.airports, qdr::AirportScanOutcome::found);

        fs::path gapEntry = package / "far";
        switch (row.fault) {
            case Fault::unreadablePackage:
                // The walk's own open refuses it: a folder of mode 000 is still read by root.
                qdr::gf_setFolderOpenCheckForTests([&](const fs::path& folder) {
                    return folder == package / "far" ? std::make_error_code(std::errc::permission_denied)
                                                     : std::error_code();
                });
                break;
            case Fault::danglingPackageLink: fs::rename(drive / "far", drive / "far-away"); break;
            case Fault::danglingFileLink:
                gapEntry = package / "notes.txt";
                fs::create_symlink(drive / "notes.txt", gapEntry);
                if (!fs::is_symlink(gapEntry)) GTEST_SKIP() << "no links here: Wine reports them made, but none appears";
                break;
        }
        const auto second = scanBoth();
        const auto said = hmor::test::genericSeparators(gapEntry.string()) + row.said;
        const std::string outcome = row.packageHidden ? " of its last scan stay, and the scan runs again at the next start"
                                                      : "; nothing of the last scan came from it: passed by";
        EXPECT_EQ(occurrences(second.liveryLog, said), 1u) << second.liveryLog;
        EXPECT_EQ(occurrences(second.airportLog, said), 1u) << second.airportLog;
        EXPECT_EQ(occurrences(second.liveryLog, outcome), 1u);
        EXPECT_EQ(occurrences(second.airportLog, outcome), 1u);
        EXPECT_THAT(scanLog(), HasSubstr("===> " + gapEntry.string() + row.said));
        EXPECT_EQ(second.liveries, row.packageHidden ? qdr::LiveryScanOutcome::partial : qdr::LiveryScanOutcome::found);
        EXPECT_EQ(second.airports, row.packageHidden ? qdr::AirportScanOutcome::partial : qdr::AirportScanOutcome::found);
        // Only a link whose package is gone is the user's to mend.
        EXPECT_EQ(second.told, linkedFar ? farTold : "");
        // A hidden package leaves the scans on; a bad entry costs no scan at every start.
        EXPECT_EQ(qdr::SCAN_LIVERIES.value.load(), row.packageHidden);
        EXPECT_EQ(qdr::SCAN_AIRPORTS.value.load(), row.packageHidden);
        // Nothing of the last scan is lost.
        const auto cache = readFile(qdr::liveriesScannedPath);
        EXPECT_THAT(cache, HasSubstr("title=\"Far\""));
        EXPECT_THAT(cache, HasSubstr("title=\"Near\""));
        EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "LFPG.xml"));
        EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "EHAM.xml"));
        if (!row.packageHidden) continue;

        // Still out of sight at the next start: kept again.
        const auto third = scanBoth();
        EXPECT_EQ(third.liveries, qdr::LiveryScanOutcome::partial);
        EXPECT_EQ(third.told, linkedFar ? farTold : "");
        EXPECT_THAT(readFile(qdr::liveriesScannedPath), HasSubstr("title=\"Far\""));
        EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "LFPG.xml"));

        // In sight again: a whole scan, and the scans are off.
        qdr::gf_setFolderOpenCheckForTests({});
        if (row.fault == Fault::danglingPackageLink) fs::rename(drive / "far-away", drive / "far");
        const auto fourth = scanBoth();
        EXPECT_EQ(fourth.liveries, qdr::LiveryScanOutcome::found);
        EXPECT_EQ(fourth.airports, qdr::AirportScanOutcome::found);
        EXPECT_EQ(fourth.told, "");
        EXPECT_FALSE(qdr::SCAN_LIVERIES.value.load());
        EXPECT_FALSE(qdr::SCAN_AIRPORTS.value.load());
        EXPECT_THAT(readFile(qdr::liveriesScannedPath), HasSubstr("title=\"Far\""));
    }
}

// A package link out of reach since before the first scan: neither scan has ever seen behind
// it, so that they found nothing there is no knowledge. Both stay on at every start it cannot be
// reached, and the first start that reaches it scans it.
TEST_F(WalkGaps, APackageNeverSeenKeepsTheScansOnUntilItIsReached) {
    writePackages(drive / "far");
    if (!hmor::test::makeFolderLink(drive / "far", package / "far")) {
        GTEST_SKIP() << "no folder links here: Wine reports them made, but none appears";
    }
    fs::rename(drive / "far", drive / "far-away");
    const auto said = hmor::test::genericSeparators((package / "far").string()) + " is a link to ";
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        const auto scans = scanBoth();
        EXPECT_EQ(scans.liveries, qdr::LiveryScanOutcome::partial);
        EXPECT_EQ(scans.airports, qdr::AirportScanOutcome::partial);
        EXPECT_TRUE(qdr::SCAN_LIVERIES.value.load());
        EXPECT_TRUE(qdr::SCAN_AIRPORTS.value.load());
        EXPECT_THAT(scans.liveryLog, HasSubstr(said));
        EXPECT_THAT(scans.airportLog, HasSubstr(said));
        EXPECT_THAT(scans.liveryLog + scans.airportLog, Not(HasSubstr("passed by")));
        EXPECT_EQ(scans.told, farTold);
    }

    fs::rename(drive / "far-away", drive / "far");
    const auto back = scanBoth();
    EXPECT_EQ(back.liveries, qdr::LiveryScanOutcome::found);
    EXPECT_EQ(back.airports, qdr::AirportScanOutcome::found);
    EXPECT_EQ(back.told, "");
    EXPECT_FALSE(qdr::SCAN_LIVERIES.value.load());
    EXPECT_FALSE(qdr::SCAN_AIRPORTS.value.load());
    EXPECT_THAT(readFile(qdr::liveriesScannedPath), HasSubstr("title=\"Far\""));
    EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "LFPG.xml"));
}

}  // namespace
