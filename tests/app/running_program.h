#pragma once
// The application main on its own GUI thread, as the process runs it, with a start-up that
// loads and shows the settings and ends the program when a stop is requested. Tests act on
// its window as a user would and wait until the GUI thread is idle.
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>

#include "app/start_up_thread.h"
#include "app/win32_api.h"

namespace hmor::test {

class RunningProgram {
public:
    // `body` replaces the start-up described above. Without endOnAnyStop only the close button
    // ends the program (a test can request a restart of the run and go on).
    explicit RunningProgram(qdr::StartUpBody body = {}, bool endOnAnyStop = true);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    HWND window() const { return window_; }
    HWND control(uint16_t controlId) const;
    // Waits until the start-up has shown the settings and the GUI thread is idle.
    void waitUntilShown();
    void waitUntilIdle() const;
    // Repaints the whole window and waits for the paint.
    void repaint() const;
    // Presses the close button and returns what the application main returned.
    int closeAndWait();
    // What the application main returned when it ends by itself within the limit; -1000 else.
    int waitForEnd(std::chrono::seconds limit);

private:
    std::promise<void> shown_;
    std::shared_future<void> shownFuture_;
    std::future<int> result_;
    std::jthread thread_;
    HWND window_ = nullptr;
    bool ended_ = false;
};

// Empties the settings folder and resets the stop flags and the exit code.
void resetProgramState();

}  // namespace hmor::test
