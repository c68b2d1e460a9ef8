/*
 * Checks the walk through a package folder that finds aircraft.cfg files, hands them to a limited
 * number of worker threads and gathers the liveries in a global list. The tests build folder trees
 * in a temporary directory, walk them and compare the titles and the log. Hooks let a test step in
 * when a worker takes up a file and when the walk reports that it is still waiting for one, which
 * makes slow, failing and hanging workers repeatable. Worker limit, hooks, close request and
 * result list are shared by the whole process and must be put back after use.
 */
#include "liveries/livery_walk.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/app_shell.h"
#include "core/clock.h"
#include "liveries/livery_data.h"
#include "liveries/scan_lists.h"
#include "platform/file_names.h"
#include "tests/liveries/liveries_test_support.h"
#include "tests/support/test_env.h"
#include "tools/community_generator.h"

namespace fs = std::filesystem;
using hmor::test::TempDir;
using hmor::test::writeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

namespace {

// Keeps the order of the global list, so tests can compare order where it is defined and ignore it
// where it depends on the file system.
std::vector<std::string> titles() {
    std::vector<std::string> result;
    for (const auto& livery : qdr::scannedLiveries) result.push_back(livery.title);
    return result;
}

class LiveryWalk : public ::testing::Test {
protected:
    void SetUp() override {
        hmor::test::loadLiveryTestDbase();
        hmor::test::restartLog();
        qdr::scannedLiveries.clear();
        savedMax = qdr::scanWorkersMax.load();
    }
    void TearDown() override {
        // The hooks refer to local variables of the test that set them, so they must not stay
        // installed for the next walk.
        qdr::gf_setLiveryWalkHooksForTests({});
        qdr::scanWorkersMax.store(savedMax);
        qdr::scannedLiveries.clear();
    }
    void walk(const fs::path& package, int32_t rank = 1) { qdr::gf_searchLiveriesinFolder(rank, package); }

    qdr::LiveryScanSession session;
    TempDir dir;
    int32_t savedMax = 2;
};

TEST_F(LiveryWalk, FixturePackagesWhichFilesAndWhichReader) {
    const auto community = hmor::test::copyFixtureCommunity(dir.path());
    walk(community / "aig-aitraffic-oci-beta", 1);
    // Not the .bak file, not the folder below the package whose path holds "airport".
    EXPECT_THAT(titles(), UnorderedElementsAre("AIG Airbus A320 Lufthansa D-AIZZ", "AIG Airbus A320 British Airways",
                                               "AIG Airbus A320 Unknown Airline", "AIG Airbus A320 Star Reg",
                                               "AIG Airbus A320 Air France", "AIG Boeing 777-300ER KLM",
                                               "AIG Boeing 777-300ER Lufthansa Cargo",
                                               "AIG Boeing 777-300ER Registered"));
    // The rank passed to the walk has to arrive in each livery found.
    EXPECT_TRUE(std::all_of(qdr::scannedLiveries.begin(), qdr::scannedLiveries.end(),
                            [](const qdr::LiveryData& l) { return l.rank == 1; }));

    qdr::scannedLiveries.clear();
    walk(community / "user-aitraffic-mine", 5);
    // "Airports" is entered: the test for the descent words is case-sensitive.
    EXPECT_THAT(titles(), UnorderedElementsAre("My Cessna 172 N172S", "My Cessna 172 Club", "My Embraer 190 KLM"));

    qdr::scannedLiveries.clear();
    walk(community / "IVAO_MTL", 4);
    EXPECT_EQ(qdr::scannedLiveries.size(), 4u);
    // When the walk returns, its workers have ended and given back their slots.
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);
    EXPECT_EQ(hmor::test::logText().find("aborted"), std::string::npos);
}

// One and the same file is read in two ways. Under IVAO_MTL the result is KLM and B38M, which
// stand in the title, while under the lower-case name the file's own fields give DLH and A320.
// Where the file system ignores case both names are one folder, but the path passed in still
// differs.
TEST_F(LiveryWalk, ReaderChosenByThePackageName) {
    const char* cfg = "[General]\nicao_type_designator=A320\n[fltsim.0]\ntitle=B38M KLM one\nicao_airline=DLH\ntexture=X\n";
    for (const char* package : {"IVAO_MTL", "ivao_mtl"}) {
        const auto folder = dir / package / "SimObjects" / "Airplanes" / "IVAO_B38M";
        writeFile(folder / "AIRCRAFT.CFG", cfg);
        fs::create_directories(folder / "texture.X");
        qdr::scannedLiveries.clear();
        // Both rounds use the same title, so whatever the first one reported is cleared before the
        // second.
        qdr::gf_clearScanReportLists();
        walk(dir / package);
        ASSERT_EQ(qdr::scannedLiveries.size(), 1u) << package;
        EXPECT_EQ(hmor::test::describe(qdr::scannedLiveries.front()),
                  package == std::string("IVAO_MTL") ? "KLM|B38M|B38M KLM one||pax" : "DLH|A320|B38M KLM one||pax");
    }
}

TEST_F(LiveryWalk, DescentWordsApplyBelowThePackageFolderOnly) {
    const char* cfg = "[General]\nicao_type_designator=A320\n[fltsim.0]\ntitle={}\nicao_airline=DLH\n";
    // The folders above the package contain the word "airport" on purpose. If the walk tested the
    // whole path, it would find nothing here.
    const auto package = dir / "my-airport-sims" / "Community" / "user-aitraffic-mine";
    const auto write = [&](const fs::path& folder, const std::string& title) {
        // fmt::runtime is needed because the text is held in a pointer and can't be checked as a
        // format string at compile time.
        writeFile(folder / "aircraft.cfg", fmt::format(fmt::runtime(cfg), title));
    };
    write(package, "top");
    write(package / "SimObjects" / "Airplanes" / "A320", "deep");
    // This file and the three after it must not show up in the result. Each lies in or below a
    // folder with one of the descent words in its name, and "Airports" is entered before "lvfr"
    // stops the walk.
    write(package / "SimObjects" / "A320_CVT_" / "x", "converted");
    write(package / "inibuilds-a310", "inibuilds");
    write(package / "Airports" / "lvfr" / "x", "lvfr");
    write(package / "SimObjects" / "airport_tug", "tug file itself");
    walk(package);
    // A file whose own folder holds a word is still taken when it lies directly in a folder
    // that was entered; "airport_tug" is such a folder, but it is not entered.
    EXPECT_THAT(titles(), UnorderedElementsAre("top", "deep"));
}

TEST_F(LiveryWalk, PathLengthLinksAndUnreadableFolders) {
    const char* cfg = "[General]\nicao_type_designator=A320\n[fltsim.0]\ntitle={}\nicao_airline=DLH\n";
    const auto package = dir / "pkg";
    // Fills the last folder name until the whole path has the wanted number of bytes, with the
    // separator after the package counted in. The letter depends on the length: 249 gives "p" and
    // 250 gives "q", so the two are easy to tell apart in the log.
    const auto folderOfLength = [&](std::size_t bytes) {
        const auto base = (package / "").string();
        return fs::path(base + std::string(bytes - base.size(), 'a' + static_cast<char>(bytes % 26)));
    };
    // The name length is found by an unsigned subtraction, which would wrap round to a huge number
    // if the temporary path were longer than the target.
    ASSERT_LT((package / "").string().size(), 200u);
    writeFile(folderOfLength(249) / "aircraft.cfg", fmt::format(fmt::runtime(cfg), "249 bytes"));
    writeFile(folderOfLength(250) / "aircraft.cfg", fmt::format(fmt::runtime(cfg), "250 bytes"));
    writeFile(dir / "elsewhere" / "aircraft.cfg", fmt::format(fmt::runtime(cfg), "through a link"));
    // Making a link may fail on some systems, so the outcome is kept and the expected list is
    // built from it.
    const bool linked = hmor::test::makeFolderLink(dir / "elsewhere", package / "linked");
    writeFile(package / "locked" / "aircraft.cfg", fmt::format(fmt::runtime(cfg), "locked"));
    fs::permissions(package / "locked", fs::perms::none);
    walk(package);
    // Given back before the checks, so that the temporary directory can be removed whatever their
    // result.
    fs::permissions(package / "locked", fs::perms::owner_all);
    std::vector<std::string> expected;
    // The folder of 249 bytes is entered; its aircraft.cfg is read where the system's file calls
    // take a path that long (not on Windows, where it lies beyond MAX_PATH).
    const auto deepFile = folderOfLength(249) / "aircraft.cfg";
    const bool deepFileFits = qdr::platform::gf_pathFitsSystem(deepFile);
    if (deepFileFits) expected.push_back("249 bytes");
    if (linked) expected.push_back("through a link");
    // Where permissions don't hold the process back, the locked folder is read like the others and
    // its livery has to appear.
    if (!hmor::test::permissionsBind()) expected.push_back("locked");
    EXPECT_THAT(titles(), UnorderedElementsAreArray(expected));
    const auto log = hmor::test::logText();
    const auto skipped = [](const fs::path& path) {
        return hmor::test::genericSeparators(path.string()) + " skipped, its path is too long\n";
    };
    EXPECT_THAT(log, HasSubstr(skipped(folderOfLength(250))));
    // Either the file is read or the log says it was skipped; the two must not both happen, nor
    // neither.
    EXPECT_EQ(log.find(skipped(deepFile)) != std::string::npos, !deepFileFits);
}

TEST_F(LiveryWalk, LinkLoopsAreEnteredOnceAndLinksWithoutTargetAreGaps) {
    // The single title tells whether the model folder was read more than once: a second visit
    // would add another "once".
    const char* cfg = "[General]\nicao_type_designator=A320\n[fltsim.0]\ntitle=once\nicao_airline=DLH\n";
    const auto package = dir / "pkg";
    const auto model = package / "SimObjects" / "Airplanes" / "A320";
    writeFile(model / "aircraft.cfg", cfg);
    // Long link names keep the walk short even where links were followed without end.
    const std::string loop(60, 'l');
    if (!hmor::test::makeFolderLink(package, package / "SimObjects" / (loop + "1"))) {
        GTEST_SKIP() << "no folder links here: Wine reports them made, but none appears";
    }
    // This link leads out of the package to the folder above it, from which the package can be
    // reached again by its real path.
    ASSERT_TRUE(hmor::test::makeFolderLink(dir.path(), model / (loop + "2")));
    ASSERT_TRUE(hmor::test::makeFolderLink(model, package / "again"));
    ASSERT_TRUE(hmor::test::makeFolderLink(dir / "not mounted", package / "gone"));
    // Called directly because this test needs the returned result, which the walk helper drops.
    const auto result = qdr::gf_searchLiveriesinFolder(1, package);
    EXPECT_THAT(titles(), ElementsAre("once"));
    // A link without a target is listed as a gap, but the walk still counts as complete.
    EXPECT_TRUE(result.complete);
    ASSERT_EQ(result.gaps.size(), 1u);
    EXPECT_EQ(result.gaps.front().entry, package / "gone");
    EXPECT_EQ(result.gaps.front().kind, qdr::WalkGapKind::unreachableLink);
    const auto log = hmor::test::logText();
    std::size_t loops = 0;
    // Counts how often the message occurs, each search starting one character behind the last hit.
    for (auto at = log.find("which this walk has entered already"); at != std::string::npos;
         at = log.find("which this walk has entered already", at + 1)) {
        ++loops;
    }
    // The link back to the package, the second way to the model, and the package itself once
    // more in the folder above it, which the link up leads into.
    EXPECT_EQ(loops, 3u) << log;
    EXPECT_EQ(log.find("aborted"), std::string::npos) << log;
}

// A folder whose name is no valid text of the system (bytes that are not UTF-8; a lone surrogate
// on Windows) is walked like any other, and named readably.
TEST_F(LiveryWalk, AFolderNameThatIsNoTextIsWalked) {
#ifdef _WIN32
    const fs::path name(std::wstring(L"caf") + wchar_t(0xD800));
#else
    // The byte E9 opens a longer UTF-8 sequence, so at the end of a name it is no valid text.
    const fs::path name("caf\xE9");
#endif
    const auto folder = dir / "pkg" / "SimObjects" / name;
    std::error_code ec;
    // The error_code form is used because some file systems refuse such a name, and then the test
    // is skipped instead of failing on an exception.
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        GTEST_SKIP() << "no folder of such a name can be made here (Wine keeps names as UTF-8): " << ec.message();
    }
    writeFile(folder / "aircraft.cfg", "[General]\nicao_type_designator=A320\n[fltsim.0]\ntitle=odd\nicao_airline=DLH\n");
    // A folder that is passed over because of its name, placed below the odd one, so that the walk
    // deals with the unreadable path in this case too.
    writeFile(folder / "A320_CVT_" / "aircraft.cfg", "[General]\n");
    ASSERT_NO_THROW(walk(dir / "pkg"));
    EXPECT_THAT(titles(), ElementsAre("odd"));
    // The bytes EF BF BD are U+FFFD, the Unicode replacement character, in UTF-8. The source is
    // stored with forward slashes on every system.
    EXPECT_EQ(qdr::scannedSources.at("odd"), hmor::test::genericSeparators((dir / "pkg" / "SimObjects").string()) +
                                                  "/caf\xEF\xBF\xBD/aircraft.cfg");
}

TEST_F(LiveryWalk, CloseRequestEndsTheWalk) {
    // Ten liveries at two to a file make five files, so there is enough left to read after the
    // close request.
    hmor::tools::writeSyntheticCommunity(dir.path(), {1, 10, 2});
    qdr::scanWorkersMax.store(1);
    std::atomic<int> read{0};
    qdr::gf_setLiveryWalkHooksForTests({[&](const fs::path&) {
                                            // The request comes from inside the worker at its
                                            // first file, while the walk is still going on.
                                            if (++read == 1) qdr::gf_requestClose();
                                        },
                                        {},
                                        std::chrono::milliseconds(10000)});
    walk(dir / hmor::tools::syntheticPackageName(0));
    // The close request is process-wide. Left set, it would end the walks of later tests as well.
    qdr::gf_resetExitState();
    // The walk sees the request at its next entry, at the latest when it waits for the slot.
    EXPECT_LE(read.load(), 2);
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);
}

// A worker that hangs on its file holds a close up for a bounded time of the program's clock,
// then is left to end by itself.
TEST_F(LiveryWalk, ACloseWaitsForAHangingWorkerOnlySoLong) {
    writeFile(dir / "pkg" / "A320" / "aircraft.cfg", "[General]\nicao_type_designator=A320\n");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The shared future is captured by value, because the worker may outlive the walk and must
    // then still own what it waits on.
    qdr::gf_setLiveryWalkHooksForTests({[released](const fs::path&) {
                                            qdr::gf_requestClose();
                                            released.wait();
                                        },
                                        {},
                                        std::chrono::milliseconds(10000)});
    // The limit is measured on this clock and nothing in the test moves it forward, so the time
    // that passes comes from the waits of the walk itself.
    qdr::ManualClock clock;
    const qdr::ScopedClock scopedClock(clock);
    const auto start = clock.now();
    // Runs in a thread of its own, so a walk that does not end is noticed after 20 real seconds
    // instead of blocking the test program.
    auto walked = std::async(std::launch::async, [&] { return qdr::gf_searchLiveriesinFolder(1, dir / "pkg"); });
    const bool ended = walked.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Must come before get(): if the walk were still waiting for its worker, get() would block for
    // good.
    release.set_value();
    EXPECT_TRUE(ended);
    walked.get();
    qdr::gf_resetExitState();
    EXPECT_GE(clock.now() - start, qdr::scanStopWaitLimit);
    EXPECT_LT(clock.now() - start, qdr::scanStopWaitLimit + std::chrono::seconds(1));
    EXPECT_THAT(hmor::test::logText(), HasSubstr("aircraft.cfg still not read at the close: left to end by itself"));
    // The abandoned worker now finishes by itself. The loop gives it up to ten seconds, 2000 times
    // 5 milliseconds, so that it does not run on into the next test.
    for (int i = 0; i < 2000 && qdr::scanWorkersActive.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);
}

TEST_F(LiveryWalk, EmptyPackageChangesNothing) {
    // An entry from an earlier package. It shows that a walk adds to the list and does not replace
    // it.
    qdr::scannedLiveries.push_back({"DLH", "A320", "kept", "", 1, false});
    fs::create_directories(dir / "empty" / "SimObjects");
    writeFile(dir / "empty" / "readme.txt", "no liveries");
    walk(dir / "empty");
    EXPECT_THAT(titles(), ElementsAre("kept"));
    const auto log = hmor::test::logText();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(LiveryWalk, NeverMoreWorkersThanTheLimitAndResultsInWalkOrder) {
    hmor::tools::writeSyntheticCommunity(dir.path(), {1, 10, 2});
    const auto package = hmor::tools::syntheticPackageName(0);
    qdr::scanWorkersMax.store(2);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    qdr::gf_setLiveryWalkHooksForTests({[&](const fs::path&) {
                                            const int now = ++running;
                                            int seen = most.load();
                                            // Raises the highest number seen without a lock. A
                                            // failed exchange loads the current value into seen,
                                            // so the loop ends once this worker's number is stored
                                            // or another has stored one at least as high.
                                            while (now > seen && !most.compare_exchange_weak(seen, now)) {
                                            }
                                            // Keeps the worker busy for a moment, so that others
                                            // overlap with it and going over the limit would be
                                            // noticed.
                                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                            --running;
                                        },
                                        {},
                                        std::chrono::milliseconds(10000)});
    walk(dir / package);
    EXPECT_LE(most.load(), 2);
    // Two at once is likely but not certain, so just one is demanded.
    EXPECT_GE(most.load(), 1);
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);
    ASSERT_EQ(qdr::scannedLiveries.size(), 10u);
    // Each file's two liveries stay together and in file order.
    for (std::size_t i = 0; i < 10; i += 2) {
        const auto& first = qdr::scannedLiveries[i];
        const auto& second = qdr::scannedLiveries[i + 1];
        EXPECT_EQ(first.type, second.type);
        // The titles end in a six-digit number, and the second livery of a file has the next
        // number after the first. The order of the files among each other is not checked, as it
        // follows the folder's entries.
        EXPECT_EQ(std::stoi(first.title.substr(first.title.size() - 6)) + 1,
                  std::stoi(second.title.substr(second.title.size() - 6)));
    }
}

TEST_F(LiveryWalk, SlowWorkerIsWaitedForAndFailingWorkerIsLogged) {
    // Six liveries at two to a file make three files: one slow, one failing and one that is read
    // normally.
    hmor::tools::writeSyntheticCommunity(dir.path(), {1, 6, 2});
    const auto package = dir / hmor::tools::syntheticPackageName(0);
    const auto models = package / "SimObjects" / "Airplanes";
    const auto slowFile = models / "SYN_A20N_0001" / "aircraft.cfg";
    const auto failingFile = models / "SYN_A319_0002" / "aircraft.cfg";
    qdr::scanWorkersMax.store(2);
    std::atomic<bool> released{false};
    std::atomic<bool> slowDone{false};
    qdr::gf_setLiveryWalkHooksForTests({[&](const fs::path& file) {
                                            // An exception in a worker must cost this one file and
                                            // be logged, not end the program or the walk.
                                            if (file == failingFile) throw std::runtime_error("disk on fire");
                                            // The slow worker spins until the second hook sets the
                                            // flag, which happens when the walk reports that it is
                                            // waiting. The order is thus fixed without relying on
                                            // sleep times.
                                            if (file != slowFile) return;
                                            while (!released.load()) std::this_thread::yield();
                                            slowDone.store(true);
                                        },
                                        [&](const fs::path& file) {
                                            if (file == slowFile) released.store(true);
                                        },
                                        std::chrono::milliseconds(1)});
    // The waiting time of one millisecond set above is why the message below speaks of 0 seconds.
    walk(package);
    // The flag is set at the end of the slow worker's hook, so it proves that the walk did not
    // return before that worker was through.
    EXPECT_TRUE(slowDone.load());
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);
    // The failing file's two liveries are missing from the six; the slow file's two are there.
    EXPECT_EQ(qdr::scannedLiveries.size(), 4u);
    const auto names = titles();
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& t) { return t.starts_with("SYN A20N"); }), 2);
    const auto log = hmor::test::logText();
    EXPECT_NE(log.find("==> " + hmor::test::genericSeparators(slowFile.string()) + " still not read after 0 seconds, waiting for it\n"),
              std::string::npos);
    // Collected during the walk or after it, depending on the order of the folder's entries.
    EXPECT_TRUE(log.find("==> liveries inner search aborted: disk on fire\n") != std::string::npos ||
                log.find("==> liveries search aborted, futs outer, disk on fire\n") != std::string::npos)
        << log;
}

}  // namespace

namespace {

// A file with more sections than [fltsim.10000] would be rejected whole by the scan.
TEST(CommunityGenerator, RefusesMoreLiveriesPerFileThanTheScanReads) {
    TempDir dir;
    // 10002 liveries in one file would need the sections 0 to 10001, one beyond the last that is
    // read.
    EXPECT_THROW(hmor::tools::writeSyntheticCommunity(dir.path(), {1, 10002, 10002}), std::invalid_argument);
    // The refusal has to come before anything is written, so no half-made package is left behind.
    EXPECT_FALSE(fs::exists(dir / hmor::tools::syntheticPackageName(0)));
}

}  // namespace
