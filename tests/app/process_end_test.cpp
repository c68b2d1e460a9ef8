// The end of the process after the application main: threads the close left running get a
// bounded time to end, and the process never ends under one that does not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/entry.h"
#include "core/app_shell.h"
#include "core/clock.h"
#include "core/log.h"
#include "liveries/livery_walk.h"
#include "liveries/scan_driver.h"
#include "tests/support/test_dbase.h"
#include "tests/support/test_env.h"
#include "traffic_service/traffic_reader.h"

namespace hmor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Built before and destroyed after every other global of the test program: at the process's
// exit it lets a held scan worker go on once the program's globals are gone, and gives it time
// to touch them (AddressSanitizer then ends the process with its report).
struct ExitGate {
    std::atomic<bool> exiting{false};
    ~ExitGate() {
        exiting.store(true);
        for (int i = 0; i < 200 && qdr::scanWorkersActive.load() > 0; ++i) std::this_thread::sleep_for(10ms);
    }
};
ExitGate exitGate __attribute__((init_priority(101)));

// A livery scan whose worker hangs on its file when the window is closed: the scan gives it up
// and the program ends as wWinMain ends it, while the worker still runs.
[[noreturn]] void lf_endWhileAScanWorkerRuns() {
    loadTestDbase();
    const fs::path package = tempRoot() / "pkg";
    writeFile(package / "A320" / "aircraft.cfg",
              "[General]\nicao_type_designator=A320\n[fltsim.0]\ntitle=Slow Livery\nicao_airline=DLH\n");
    qdr::gf_setLiveryWalkHooksForTests({[](const fs::path&) {
                                            qdr::gf_requestClose();
                                            while (!exitGate.exiting.load()) std::this_thread::sleep_for(1ms);
                                        },
                                        {},
                                        10s});
    qdr::ManualClock clock;
    const qdr::ScopedClock scopedClock(clock);
    if (qdr::gf_scanFolders({package}, 1) != qdr::LiveryScanOutcome::stopped) std::exit(2);
    if (qdr::scanWorkersActive.load() != 1) std::exit(3);
    qdr::gf_closeProcess(0);
    std::exit(0);  // as the C runtime does when the entry returns
}

TEST(ProcessEnd, AScanWorkerThatOutlivesTheCloseNeverRunsUnderTheExit) {
#ifdef _WIN32
    GTEST_SKIP() << "shown by AddressSanitizer, which the Windows build does not use";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's temporary folders go below one of this test's, which is removed afterwards.
    const TempDir childTemp;
    const ScopedEnv tmp("TMPDIR", childTemp.path().string());
    EXPECT_EXIT(lf_endWhileAScanWorkerRuns(), ::testing::ExitedWithCode(0), "");
}

// Threads that end within the bound are waited for: the call returns with the log closed.
TEST(ProcessEnd, ThreadsThatEndSoonAreWaitedFor) {
    struct Row {
        const char* what;
        std::function<std::jthread()> start;
    };
    const Row rows[] = {
        {"a scan worker", [] { return qdr::gf_startScanWorker([] { std::this_thread::sleep_for(100ms); }); }},
        {"a service reader",
         [] {
             qdr::trafficReader.readerStarted.store(true);
             return std::jthread([] {
                 std::this_thread::sleep_for(100ms);
                 qdr::trafficReader.readerStarted.store(false);
             });
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        restartLog();
        std::jthread thread = row.start();
        qdr::gf_closeProcess(0);
        EXPECT_EQ(qdr::scanWorkersActive.load(), 0);
        EXPECT_FALSE(qdr::trafficReader.readerStarted.load());
        EXPECT_FALSE(qdr::gf_isLogOpen());
    }
    restartLog();
}

}  // namespace
}  // namespace hmor::test
