#pragma once
// The process entry, as on Windows: one instance at a time, the log, then the application, and
// an end of the process that no thread left running by the close can outlast.
#include <chrono>

#include "app/win32_api.h"

// Returns -1 when another instance runs, else the result of the application main.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);

namespace qdr {

// How long the end of the process waits for threads the close left running.
inline constexpr std::chrono::milliseconds leftThreadsWaitLimit{2000};

// The end of the process after the application main: threads the close left running (a scan
// worker on a file that does not end, a service reader in a request) get a bounded time to end.
// When one still runs, the log says so and is closed, and the process ends at once with
// exitCode, without the destructors of the globals such a thread still uses. Otherwise the log
// is closed and the call returns.
void gf_closeProcess(int exitCode);

}  // namespace qdr
