/*
 * Runs airport scans over scenery folders built on disk, then checks the outcome, the generated
 * airport files, the logs and the SCAN_AIRPORTS setting. Tests steer the workers through hooks set
 * before the scan starts: the first is called inside a worker with its file, the second with the
 * file of a worker the walk has waited too long for, and the duration is that waiting limit. The
 * first hook runs on worker threads, so what it shares with the test body has to be synchronised.
 * Limits, close requests and target folders are program-wide state that the tests set and read
 * directly.
 */
#include "airport_scan/airport_scan.h"

#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "airport_scan/scan_sources.h"
#include "airports/apf_paths.h"
#include "core/encoding.h"
#include "core/zip_archive.h"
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
    // Workers call this from several threads at once, hence the lock. Paths are cut at the root by
    // text alone, so a package behind a folder link is recorded under the link's name and not its
    // target's. Forward slashes let one expected list serve every platform.
    void operator()(const fs::path& file) {
        std::lock_guard lock(mutex_);
        read_.insert(file.lexically_relative(root_).generic_string());
        names_.insert(file.filename().string());
    }
    // Hands out a copy made under the lock, so a caller can compare it even while a worker adds
    // entries.
    std::set<std::string> read() {
        std::lock_guard lock(mutex_);
        return read_;
    }
    // The file names of every read, repeated reads included.
    std::multiset<std::string> names() {
        std::lock_guard lock(mutex_);
        return names_;
    }

private:
    fs::path root_;
    // The mutex makes the recorder uncopyable, which is why tests pass it to the hooks with
    // std::ref. It therefore has to outlive the scan that calls it.
    std::mutex mutex_;
    std::set<std::string> read_;
    std::multiset<std::string> names_;
};

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". An empty part would match size + 1 times.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class AirportScan : public hmor::test::AirportScanTest {};

TEST_F(AirportScan, SkipList) {
    // The flag tells whether the entry is skipped. A folder deeper down counts as well as the
    // first one, as the SimObjects path shows, and length alone is enough: 249 characters pass and
    // 250 do not.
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
    // Asked of the real path, because the answer depends on how long the path of the test folder
    // itself is.
    const bool deepFits = qdr::platform::gf_pathFitsSystem(root / deepFolder / "x.bgl");
    // 255 characters below it: always skipped with a message.
    const std::string tooLong = "pkg-c/" + std::string(240, 'd') + "/x.bgl";
    std::vector<std::string> read = {"pkg-a/scenery/a.bgl", "pkg-a/scenery/B.BGL", "pkg-b/Statics/s.bgl"};
    std::vector<std::string> notRead = {
        "Some-Aircraft-Pack/scenery/x.bgl", "pkg-b/statics/s.bgl", "pkg-b/afcad updates/u.bgl",
        "pkg-b/x_heliports/h.bgl",          "fs-base-eham/f.bgl",  tooLong,
    };
    (deepFits ? read : notRead).push_back(deepFolder + "/x.bgl");
    // The files to be read are written first: where file names ignore case, pkg-b/Statics and
    // pkg-b/statics are one folder that keeps its first spelling, and that spelling is the one
    // expected in the record. Both lists get the same content, so the path alone decides what is
    // read.
    for (const auto& path : read) writeScenery(root / path, {sceneryAirport("EHAM", 1)});
    for (const auto& path : notRead) writeScenery(root / path, {sceneryAirport("EHAM", 1)});
    // A scenery file whose one section holds no airports. It lies beside files that are read, so
    // its absence from the record comes from its content and not from its folder.
    hmor::tools::BglFileSpec noAirports;
    noAirports.airportSection = false;
    noAirports.sectionsBefore = 1;
    hmor::tools::writeBgl(root / "pkg-a" / "scenery" / "objects.bgl", noAirports);
    writeFile(root / "pkg-a" / "scenery" / "readme.txt", "not scenery");
    // A package linked in from another folder is read like the others.
    writeScenery(dir / "elsewhere" / "pkg-d" / "scenery" / "d.bgl", {sceneryAirport("EHAM", 1)});
    // False where links cannot be made. The package is then left out of the expectation instead of
    // failing the test.
    const bool linked = hmor::test::makeFolderLink(dir / "elsewhere" / "pkg-d", root / "pkg-d");

    ReadRecorder recorder(root);
    qdr::gf_setAirportScanHooksForTests({std::ref(recorder), {}, std::chrono::milliseconds(10000)});
    EXPECT_EQ(qdr::gf_scanAirportFolders({root}), qdr::AirportScanOutcome::found);
    auto expected = read;
    if (linked) expected.push_back("pkg-d/scenery/d.bgl");
    // Compares the complete sets, so an unexpected read fails the test just as a missing one does.
    EXPECT_THAT(recorder.read(), UnorderedElementsAreArray(expected));
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);

    // A full scan: files in place, the scan log written, the setting switched off.
    EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "EHAM.xml"));
    // concat adds to the last name itself without a separator, so this is the folder's sibling
    // ending in .scan, not a child. It works on a temporary copy and leaves myThirdpartyFolder
    // unchanged.
    EXPECT_FALSE(fs::exists(fs::path(qdr::myThirdpartyFolder).concat(".scan")));
    EXPECT_THAT(scanLog(), HasSubstr("Scanning for addon  airports in " + root.string() + "\n"));
    // Several of the files read hold an EHAM made with the same arguments, yet the count is one
    // position and not a sum over the files.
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
    // The scan log carries the platform's separators, so both sides are brought to one form before
    // they are compared.
    const auto log = genericSeparators(scanLog());
    EXPECT_THAT(log, HasSubstr(skipped(tooLong)));
    if (!deepFits) {
        EXPECT_THAT(log, HasSubstr(skipped(deepFolder + "/x.bgl")));
    }
    EXPECT_FALSE(qdr::SCAN_AIRPORTS.value.load());
    // Changing the setting is not enough: the window must have been told as well, or its check
    // mark would still show the scan as on.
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
        // Both install paths name the same tree, so a difference in what is read can come from
        // SIM_CHOICE alone.
        qdr::MSFS_INSTALL_PATH.value.set(dir.path().string());
        qdr::MSFS_2024_INSTALL_PATH.value.set(dir.path().string());
        // Written anew in each round, because the scan of the MSFS 2020 round removes it.
        writeFile(qdr::mySimaddonFolder / "OLD1.txt", "archive/simaddon/OLD1.xml\n");
        ReadRecorder recorder(dir.path());
        qdr::gf_setAirportScanHooksForTests({std::ref(recorder), {}, std::chrono::milliseconds(10000)});
        // This entry works out the folders from the settings, unlike gf_scanAirportFolders, which
        // is handed them.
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
    // running counts the workers inside the hook at this moment, most keeps the highest value that
    // count reached, and started is raised near the end of the hook, so it counts those that got
    // through the waiting.
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> started{0};
    // The walk starts the next worker without waiting for this one: a worker stays until one has
    // run alongside (bounded), however slowly the machine schedules threads.
    const auto waitForCompany = [&] {
        // The time limit turns a scan that runs one worker at a time into a failed check below
        // instead of an endless wait. Once two workers have met, later ones pass straight through.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (most.load() < 2 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    qdr::gf_setAirportScanHooksForTests({[&](const fs::path&) {
                                             const int now = ++running;
                                             int seen = most.load();
                                             // Raises most to now unless it is already as high. A
                                             // failed exchange loads the current value into seen:
                                             // with now = 2 and seen = 1, another worker storing 3
                                             // first makes seen 3, and the loop ends without
                                             // lowering it.
                                             while (now > seen && !most.compare_exchange_weak(seen, now)) {
                                             }
                                             waitForCompany();
                                             // Keeps the workers overlapping a little longer, so
                                             // that a walk starting more of them than it may would
                                             // show in most.
                                             std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                             ++started;
                                             --running;
                                         },
                                         {},
                                         std::chrono::milliseconds(10000)});
    qdr::scanWorkersMax.store(3);
    qdr::gf_scanAirportFolders({root});
    EXPECT_EQ(started.load(), 12);
    // The lower bound gives this one its meaning: if the workers ran one after another, the limit
    // of three would hold without being tested.
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 2);
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);
}

TEST_F(AirportScan, HangingWorkerIsReportedAndWaitedFor) {
    // The scan measures its waiting on this clock while the scope lasts, so a limit of ten seconds
    // passes in far less real time.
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
                                                 // Each round adds a simulated second for about a
                                                 // millisecond of real time, so the 10000 ms limit is
                                                 // passed after some ten rounds. The loop ends when
                                                 // the second hook sets released.
                                                 clock.advance(std::chrono::seconds(1));
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                             }
                                             // Set after the loop, so finding it true once the
                                             // scan has returned shows that the worker got past
                                             // its hang and was not abandoned.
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
    // The ten seconds in the message are the 10000 ms handed over with the hooks.
    EXPECT_THAT(scanLog(), HasSubstr("Future wait timed out after 10 seconds"));
    EXPECT_THAT(scanLog(), HasSubstr("hang.bgl"));
    // The hanging worker's airport was still written: the scan waited for it.
    EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "EGLL.xml"));
    EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "EHAM.xml"));
}

TEST_F(AirportScan, CloseDuringTheWalkKeepsTheLastScansFiles) {
    const auto root = dir / "Community";
    for (int i = 0; i < 8; ++i) writeScenery(root / fmt::format("airport-{}", i) / "a.bgl", {sceneryAirport("EHAM", 2)});
    // Plays the result of an earlier scan, as the redirect on the next line does. Both must
    // survive, since a stopped scan has no complete set to replace them with.
    writeFile(qdr::myThirdpartyFolder / "LFPG.xml", "<root/>");
    writeFile(qdr::mySimaddonFolder / "EGLL.txt", "archive/simaddon/EGLL.xml\n");
    std::atomic<int> started{0};
    qdr::gf_setAirportScanHooksForTests({[&](const fs::path&) {
                                             // The atomic increment gives each worker its own
                                             // number, so exactly one of them sees 2 and asks for
                                             // the close while its file is in work.
                                             if (++started == 2) qdr::closeRequested.store(1);
                                         },
                                         {},
                                         std::chrono::milliseconds(10000)});
    // With one slot the walk cannot have started all eight files before the request. The check
    // below leaves the exact number open, because another worker may begin before the walk
    // notices.
    qdr::scanWorkersMax.store(1);
    EXPECT_EQ(qdr::gf_scanAirportFolders({root}), qdr::AirportScanOutcome::stopped);
    EXPECT_LT(started.load(), 8);
    // Left on, so that the next start scans again.
    EXPECT_TRUE(qdr::SCAN_AIRPORTS.value.load());
    EXPECT_EQ(readFile(qdr::myThirdpartyFolder / "LFPG.xml"), "<root/>");
    // EHAM was being read before the close, but a partial result is not put in place.
    EXPECT_FALSE(fs::exists(qdr::myThirdpartyFolder / "EHAM.xml"));
    EXPECT_TRUE(fs::exists(qdr::mySimaddonFolder / "EGLL.txt"));
    EXPECT_FALSE(fs::exists(fs::path(qdr::myThirdpartyFolder).concat(".scan")));
    EXPECT_TRUE(fs::exists(qdr::scanLogPath));
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);
}

// A worker that hangs on its file (a network drive gone silent) holds a close up for a bounded
// time of the program's clock, then is left to end by itself.
TEST_F(AirportScan, ACloseWaitsForAHangingWorkerOnlySoLong) {
    const auto root = dir / "Community";
    writeScenery(root / "airport-a" / "hang.bgl", {sceneryAirport("EHAM", 2)});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The hook holds its own copy of the shared future, because this worker outlives the scan. The
    // close is requested from inside the worker, so it surely comes while the file is being read.
    qdr::gf_setAirportScanHooksForTests({[released](const fs::path&) {
                                             qdr::gf_requestClose();
                                             released.wait();
                                         },
                                         {},
                                         std::chrono::milliseconds(10000)});
    // Nothing in the test body moves this clock, so the time found on it afterwards comes from the
    // scan's own waiting.
    qdr::ManualClock clock;
    const qdr::ScopedClock scopedClock(clock);
    const auto start = clock.now();
    // Runs on a thread of its own, so that the test can note after 20 real seconds that the scan
    // has not ended.
    auto scan = std::async(std::launch::async, [&] { return qdr::gf_scanAirportFolders({root}); });
    const bool ended = scan.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Has to come before scan.get(): a scan still waiting for its worker would otherwise block
    // there for good.
    release.set_value();
    EXPECT_TRUE(ended);
    EXPECT_EQ(scan.get(), qdr::AirportScanOutcome::stopped);
    EXPECT_GE(clock.now() - start, qdr::scanStopWaitLimit);
    EXPECT_LT(clock.now() - start, qdr::scanStopWaitLimit + std::chrono::seconds(1));
    EXPECT_THAT(scanLog(), HasSubstr("hang.bgl still being read at the close: left to end by itself"));
    EXPECT_TRUE(qdr::SCAN_AIRPORTS.value.load());
    // The worker ends by itself once its file answers.
    for (int i = 0; i < 2000 && qdr::scanWorkersActive.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);
}

TEST_F(AirportScan, NothingFoundAndMissingFolders) {
    writeFile(qdr::myThirdpartyFolder / "LFPG.xml", "<root/>");
    fs::create_directories(dir / "Community");
    // An empty folder walked to its end is a complete scan with an empty result, so the setting
    // goes off and older files are cleared, unlike in the failed walks further down.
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
    // The scan above switched the setting off. Without this line the check in the loop would fail
    // even when a failed scan leaves the setting alone.
    qdr::SCAN_AIRPORTS.value = true;
    for (const auto& folder : {dir / "missing", dir / "file"}) {
        SCOPED_TRACE(folder.string());
        // The second folder can be walked, yet one bad folder makes the whole scan fail: replacing
        // the old files after half a walk would lose the airports of the folder that was out of
        // reach.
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
    // Leaves 42 bytes of the second airport's record. EHAM lies wholly before the cut and is kept,
    // EGLL is lost, and the LFPG file shows that one refused file does not stop the others from
    // being read.
    image.bytes.resize(image.layout.airportRecords[1] + 42);  // not a whole number of words
    hmor::tools::writeBytes(root / "airport-cut" / "cut.bgl", image.bytes);
    writeScenery(root / "airport-ok" / "ok.bgl", {sceneryAirport("LFPG", 2)});
    qdr::gf_scanAirportFolders({root});
    EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "EHAM.xml"));
    EXPECT_FALSE(fs::exists(qdr::myThirdpartyFolder / "EGLL.xml"));
    EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "LFPG.xml"));
    EXPECT_THAT(scanLog(), HasSubstr("cut.bgl: truncated or corrupt scenery file, not read further"));
}

TEST_F(AirportScan, LinkLoopsAndSecondLinksAreEnteredOnce) {
    const auto root = dir / "Community";
    writeScenery(root / "pkg-a" / "scenery" / "a.bgl", {sceneryAirport("EHAM", 2)});
    // Long link names keep the walk short even where links were followed without end.
    const std::string loop(60, 'l');
    if (!hmor::test::makeFolderLink(root, root / (loop + "1"))) {
        GTEST_SKIP() << "no folder links here: Wine reports them made, but none appears";
    }
    // Since the first link worked, a failure from here on is an error and no longer a reason to
    // skip.
    ASSERT_TRUE(hmor::test::makeFolderLink(root, root / (loop + "2")));
    // Leads from inside the package back to its own top, a loop that does not pass through root.
    ASSERT_TRUE(hmor::test::makeFolderLink(root / "pkg-a", root / "pkg-a" / "scenery" / loop));
    ASSERT_TRUE(hmor::test::makeFolderLink(root / "pkg-a", root / "pkg-a-again"));

    ReadRecorder recorder(root);
    qdr::gf_setAirportScanHooksForTests({std::ref(recorder), {}, std::chrono::milliseconds(10000)});
    EXPECT_EQ(qdr::gf_scanAirportFolders({root}), qdr::AirportScanOutcome::found);
    // names() keeps repeats and leaves the folders out, so the check holds whichever of its two
    // names the package was entered by.
    EXPECT_THAT(recorder.names(), testing::ElementsAre("a.bgl"));
    EXPECT_FALSE(qdr::SCAN_AIRPORTS.value.load());
    // Each link that is not followed is named once, in the log and in the scan log.
    EXPECT_EQ(occurrences(hmor::test::logText(), "which this walk has entered already"), 4u);
    EXPECT_EQ(occurrences(scanLog(), "which this scan has entered already: not entered again"), 4u);
}

TEST_F(AirportScan, UnreachableLinkedPackageKeepsItsFilesOfTheLastScan) {
    const auto root = dir / "Community";
    const auto drive = dir / "drive";
    // A package on another drive gives a redirect and a generated file.
    writeScenery(drive / "somemaker-lfpg" / "scenery" / "lfpg.bgl", {sceneryAirport("LFPG", 2)});
    writeScenery(drive / "somemaker-lfpg" / "scenery" / "kjfk.bgl", {sceneryAirport("KJFK", 2)});
    fs::create_directories(root);
    if (!hmor::test::makeFolderLink(drive / "somemaker-lfpg", root / "somemaker-lfpg")) {
        GTEST_SKIP() << "no folder links here: Wine reports them made, but none appears";
    }
    const std::vector<std::string> farFiles = {"KJFK.xml", "LFPG.txt"};

    struct Case {
        const char* what;
        bool listLost;       // the last scan's list of sources is gone
        bool uninstalledKept;  // so the files of a package removed meanwhile stay one more scan
    };
    // The start-up scans only while SCAN_AIRPORTS is on.
    const auto scan = [&] {
        qdr::SCAN_AIRPORTS.value = true;
        return qdr::gf_scanAirportFolders({root});
    };
    for (const auto& c : {Case{"with the last scan's list", false, false}, Case{"list lost", true, true}}) {
        SCOPED_TRACE(c.what);
        // Written in each round, because the round before took the package away.
        writeScenery(root / "pkg-a" / "scenery" / "a.bgl", {sceneryAirport("EHAM", 2)});
        ASSERT_EQ(scan(), qdr::AirportScanOutcome::found);
        // Removed between the two scans, so the next one cannot look up which package a file came
        // from.
        if (c.listLost) fs::remove(qdr::scanSourcesPath);

        // The drive is not mounted, pkg-a was uninstalled and pkg-new installed.
        fs::rename(drive, dir / "drive-away");
        fs::remove_all(root / "pkg-a");
        writeScenery(root / "pkg-new" / "scenery" / "n.bgl", {sceneryAirport("EGLL", 2)});
        // Keeps the messages of the full scan before out of the log check below.
        hmor::test::restartLog();
        EXPECT_EQ(scan(), qdr::AirportScanOutcome::partial);
        for (const auto& name : farFiles) EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / name)) << name;
        EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / "EGLL.xml"));
        // With the list, EHAM is known to come from pkg-a, whose folder is gone, and is dropped.
        // Without it, EHAM might as well belong to the unreachable package, so it stays.
        EXPECT_EQ(fs::exists(qdr::myThirdpartyFolder / "EHAM.xml"), c.uninstalledKept);
        EXPECT_TRUE(qdr::SCAN_AIRPORTS.value.load());
        const auto said = (root / "somemaker-lfpg").string() + " is a link to " + (drive / "somemaker-lfpg").string() +
                          ", which cannot be reached";
        EXPECT_THAT(scanLog(), HasSubstr("===> " + said));
        EXPECT_THAT(hmor::test::logText(), HasSubstr(genericSeparators(said)));

        // Still not mounted at the next start: the files are kept again.
        EXPECT_EQ(scan(), qdr::AirportScanOutcome::partial);
        for (const auto& name : farFiles) EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / name)) << name;

        // The drive is back: a full scan.
        fs::rename(dir / "drive-away", drive);
        EXPECT_EQ(scan(), qdr::AirportScanOutcome::found);
        EXPECT_FALSE(qdr::SCAN_AIRPORTS.value.load());
        for (const auto& name : farFiles) EXPECT_TRUE(fs::exists(qdr::myThirdpartyFolder / name)) << name;
        EXPECT_FALSE(fs::exists(qdr::myThirdpartyFolder / "EHAM.xml"));
        // Brings the folder back to the state the next round starts from.
        fs::remove_all(root / "pkg-new");
    }
}

TEST_F(AirportScan, WalkEndedByAnErrorKeepsTheLastScansFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine lists a folder as the walk goes: a package removed after the walk began is never listed";
#endif
    const auto root = dir / "Community";
    for (const char* package : {"pkg-a", "pkg-b"}) {
        // Two files per package leave the walk something to do in the first package while the
        // other one disappears.
        for (const char* file : {"1.bgl", "2.bgl"}) writeScenery(root / package / file, {sceneryAirport("EHAM", 2)});
    }
    writeFile(qdr::myThirdpartyFolder / "LFPG.xml", "<root/>");
    // One worker at a time: while the first one runs, the walk has not left its package. The
    // other package vanishes (uninstalled, a network drive gone) after the walk listed it.
    std::atomic<bool> first{true};
    qdr::gf_setAirportScanHooksForTests({[&](const fs::path& file) {
                                             // exchange hands back the old value, so one call
                                             // alone sees true and removes a package. Later calls
                                             // return at once.
                                             if (!first.exchange(false)) return;
                                             // The order of a folder listing is not specified, so
                                             // the package to remove is chosen from the file at
                                             // hand.
                                             const auto other = file.parent_path().filename() == "pkg-a" ? "pkg-b" : "pkg-a";
                                             fs::remove_all(root / other);
                                         },
                                         {},
                                         std::chrono::milliseconds(10000)});
    qdr::scanWorkersMax.store(1);
    EXPECT_EQ(qdr::gf_scanAirportFolders({root}), qdr::AirportScanOutcome::failed);
    EXPECT_EQ(readFile(qdr::myThirdpartyFolder / "LFPG.xml"), "<root/>");
    // EHAM was read before the error, yet nothing from a walk that broke off replaces the last
    // scan's files.
    EXPECT_FALSE(fs::exists(qdr::myThirdpartyFolder / "EHAM.xml"));
    EXPECT_TRUE(qdr::SCAN_AIRPORTS.value.load());
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);
    const auto said = "The walk of " + root.string() + " ended at an error: ";
    EXPECT_THAT(scanLog(), HasSubstr("===> " + said));
    EXPECT_THAT(hmor::test::logText(), HasSubstr(genericSeparators(said)));
}

TEST_F(AirportScan, FilesForTheMakerHoldNoFolderAboveTheScannedOne) {
    // The user's own folders (the account name on Windows) lie above the Community folder.
    const auto root = dir / "Users" / "Jane Doe" / "Packages" / "Community";
    const auto package = root / "unknown-scenery-lfpg";
    writeScenery(package / "scenery" / "x.bgl", {sceneryAirport("LFPG", 2)});
    writeFile(package / "manifest.json", R"({"manufacturer": "Unknown Studio", "creator": "Someone"})");
    EXPECT_EQ(qdr::gf_scanAirportFolders({root}), qdr::AirportScanOutcome::found);

    qdr::ZipReader zip(qdr::tbloFolder / "tblo.zip");
    ASSERT_EQ(zip.entryCount(), 1u);
    std::string packed;
    // The entry may arrive in several blocks. They are joined first, because text split between
    // two blocks would escape the searches below.
    zip.readEntry(0, [&](std::span<const char> block) {
        packed.append(block.data(), block.size());
        return true;
    });
    // The expected path begins with the scanned folder's own name and drops what lies above it, in
    // the platform's separators.
    const auto bglPath = (fs::path("Community") / "unknown-scenery-lfpg" / "scenery" / "x.bgl").string();
    EXPECT_THAT(packed, HasSubstr("name=\"BGLpath\" value=\"" + bglPath + "\""));
    EXPECT_THAT(packed, Not(HasSubstr("Jane Doe")));
    // The installed file matches the packed one byte for byte, so the checks above hold for it
    // too.
    EXPECT_EQ(readFile(qdr::myThirdpartyFolder / "LFPG.xml"), packed);
}

}  // namespace
