#pragma once
// The surroundings of the shell's tests: the settings, the run's state, the stop state, the
// status line and the engine's lists as a fresh process has them, a recording window, and
// simulated time.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/clock.h"
#include "tests/app/running_program.h"
#include "tests/support/test_env.h"

namespace hmor::test {

// Every setting at its default (parameters.xml removed), the run's state, the stop state,
// the status line and the engine's lists as at process start.
void resetShellState();
// The text the status line shows: the error text when one stands, else the message.
std::string shownStatus();
std::string statusError();

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    qdr::ManualClock clock;
    qdr::ScopedClock scopedClock{clock};
};

// A shell test with the main window shown by a program that does no start-up work.
class ShownProgramTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        resetProgramState();
        program = std::make_unique<RunningProgram>(qdr::StartUpBody{}, false);
        program->waitUntilShown();
    }
    void TearDown() override {
        program.reset();
        ShellTest::TearDown();
    }

    std::unique_ptr<RunningProgram> program;
};

}  // namespace hmor::test
