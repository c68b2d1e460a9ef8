#pragma once
// The state the main window shows and that every thread writes: the window position settings,
// the colours of the status area's brushes and pens, its separator lines, the status texts,
// display texts, lamps, counters and flags. Built on first use, so it is ready before anything
// reads it; the ready flag is raised last.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/guarded.h"
#include "core/parameters.h"

namespace qdr {

// Reader lamp states as the window paints them.
enum ReaderLamp : int32_t { lampData = 1, lampNoData = 2, lampStopped = 3 };

// A solid brush or pen of the status area: its colour (0x00BBGGRR) and, once the window has
// created it, the window system's handle.
struct SolidBrush {
    uint32_t colorRef = 0;
    NativeHandle handle = 0;
};
struct SolidPen {
    uint32_t colorRef = 0;
    int32_t width = 1;
    NativeHandle handle = 0;
};

// A horizontal separator line of the status area, in client pixels.
struct SeparatorLine {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;
};

struct WindowGlobals {
    WindowGlobals();
    virtual ~WindowGlobals() = default;
    WindowGlobals(const WindowGlobals&) = delete;
    WindowGlobals& operator=(const WindowGlobals&) = delete;

    // The main window's position, stored in parameters.xml.
    IntParameter MAIN_WINDOW_X{"MAIN_WINDOW_X", 400, -30000, 30000};
    IntParameter MAIN_WINDOW_Y{"MAIN_WINDOW_Y", 20, -30000, 30000};

    // Brushes: red, light blue, black, green, yellow. Pens: black, white.
    std::array<SolidBrush, 5> brushes{{{0x0000FF}, {0xFFCC99}, {0x000000}, {0x32CD32}, {0x00FFFF}}};
    std::array<SolidPen, 2> pens{{{0x000000}, {0xFFFFFF}}};
    std::array<SeparatorLine, 7> separatorLines{{{0, 140, 880, 140},
                                                 {0, 168, 642, 168},
                                                 {0, 196, 642, 196},
                                                 {0, 224, 880, 224},
                                                 {0, 252, 642, 252},
                                                 {0, 280, 642, 280},
                                                 {0, 308, 880, 308}}};

    // The status line (guarded by statusMutex).
    std::mutex statusMutex;
    std::atomic<NativeHandle> mainWindow{0};
    std::string statusText;
    std::string statusErrorText;

    // Display texts written by the simulator link, the service login, the AI traffic manager
    // and the shell; each access is a copy taken under its lock. What the window shows of the
    // park airport's file is the airport data's own (airports/park_airport.h).
    Guarded<std::string> simNameText;        // "{} ({}.{}.{}.{})": simulator name and version
    Guarded<std::string> userTitleText;      // the user aircraft's title
    Guarded<std::string> userStandText;      // the stand at the user aircraft's position
    Guarded<std::string> rtAccountText;      // the service account
    Guarded<std::string> shownObjectIdText;  // beside the callsign-to-object-id list
    Guarded<std::string> parkAirportLabelText;
    Guarded<std::string> parkFileText;
    Guarded<std::string> reservedStandName;

    // Numbers painted by the window.
    std::atomic<float> averageFitLive{-1.0F};    // hours; shown when above 0
    std::atomic<float> averageFitStatic{-1.0F};  // hours; shown when above 0
    std::atomic<int64_t> liveryCount{0};
    std::atomic<int64_t> simaddonAirportsCount{0};
    std::atomic<int64_t> thirdpartyAirportsCount{0};
    std::atomic<int64_t> liveCountShown{0};
    std::atomic<int64_t> parkedLiveShown{0};
    std::atomic<int64_t> staticShown{0};
    std::atomic<int64_t> parkActionCountShown{0};
    std::atomic<int32_t> displayQnh{0};  // hPa
    std::atomic<int32_t> nextRefreshMinutesShown{0};
    std::atomic<int32_t> standUpdatesCount{0};
    std::atomic<int32_t> parkingLimit{0};
    std::atomic<int32_t> maxParkPercentShown{0};
    std::atomic<int32_t> secondsCounter{0};
    int32_t statusSetSecond = 0;  // guarded by statusMutex

    // Flags painted by the window.
    std::atomic<bool> rtSessionActive{false};  // a service session exists
    std::atomic<bool> simConnectedFlag{false};
    std::atomic<bool> simRunningFlag{false};
    std::atomic<bool> userTypeKnownFlag{false};
    std::atomic<bool> rtNotStarted{false};     // from the reset before a restart until the run starts
    std::atomic<bool> timeLabelsActive{true};  // the time-shift controls can be used
    std::atomic<bool> tbloZipMade{false};      // unrecognised add-on airports were packed for the maker
    std::atomic<bool> parkFileRead{false};     // the park airport's file was read without error
    std::atomic<bool> parkingMarkerS{false};
    std::atomic<bool> parkingMarkerW{false};
    std::atomic<bool> reservedStandOk{false};
    std::atomic<bool> parkingBusy{false};        // static parking is being computed

    // Raised last by the constructor; the window waits for it before it reads settings.
    std::atomic<bool> ready{false};

    std::atomic<int32_t> trafficReaderState{lampStopped};
    std::atomic<int32_t> weatherReaderState{lampStopped};
};

WindowGlobals& gf_windowGlobals();

}  // namespace qdr
