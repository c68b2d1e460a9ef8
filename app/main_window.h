#pragma once
// The main window's fixed geometry, its areas, the custom messages through which other threads
// drive the GUI thread, and the handle of the window.
#include "app/win32_api.h"

namespace qdr {

inline constexpr UINT startUpMessage = WM_APP + 1;
inline constexpr UINT quitMessage = WM_APP + 2;
// Sets check box wParam to the value of the std::atomic<bool> at lParam (sent, never posted:
// the value must outlive the call).
inline constexpr UINT showCheckBoxMessage = WM_APP + 3;
inline constexpr UINT repaintStatusMessage = WM_APP + 0x60;

inline constexpr int mainWindowWidth = 880;
inline constexpr int mainWindowHeight = 516;

// Client areas (left, top, right, bottom).
inline constexpr RECT headerStripRect{0, 0, 880, 28};
inline constexpr RECT topPanelRect{0, 28, 880, 112};
inline constexpr RECT optionsPanelRect{0, 112, 880, 392};
inline constexpr RECT infoStripRect{0, 392, 880, 448};
inline constexpr RECT statusStripRect{0, 448, 880, 476};

// The main window; null before it exists.
HWND gf_mainWindow();
void gf_setMainWindow(HWND window);

// Repaints an area of the main window (with erase).
void gf_repaintArea(const RECT& area);

}  // namespace qdr
