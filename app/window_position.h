#pragma once
// Where the main window stands: the stored position read at start, kept on a monitor, and
// saved when the program quits.
#include <cstdint>

namespace qdr {

inline constexpr int32_t defaultWindowX = 400;
inline constexpr int32_t defaultWindowY = 20;
// Pixels of the window that stay inside the monitor's work area.
inline constexpr int32_t windowMarginOnMonitor = 48;

// Reads MAIN_WINDOW_X and MAIN_WINDOW_Y from parameters.xml (when it exists) and keeps them on
// a monitor. A file that is not valid XML is kept as its first backup generation and removed.
void lf_loadWindowPosition();
// Moves the stored corner (and the window) so that the window stays on the nearest monitor;
// a corner at the end of its range is replaced by the fallback first. Changes are saved.
void lf_keepWindowOnMonitor(int32_t fallbackX, int32_t fallbackY);
// The quit message's step: stores the window's normal position and keeps it on a monitor.
void gf_saveWindowPosition();

}  // namespace qdr
