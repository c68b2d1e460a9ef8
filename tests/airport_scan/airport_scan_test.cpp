#include "airport_scan/airport_scan.h"

#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "airports/apf_paths.h"
#include "core/encoding.h"
#include "core/parameters_file.h"
#include "platform/file_names.h"
#include "tests/airport_scan/scan_fixture.h"

namespace fs = std::filesystem;
using hmor::test::genericSeparators;
using hmor::test::readFile;
using hmor::test::sceneryAirport;
using hmor::test::writeFile;
using hmor::test::writeScenery;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing::UnorderedElementsAreArray;

namespace {

// The files the workers were started for, by their path below `root`.
class ReadRecorder {
public:
    explicit ReadRecorder(fs::path root) : root_(std::move(root)) {}
    void operator()(const fs::path& file) {
        std::lock_guard lock(mutex_);
        read_.insert(file.lexically_relative(root_).generic_string());
    }
    std::set<std::string> read() {
        std::lock_guard lock(mutex_);
        return read_;
    }

private:
    fs::path root_;
    std::mutex mutex_;
    std::set<std::string> read_;
};

class AirportScan : public hmor::test::AirportScanTest {};

TEST_F(AirportScan, SkipList) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"some-airport/scenery/x.bgl", false},
        {"Some-Aircraft-Pack/scenery/x.bgl", true},
        {"pkg/SimObjects/Airplanes/x.bgl", true},
        {"fs-base-genericairports/scenery/x.bgl", true},
        {"fsltl-traffic-base", true},
        {"gsx-pro", true},
        {"landingchallenge-eham", true},
        {std::string(249, 'a'), false},
        {std::string(250, 'a'), true},
        {std::string(120, 'a') + "\u00e9" + std::string(128, 'b'), false},  // 249 characters, 250 bytes
    };
    for (const auto& [path, skipped] : cases) EXPECT_EQ(qdr::gf_skipScanEntry(qdr::gf_utf82path(path)), skipped) << path;
}

TEST_F(AirportScan, WalkReadsOnlySceneryWithAirportsOutsideSkippedFolders) {
    // The user's own folders above the scanned one hold skip words: they do not count.
    const auto root = dir / "My Aircraft Simulators" / "Community";
    // 245 characters below the scanned folder: read where the system's file calls take the whole
    // path, skipped with a message where they do not (beyond MAX_PATH on Windows).
    const std::string deepFolder = "pkg-c/" + std::string(230, 'd');
    const bool deepFits = qdr::platform::gf_pathFitsSystem(root / deepFolder / "x.bgl");
    // 255 characters below it: always skipped with a message.
    const std::string tooLong = "pkg-c/" + std::string(240, 'd') + "/x.bgl";
    std::vector<std::string> read = {"pkg-a/scenery/a.bgl", "pkg-a/scenery/B.BGL", "pkg-b/Statics/s.bgl"};
    std::vector<std::string> notRead = {
        "Some-Aircraft-Pack/scenery/x.bgl", "pkg-b/statics/s.bgl", "pkg-b/afcad updates/u.bgl",
        "pkg-b/x_heliports/h.bgl",          "fs-base-eham/f.bgl",  tooLong,
    };
    (deepFits ? read : notRead).push_back(deepFolder + "/x.bgl");
    for (const auto& path : read) writeScenery(root / path, {sceneryAirport("EHAM", 1)});
    for (const auto& path : notRead) writeScenery(root / path, {sceneryAirport("EHAM", 1)});
    hmor::tools::BglFileSpec noAirports;
    noAirports.airportSection = false;
    noAirports.sectionsBefore = 1;
    hmor::tools::writeBgl(root / "pkg-a" / "scenery" / "objects.bgl", noAirports);
    writeFile(root / "pkg-a" / "scenery" / "readme.txt", "not scenery");
    // A package linked in from another folder is read like the others.
    writeScenery(dir / "elsewhere" / "pkg-d" / "scenery" / "d.bgl", {sceneryAirport("EHAM", 1)});
    const bool linked = hmor::test::makeFolderLink(dir / "elsewhere" / "pkg-d", root / "pkg-d");

    ReadRecorder recorder(root);
    qdr::gf_setAirportScanHooksForTests({std::ref(recorder), {}, std::chrono::milliseconds(10000)});
    EXPECT_EQ(qdr::gf_scanAirportFolders({root}), qdr::AirportScanOutcome::found);
    auto expected = read;
    if (linked) expected.push_back("pkg-d/scenery/d.bgl");
    EXPECT_THAT(recorder.read(), UnorderedElementsAreArray(expected));
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);

    // A full scan: files in place, the scan log written, the setting switched off.
    EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "EHAM.xml"));
    EXPECT_FALSE(fs::exists(fs::path(qdr::myThirdpartyFolder).concat(".scan")));
    EXPECT_THAT(scanLog(), HasSubstr("Scanning for addon  airports in " + root.string() + "\n"));
    EXPECT_THAT(scanLog(), HasSubstr("Generated EHAM.xml: 1 position\n"));
    // The message names the first folder or file on the way that is too long.
    const auto skipped = [&](const std::string& below) {
        fs::path path = root;
        for (const auto& part : fs::path(below)) {
            path /= part;
            if (path.lexically_relative(root).string().size() > 249 || !qdr::platform::gf_pathFitsSystem(path)) break;
        }
        return genericSeparators(fmt::format("===> {} skipped, its path is too long\n", path.string()));
    };
    const auto log = genericSeparators(scanLog());
    EXPECT_THAT(log, HasSubstr(skipped(tooLong)));
    if (!deepFits) {
        EXPECT_THAT(log, HasSubstr(skipped(deepFolder + "/x.bgl")));
    }
    EXPECT_FALSE(qdr::SCAN_AIRPORTS.value.load());
    EXPECT_THAT(window->checks, Contains(testing::Field(&hmor::test::RecordingWindow::Flag::on, false)));
}

TEST_F(AirportScan, ChosenSimulatorDecidesTheFolders) {
    struct Case {
        const char* choice;
        std::set<std::string> read;
        bool simaddonKept;
    };
    const std::vector<Case> cases = {
        {"MSFS 2020", {"Official/OneStore/airport-a/a.bgl", "Community/airport-b/b.bgl"}, false},
        {"MSFS 2024", {"Community/airport-b/b.bgl"}, true},
    };
    writeScenery(dir / "Official" / "OneStore" / "airport-a" / "a.bgl", {sceneryAirport("EHAM", 1)});
    writeScenery(dir / "Community" / "airport-b" / "b.bgl", {sceneryAirport("EGLL", 1)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        qdr::SIM_CHOICE.value.set(c.choice);
        qdr::MSFS_INSTALL_PATH.value.set(dir.path().string());
        qdr::MSFS_2024_INSTALL_PATH.value.set(dir.path().string());
        writeFile(qdr::mySimaddonFolder / "OLD1.txt", "archive/simaddon/OLD1.xml\n");
        ReadRecorder recorder(dir.path());
        qdr::gf_setAirportScanHooksForTests({std::ref(recorder), {}, std::chrono::milliseconds(10000)});
        qdr::gf_scanAirports();
        EXPECT_EQ(recorder.read(), c.read);
        EXPECT_EQ(fs::exists(qdr::mySimaddonFolder / "OLD1.txt"), c.simaddonKept);
    }
}

TEST_F(AirportScan, WorkersNeverExceedTheLimit) {
    const auto root = dir / "Community";
    for (int i = 0; i < 12; ++i) {
        writeScenery(root / fmt::format("airport-{}", i) / "a.bgl", {sceneryAirport("EHAM", 2)});
    }
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> started{0};
    // The walk starts the next worker without waiting for this one: a worker stays until one has
    // run alongside (bounded), however slowly the machine schedules threads.
    const auto waitForCompany = [&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (most.load() < 2 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    qdr::gf_setAirportScanHooksForTests({[&](const fs::path&) {
                                             const int now = ++running;
                                             int seen = most.load();
                                             while (now > seen && !most.compare_exchange_weak(seen, now)) {
                                             }
                                             waitForCompany();
                                             std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                             ++started;
                                             --running;
                                         },
                                         {},
                                         std::chrono::milliseconds(10000)});
    qdr::scanWorkersMax.store(3);
    qdr::gf_scanAirportFolders({root});
    EXPECT_EQ(started.load(), 12);
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 2);
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);
}

TEST_F(AirportScan, HangingWorkerIsReportedAndWaitedFor) {
    qdr::ManualClock clock;
    qdr::ScopedClock scoped(clock);
    const auto root = dir / "Community";
    writeScenery(root / "airport-hang" / "hang.bgl", {sceneryAirport("EGLL", 2)});
    for (int i = 0; i < 3; ++i) writeScenery(root / fmt::format("airport-{}", i) / "a.bgl", {sceneryAirport("EHAM", 2)});

    std::atomic<bool> released{false};
    std::atomic<bool> finished{false};
    qdr::gf_setAirportScanHooksForTests({[&](const fs::path& file) {
                                             if (file.filename() != "hang.bgl") return;
                                             // Hangs while simulated time runs on, until the walk gives up on it.
                                             while (!released) {
                                                 clock.advance(std::chrono::seconds(1));
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                             }
                                             finished = true;
                                         },
                                         [&](const fs::path& file) {
                                             // A worker still reading while the hanging one moves
                                             // simulated time on may be reported as well.
                                             if (file.filename() == "hang.bgl") released = true;
                                         },
                                         std::chrono::milliseconds(10000)});
    // The hanging worker holds one of two slots; the walk goes on with the other until it
    // waits for the oldest result.
    qdr::scanWorkersMax.store(2);
    qdr::gf_scanAirportFolders({root});
    EXPECT_TRUE(released);
    EXPECT_TRUE(finished);
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);
    EXPECT_THAT(scanLog(), HasSubstr("Future wait timed out after 10 seconds"));
    EXPECT_THAT(scanLog(), HasSubstr("hang.bgl"));
    // The hanging worker's airport was still written: the scan waited for it.
    EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "EGLL.xml"));
    EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "EHAM.xml"));
}

TEST_F(AirportScan, CloseDuringTheWalkKeepsTheLastScansFiles) {
    const auto root = dir / "Community";
    for (int i = 0; i < 8; ++i) writeScenery(root / fmt::format("airport-{}", i) / "a.bgl", {sceneryAirport("EHAM", 2)});
    writeFile(qdr::myThirdpartyFolder / "LFPG.xml", "<root/>");
    writeFile(qdr::mySimaddonFolder / "EGLL.txt", "archive/simaddon/EGLL.xml\n");
    std::atomic<int> started{0};
    qdr::gf_setAirportScanHooksForTests({[&](const fs::path&) {
                                             if (++started == 2) qdr::closeRequested.store(1);
                                         },
                                         {},
                                         std::chrono::milliseconds(10000)});
    qdr::scanWorkersMax.store(1);
    EXPECT_EQ(qdr::gf_scanAirportFolders({root}), qdr::AirportScanOutcome::stopped);
    EXPECT_LT(started.load(), 8);
    EXPECT_TRUE(qdr::SCAN_AIRPORTS.value.load());
    EXPECT_EQ(readFile(qdr::myThirdpartyFolder / "LFPG.xml"), "<root/>");
    EXPECT_FALSE(fs::exists(qdr::myThirdpartyFolder / "EHAM.xml"));
    EXPECT_TRUE(fs::exists(qdr::mySimaddonFolder / "EGLL.txt"));
    EXPECT_FALSE(fs::exists(fs::path(qdr::myThirdpartyFolder).concat(".scan")));
    EXPECT_TRUE(fs::exists(qdr::scanLogPath));
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);
}

TEST_F(AirportScan, NothingFoundAndMissingFolders) {
    writeFile(qdr::myThirdpartyFolder / "LFPG.xml", "<root/>");
    fs::create_directories(dir / "Community");
    EXPECT_EQ(qdr::gf_scanAirportFolders({dir / "Community"}), qdr::AirportScanOutcome::nothingFound);
    EXPECT_THAT(hmor::test::logText(), HasSubstr("Warning: Scan has not found any add-on airports"));
    EXPECT_TRUE(fs::exists(qdr::scanLogPath));
    EXPECT_FALSE(qdr::SCAN_AIRPORTS.value.load());
    // A scan rebuilds the folder from nothing.
    EXPECT_FALSE(fs::exists(qdr::myThirdpartyFolder / "LFPG.xml"));
    EXPECT_FALSE(fs::exists(qdr::tbloFolder));

    // A folder that cannot be walked (a drive not mounted): the last scan's files stay and the
    // scan runs again at the next start.
    writeFile(qdr::myThirdpartyFolder / "LFPG.xml", "<root/>");
    writeFile(dir / "file", "");
    qdr::SCAN_AIRPORTS.value = true;
    for (const auto& folder : {dir / "missing", dir / "file"}) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(qdr::gf_scanAirportFolders({folder, dir / "Community"}), qdr::AirportScanOutcome::failed);
        EXPECT_TRUE(qdr::SCAN_AIRPORTS.value.load());
        EXPECT_EQ(readFile(qdr::myThirdpartyFolder / "LFPG.xml"), "<root/>");
        EXPECT_FALSE(fs::exists(fs::path(qdr::myThirdpartyFolder).concat(".scan")));
    }
    const auto log = hmor::test::logText();
    EXPECT_THAT(log, HasSubstr(genericSeparators((dir / "missing").string()) + " does not exist, skipped!"));
    EXPECT_THAT(log, HasSubstr(genericSeparators((dir / "file").string()) + " is not a folder name, skipped!"));
    EXPECT_THAT(log, HasSubstr("The airport scan could not walk every folder: the airport files of the last scan "
                               "stay, the scan runs again at the next start"));
}

TEST_F(AirportScan, RefusedFileIsReportedAndTheScanGoesOn) {
    const auto root = dir / "Community";
    auto image = hmor::tools::makeBgl([] {
        hmor::tools::BglFileSpec spec;
        spec.airports = {sceneryAirport("EHAM", 3), sceneryAirport("EGLL", 3)};
        return spec;
    }());
    image.bytes.resize(image.layout.airportRecords[1] + 42);  // not a whole number of words
    hmor::tools::writeBytes(root / "airport-cut" / "cut.bgl", image.bytes);
    writeScenery(root / "airport-ok" / "ok.bgl", {sceneryAirport("LFPG", 2)});
    qdr::gf_scanAirportFolders({root});
    EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "EHAM.xml"));
    EXPECT_FALSE(fs::exists(qdr::myThirdpartyFolder / "EGLL.xml"));
    EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "LFPG.xml"));
    EXPECT_THAT(scanLog(), HasSubstr("cut.bgl: truncated or corrupt scenery file, not read further"));
}

}  // namespace
