#pragma once
// Inside the window layer: the window registry, the per-thread message queues, the surfaces
// and the font, shared by the layer's source files only.
//
// Locks: windowMutex (windows, classes) may be held while taking a queue's mutex or gdiMutex,
// never the other way round; no lock is held while a window procedure runs.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulation/win32.h"
#include "platform/emulation/win32_user.h"

namespace qdr::win32::detail {

// Messages the layer posts to itself for user input.
inline constexpr UINT chooseItemMessage = 0xC101;  // wParam: the entry index

struct Bitmap {
    Bitmap(int w, int h, COLORREF fill = 0)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
    int width;
    int height;
    std::vector<COLORREF> pixels;
};

enum class ControlKind { none, button, edit, comboBox };

struct WindowClass {
    std::wstring name;
    WNDPROC procedure = nullptr;
    HBRUSH background = nullptr;
    UINT style = 0;
    ControlKind kind = ControlKind::none;
};

struct ThreadQueue;

// A message sent from one thread to a window of another.
struct SentMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool taken = false;  // the owner has started to run it (owner's mutex)
    bool done = false;   // the owner has finished it (sender's mutex)
    std::shared_ptr<ThreadQueue> sender;
};

struct ThreadQueue {
    explicit ThreadQueue(DWORD id) : threadId(id) {}
    const DWORD threadId;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> inbox;
    bool quitPosted = false;
    int quitCode = 0;
    bool alive = true;
    // Raised on every event that may give the thread work; a waiter sleeps only while it holds.
    uint64_t wakeCount = 0;
    bool idle = false;
    uint64_t idleMark = 0;

    // Counts an event and wakes the thread and anyone who waits for it to become idle.
    void wake();
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<ThreadQueue> owner;
    const WindowClass* windowClass = nullptr;
    WNDPROC procedure = nullptr;
    HWND parent = nullptr;
    std::vector<HWND> children;
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};        // screen coordinates (top level) or parent client coordinates (child)
    RECT normalRect{};  // the rectangle to restore from minimised
    int showState = SW_HIDE;
    bool visible = false;
    bool enabled = true;
    bool topmost = false;
    std::wstring text;
    UINT check = BST_UNCHECKED;
    std::vector<std::wstring> items;
    int selection = -1;
    std::vector<RECT> updateRegion;
    bool erasePending = false;
    std::shared_ptr<Bitmap> surface;  // top-level windows only
    std::vector<TextOutRecord> lastPaintTexts;
    LONG_PTR userData = 0;
};

extern std::mutex windowMutex;
// The window of a handle; null when it does not exist. Caller holds windowMutex.
Window* lf_findWindow(HWND handle);
// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> lf_currentQueue();
std::shared_ptr<ThreadQueue> lf_queueOfThread(DWORD threadId);
// Marks that a picture may have changed.
void lf_touch();
uint64_t lf_version();
// The procedure of a window (null when gone) and a call to it on the calling thread.
LRESULT lf_callWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The first window of the queue's thread that waits for a paint; null when none.
HWND lf_windowToPaint(const ThreadQueue& queue);
// Posts to a window's owner queue; false when the window does not exist.
bool lf_post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Built-in control classes.
LRESULT CALLBACK lf_buttonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK lf_editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK lf_comboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// GDI: a device context that draws into a window's surface, clipped to `clip` (empty: whole).
HDC lf_windowDc(HWND window, std::shared_ptr<Bitmap> surface, std::vector<RECT> clip);
// A copy of a surface's pixels, taken under the GDI lock.
Image lf_copySurface(const Bitmap& surface);
// The text log of the paint running on this thread (BeginPaint .. EndPaint); null outside one.
std::unique_ptr<std::vector<TextOutRecord>>& lf_paintTextLog();

// The built-in font: calls plot(x, y) for every set pixel of the text drawn at (x, y).
struct Glyph {
    unsigned char rows[7];  // five bits per row, the highest bit leftmost
    bool descends;          // drawn two pixels lower (g, j, p, q, y)
};
const Glyph& lf_glyphFor(wchar_t character);
inline constexpr int glyphTop = 5;  // first glyph row below the text position

template <typename Plot>
void lf_drawText(std::wstring_view text, int x, int y, Plot&& plot) {
    for (const wchar_t character : text) {
        const Glyph& glyph = lf_glyphFor(character);
        const int top = y + glyphTop + (glyph.descends ? 2 : 0);
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
                if (glyph.rows[row] & (0x10 >> column)) plot(x + column, top + row);
            }
        }
        x += fontCellWidth;
    }
}

// The height of a closed drop-down list; the control's own height is that of the open list.
inline constexpr int closedComboHeight = 21;

RECT lf_intersect(const RECT& a, const RECT& b);
bool lf_isEmpty(const RECT& r);

}  // namespace qdr::win32::detail
