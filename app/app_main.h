#pragma once
// The process on the GUI thread: the command line, the window class, the data folder, the main
// window kept on a monitor, and the message loop that the other threads drive with the
// start-up, quit and status-repaint messages.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/win32_api.h"

namespace qdr {

inline constexpr UINT titleResourceId = 101;
inline constexpr WORD iconResourceId = 100;

// Production mode from the command line; read by the start-up checks.
extern std::atomic<bool> productionMode;
// The code the quit message passes to PostQuitMessage and the process returns.
extern std::atomic<int32_t> exitCode;

// Whether the arguments after the program name switch production mode on: "--production" or
// "/production" on, "--no-production" or "/no-production" off, in any letter case; the last
// one wins; no such argument leaves it off.
bool lf_productionFromArguments(const std::vector<std::wstring>& arguments);

// Tests give the application main a command line of their own in place of the process's
// (GetCommandLineW); an empty optional gives the process's back.
void gf_setCommandLineForTests(std::optional<std::wstring> commandLine);

// Runs the program on the calling (GUI) thread; 0 is never returned for a failure here: a
// failure returns 1, else the exit code carried by the quit.
int gf_appMain(HINSTANCE instance);
// Loads the stored position and creates and shows the main window; false on failure.
bool initInstance(HINSTANCE instance, const wchar_t* title);

}  // namespace qdr
