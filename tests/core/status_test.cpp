/*
 * Checks the status line of the window and the shared state that stops the program. A message and
 * an error are stored side by side, and the error hides the message until it is cleared. The
 * fixture gives each of its tests a new recording window, a restarted log and a seconds counter of
 * 0. The stop tests need no window: they check which reason and delay remain when requests
 * compete, and that the reason is already stored when the flag becomes visible.
 */
#include "core/status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "core/app_shell.h"
#include "core/log.h"
#include "core/window_globals.h"
#include "tests/support/test_env.h"

namespace {

using hmor::test::logText;
using hmor::test::RecordingWindow;

class StatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        hmor::test::restartLog();
        qdr::gf_installWindowPort(window);
        qdr::gf_clearStatusError();
        g.secondsCounter = 0;
        // Reset last, so that a repaint caused by clearing the error above is not counted in the
        // test.
        window->repaints = 0;
    }
    void TearDown() override {
        qdr::gf_clearStatusError();
        qdr::gf_installWindowPort(nullptr);
        // The exit state is global too; a reported thread error would otherwise still be set in
        // the next test.
        qdr::gf_resetExitState();
    }
    // Gives the text a user would see: the error if there is one, else the message. Both are read
    // under one lock, so they belong to the same moment.
    std::string shownText() {
        std::lock_guard lock(g.statusMutex);
        return g.statusErrorText.empty() ? g.statusText : g.statusErrorText;
    }
    qdr::WindowGlobals& g = qdr::gf_windowGlobals();
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
};

TEST_F(StatusTest, MessageIsShownLoggedAndRepainted) {
    qdr::gf_setStatusMessage("Scanning", true);
    EXPECT_EQ(shownText(), "Scanning");
    // Zero in statusSetSecond stands for "no message", so a message set at second 0 must store
    // something else.
    EXPECT_EQ(g.statusSetSecond, 1);  // set while the counter is still 0
    EXPECT_EQ(window->repaints, 1);
    EXPECT_NE(logText().find("Scanning\n"), std::string::npos);

    qdr::gf_setStatusMessage("", true);
    EXPECT_EQ(shownText(), "");
    EXPECT_EQ(g.statusSetSecond, 0);
    EXPECT_EQ(window->repaints, 2);
}

TEST_F(StatusTest, ErrorHidesLaterMessagesUntilCleared) {
    qdr::gf_setStatusError("No install path");
    qdr::gf_setStatusError("No install path");
    window->repaints = 0;
    // While the error is shown, neither setting nor clearing a message repaints the window, and
    // the hidden message does not reach the log.
    qdr::gf_setStatusMessage("Scanning", true);
    qdr::gf_clearStatusMessage();
    EXPECT_EQ(shownText(), "No install path");
    EXPECT_EQ(window->repaints, 0);
    const auto log = logText();
    EXPECT_EQ(log.find("Scanning"), std::string::npos);
    // Each setting of the error is logged, also when the same error is already shown.
    const auto first = log.find("Error No install path\n");
    ASSERT_NE(first, std::string::npos);
    // The search starts one character after the first hit, so it can succeed just on a second log
    // entry.
    EXPECT_NE(log.find("Error No install path\n", first + 1), std::string::npos);

    qdr::gf_clearStatusError();
    qdr::gf_setStatusMessage("Scanning", false);
    EXPECT_EQ(shownText(), "Scanning");
}

TEST_F(StatusTest, MessageExpiresAfter25Beats) {
    g.secondsCounter = 100;
    qdr::gf_setStatusMessage("Hello", false);
    // The age is 124 - 100 = 24, one short of the limit. The single repaint counted below comes
    // from setting the message; a check that expires nothing adds none.
    g.secondsCounter = 124;
    qdr::gf_expireStatusMessage();
    EXPECT_EQ(shownText(), "Hello");
    EXPECT_EQ(window->repaints, 1);
    g.secondsCounter = 125;
    qdr::gf_expireStatusMessage();
    EXPECT_EQ(shownText(), "");
    EXPECT_EQ(window->repaints, 2);
    EXPECT_EQ(g.statusSetSecond, 0);
}

TEST_F(StatusTest, ThreadErrorSetsTheReasonOnlyForTheFirst) {
    // The flag chooses the exit: true gives the reader error with a delay of 15, false the system
    // error with a delay of 0.
    qdr::gf_reportThreadError("Traffic Reader", true);
    EXPECT_EQ(shownText(), "The Traffic Reader has stopped with an error");
    EXPECT_TRUE(qdr::exitRequested.load());
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::readerError);
    EXPECT_EQ(qdr::exitDelay.load(), 15);

    qdr::gf_reportThreadError("Weather Reader", false);
    // The later error does not replace the reason, because the stop was already requested.
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::readerError);
    EXPECT_EQ(qdr::gf_exitReasonText(qdr::exitReason.load()), "READER ERROR");

    qdr::gf_resetExitState();
    qdr::gf_reportThreadError("Weather Reader", false);
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::systemError);
    EXPECT_EQ(qdr::exitDelay.load(), 0);
}

}  // namespace

// Threads of the program request the stop at once; the first one's reason and delay stay, and a
// thread that sees the flag reads that reason, never an unset one.
TEST(StopRequest, ConcurrentRequestsLeaveOneReasonSeenWithTheFlag) {
    // The delays all differ, so a delay that belongs to another request's reason would be noticed.
    const std::pair<qdr::ExitReason, int32_t> requests[] = {
        {qdr::ExitReason::simconnectError, 9}, {qdr::ExitReason::readerError, 15},
        {qdr::ExitReason::newSettings, 3},     {qdr::ExitReason::newFlight, 45}};
    // The order of the threads changes from run to run, so many rounds are needed to meet the
    // different outcomes.
    for (int round = 0; round < 200; ++round) {
        qdr::gf_resetExitState();
        std::atomic<bool> go{false};
        std::atomic<int> winners{0};
        qdr::ExitReason seen = qdr::ExitReason::notYetSet;
        std::thread watcher([&] {
            // Spins without a pause to read the reason as soon as possible after the flag. This
            // catches a request that raises the flag before it has stored its reason.
            while (!qdr::exitRequested.load()) {
            }
            seen = qdr::exitReason.load();
        });
        std::vector<std::thread> requesters;
        for (const auto& [reason, delay] : requests) {
            // The reason and delay are captured by value, since the thread outlives this pass of
            // the loop.
            requesters.emplace_back([&, reason, delay] {
                // Holds the thread back until the others exist too, so that the requests really
                // overlap.
                while (!go.load()) {
                }
                // True means that this request was the one accepted.
                if (qdr::gf_requestExit(reason, delay)) ++winners;
            });
        }
        requesters.emplace_back([&] {
            while (!go.load()) {
            }
            qdr::gf_requestClose();
        });
        go = true;
        for (auto& thread : requesters) thread.join();
        // The join comes before seen is read, because seen is a plain variable written by the
        // watcher.
        watcher.join();

        ASSERT_NE(seen, qdr::ExitReason::notYetSet) << "round " << round;
        EXPECT_EQ(seen, qdr::exitReason.load());
        // The close is recorded even when another request has already fixed the reason.
        EXPECT_EQ(qdr::closeRequested.load(), 1);
        // With no winner, the close came first and turned the four requests away.
        if (winners.load() == 0) {
            EXPECT_EQ(seen, qdr::ExitReason::userClosedSim);
        } else {
            ASSERT_EQ(winners.load(), 1);
            const auto won = std::find_if(std::begin(requests), std::end(requests),
                                          [&](const auto& r) { return r.first == seen; });
            ASSERT_NE(won, std::end(requests));
            EXPECT_EQ(qdr::exitDelay.load(), won->second);
        }
    }
    qdr::gf_resetExitState();
}

// An error of the start-up sets SYSTEM ERROR without a stop: the later close keeps it.
TEST(StopRequest, AReasonSetWithoutAStopSurvivesTheClose) {
    qdr::gf_resetExitState();
    qdr::exitReason = qdr::ExitReason::systemError;
    qdr::gf_requestClose();
    EXPECT_TRUE(qdr::exitRequested.load());
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::systemError);
    // The user's install path after error 150 can still ask for the restart.
    qdr::gf_resetExitState();
    qdr::exitReason = qdr::ExitReason::systemError;
    // No stop was requested yet, so this request is accepted and replaces the reason, whereas the
    // close above kept it.
    EXPECT_TRUE(qdr::gf_requestExit(qdr::ExitReason::newSettings, 3));
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::newSettings);
    qdr::gf_resetExitState();
}
