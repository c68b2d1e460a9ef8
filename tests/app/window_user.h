#pragma once
// Acting on the program's window as a user does, waiting for its GUI thread, and reading what
// the window shows. On Windows these are real window messages and GDI: mouse clicks posted to
// the control, a click on the entry of the opened drop-down list, typed characters and the
// Enter key, and the window's pixels copied from its device context. Elsewhere the window
// layer's user hooks and its picture serve.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/win32_api.h"

namespace hmor::test {

// Each is false when the control does not exist, is hidden or disabled (a user cannot reach
// it), or does not offer what is asked for.

// A mouse click on a button or check box.
bool userClick(HWND control);
// Opens the drop-down list and clicks the entry whose text is exactly `text`; the list tells
// its parent of the new selection (CBN_SELCHANGE) as it does for a user. On Windows it first
// waits until the window has handled the input given before (false when that takes over a
// minute): the list is opened with sends, which would overtake it.
bool userChooseText(HWND comboBox, std::wstring_view text);
// Types into an edit box: each character arrives as WM_CHAR; '\r' is the Enter key.
bool userType(HWND editBox, std::wstring_view text);
// The close button of the main window.
bool userClose(HWND window);

// Waits until the thread of `window` has handled every message posted to it before the call
// and has painted what was invalid; false after the timeout.
bool waitUntilIdle(HWND window, std::chrono::milliseconds timeout);

// What the client area of a top-level window shows: the program's painting with its controls.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;  // row by row
    COLORREF at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};
Picture windowPicture(HWND window);

// Whether the last paint of `window` drew `text` with its top-left corner at (x, y) in
// `color`: on Windows every pixel of the text as GDI draws it in that colour is found there
// in `picture`; elsewhere the layer's record of the paint says so.
bool textDrawn(HWND window, const Picture& picture, int x, int y, std::wstring_view text, COLORREF color);
// Whether nothing is drawn at (x, y) where `text` would stand: the area it would take is one
// colour (Windows), or the paint drew no text there (elsewhere).
bool nothingDrawn(HWND window, const Picture& picture, int x, int y, std::wstring_view text);

// The instance handle whose resources are the program's (on Windows the test program's own),
// and one whose resources have no title (string 101), with which the application main fails.
// restoreProgramResources undoes what the latter may have changed.
HINSTANCE programInstance();
HINSTANCE instanceWithoutTitle();
void restoreProgramResources();

// Threads of this process.
std::size_t threadCount();

}  // namespace hmor::test
