/*
 * Runs the application main on a second thread and lets a test drive its window from outside. The
 * constructor installs the start-up body, starts the thread and waits for the main window; the
 * default body signals a promise once the settings are shown, and waitUntilShown waits for that.
 * The exit code comes back through a future that can be read once, so a test uses either
 * closeAndWait or a waitForEnd that succeeds, and the destructor closes the program only if
 * neither has happened.
 */
#include "tests/app/running_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/app_main.h"
#include "app/controls.h"
#include "app/main_window.h"
#include "core/app_shell.h"
#include "core/parameters_file.h"
#include "core/status.h"
#include "tests/app/window_user.h"
#include "tests/support/test_env.h"

namespace hmor::test {

using namespace std::chrono_literals;

namespace {

// Loads and shows the settings, then waits for a stop and asks the GUI thread to quit.
void lf_settingsStartUp(std::promise<void>& shown, bool endOnAnyStop, std::stop_token stop) {
    qdr::gf_loadParameters();
    qdr::gf_fillComboBoxes();
    // A promise takes one value, so this body can run once per RunningProgram.
    shown.set_value();
    const auto ends = [endOnAnyStop] { return endOnAnyStop ? qdr::gf_stopPending() : qdr::closeRequested.load() != 0; };
    while (!ends() && !stop.stop_requested()) std::this_thread::sleep_for(1ms);
    if (!stop.stop_requested()) PostMessageW(qdr::gf_mainWindow(), qdr::quitMessage, 0, 0);
}

}  // namespace

void resetProgramState() {
    std::error_code ec;
    std::filesystem::remove_all(qdr::gf_dataFolder(), ec);
    qdr::gf_resetExitState();
    qdr::gf_serviceAnswered();
    qdr::gf_clearStatusError();
    qdr::exitCode = 0;
    qdr::productionMode = false;
    restoreProgramResources();
    qdr::gf_setCommandLineForTests(L"hmor");
}

RunningProgram::RunningProgram(qdr::StartUpBody body, bool endOnAnyStop) : shownFuture_(shown_.get_future().share()) {
    if (body) {
        // A body passed in cannot reach shown_, so waitUntilShown would run into its 60 s limit.
        qdr::gf_setStartUpBody(std::move(body));
    } else {
        qdr::gf_setStartUpBody(
            [this, endOnAnyStop](std::stop_token stop) { lf_settingsStartUp(shown_, endOnAnyStop, stop); });
    }
    // The start-up body has to be installed before this thread starts. The task takes no stop
    // token, so a stop request of the jthread does not reach the application main.
    std::packaged_task<int()> task([] { return qdr::gf_appMain(programInstance()); });
    result_ = task.get_future();
    thread_ = std::jthread(std::move(task));
    eventually([this] { return (window_ = qdr::gf_mainWindow()) != nullptr; });
    EXPECT_NE(window_, nullptr);
}

RunningProgram::~RunningProgram() {
    if (!ended_ && window_ != nullptr) closeAndWait();
    // The installed lambda holds `this` and must not outlive the object.
    qdr::gf_setStartUpBody({});
}

HWND RunningProgram::control(uint16_t controlId) const { return GetDlgItem(window_, controlId); }

// Bounds for a loaded machine, not expected times: a wait ends as soon as its condition holds.
void RunningProgram::waitUntilShown() {
    ASSERT_EQ(shownFuture_.wait_for(60s), std::future_status::ready);
    waitUntilIdle();
}

void RunningProgram::waitUntilIdle() const { ASSERT_TRUE(hmor::test::waitUntilIdle(window_, 60s)); }

void RunningProgram::repaint() const {
    InvalidateRect(window_, nullptr, FALSE);
    waitUntilIdle();
}

int RunningProgram::waitForEnd(std::chrono::seconds limit) {
    // ended_ stays false here, so the destructor still closes the window.
    if (result_.wait_for(limit) != std::future_status::ready) return -1000;
    ended_ = true;
    return result_.get();
}

int RunningProgram::closeAndWait() {
    ended_ = true;
    userClose(window_);
    if (result_.wait_for(10s) != std::future_status::ready) {
        // Nothing asked the GUI thread to quit: the test does.
        PostMessageW(window_, qdr::quitMessage, 0, 0);
    }
    return result_.get();
}

}  // namespace hmor::test
