/*
 * Keeps the main window's handle in the shared globals and skips the repaint while that handle is
 * null.
 */
#include "app/main_window.h"

#include "core/window_globals.h"

namespace qdr {

HWND gf_mainWindow() { return reinterpret_cast<HWND>(gf_windowGlobals().mainWindow.load()); }

void gf_setMainWindow(HWND window) { gf_windowGlobals().mainWindow.store(reinterpret_cast<NativeHandle>(window)); }

void gf_repaintArea(const RECT& area) {
    if (HWND window = gf_mainWindow()) InvalidateRect(window, &area, TRUE);
}

}  // namespace qdr
