#pragma once
// The state the main window shows and that every thread writes: status texts, display texts,
// lamps and counters. Built on first use, so it is ready before anything reads it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/guarded.h"

namespace qdr {

// Reader lamp states as the window paints them.
enum ReaderLamp : int32_t { lampData = 1, lampNoData = 2, lampStopped = 3 };

struct WindowGlobals {
    WindowGlobals();
    virtual ~WindowGlobals() = default;

    // The status line (guarded by statusMutex).
    std::mutex statusMutex;
    std::string statusText;
    std::string statusErrorText;
    int32_t statusSetSecond = 0;

    // Display texts written by the simulator link, the service login and the shell.
    Guarded<std::string> simNameText;
    Guarded<std::string> userTitleText;
    Guarded<std::string> userStandText;
    Guarded<std::string> rtAccountText;

    // Counters and flags painted by the window.
    std::atomic<int32_t> secondsCounter{0};
    std::atomic<int32_t> displayQnh{0};
    std::atomic<int64_t> liveryCount{0};
    std::atomic<bool> rtSessionActive{false};
    std::atomic<bool> simConnectedFlag{false};
    std::atomic<bool> simRunningFlag{false};
    std::atomic<bool> userTypeKnownFlag{false};

    std::atomic<int32_t> trafficReaderState{lampStopped};
    std::atomic<int32_t> weatherReaderState{lampStopped};

    // Raised last by the constructor; the window waits for it before it reads settings.
    std::atomic<bool> ready{false};
};

WindowGlobals& gf_windowGlobals();

}  // namespace qdr
