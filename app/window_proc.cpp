/*
 * Dispatches the main window's messages to the painter, the control code and the start-up thread.
 * Ending takes two steps: the close button only requests a close, and the later quit message saves
 * the position and ends the message loop with the run's exit code.
 */
#include "app/window_proc.h"

#include <fmt/format.h>

#include <atomic>
#include <exception>

#include "app/app_main.h"
#include "app/commands.h"
#include "app/controls.h"
#include "app/main_window.h"
#include "app/painter.h"
#include "app/start_up_thread.h"
#include "app/window_position.h"
#include "core/app_shell.h"
#include "core/log.h"
#include "core/message_box.h"
#include "core/status.h"
#include "core/time_version.h"

namespace qdr {

namespace {

LRESULT lf_onPaint(HWND window) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    if (dc != nullptr) gf_paintMainWindow(dc);
    // Runs even when no device context was obtained, to pair with BeginPaint.
    EndPaint(window, &paint);
    return 0;
}

// The close button asks the run to end the program; the close-down then ends it.
LRESULT lf_onClose() {
    gf_setStatusMessage(fmt::format("Close window button clicked, closing {} ...", programShortName), false);
    gf_requestClose();
    // Returning without DefWindowProcW matters: the default handling would destroy the window at
    // once, while the run is still working.
    return 0;
}

// A start-up thread that cannot be started ends as an error on the status line, not as an
// exception through the message loop.
LRESULT lf_onStartUp() {
    try {
        gf_startStartUpThread();
    } catch (const std::exception& e) {
        gf_setStatusError(fmt::format("Could not start the start-up thread: {}", e.what()));
    }
    return 0;
}

LRESULT lf_onQuit() {
    // Comes before PostQuitMessage, while the window can still be asked for its place.
    gf_saveWindowPosition();
    gf_log(gf_time2str(gf_systemEpochTime()));
    PostQuitMessage(exitCode.load());
    return 0;
}

}  // namespace

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            lf_createControls(window, reinterpret_cast<const CREATESTRUCTW*>(lParam));
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_PAINT:
            return lf_onPaint(window);
        case WM_CLOSE:
            return lf_onClose();
        case WM_ERASEBKGND:
            // Reports the background as erased, so Windows does not clear it before each paint,
            // which could flicker.
            return 1;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            // The background colour fills behind the text only in OPAQUE mode. The returned brush
            // is a stock object and needs no deletion.
            SetBkMode(dc, OPAQUE);
            SetBkColor(dc, RGB(153, 204, 255));
            return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
        }
        case WM_COMMAND:
            if (lf_HandleWMCOMMAND(window, wParam)) return 0;
            return DefWindowProcW(window, message, wParam, lParam);
        case startUpMessage:
            return lf_onStartUp();
        case quitMessage:
            return lf_onQuit();
        case showCheckBoxMessage: {
            // The message carries the address of the flag, not its value: the box shows the state
            // at handling time, and the flag must outlive the message.
            const auto* value = reinterpret_cast<const std::atomic<bool>*>(lParam);
            CheckDlgButton(window, static_cast<int>(wParam), value->load() ? BST_CHECKED : BST_UNCHECKED);
            return 0;
        }
        case repaintStatusMessage:
            // Only the status strip is marked for repainting, without an erase; the drawing
            // follows with WM_PAINT.
            InvalidateRect(window, &statusStripRect, FALSE);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace qdr
