#pragma once
// Names the calling thread, so that the system's tools (ps and /proc on Linux, a debugger or a
// profiler on Windows) tell the program's threads apart.
#include <string>
#include <string_view>

namespace qdr::platform {

// Linux keeps at most 15 bytes of a thread's name: a longer name is cut there, not refused.
inline constexpr std::size_t threadNameLimitPosix = 15;

void gf_setThreadName(std::string_view name);
// The calling thread's name as the system keeps it; empty when it has none or cannot say.
std::string gf_threadName();

}  // namespace qdr::platform
