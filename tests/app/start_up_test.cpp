// The start-up thread: its program folder check, the hold-off before the service may be called
// again, the data folders and the install path, in simulated time.
#include "app/start_up.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app_main.h"
#include "app/run_state.h"
#include "core/app_shell.h"
#include "core/parameters_file.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/time_version.h"
#include "tests/app/shell_fixture.h"

namespace hmor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StartUpTest : public ShellTest {
protected:
    void TearDown() override {
        qdr::gf_setSystemClockForTests({});
        std::error_code ec;
        fs::current_path(qdr::gf_programFolder(), ec);
        ShellTest::TearDown();
    }
};

// Started from a folder without "docs": error 41 on screen, no check runs, and the run's end
// waits until the user closes the window.
TEST_F(StartUpTest, AnotherWorkingFolderStopsAtOnceWithError41) {
    const TempDir elsewhere;
    fs::current_path(elsewhere.path());
    std::thread startUp([] { qdr::lf_startUpHMOR({}); });
    eventually([] { return logText().find("Exiting: SYSTEM ERROR") != std::string::npos; });
    EXPECT_EQ(statusError(), "41: HMOR must be run from the HMOR folder!");
    EXPECT_FALSE(fs::exists(elsewhere / "output"));
    EXPECT_FALSE(fs::exists(qdr::gf_parametersPath()));
    EXPECT_EQ(qdr::restartPending.load(), false);

    qdr::gf_requestClose();
    startUp.join();
    const std::string log = logText();
    const auto error = log.find("Error 41: HMOR must be run from the HMOR folder!");
    const auto exiting = log.find("Exiting: SYSTEM ERROR");
    const auto closed = log.find("User closed HMOR");
    ASSERT_NE(error, std::string::npos);
    ASSERT_NE(closed, std::string::npos);
    EXPECT_LT(error, exiting);
    EXPECT_LT(exiting, closed);
    EXPECT_EQ(qdr::exitCode.load(), 0);
}

// Nobody closes the window of a production run: a failed check ends the program with an error.
TEST_F(StartUpTest, AFailedCheckInProductionModeEndsWithAnErrorCode) {
    const TempDir elsewhere;
    fs::current_path(elsewhere.path());
    qdr::productionMode = true;
    qdr::lf_startUpHMOR({});
    EXPECT_EQ(qdr::exitCode.load(), 1);
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::systemError);
}

TEST_F(StartUpTest, TheServiceIsNotCalledAgainWithinTwoSeconds) {
    const int64_t now = 1718000000;
    qdr::gf_setSystemClockForTests([now] { return now; });
    struct Case {
        const char* label;
        int64_t lastCall;
        int64_t heldSeconds;
        const char* status;
    };
    const Case cases[] = {
        {"one second ago", now - 1, 1, "Holding for 1 seconds... (RT API cannot be revisited within 2 seconds)"},
        {"just now", now, 2, "Holding for 2 seconds... (RT API cannot be revisited within 2 seconds)"},
        {"in the future", now + 30, 2, "Holding for 2 seconds... (RT API cannot be revisited within 2 seconds)"},
        {"two seconds ago", now - 2, 0, ""},
        {"long ago", 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        qdr::gf_clearStatusMessage();
        qdr::LAST_EPOCH_TIME.value = static_cast<int32_t>(c.lastCall);
        const auto start = clock.now();
        qdr::lf_serviceHoldOff();
        EXPECT_EQ(clock.now() - start, std::chrono::seconds(c.heldSeconds));
        EXPECT_EQ(shownStatus(), c.status);
    }
    // A close during the hold-off ends it at the next second.
    qdr::LAST_EPOCH_TIME.value = static_cast<int32_t>(now);
    qdr::gf_requestClose();
    const auto start = clock.now();
    qdr::lf_serviceHoldOff();
    EXPECT_EQ(clock.now() - start, 0s);
}

TEST_F(StartUpTest, DataFoldersAreMadeAndOldRegistrationBackupsGo) {
    const TempDir working;
    fs::current_path(working.path());
    fs::create_directories("input");
    for (const char* old : {"input/AIG-regcodes0.xml", "input/AIG-regcodes00.xml", "input/AIG-regcodes.xml"}) {
        writeFile(old, "<root/>");
    }
    qdr::lf_createDataFolders();
    for (const char* folder : {"output/info", "output/errors", "airports/learned/stock", "airports/learned/simaddon",
                               "airports/learned/thirdparty", "airports/my_simaddon", "airports/my_thirdparty",
                               "input/my_regcodes"}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
    EXPECT_FALSE(fs::exists("input/AIG-regcodes0.xml"));
    EXPECT_FALSE(fs::exists("input/AIG-regcodes00.xml"));
    EXPECT_TRUE(fs::exists("input/AIG-regcodes.xml"));

    // A file where a folder belongs is an error of the start-up, not silently passed over.
    fs::remove_all("airports/my_thirdparty");
    writeFile("airports/my_thirdparty", "x");
    EXPECT_THROW(qdr::lf_createDataFolders(), fs::filesystem_error);
}

}  // namespace
}  // namespace hmor::test
