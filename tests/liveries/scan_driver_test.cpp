#include "liveries/scan_driver.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

#include "core/app_shell.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/kept_packages.h"
#include "core/settings_keys.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "liveries/livery_cache.h"
#include "liveries/livery_matcher.h"
#include "liveries/livery_tables.h"
#include "liveries/livery_walk.h"
#include "liveries/regcode_files.h"
#include "tests/liveries/liveries_test_support.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::logText;
using hmor::test::readFile;
using hmor::test::TempDir;
using hmor::test::writeFile;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Each line appears in the text, in this order.
void expectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    std::size_t from = 0;
    for (const auto& line : lines) {
        const auto at = text.find(line, from);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n--- in:\n" << text;
        from = at + line.size();
    }
}

// An aircraft.cfg of an A320 with two liveries.
std::string twoA320Liveries(const char* title0, const char* airline0, const char* title1, const char* airline1) {
    return fmt::format("[General]\nicao_type_designator=A320\n[fltsim.0]\ntitle={}\nicao_airline={}\n"
                       "[fltsim.1]\ntitle={}\nicao_airline={}\n",
                       title0, airline0, title1, airline1);
}

// A Community folder with a package of its own (two liveries) and, at `link` below it, a link
// to a package on a drive (two more liveries).
struct LinkedDriveCommunity {
    LinkedDriveCommunity(const fs::path& place, const char* linkBelowCommunity)
        : community(place / "Community"), drive(place / "drive"), link(community / linkBelowCommunity) {}
    // False where no folder links can be made.
    bool make() const {
        writeFile(community / "user-aitraffic-mine" / "SimObjects" / "Mine" / "aircraft.cfg",
                  twoA320Liveries("Mine KLM", "KLM", "Mine SAS", "SAS"));
        writeFile(drive / "package" / "SimObjects" / "A320" / "aircraft.cfg",
                  twoA320Liveries("Drive DLH", "DLH", "Drive BAW", "BAW"));
        fs::create_directories(link.parent_path());
        return hmor::test::makeFolderLink(drive / "package", link);
    }
    fs::path community;
    fs::path drive;
    fs::path link;
};

class ScanDriver : public ::testing::Test {
protected:
    void SetUp() override {
        hmor::test::loadLiveryTestDbase();
        fs::remove_all("output");
        fs::remove_all("input");
        fs::create_directories(fs::path("output") / "info");
        hmor::test::restartLog();
        qdr::gf_resetExitState();
        qdr::gf_markLiveryTablesInUse(false);
        qdr::gf_clearLiveryTables();
        qdr::liveriesProcessed = false;
        qdr::SCAN_LIVERIES.value = true;
        qdr::LIG_AUTOMATIC.value = true;
        qdr::LIG_PRIORITIZE.value = true;
        qdr::gf_installWindowPort(window);
        community = hmor::test::copyFixtureCommunity(dir.path());
    }
    void TearDown() override {
        qdr::gf_forgetKeptPackages();
        qdr::gf_installWindowPort(nullptr);
        qdr::gf_setLiveryWalkHooksForTests({});
        qdr::gf_resetExitState();
        for (auto* folder : {&qdr::lfolder0, &qdr::lfolder1}) folder->value.set("");
        setInstallPath("");
        qdr::gf_markLiveryTablesInUse(false);
        qdr::gf_clearLiveryTables();
        qdr::liveriesProcessed = false;
        qdr::scannedLiveries.clear();
        fs::remove_all("output");
    }

    // Whether the package selector ended enabled (true when it was never touched).
    bool selectorEnabled() const {
        for (auto it = window->enables.rbegin(); it != window->enables.rend(); ++it) {
            if (it->id == qdr::AI_PACKAGE_SELECTOR.controlId) return it->on;
        }
        return true;
    }
    static void setInstallPath(const std::string& path) {
        for (auto* setting : {&qdr::MSFS_INSTALL_PATH, &qdr::MSFS_2024_INSTALL_PATH}) setting->value.set(path);
    }
    // As the log gives it (genericSeparators).
    std::string package(const char* name) const { return hmor::test::genericSeparators((community / name).string()); }

    std::shared_ptr<hmor::test::RecordingWindow> window = std::make_shared<hmor::test::RecordingWindow>();
    TempDir dir;
    fs::path community;
};

TEST_F(ScanDriver, ScanThenCacheThenTables) {
    setInstallPath(dir.path().string());
    const auto place = qdr::gf_chosenSimScanPlace(1);
    EXPECT_EQ(place.community, community);
    qdr::gf_scanLiveries(place);

    EXPECT_FALSE(qdr::SCAN_LIVERIES.value.load());
    EXPECT_TRUE(selectorEnabled());
    ASSERT_TRUE(fs::exists(qdr::liveriesScannedPath));
    expectInOrder(logText(), {
                                 "\n++++++++++++++++++++++++ liveries scan automatic starts ++++++++++++++++++++++++++++++++\n",
                                 fmt::format("8 liveries found in {}\n", package("aig-aitraffic-oci-beta")),
                                 fmt::format("4 liveries found in {}\n", package("fsltl-traffic-base")),
                                 fmt::format("4 liveries found in {}\n", package("justflight-aircraft-traffic-fleet")),
                                 fmt::format("4 liveries found in {}\n", package("IVAO_MTL")),
                                 fmt::format("3 liveries found in {}\n", package("user-aitraffic-mine")),
                                 "23 in total\n",
                                 "22 liveries in output/LiveriesScanned.xml",
                                 "\nErrors:\n",
                                 "\n++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++\n",
                             });

    hmor::test::restartLog();
    qdr::gf_processScannedLiveries();
    EXPECT_EQ(qdr::gf_windowGlobals().liveryCount.load(), 22);
    expectInOrder(logText(), {
                                 "22 liveries read from output/LiveriesScanned.xml\n",
                                 "9 registration codes\n",
                                 "10 airlines, 7 pax aircraft models and 3 cargo aircraft models\n",
                                 "0 similar model definitions\n",
                                 "Category Light: 2 pax liveries\n  C172\n",
                                 "Category Buzjets: No livery found\n",
                                 "Category Large: 16 pax liveries and 1 cargo liverie\n  A320,B38M,B738,DH8D,E190\n",
                                 "Category Heavy: 1 pax liverie and 2 cargo liveries\n  B748,B77W\n",
                                 "Category HighPerf: No livery found\n",
                                 "Category Rotorcraft: No livery found\n",
                                 "2 models have a generic livery\n  B738,DH8D\n",
                             });
    // LIG_PRIORITIZE: SAS B738 only from the first package that has it.
    EXPECT_EQ(qdr::airlinePaxLiveries.at("SAS").at("B738").size(), 1U);
    EXPECT_EQ(qdr::regcodeLiveries.at("D-AIZZ"), "AIG Airbus A320 Lufthansa D-AIZZ");
    EXPECT_TRUE(qdr::liveriesProcessed.load());

    qdr::TrafficAc record;
    record.airline = "DLH";
    record.acType = "A320";
    record.registration = "D-AIZZ";
    qdr::gf_matchLiveLivery(record);
    EXPECT_EQ(record.liveryTitle, "AIG Airbus A320 Lufthansa D-AIZZ");

    // Once per process.
    qdr::gf_processScannedLiveries();
    EXPECT_THAT(logText(), HasSubstr("Processing scanned liveries skipped; already done in previous start-up"));
    EXPECT_EQ(qdr::airlinePaxLiveries.at("SAS").at("B738").size(), 1U);
}

TEST_F(ScanDriver, FolderStatesAndWithoutPriority) {
    qdr::LIG_PRIORITIZE.value = false;
    TempDir empty;
    writeFile(empty / "note.txt", "not a folder");
    const std::vector<fs::path> folders = {package("fsltl-traffic-base"), "", empty.path(), empty / "note.txt",
                                           empty / "missing", package("IVAO_MTL")};
    EXPECT_EQ(qdr::gf_scanFolders(folders, 1), qdr::LiveryScanOutcome::found);
    expectInOrder(logText(), {
                                 fmt::format("4 liveries found in {}\n", package("fsltl-traffic-base")),
                                 fmt::format("No liveries found in {}\n", hmor::test::genericSeparators(empty.path().string())),
                                 fmt::format("{} is not a folder name, skipped!\n", hmor::test::genericSeparators((empty / "note.txt").string())),
                                 fmt::format("{} does not exist, skipped!\n", hmor::test::genericSeparators((empty / "missing").string())),
                                 fmt::format("4 liveries found in {}\n", package("IVAO_MTL")),
                                 "8 in total\n",
                                 "8 liveries in output/LiveriesScanned.xml",
                             });
    EXPECT_THAT(readFile(qdr::liveriesScannedPath), HasSubstr("B738W SAS Scandinavian"));

    EXPECT_EQ(qdr::gf_scanFolders({package("IVAO_MTL")}, 1), qdr::LiveryScanOutcome::found);
    EXPECT_THAT(logText(), Not(HasSubstr("4 in total")));
}

TEST_F(ScanDriver, NothingToScan) {
    qdr::gf_scanLiveries({community, 1});
    const auto cache = readFile(qdr::liveriesScannedPath);
    qdr::SCAN_LIVERIES.value = true;

    const auto expectError = [this](const qdr::LiveryScanPlace& place, const char* text) {
        try {
            qdr::gf_scanLiveries(place);
            ADD_FAILURE() << "no error";
        } catch (const qdr::UserErrorException& e) {
            EXPECT_THAT(e.what(), HasSubstr(text));
        }
        EXPECT_TRUE(qdr::SCAN_LIVERIES.value.load());
        EXPECT_TRUE(selectorEnabled());
    };
    setInstallPath("");
    expectError(qdr::gf_chosenSimScanPlace(1), "43: Automatic scan has not found any AI packages");

    TempDir noPackages;
    expectError({noPackages.path(), 1}, "43: Automatic scan has not found any AI packages");

    fs::create_directories(noPackages / "aig-aitraffic-oci-empty");
    expectError({noPackages.path(), 1}, "143: Automatic scan has not found any liveries");

    qdr::LIG_AUTOMATIC.value = false;
    qdr::lfolder0.value.set((noPackages / "aig-aitraffic-oci-empty").string());
    expectError({community, 1}, "53: no liveries found");
    qdr::lfolder1.value.set((noPackages / "missing").string());
    expectError({community, 1}, "243: the path pointed to by parameter 'lfolder1' does not exist");

    // The cache of the last complete scan is still there.
    EXPECT_EQ(readFile(qdr::liveriesScannedPath), cache);
}

// A scan asked for later in the same process (the box ticked during a run, which restarts it) is
// loaded by the start that made it; without a new scan the tables are built once.
TEST_F(ScanDriver, ANewScanInTheSameProcessIsLoaded) {
    qdr::gf_scanLiveries({community, 1});
    qdr::gf_processScannedLiveries();
    ASSERT_EQ(qdr::gf_windowGlobals().liveryCount.load(), 22);

    fs::remove_all(community / "user-aitraffic-mine");
    qdr::SCAN_LIVERIES.value = true;
    hmor::test::restartLog();
    qdr::gf_scanLiveries({community, 1});
    qdr::gf_processScannedLiveries();
    EXPECT_THAT(logText(), Not(HasSubstr("Processing scanned liveries skipped")));
    EXPECT_LT(qdr::gf_windowGlobals().liveryCount.load(), 22);

    qdr::gf_processScannedLiveries();
    EXPECT_THAT(logText(), HasSubstr("Processing scanned liveries skipped; already done in previous start-up"));
}

TEST_F(ScanDriver, StopHalfWayKeepsTheScanSettingAndTheOldCache) {
    writeFile(qdr::liveriesScannedPath, "the previous cache");
    qdr::gf_setLiveryWalkHooksForTests(
        {[](const fs::path&) { qdr::gf_requestExit(qdr::ExitReason::newFlight, 45); }, {}, std::chrono::milliseconds(10000)});

    qdr::gf_scanLiveries({community, 1});

    EXPECT_TRUE(qdr::SCAN_LIVERIES.value.load());
    EXPECT_EQ(readFile(qdr::liveriesScannedPath), "the previous cache");
    EXPECT_TRUE(selectorEnabled());
    EXPECT_THAT(logText(), Not(HasSubstr("liveries scan ends")));
}

// A worker that hangs on its file when a close stops the scan is left to end by itself, and the
// program may scan again in the same process (a restart) before it does. The old worker reaches
// into nothing of the new scan: the new scan keeps the livery of the file the old worker still
// reads, and the don't-use titles are never changed under a worker's search.
TEST_F(ScanDriver, AWorkerLeftAtACloseReachesIntoNoLaterScan) {
    const auto package = dir / "pkg";
    writeFile(package / "A320" / "aircraft.cfg",
              "[General]\nicao_type_designator=A320\n[fltsim.0]\ntitle=Slow Livery\nicao_airline=DLH\n");
    writeFile(qdr::gf_myRegcodesFolder() / "mine.txt", "A title the user does not want to see in the simulator\n");
    // The first scan's worker asks for the close and hangs until the second scan's worker lets
    // it go, by a flag that orders nothing (only the program's own locks stand between the old
    // worker and the new scan's lists); the second waits until the first has ended.
    std::atomic<int> reads{0};
    std::atomic<bool> released{false};
    qdr::gf_setLiveryWalkHooksForTests({[&](const fs::path&) {
                                            if (reads.fetch_add(1) == 0) {
                                                qdr::gf_requestClose();
                                                while (!released.load(std::memory_order_relaxed)) {
                                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                                }
                                                return;
                                            }
                                            released.store(true, std::memory_order_relaxed);
                                            hmor::test::eventually([] { return qdr::scanWorkersActive.load() == 1; },
                                                                   std::chrono::seconds(20));
                                        },
                                        {},
                                        std::chrono::milliseconds(10000)});
    {
        qdr::ManualClock clock;
        const qdr::ScopedClock scopedClock(clock);
        EXPECT_EQ(qdr::gf_scanFolders({package}, 1), qdr::LiveryScanOutcome::stopped);
    }
    qdr::gf_resetExitState();
    ASSERT_EQ(qdr::scanWorkersActive.load(), 1) << "the first worker runs on";

    EXPECT_EQ(qdr::gf_scanFolders({package}, 1), qdr::LiveryScanOutcome::found);
    EXPECT_EQ(reads.load(), 2);
    EXPECT_EQ(qdr::scanWorkersActive.load(), 0);
    EXPECT_THAT(readFile(qdr::liveriesScannedPath), HasSubstr("Slow Livery"));
    EXPECT_FALSE(fs::exists(fs::path("output") / "errors" / "IncompleFltsimSections.txt"));
}

TEST_F(ScanDriver, AWalkEndedByAnErrorKeepsTheOldCache) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine lists a folder as the walk goes: a folder removed after the walk began is never listed";
#endif
    writeFile(qdr::liveriesScannedPath, "the previous cache");
    const char* cfg = "[General]\nicao_type_designator=A320\n[fltsim.0]\ntitle=x\nicao_airline=DLH\n";
    const auto package = dir / "pkg";
    for (const char* model : {"m1", "m2"}) {
        writeFile(package / model / "aircraft.cfg", cfg);
        writeFile(package / model / "sub" / "aircraft.cfg", cfg);
    }
    // One worker at a time: while the first one runs, the walk has not left its model's folder.
    // The other model's folder vanishes (a network drive gone) after the walk listed it.
    std::atomic<bool> first{true};
    qdr::gf_setLiveryWalkHooksForTests({[&](const fs::path& file) {
                                            if (!first.exchange(false)) return;
                                            const auto model = *file.lexically_relative(package).begin();
                                            fs::remove_all(package / (model == "m1" ? "m2" : "m1"));
                                        },
                                        {},
                                        std::chrono::milliseconds(10000)});
    const auto savedMax = qdr::scanWorkersMax.load();
    qdr::scanWorkersMax.store(1);
    const auto outcome = qdr::gf_scanFolders({package}, 1);
    qdr::scanWorkersMax.store(savedMax);

    EXPECT_EQ(outcome, qdr::LiveryScanOutcome::stopped);
    EXPECT_EQ(readFile(qdr::liveriesScannedPath), "the previous cache");
    EXPECT_THAT(logText(), HasSubstr("==> liveries search in " + hmor::test::genericSeparators(package.string()) + " ended at an error: "));
}

TEST_F(ScanDriver, TablesStayWhileARunUsesThem) {
    qdr::gf_scanLiveries({community, 1});
    qdr::gf_processScannedLiveries();
    qdr::gf_reserveLiveryTables();
    EXPECT_FALSE(qdr::gf_clearLiveryTables());
    qdr::liveriesProcessed = false;
    qdr::gf_processScannedLiveries();
    EXPECT_THAT(logText(), HasSubstr("==> The livery tables are in use by a run and are not built again now"));
    EXPECT_FALSE(qdr::airlineLiveries.empty());

    qdr::gf_releaseLiveryTables();
    EXPECT_TRUE(qdr::gf_clearLiveryTables());
    qdr::gf_processScannedLiveries();
    EXPECT_EQ(qdr::airlinePaxLiveries.at("SAS").at("B738").size(), 1U);
}

// A package behind a link that cannot be reached keeps its liveries of the last scan with its own
// rank, so prioritisation keeps them over a later package's liveries of the same airline and
// type, as the last complete scan did: also from a cache written before it named its sources,
// from one with a damaged entry, and from one whose "src" is not a valid index. Damaged entries
// of the package cannot be kept, but they still keep the scan on.
TEST_F(ScanDriver, KeptLiveriesKeepTheRankOfTheirPackage) {
    struct Row {
        const char* what;
        std::function<std::string(const std::string&)> edit;  // of the last complete scan's cache
        const char* logged;
        bool linkedKept;
    };
    const auto replaced = [](const char* pattern, const char* by) {
        return [=](const std::string& cache) { return std::regex_replace(cache, std::regex(pattern), by); };
    };
    const Row rows[] = {
        {"as written", [](const std::string& cache) { return cache; }, "", true},
        {"written before sources",
         [](const std::string& cache) {
             return std::regex_replace(std::regex_replace(cache, std::regex(R"( src="\d+")"), ""),
                                       std::regex(R"(<sources>[\s\S]*</sources>)"), "");
         },
         "", true},
        {"with a damaged entry", replaced("<liveries>", R"(<liveries><liv type="A320" title="Broken"/>)"),
         "==> 1 damaged entry of output/LiveriesScanned.xml skipped: entry 1 ('Broken') has no 'airl'\n", true},
        {"with src -1", replaced(R"((title="Linked A"[^>]*) src="\d+")", R"($1 src="-1")"), "", true},
        {"with the package's entries damaged", replaced(R"( airl="DLH"( type="A320" title="Linked))", "$1"),
         "==> 2 damaged entries of output/LiveriesScanned.xml skipped: entry 2 ('Linked A') has no 'airl'; entry 3 "
         "('Linked B') has no 'airl'\n",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir place;
        const auto drive = place / "drive";
        const auto linked = place / "first";
        writeFile(drive / "first" / "SimObjects" / "A320" / "aircraft.cfg",
                  twoA320Liveries("Linked A", "DLH", "Linked B", "DLH"));
        writeFile(place / "second" / "SimObjects" / "A320" / "aircraft.cfg",
                  twoA320Liveries("Second DLH", "DLH", "Second BAW", "BAW"));
        if (!hmor::test::makeFolderLink(drive / "first", linked)) {
            GTEST_SKIP() << "no folder links here: Wine reports them made, but none appears";
        }
        const std::vector<fs::path> folders = {linked, place / "second"};
        ASSERT_EQ(qdr::gf_scanFolders(folders, 1), qdr::LiveryScanOutcome::found);
        const auto complete = readFile(qdr::liveriesScannedPath);
        ASSERT_THAT(complete, HasSubstr("title=\"Linked A\""));
        ASSERT_THAT(complete, Not(HasSubstr("title=\"Second DLH\"")));

        writeFile(qdr::liveriesScannedPath, row.edit(complete));
        fs::rename(drive / "first", drive / "first-away");
        hmor::test::restartLog();
        EXPECT_EQ(qdr::gf_scanFolders(folders, 1), qdr::LiveryScanOutcome::partial);

        const auto cache = readFile(qdr::liveriesScannedPath);
        EXPECT_EQ(cache.find("title=\"Linked A\"") != std::string::npos, row.linkedKept);
        EXPECT_EQ(cache.find("title=\"Linked B\"") != std::string::npos, row.linkedKept);
        EXPECT_EQ(cache.find("title=\"Second DLH\"") != std::string::npos, !row.linkedKept);
        EXPECT_THAT(cache, HasSubstr("title=\"Second BAW\""));
        const auto log = logText();
        EXPECT_THAT(log, HasSubstr(fmt::format("{} of the last scan kept until its package can be reached again\n",
                                               row.linkedKept ? "2 liveries" : "0 liveries")));
        EXPECT_THAT(log, HasSubstr(row.logged));
    }
}

// A cache written before it named its sources cannot tell a livery of the unreachable package
// from one removed from a package that is still there: a partial scan keeps both, marked, and
// the next partial scan keeps neither again; the package out of reach keeps the scan on.
TEST_F(ScanDriver, LiveriesOfAnUnknownSourceAreKeptForOneScanOnly) {
    TempDir place;
    const auto drive = place / "drive";
    const auto linked = place / "first";
    const auto second = place / "second" / "SimObjects" / "A320" / "aircraft.cfg";
    const char* cfg = "[General]\nicao_type_designator=A320\n[fltsim.0]\ntitle={}\nicao_airline={}\n";
    writeFile(drive / "first" / "SimObjects" / "A320" / "aircraft.cfg",
              fmt::format(fmt::runtime(cfg), "Linked A", "DLH"));
    writeFile(second, fmt::format(fmt::runtime(cfg), "Second BAW", "BAW") + "[fltsim.1]\ntitle=Second KLM\nicao_airline=KLM\n");
    if (!hmor::test::makeFolderLink(drive / "first", linked)) {
        GTEST_SKIP() << "no folder links here: Wine reports them made, but none appears";
    }
    const std::vector<fs::path> folders = {linked, place / "second"};
    ASSERT_EQ(qdr::gf_scanFolders(folders, 1), qdr::LiveryScanOutcome::found);
    // As written before sources were; then the link's target goes away and a livery is removed
    // from the package that stays.
    const auto complete = readFile(qdr::liveriesScannedPath);
    writeFile(qdr::liveriesScannedPath, std::regex_replace(std::regex_replace(complete, std::regex(R"( src="\d+")"), ""),
                                                           std::regex(R"(<sources>[\s\S]*</sources>)"), ""));
    fs::rename(drive / "first", drive / "first-away");
    writeFile(second, fmt::format(fmt::runtime(cfg), "Second BAW", "BAW"));
    const auto has = [](const std::string& cache, const char* title) {
        return cache.find(fmt::format("title=\"{}\"", title)) != std::string::npos;
    };

    hmor::test::restartLog();
    EXPECT_EQ(qdr::gf_scanFolders(folders, 1), qdr::LiveryScanOutcome::partial);
    auto cache = readFile(qdr::liveriesScannedPath);
    EXPECT_TRUE(has(cache, "Linked A"));
    EXPECT_TRUE(has(cache, "Second KLM"));
    EXPECT_THAT(cache, HasSubstr("title=\"Second KLM\" unchecked=\"true\""));
    EXPECT_THAT(logText(), HasSubstr("2 liveries of the last scan kept until its package can be reached again\n"
                                     "          2 of them of a source the last scan did not name: kept for this scan only\n"));

    hmor::test::restartLog();
    EXPECT_EQ(qdr::gf_scanFolders(folders, 1), qdr::LiveryScanOutcome::partial);
    cache = readFile(qdr::liveriesScannedPath);
    EXPECT_FALSE(has(cache, "Linked A"));
    EXPECT_FALSE(has(cache, "Second KLM"));
    EXPECT_TRUE(has(cache, "Second BAW"));
    EXPECT_THAT(logText(), HasSubstr("2 liveries of the last scan not kept again: kept once already, where from is not "
                                     "known\n"));

    EXPECT_EQ(qdr::gf_scanFolders(folders, 1), qdr::LiveryScanOutcome::partial);
}

// With the scan off, a damaged entry of the cache costs only itself: the tables are built from
// the others.
TEST_F(ScanDriver, ADamagedCacheEntryAtTheStartIsSkipped) {
    qdr::gf_scanLiveries({community, 1});
    ASSERT_FALSE(qdr::SCAN_LIVERIES.value.load());
    auto cache = readFile(qdr::liveriesScannedPath);
    cache = std::regex_replace(cache, std::regex(R"(<liv airl="[^"]*")"), "<liv", std::regex_constants::format_first_only);
    writeFile(qdr::liveriesScannedPath, cache);
    hmor::test::restartLog();

    qdr::gf_processScannedLiveries();

    EXPECT_TRUE(qdr::liveriesProcessed.load());
    EXPECT_EQ(qdr::gf_windowGlobals().liveryCount.load(), 21);
    EXPECT_THAT(logText(), HasSubstr("==> 1 damaged entry of output/LiveriesScanned.xml skipped: entry 1 ("));
    EXPECT_THAT(logText(), HasSubstr("21 liveries read from output/LiveriesScanned.xml\n"));
}

// A cache that cannot be read whole at the start (a crash or a full disk while it was written
// by another program, a copy cut short) ends the start with its reason and the remedy.
TEST_F(ScanDriver, ACacheCutShortEndsTheStartWithTheRemedy) {
    qdr::gf_scanLiveries({community, 1});
    ASSERT_FALSE(qdr::SCAN_LIVERIES.value.load());
    const auto whole = readFile(qdr::liveriesScannedPath);
    const std::pair<std::string, std::string> cases[] = {
        {"", "51: File output/LiveriesScanned.xml not read: No document element found at byte 0; tick \"Scan for "
             "liveries\" to write the file anew"},
        {whole.substr(0, whole.size() / 2), "; tick \"Scan for liveries\" to write the file anew"},
    };
    for (const auto& [content, error] : cases) {
        SCOPED_TRACE(content.size());
        writeFile(qdr::liveriesScannedPath, content);
        qdr::liveriesProcessed = false;
        try {
            qdr::gf_processScannedLiveries();
            ADD_FAILURE() << "read";
        } catch (const qdr::UserErrorException& e) {
            EXPECT_THAT(hmor::test::genericSeparators(e.what()),
                        ::testing::AllOf(::testing::StartsWith("51: File output/LiveriesScanned.xml not read: "),
                                         ::testing::EndsWith(error)));
        }
        EXPECT_FALSE(qdr::liveriesProcessed.load());
    }
}

// Starts of the program with a package that cannot be reached (a drive not plugged in), as the
// start-up runs them: the scan when SCAN_LIVERIES asks for it, then the tables from the cache,
// built anew in each process. However the last scan left the cache, a scan that could not read
// a package keeps the scan on until a start can read it; that start has its liveries.
TEST_F(ScanDriver, APackageOutOfReachIsScannedAtTheFirstStartThatReachesIt) {
    enum class Before { nothing, completeScan };
    struct Layout {
        const char* what;
        const char* link;  // below the Community folder, to the drive's package
        Before before;
    };
    const Layout layouts[] = {
        {"an AI package linked, never scanned", "aig-aitraffic-oci-beta", Before::nothing},
        {"an AI package linked, scanned before", "aig-aitraffic-oci-beta", Before::completeScan},
        {"a folder of a package linked, never scanned", "user-aitraffic-mine/SimObjects/Far", Before::nothing},
    };
    struct Start {
        bool reachable;
        bool scanOn;       // SCAN_LIVERIES after the start
        int64_t liveries;  // in the tables the start built
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.what);
        TempDir place;
        const LinkedDriveCommunity linked(place.path(), layout.link);
        if (!linked.make()) GTEST_SKIP() << "no folder links here: Wine reports them made, but none appears";
        const auto& [community, drive, link] = linked;
        fs::remove(qdr::liveriesScannedPath);
        qdr::SCAN_LIVERIES.value = true;
        int64_t keptOfTheDrive = 0;
        if (layout.before == Before::completeScan) {
            ASSERT_EQ(qdr::gf_scanLiveries({community, 1}), qdr::LiveryScanOutcome::found);
            keptOfTheDrive = 2;
            qdr::SCAN_LIVERIES.value = true;  // the user asks for a new scan
        }
        fs::rename(drive / "package", drive / "unplugged");
        const std::string unreachable =
            fmt::format("{} is a link to ", hmor::test::genericSeparators(link.string()));
        const Start starts[] = {
            {false, true, 2 + keptOfTheDrive},
            {false, true, 2 + keptOfTheDrive},
            {true, false, 4},
        };
        for (std::size_t number = 0; number < std::size(starts); ++number) {
            const auto& start = starts[number];
            SCOPED_TRACE(fmt::format("start {}", number + 1));
            if (start.reachable) fs::rename(drive / "unplugged", drive / "package");
            // A new process: the tables are built from the cache again.
            qdr::liveriesProcessed = false;
            qdr::gf_clearLiveryTables();
            hmor::test::restartLog();

            const bool scanAsked = qdr::SCAN_LIVERIES.value.load();
            std::optional<qdr::LiveryScanOutcome> outcome;
            if (scanAsked) outcome = qdr::gf_scanLiveries({community, 1});
            qdr::gf_processScannedLiveries();

            const auto log = logText();
            EXPECT_TRUE(scanAsked) << "the start before left the scan off";
            EXPECT_EQ(outcome, start.reachable ? qdr::LiveryScanOutcome::found : qdr::LiveryScanOutcome::partial);
            EXPECT_EQ(qdr::SCAN_LIVERIES.value.load(), start.scanOn);
            EXPECT_EQ(qdr::gf_windowGlobals().liveryCount.load(), start.liveries) << log;
            EXPECT_THAT(log, Not(HasSubstr("passed by")));
            if (start.reachable) {
                EXPECT_THAT(log, Not(HasSubstr(unreachable)));
                EXPECT_THAT(log, HasSubstr("4 liveries read from output/LiveriesScanned.xml\n"));
            } else {
                EXPECT_THAT(log, HasSubstr(unreachable));
                EXPECT_THAT(log, HasSubstr(", which cannot be reached: the liveries of its last scan stay, and the "
                                           "scan runs again at the next start\n"));
            }
        }
    }
}


// A package whose link loses its target after a complete scan (the scan is off then): its
// liveries of that scan stay in use, and each start, a restart in the same process too, names
// it as a scan that could not reach it does, without scanning. A package that is plainly gone,
// link and all, is no link that leads nowhere.
TEST_F(ScanDriver, APackageLinkLostAfterACompleteScanIsNamedAtEachStart) {
    const struct {
        const char* what;
        const char* link;  // below the Community folder, to the drive's package
        const char* told;
    } layouts[] = {
        {"an AI package linked", "aig-aitraffic-oci-beta",
         "Package aig-aitraffic-oci-beta cannot be reached: its liveries of the last scan stay until its link is "
         "removed or the package restored"},
        {"a folder of a package linked", "user-aitraffic-mine/SimObjects/Far",
         "Package Far cannot be reached: its liveries of the last scan stay until its link is removed or the package "
         "restored"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.what);
        TempDir place;
        const LinkedDriveCommunity linked(place.path(), layout.link);
        if (!linked.make()) GTEST_SKIP() << "no folder links here: Wine reports them made, but none appears";
        const auto& [community, drive, link] = linked;
        qdr::SCAN_LIVERIES.value = true;
        qdr::gf_forgetKeptPackages();
        ASSERT_EQ(qdr::gf_scanLiveries({community, 1}), qdr::LiveryScanOutcome::found);
        ASSERT_FALSE(qdr::SCAN_LIVERIES.value.load());
        const auto cache = readFile(qdr::liveriesScannedPath);

        // A start (a new process, then a restart in it), as the start-up runs it with the scan off.
        const auto start = [](bool newProcess) {
            if (newProcess) {
                qdr::liveriesProcessed = false;
                qdr::gf_clearLiveryTables();
            }
            qdr::gf_forgetKeptPackages();
            hmor::test::restartLog();
            qdr::gf_processScannedLiveries();
            return qdr::gf_keptPackagesText();
        };
        EXPECT_EQ(start(true), "") << "the package can be reached";

        fs::rename(drive / "package", drive / "unplugged");
        const auto warned = fmt::format("==> {} is a link to ", hmor::test::genericSeparators(link.string()));
        for (const bool newProcess : {true, false}) {
            SCOPED_TRACE(newProcess ? "new process" : "restart");
            EXPECT_EQ(start(newProcess), layout.told);
            const auto log = logText();
            EXPECT_THAT(log, HasSubstr(warned));
            EXPECT_THAT(log, HasSubstr(", which cannot be reached: the liveries of its last scan stay in use\n"));
            EXPECT_EQ(qdr::gf_windowGlobals().liveryCount.load(), 4);
            EXPECT_EQ(qdr::airlinePaxLiveries.count("DLH"), 1U);
            EXPECT_FALSE(qdr::SCAN_LIVERIES.value.load());
            EXPECT_EQ(readFile(qdr::liveriesScannedPath), cache);
        }

        fs::remove(link);
        EXPECT_EQ(start(true), "") << "no link";
        EXPECT_THAT(logText(), Not(HasSubstr(warned)));
        fs::rename(drive / "unplugged", drive / "package");
        hmor::test::makeFolderLink(drive / "package", link);
        EXPECT_EQ(start(true), "") << "the package is back";
    }
}

}  // namespace
