// Window classes and windows: creation with WM_CREATE, destruction, the default window
// procedure, text, enabled and shown state, positions and placement, and the update region
// that BeginPaint and EndPaint work off.
#include <algorithm>
#include <atomic>
#include <cwctype>
#include <map>

#include "platform/emulation/win32_internal.h"

namespace qdr::win32 {

using namespace detail;

const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));

namespace detail {

// Guards both maps below and the windows and classes they hold. It is not recursive, so a function
// must release it before it calls a window procedure, SendMessageW or a public call that locks it
// again; otherwise the thread would lock a mutex it already owns.
std::mutex windowMutex;

namespace {

// Owns every window, keyed by handle. A Window pointer is good only while windowMutex is held,
// because lf_destroyTree erases the entry; keep the handle across an unlock and look it up again.
std::map<HWND, std::unique_ptr<Window>> windows;
// Keyed by the upper-case name. Windows point at their class without owning it; the unique_ptr
// keeps that address stable as the map changes, and UnregisterClassW refuses to erase a class that
// a window still uses.
std::map<std::wstring, std::unique_ptr<WindowClass>> classes;
// Changed under windowMutex and only counted up, in steps of 0x10, so the handle of a destroyed
// window is not handed out again: 0x10000, 0x10010, 0x10020.
uintptr_t nextWindowHandle = 0x10000;
// One counter for all windows, atomic so that lf_version can read it without windowMutex. Code
// that changes what a window shows must call lf_touch, or a display that compares versions will
// keep the old picture.
std::atomic<uint64_t> pictureVersion{0};

// A minimised window lies far outside every monitor, as on Windows.
constexpr RECT minimisedRect{-32000, -32000, -31840, -31972};

std::wstring lf_classKey(std::wstring_view name) {
    std::wstring key(name);
    for (auto& c : key) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return key;
}

void lf_registerBuiltIn(std::wstring_view name, WNDPROC procedure, ControlKind kind) {
    auto windowClass = std::make_unique<WindowClass>();
    windowClass->name = name;
    windowClass->procedure = procedure;
    windowClass->kind = kind;
    classes[lf_classKey(name)] = std::move(windowClass);
}

// Caller holds windowMutex.
const WindowClass* lf_findClass(std::wstring_view name) {
    // The built-in classes enter at the first lookup. RegisterClassExW looks up before it adds, so
    // they are there before any program class, and a program cannot register a second class called
    // Edit. UnregisterClassW never removes them, so this branch runs only once.
    if (classes.empty()) {
        lf_registerBuiltIn(L"Button", &lf_buttonProc, ControlKind::button);
        lf_registerBuiltIn(L"Edit", &lf_editProc, ControlKind::edit);
        lf_registerBuiltIn(L"ComboBox", &lf_comboBoxProc, ControlKind::comboBox);
    }
    const auto it = classes.find(lf_classKey(name));
    return it == classes.end() ? nullptr : it->second.get();
}

RECT lf_clientRect(const Window& window) {
    return RECT{0, 0, window.rect.right - window.rect.left, window.rect.bottom - window.rect.top};
}

// A drop-down list's window is its closed field; its open list lies outside it, as on Windows.
RECT lf_closedCombo(const Window& window, RECT rect) {
    // Only the reported rectangle is cut; window.rect keeps the full height given at creation,
    // from which the display front end works out how tall the open list may be.
    if (window.windowClass->kind == ControlKind::comboBox) rect.bottom = std::min<LONG>(rect.bottom, rect.top + closedComboHeight);
    return rect;
}

// The styles a control keeps of those it was created with, as Windows' own controls do: an
// edit box draws WS_BORDER as its own edge (WS_EX_CLIENTEDGE), and a drop-down list gives
// its scroll bars to its open list.
void lf_adoptControlStyle(Window& window) {
    if (window.windowClass->kind == ControlKind::edit && (window.style & WS_BORDER) != 0) {
        window.style &= ~WS_BORDER;
        window.exStyle |= WS_EX_CLIENTEDGE;
    }
    if (window.windowClass->kind == ControlKind::comboBox) window.style &= ~(WS_VSCROLL | WS_HSCROLL);
}

// The style as GWL_STYLE gives it: WS_DISABLED and WS_VISIBLE follow EnableWindow and
// ShowWindow, as on Windows.
DWORD lf_reportedStyle(const Window& window) {
    // CreateWindowExW and SetWindowLongPtrW strip both bits before they store the style, so adding
    // them here from the flags cannot leave a stale one behind.
    return window.style | (window.enabled ? 0 : WS_DISABLED) | (window.visible ? WS_VISIBLE : 0);
}

// Caller holds windowMutex. The window's rectangle in screen coordinates.
RECT lf_screenRect(const Window& window) {
    // A child's rectangle is relative to its parent, so each ancestor's left and top is added to
    // both edges, which keeps the size. A child at (10, 20, 60, 40) in a top-level window whose
    // corner is (100, 50) comes out as (110, 70, 160, 90).
    RECT rect = window.rect;
    for (HWND parent = window.parent; parent != nullptr;) {
        const Window* p = lf_findWindow(parent);
        if (p == nullptr) break;
        rect.left += p->rect.left;
        rect.right += p->rect.left;
        rect.top += p->rect.top;
        rect.bottom += p->rect.top;
        parent = p->parent;
    }
    return rect;
}

// Adds a rectangle of the client area to the update region and wakes the owner.
void lf_invalidate(HWND handle, const RECT* area, bool erase) {
    // Copied out so that the queue stays alive after windowMutex is released; the queue's own
    // mutex is taken only then, and the two are not held together here.
    std::shared_ptr<ThreadQueue> owner;
    {
        std::lock_guard lock(windowMutex);
        Window* window = lf_findWindow(handle);
        if (window == nullptr) return;
        // Counted before the test for controls: a control gets no update region, but its look may
        // have changed and the window's picture must be drawn anew.
        lf_touch();
        if (window->windowClass->kind != ControlKind::none) return;  // controls are drawn by the layer
        const RECT client = lf_clientRect(*window);
        const RECT part = area == nullptr ? client : lf_intersect(*area, client);
        if (lf_isEmpty(part)) return;
        window->updateRegion.push_back(part);
        // Sticks until BeginPaint takes it: one request with erase is enough, even when later ones
        // come without.
        window->erasePending = window->erasePending || erase;
        owner = window->owner;
    }
    std::lock_guard lock(owner->mutex);
    owner->wake();
}

// Order: WM_DESTROY to the window while its children still exist, then the children, each with its
// own subtree, then WM_NCDESTROY, and only then the entry goes. The child list is a copy, because
// every destroyed child removes itself from its parent's list.
void lf_destroyTree(HWND handle) {
    std::vector<HWND> children;
    {
        std::lock_guard lock(windowMutex);
        const Window* window = lf_findWindow(handle);
        if (window == nullptr) return;
        children = window->children;
    }
    lf_callWindow(handle, WM_DESTROY, 0, 0);
    for (HWND child : children) lf_destroyTree(child);
    lf_callWindow(handle, WM_NCDESTROY, 0, 0);
    std::lock_guard lock(windowMutex);
    // Looked up afresh, since a procedure that ran for these messages may itself have destroyed
    // the window.
    Window* window = lf_findWindow(handle);
    if (window == nullptr) return;
    if (Window* parent = lf_findWindow(window->parent)) std::erase(parent->children, handle);
    windows.erase(handle);
    lf_touch();
}

}  // namespace

// Caller holds windowMutex, and the result must not be used after it is released. Null for an
// unknown handle, a null one included.
Window* lf_findWindow(HWND handle) {
    const auto it = windows.find(handle);
    return it == windows.end() ? nullptr : it->second.get();
}

void lf_touch() { pictureVersion.fetch_add(1); }
uint64_t lf_version() { return pictureVersion.load(); }

// Runs the procedure directly on the calling thread, without the queue. The pointer is copied
// under the lock and called after its release, since procedures call back into functions that lock
// windowMutex. A window that no longer exists gives 0.
LRESULT lf_callWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = nullptr;
    {
        std::lock_guard lock(windowMutex);
        const Window* target = lf_findWindow(window);
        if (target == nullptr) return 0;
        procedure = target->procedure;
    }
    return procedure(window, message, wParam, lParam);
}

// The first window, in handle order, that belongs to the queue, is shown and has something to
// repaint. It keeps qualifying until BeginPaint empties its region or it is hidden; a hidden
// window keeps its region for later.
HWND lf_windowToPaint(const ThreadQueue& queue) {
    std::lock_guard lock(windowMutex);
    for (const auto& [handle, window] : windows) {
        if (window->owner.get() == &queue && window->visible && !window->updateRegion.empty()) return handle;
    }
    return nullptr;
}

// Rectangles that do not meet give crossed edges, which lf_isEmpty recognises: (0, 0, 10, 10) with
// (20, 0, 30, 10) gives (20, 0, 10, 10), where right is less than left.
RECT lf_intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

bool lf_isEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace detail

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) || windowClass->lpfnWndProc == nullptr ||
        windowClass->lpszClassName == nullptr || windowClass->lpszClassName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(windowMutex);
    if (lf_findClass(windowClass->lpszClassName) != nullptr) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto entry = std::make_unique<WindowClass>();
    entry->name = windowClass->lpszClassName;
    entry->procedure = windowClass->lpfnWndProc;
    entry->background = windowClass->hbrBackground;
    entry->style = windowClass->style;
    classes[lf_classKey(entry->name)] = std::move(entry);
    return static_cast<ATOM>(0xC000 + classes.size());
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE /*instance*/) {
    if (className == nullptr) return FALSE;
    std::lock_guard lock(windowMutex);
    const WindowClass* windowClass = lf_findClass(className);
    if (windowClass == nullptr || windowClass->kind != ControlKind::none) return FALSE;
    for (const auto& [handle, window] : windows) {
        if (window->windowClass == windowClass) return FALSE;  // still in use
    }
    classes.erase(lf_classKey(className));
    return TRUE;
}

int GetClassNameW(HWND handle, LPWSTR buffer, int bufferMax) {
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(handle);
    if (window == nullptr || buffer == nullptr || bufferMax <= 0) return 0;
    // One place is kept for the terminating zero: with bufferMax 4, Button is cut to But and 3 is
    // returned.
    const std::size_t count = std::min<std::size_t>(window->windowClass->name.size(), static_cast<std::size_t>(bufferMax) - 1);
    std::copy_n(window->windowClass->name.begin(), count, buffer);
    buffer[count] = 0;
    return static_cast<int>(count);
}

// Fills in the window and puts it in the map under the lock, then sends WM_CREATE without it, so
// the procedure can already use the handle. If WM_CREATE answers -1 the whole tree is destroyed,
// with the destroy messages sent, and the caller gets null.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    auto window = std::make_unique<Window>();
    HWND handle = nullptr;
    {
        std::lock_guard lock(windowMutex);
        const WindowClass* windowClass = className == nullptr ? nullptr : lf_findClass(className);
        if (windowClass == nullptr) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        const bool child = (style & WS_CHILD) != 0;
        Window* parentWindow = parent == nullptr ? nullptr : lf_findWindow(parent);
        if (child && parentWindow == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        handle = reinterpret_cast<HWND>(nextWindowHandle);
        nextWindowHandle += 0x10;
        window->handle = handle;
        // The creating thread owns the window: its queue is the one woken for paints, and
        // DestroyWindow works only from that thread.
        window->owner = lf_currentQueue();
        window->windowClass = windowClass;
        window->procedure = windowClass->procedure;
        window->parent = child ? parent : nullptr;
        // A child has no menu; as in Win32 the argument carries its control id, the number
        // GetDlgItem looks for.
        window->id = child ? static_cast<int>(reinterpret_cast<uintptr_t>(menu)) : 0;
        window->style = style & ~(WS_DISABLED | WS_VISIBLE);  // kept as `enabled` and `visible`
        window->exStyle = exStyle;
        lf_adoptControlStyle(*window);
        window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        window->normalRect = window->rect;
        window->enabled = (style & WS_DISABLED) == 0;
        window->visible = (style & WS_VISIBLE) != 0;
        window->showState = window->visible ? SW_SHOWNORMAL : SW_HIDE;
        window->text = windowName == nullptr ? std::wstring() : std::wstring(windowName);
        // Only top-level windows have a surface, and BeginPaint refuses a window without one. A
        // bitmap is at least 1 by 1 even when the window's rectangle is empty.
        if (!child) window->surface = std::make_shared<Bitmap>(std::max(width, 1), std::max(height, 1));
        if (parentWindow != nullptr && child) parentWindow->children.push_back(handle);
        windows[handle] = std::move(window);
        lf_touch();
    }
    CREATESTRUCTW create{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                         windowName, className, exStyle};
    if (lf_callWindow(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        lf_destroyTree(handle);
        return nullptr;
    }
    if ((style & WS_VISIBLE) != 0 && (style & WS_CHILD) == 0) lf_invalidate(handle, nullptr, true);
    return handle;
}

BOOL DestroyWindow(HWND window) {
    {
        std::lock_guard lock(windowMutex);
        const Window* target = lf_findWindow(window);
        if (target == nullptr || target->owner != lf_currentQueue()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    lf_destroyTree(window);
    return TRUE;
}

BOOL IsWindow(HWND window) {
    std::lock_guard lock(windowMutex);
    return lf_findWindow(window) != nullptr ? TRUE : FALSE;
}

// Holds the text, close, paint and erase behaviour that a procedure gets by passing messages on.
// GetWindowTextW and SetWindowTextW reach the stored text through these messages, so a procedure
// that answers them itself decides what the callers see.
LRESULT DefWindowProcW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE:
            return TRUE;
        case WM_SETTEXT: {
            std::lock_guard lock(windowMutex);
            Window* window = lf_findWindow(handle);
            if (window == nullptr) return FALSE;
            window->text = lParam == 0 ? std::wstring() : std::wstring(reinterpret_cast<LPCWSTR>(lParam));
            lf_touch();
            return TRUE;
        }
        case WM_GETTEXT: {
            std::lock_guard lock(windowMutex);
            const Window* window = lf_findWindow(handle);
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            if (window == nullptr || buffer == nullptr || wParam == 0) return 0;
            const std::size_t count = std::min<std::size_t>(window->text.size(), wParam - 1);
            std::copy_n(window->text.begin(), count, buffer);
            buffer[count] = 0;
            return static_cast<LRESULT>(count);
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard lock(windowMutex);
            const Window* window = lf_findWindow(handle);
            return window == nullptr ? 0 : static_cast<LRESULT>(window->text.size());
        }
        case WM_CLOSE:
            // A procedure that wants to ask first, or to stay open, must handle WM_CLOSE and not
            // pass it on.
            DestroyWindow(handle);
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(handle, WM_CLOSE, 0, 0);
            return 0;
        case WM_PAINT: {
            // Even without drawing, this pair must run: BeginPaint takes the update region, and
            // with the region left in place lf_windowToPaint would report the window again and
            // again.
            PAINTSTRUCT paint{};
            BeginPaint(handle, &paint);
            EndPaint(handle, &paint);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH background = nullptr;
            {
                std::lock_guard lock(windowMutex);
                const Window* window = lf_findWindow(handle);
                if (window != nullptr) background = window->windowClass->background;
            }
            // Without a class brush the answer 0 tells BeginPaint to set fErase, which leaves the
            // erasing to the painter.
            if (background == nullptr) return 0;
            RECT client{};
            GetClientRect(handle, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, background);
            return 1;
        }
        default:
            return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure == nullptr ? 0 : procedure(window, message, wParam, lParam);
}

LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
    std::lock_guard lock(windowMutex);
    Window* window = lf_findWindow(handle);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
        case GWLP_WNDPROC:
            previous = reinterpret_cast<LONG_PTR>(window->procedure);
            window->procedure = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_USERDATA:
            previous = window->userData;
            window->userData = value;
            break;
        case GWLP_ID:
            previous = window->id;
            window->id = static_cast<int>(value);
            break;
        case GWL_STYLE:
            previous = static_cast<LONG_PTR>(lf_reportedStyle(*window));
            // The two state bits go to their flags, not to the stored style. Unlike EnableWindow
            // and ShowWindow this sends no WM_ENABLE and adds no update region.
            window->style = static_cast<DWORD>(value) & ~(WS_DISABLED | WS_VISIBLE);
            window->enabled = (value & WS_DISABLED) == 0;
            window->visible = (value & WS_VISIBLE) != 0;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
    }
    lf_touch();
    return previous;
}

LONG_PTR GetWindowLongPtrW(HWND handle, int index) {
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(handle);
    if (window == nullptr) return 0;
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(window->procedure);
        case GWLP_USERDATA:
            return window->userData;
        case GWLP_ID:
            return window->id;
        case GWL_STYLE:
            return static_cast<LONG_PTR>(lf_reportedStyle(*window));
        default:
            return 0;
    }
}

DWORD GetWindowThreadProcessId(HWND handle, LPDWORD processId) {
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(handle);
    if (processId != nullptr) *processId = 1;
    return window == nullptr ? 0 : window->owner->threadId;
}

HWND GetDlgItem(HWND parent, int id) {
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(parent);
    if (window == nullptr) return nullptr;
    for (HWND child : window->children) {
        const Window* c = lf_findWindow(child);
        // Looks at direct children only, in order of creation; with a duplicate id the first one
        // wins.
        if (c != nullptr && c->id == id) return child;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND handle) {
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(handle);
    return window == nullptr ? 0 : window->id;
}

HWND GetParent(HWND handle) {
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(handle);
    return window == nullptr ? nullptr : window->parent;
}

int GetWindowTextW(HWND window, LPWSTR buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax <= 0) return 0;
    buffer[0] = 0;
    return static_cast<int>(
        SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(bufferMax), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND window) { return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    return static_cast<BOOL>(SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

UINT IsDlgButtonChecked(HWND parent, int id) {
    HWND button = GetDlgItem(parent, id);
    return button == nullptr ? 0 : static_cast<UINT>(SendMessageW(button, BM_GETCHECK, 0, 0));
}

BOOL CheckDlgButton(HWND parent, int id, UINT check) {
    HWND button = GetDlgItem(parent, id);
    if (button == nullptr) return FALSE;
    SendMessageW(button, BM_SETCHECK, check, 0);
    return TRUE;
}

BOOL EnableWindow(HWND handle, BOOL enable) {
    bool wasDisabled = false;
    {
        std::lock_guard lock(windowMutex);
        Window* window = lf_findWindow(handle);
        if (window == nullptr) return FALSE;
        // The return value reports the state before the call: TRUE when the window was disabled.
        // WM_ENABLE goes out after the lock is released, and on every call, also when the state
        // stays the same.
        wasDisabled = !window->enabled;
        window->enabled = enable != FALSE;
        lf_touch();
    }
    // As on Windows the window hears of it, on its own thread.
    SendMessageW(handle, WM_ENABLE, enable != FALSE ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND handle) {
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(handle);
    return window != nullptr && window->enabled ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND handle) {
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(handle);
    return window != nullptr && window->visible ? TRUE : FALSE;
}

BOOL ShowWindow(HWND handle, int showCommand) {
    bool wasVisible = false;
    bool topLevel = false;
    {
        std::lock_guard lock(windowMutex);
        Window* window = lf_findWindow(handle);
        if (window == nullptr) return FALSE;
        wasVisible = window->visible;
        topLevel = window->parent == nullptr;
        const bool minimised = window->showState == SW_SHOWMINIMIZED;
        if (showCommand == SW_MINIMIZE || showCommand == SW_SHOWMINIMIZED) {
            // Minimising twice must not save the parked rectangle as the normal one, so the
            // position is only remembered on the way in. The window still counts as visible while
            // minimised.
            if (!minimised && topLevel) {
                window->normalRect = window->rect;
                window->rect = minimisedRect;
            }
            window->showState = SW_SHOWMINIMIZED;
            window->visible = true;
        } else if (showCommand == SW_HIDE) {
            // showState is left alone, so a window hidden while minimised is still known as such,
            // and the next normal show gives it back normalRect.
            window->visible = false;
        } else {
            if (minimised && topLevel) window->rect = window->normalRect;
            window->showState = showCommand == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
            window->visible = true;
        }
        lf_touch();
    }
    // Only a change from hidden to shown asks for a paint. Restoring a minimised window does not:
    // it stayed visible and its surface was not touched.
    if (topLevel && !wasVisible) lf_invalidate(handle, nullptr, true);
    return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND handle) {
    bool pending = false;
    {
        std::lock_guard lock(windowMutex);
        const Window* window = lf_findWindow(handle);
        if (window == nullptr) return FALSE;
        pending = window->visible && !window->updateRegion.empty();
    }
    // Sent straight to the procedure instead of waiting for the message loop, and only when
    // something is left to paint.
    if (pending) SendMessageW(handle, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    if (window == nullptr || !IsWindow(window)) return FALSE;
    lf_invalidate(window, rect, erase != FALSE);
    return TRUE;
}

BOOL GetWindowRect(HWND handle, LPRECT rect) {
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(handle);
    if (window == nullptr || rect == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = lf_closedCombo(*window, lf_screenRect(*window));
    return TRUE;
}

BOOL GetClientRect(HWND handle, LPRECT rect) {
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(handle);
    if (window == nullptr || rect == nullptr) return FALSE;
    *rect = lf_closedCombo(*window, lf_clientRect(*window));
    return TRUE;
}

BOOL ClientToScreen(HWND handle, LPPOINT point) {
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(handle);
    if (window == nullptr || point == nullptr) return FALSE;
    // No window has a frame here: the client area is the whole window.
    const RECT screen = lf_screenRect(*window);
    point->x += screen.left;
    point->y += screen.top;
    return TRUE;
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    std::lock_guard lock(windowMutex);
    Window* window = lf_findWindow(handle);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // While minimised, a move or resize goes to the rectangle to be restored later; the window
    // itself stays parked far outside.
    RECT& rect = window->showState == SW_SHOWMINIMIZED ? window->normalRect : window->rect;
    // Moving comes first and carries the size along, so the sizing below measures from the new
    // corner.
    if ((flags & SWP_NOMOVE) == 0) {
        const LONG w = rect.right - rect.left;
        const LONG h = rect.bottom - rect.top;
        rect = RECT{x, y, x + w, y + h};
    }
    if ((flags & SWP_NOSIZE) == 0) {
        rect.right = rect.left + std::max(width, 0);
        rect.bottom = rect.top + std::max(height, 0);
        if (window->surface) window->surface = std::make_shared<Bitmap>(std::max(width, 1), std::max(height, 1));
    }
    if ((flags & SWP_NOZORDER) == 0) {
        if (insertAfter == HWND_TOPMOST) window->topmost = true;
        if (insertAfter == HWND_NOTOPMOST) window->topmost = false;
    }
    lf_touch();
    return TRUE;
}

BOOL GetWindowPlacement(HWND handle, WINDOWPLACEMENT* placement) {
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(handle);
    if (window == nullptr || placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    placement->flags = 0;
    // A hidden window reports SW_HIDE whatever showState remembers; a minimised one reports its
    // normal rectangle, not the parked one.
    placement->showCmd = static_cast<UINT>(window->visible ? window->showState : SW_HIDE);
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    placement->rcNormalPosition = window->showState == SW_SHOWMINIMIZED ? window->normalRect : window->rect;
    return TRUE;
}

// --- Painting.

HDC BeginPaint(HWND handle, LPPAINTSTRUCT paint) {
    // Takes the region and the erase flag under the lock, then builds the device context and calls
    // the procedure for the erase without it. Every successful call needs an EndPaint, which
    // deletes the context and stores the texts.
    std::vector<RECT> region;
    std::shared_ptr<Bitmap> surface;
    bool erase = false;
    {
        std::lock_guard lock(windowMutex);
        Window* window = lf_findWindow(handle);
        if (window == nullptr || !window->surface || paint == nullptr) return nullptr;
        // The region is taken, not copied: a rectangle invalidated while painting goes on lands in
        // the emptied list and leads to another paint.
        region.swap(window->updateRegion);
        erase = window->erasePending;
        window->erasePending = false;
        surface = window->surface;
    }
    RECT bounds{0, 0, 0, 0};
    for (const RECT& r : region) {
        // The first rectangle is taken whole; joining it to the zero rectangle would stretch the
        // bounds to the corner of the client area. (10, 10, 20, 20) and (30, 5, 40, 15) give
        // rcPaint (10, 5, 40, 20), while the device context still gets the two separately.
        if (lf_isEmpty(bounds)) {
            bounds = r;
        } else {
            bounds = RECT{std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
                          std::max(bounds.bottom, r.bottom)};
        }
    }
    // An empty update region clips everything away.
    if (region.empty()) region.push_back(RECT{0, 0, 0, 0});
    HDC dc = lf_windowDc(handle, std::move(surface), std::move(region));
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->rcPaint = bounds;
    paint->fErase = FALSE;
    // fErase is TRUE only when an erase was due and the procedure answered 0, that is, did not do
    // it.
    if (erase) paint->fErase = lf_callWindow(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    // Started after the erase, so text drawn while handling WM_ERASEBKGND is not part of this
    // paint's record.
    lf_paintTextLog() = std::make_unique<std::vector<TextOutRecord>>();
    return dc;
}

BOOL EndPaint(HWND handle, const PAINTSTRUCT* paint) {
    if (paint != nullptr && paint->hdc != nullptr) DeleteDC(paint->hdc);
    std::vector<TextOutRecord> texts;
    // Moving the log out and resetting it ends the recording; the window then gets this paint's
    // texts in place of the last ones, even when none were drawn.
    if (auto& log = lf_paintTextLog()) texts.swap(*log);
    lf_paintTextLog().reset();
    std::lock_guard lock(windowMutex);
    if (Window* window = lf_findWindow(handle)) window->lastPaintTexts = std::move(texts);
    lf_touch();
    return TRUE;
}

std::vector<TextOutRecord> gf_lastPaintTexts(HWND handle) {
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(handle);
    return window == nullptr ? std::vector<TextOutRecord>() : window->lastPaintTexts;
}

// The handle is ignored: a change to any window raises the number for all, so at worst a caller
// redraws without need.
uint64_t gf_windowVersion(HWND /*window*/) { return lf_version(); }

}  // namespace qdr::win32
