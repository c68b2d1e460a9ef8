#pragma once
// What the window layer offers beyond the Win32 calls: acting as a user would (click, choose,
// type, press the close button), pumping a thread's queue until it is idle, the picture of a
// window with its controls drawn (as pixels or a PNG), the text drawn by each paint, virtual
// monitors, the program's resources and command line, and the watchdog of cross-thread sends.
// Tests and a display front end use these; the shell never does.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulation/win32.h"

namespace qdr::win32 {

// --- Acting as a user. Each posts its input to the control's owner thread, as the window
// system would; the owner handles it when it pumps. False when the control does not exist,
// is hidden or disabled (a user cannot reach it), or is of another kind.

// A mouse click on a button or check box.
bool gf_userClick(HWND control);
// Picks entry `index` of a drop-down list; it becomes the selection and the parent is told.
bool gf_userChoose(HWND comboBox, int index);
// Picks the first entry whose text equals `text` exactly.
bool gf_userChooseText(HWND comboBox, std::wstring_view text);
// Types into an edit box: each character arrives as WM_CHAR; '\r' or '\n' is the Enter key
// (WM_KEYDOWN VK_RETURN, WM_CHAR 13, WM_KEYUP), '\b' the backspace key.
bool gf_userType(HWND editBox, std::wstring_view text);
// The close button of a top-level window (WM_SYSCOMMAND SC_CLOSE).
bool gf_userClose(HWND window);

// Handles every message of the calling thread's queue, paints included, until none is left.
// Returns the exit code when WM_QUIT was taken from the queue.
std::optional<int> gf_pumpUntilIdle();
// Waits until the thread that owns `window` waits for messages with an empty queue and no
// window to paint; false after the timeout.
bool gf_waitUntilIdle(HWND window, std::chrono::milliseconds timeout);

// --- Cross-thread sends: a send to a window of another thread waits until that thread has
// run it inside its message loop. With a watchdog set, a send that the owner has not taken up
// within `timeout` calls `onTimeout` (message text) and returns 0 without running. By default
// there is no watchdog (the send waits as long as it takes, as on Windows).
using SendWatchdogHandler = std::function<void(const std::string& report)>;
void gf_setSendWatchdog(std::chrono::milliseconds timeout, SendWatchdogHandler onTimeout);
void gf_clearSendWatchdog();
// The handler test programs install: the report on standard error, then abort.
void gf_abortOnStuckSend(const std::string& report);

// --- Pictures.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;  // row by row
    COLORREF at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // Sets one pixel; a point outside the picture is left out.
    void plot(int x, int y, COLORREF color) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = color;
    }
};
// The client area of a top-level window as the user sees it: its painted surface with the
// child controls drawn over it.
Image gf_renderWindow(HWND window);
// Increases whenever the picture of the window may have changed.
uint64_t gf_windowVersion(HWND window);
// The visible, enabled-or-not child control under a client point; null when none.
HWND gf_controlAt(HWND window, POINT clientPoint);
bool gf_writePng(const Image& image, const std::filesystem::path& path);
// Drawing on a picture (the window's picture, a display front end, tools that draw pictures),
// always clipped to the picture: a filled rectangle, a frame one pixel wide just inside a
// rectangle, and a text in the built-in font (also clipped to `clip`).
void gf_fillArea(Image& image, const RECT& area, COLORREF color);
void gf_frameArea(Image& image, const RECT& area, COLORREF color);
void gf_drawText(Image& image, std::wstring_view text, int x, int y, COLORREF color);
void gf_drawText(Image& image, std::wstring_view text, int x, int y, const RECT& clip, COLORREF color);
std::optional<Image> gf_readPng(const std::filesystem::path& path);

// --- The text that the last completed paint of a window drew (every TextOutW on the painting
// thread between BeginPaint and EndPaint, into any device context).
struct TextOutRecord {
    int x = 0;
    int y = 0;
    COLORREF color = 0;
    std::wstring text;
};
std::vector<TextOutRecord> gf_lastPaintTexts(HWND window);
// Width and height in pixels of a text in the built-in font.
int gf_textWidth(std::wstring_view text);
inline constexpr int fontCellWidth = 6;
inline constexpr int fontCellHeight = 16;

// GDI objects (device contexts, bitmaps, brushes, pens) alive now; stock objects not counted.
std::size_t gf_gdiObjectCount();

// --- The machine around the program.
struct VirtualMonitor {
    RECT monitor;
    RECT work;
};
// Replaces the monitors (the first is the primary); the default is one 1920 x 1080 monitor
// whose work area leaves 40 pixels for a task bar at the bottom.
void gf_setMonitors(std::vector<VirtualMonitor> monitors);
void gf_setCommandLine(std::wstring commandLine);
// The command line of argv, each argument quoted where Windows would need it.
std::wstring gf_commandLineOf(int argc, const char* const* argv);
// String resources of the program (LoadStringW); an empty text removes the entry.
void gf_setStringResource(UINT id, std::wstring text);

// Message boxes shown so far (caption, text), oldest first.
struct ShownMessageBox {
    std::wstring caption;
    std::wstring text;
    UINT type = 0;
};
std::vector<ShownMessageBox> gf_shownMessageBoxes();

}  // namespace qdr::win32
