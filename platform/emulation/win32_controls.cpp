// The button, edit and combo box classes as the shell relies on them, and the user's hands:
// clicks, choices, typing and the close button arrive as posted input on the owner thread.
#include <algorithm>
#include <cwctype>

#include "platform/emulation/win32_internal.h"

namespace qdr::win32 {

using namespace detail;

namespace {

// Notifies the parent with WM_COMMAND (control id, code) on the calling (owner) thread.
void lf_notifyParent(HWND control, WORD code) {
    // Parent and id are copied out so that the lock is gone before the send. The parent's
    // procedure may well query the control while it handles the notification, and that takes
    // `windowMutex` again.
    HWND parent = nullptr;
    int id = 0;
    {
        std::lock_guard lock(windowMutex);
        const Window* window = lf_findWindow(control);
        if (window == nullptr) return;
        parent = window->parent;
        id = window->id;
    }
    if (parent != nullptr) {
        // The id is cut to 16 bits to share wParam with the code: id 1001 with CBN_SELCHANGE gives
        // 0x000103E9.
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), reinterpret_cast<LPARAM>(control));
    }
}

bool lf_startsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    // Must come first, because std::equal walks the whole length of `prefix` and would run past a
    // shorter `text`. An empty prefix matches everything.
    if (prefix.size() > text.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](wchar_t a, wchar_t b) {
        return std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b));
    });
}

bool lf_equalsNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && lf_startsWithNoCase(a, b);
}

// The first entry after `start` (wrapping round) that `matches`; CB_ERR when none.
template <typename Match>
LRESULT lf_searchItems(const std::vector<std::wstring>& items, WPARAM start, Match matches) {
    const int count = static_cast<int>(items.size());
    // A start of -1 arrives as a huge unsigned WPARAM; the cast through a signed type brings back
    // the -1.
    const int first = static_cast<int>(static_cast<intptr_t>(start));
    // With 3 entries, a start of 1 gives the order 2, 0, 1, so the start entry itself is tried
    // last. A start of -1 or one beyond the list begins at entry 0. An empty list never enters the
    // loop, so the modulo by `count` is not reached.
    const int from = first < 0 || first >= count ? 0 : first + 1;
    for (int step = 0; step < count; ++step) {
        const int index = (from + step) % count;
        if (matches(items[static_cast<std::size_t>(index)])) return index;
    }
    return CB_ERR;
}

// The state of a user control that input may reach: it exists, is shown and enabled.
const Window* lf_reachable(HWND control, ControlKind kind) {
    // The caller must hold `windowMutex`, both for the lookup and for as long as it uses the
    // returned pointer.
    const Window* window = lf_findWindow(control);
    if (window == nullptr || !window->visible || !window->enabled) return nullptr;
    if (window->windowClass->kind != kind) return nullptr;
    // A disabled parent blocks its controls although their own `enabled` is still set. Only the
    // direct parent is looked at.
    if (const Window* parent = lf_findWindow(window->parent); parent != nullptr && !parent->enabled) return nullptr;
    return window;
}

// The answer holds only for the moment of the lock; the window may change before posted input
// arrives, so the control procedures check again.
bool lf_reachableNow(HWND control, ControlKind kind) {
    std::lock_guard lock(windowMutex);
    return lf_reachable(control, kind) != nullptr;
}

}  // namespace

namespace detail {

// Keeps the check state and turns a click into BN_CLICKED for the parent. Setting the state with
// BM_SETCHECK does not notify, so a program can initialize a box without triggering its own click
// handler.
LRESULT CALLBACK lf_buttonProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case BM_GETCHECK: {
            std::lock_guard lock(windowMutex);
            const Window* window = lf_findWindow(handle);
            return window == nullptr ? 0 : window->check;
        }
        case BM_SETCHECK: {
            std::lock_guard lock(windowMutex);
            if (Window* window = lf_findWindow(handle)) window->check = static_cast<UINT>(wParam);
            lf_touch();
            return 0;
        }
        case WM_LBUTTONDOWN:
            return 0;
        // The click counts on release, and BM_CLICK takes the same path without a preceding press.
        case WM_LBUTTONUP:
        case BM_CLICK: {
            {
                std::lock_guard lock(windowMutex);
                Window* window = lf_findWindow(handle);
                if (window == nullptr || !window->enabled) return 0;
                // Only an automatic check box changes its own state; BS_CHECKBOX waits for its owner.
                if ((window->style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
                    window->check = window->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
                    lf_touch();
                }
            }
            // Sent after the toggle and outside the lock, so a parent that asks for BM_GETCHECK in
            // its handler already sees the new state.
            lf_notifyParent(handle, BN_CLICKED);
            return 0;
        }
        default:
            return DefWindowProcW(handle, message, wParam, lParam);
    }
}

// Typing only appends to the end or removes from it; there is no caret. EN_CHANGE also follows
// WM_SETTEXT, even when the text stays the same, so a parent that sets this box from its EN_CHANGE
// handler is notified again inside that handler.
LRESULT CALLBACK lf_editProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CHAR: {
            {
                std::lock_guard lock(windowMutex);
                Window* window = lf_findWindow(handle);
                if (window == nullptr || !window->enabled) return 0;
                const auto character = static_cast<wchar_t>(wParam);
                if (character == L'\b') {
                    // Backspace in an empty box changes nothing and therefore sends no EN_CHANGE.
                    if (window->text.empty()) return 0;
                    window->text.pop_back();
                } else if (character < L' ') {
                    return 0;  // Enter and other control characters do nothing in a one-line box
                } else {
                    window->text.push_back(character);
                }
                lf_touch();
            }
            lf_notifyParent(handle, EN_CHANGE);
            return 0;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
            return 0;
        case WM_SETTEXT: {
            const LRESULT result = DefWindowProcW(handle, message, wParam, lParam);
            lf_notifyParent(handle, EN_CHANGE);
            return result;
        }
        default:
            return DefWindowProcW(handle, message, wParam, lParam);
    }
}

// One lock covers the whole lookup, because `items` refers into the window's state. Branches that
// go on to the default procedure or to the parent unlock first and do not touch `window` or
// `items` afterwards.
LRESULT CALLBACK lf_comboBoxProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    std::unique_lock lock(windowMutex);
    Window* window = lf_findWindow(handle);
    if (window == nullptr) return CB_ERR;
    auto& items = window->items;
    const int count = static_cast<int>(items.size());
    // wParam is an index only for some messages; the searches read it as a start position and
    // WM_GETTEXT as a buffer size. Those branches ignore `validIndex`.
    const int index = static_cast<int>(static_cast<intptr_t>(wParam));
    const bool validIndex = index >= 0 && index < count;
    const auto* text = reinterpret_cast<LPCWSTR>(lParam);
    switch (message) {
        case CB_ADDSTRING:
            items.emplace_back(text == nullptr ? L"" : text);
            lf_touch();
            // `count` was taken before the append, so it is the index of the new entry: adding the
            // third one returns 2.
            return count;
        case CB_RESETCONTENT:
            items.clear();
            // `selection` must be -1 or a valid index, since WM_GETTEXT uses any value from 0 up
            // to index `items` without checking the upper bound.
            window->selection = -1;
            lf_touch();
            return 0;
        case CB_GETCOUNT:
            return count;
        case CB_SETCURSEL:
            // An index outside the list (also -1) clears the selection and reports CB_ERR.
            window->selection = validIndex ? index : -1;
            // No CBN_SELCHANGE goes out here or from CB_SELECTSTRING; only a choice made by the
            // user notifies the parent.
            lf_touch();
            return validIndex ? index : CB_ERR;
        case CB_GETCURSEL:
            return window->selection;
        case CB_GETLBTEXTLEN:
            return validIndex ? static_cast<LRESULT>(items[static_cast<std::size_t>(index)].size()) : CB_ERR;
        case CB_GETLBTEXT: {
            if (!validIndex || lParam == 0) return CB_ERR;
            const auto& item = items[static_cast<std::size_t>(index)];
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            std::copy(item.begin(), item.end(), buffer);
            // The message carries no buffer size, so the caller must provide CB_GETLBTEXTLEN + 1
            // characters.
            buffer[item.size()] = 0;
            return static_cast<LRESULT>(item.size());
        }
        case CB_SELECTSTRING: {
            if (text == nullptr) return CB_ERR;
            const std::wstring_view prefix(text);
            // Matches by prefix without regard to case, beginning after the entry in wParam. With
            // "COM1" and "COM10", searching "com1" from -1 selects entry 0, and from 0 it selects
            // entry 1. Without a match the old selection stays.
            const LRESULT found =
                lf_searchItems(items, wParam, [&](const std::wstring& item) { return lf_startsWithNoCase(item, prefix); });
            if (found != CB_ERR) {
                window->selection = static_cast<int>(found);
                lf_touch();
            }
            return found;
        }
        case CB_FINDSTRINGEXACT: {
            if (text == nullptr) return CB_ERR;
            const std::wstring_view wanted(text);
            return lf_searchItems(items, wParam, [&](const std::wstring& item) { return lf_equalsNoCase(item, wanted); });
        }
        case WM_SETTEXT:
            // A drop-down list has no text of its own: only a selection can change what it shows.
            if ((window->style & 0x3) == CBS_DROPDOWNLIST) return CB_ERR;
            lock.unlock();
            return DefWindowProcW(handle, message, wParam, lParam);
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: {
            if ((window->style & 0x3) != CBS_DROPDOWNLIST) {
                lock.unlock();
                return DefWindowProcW(handle, message, wParam, lParam);
            }
            const std::wstring shown =
                window->selection >= 0 ? items[static_cast<std::size_t>(window->selection)] : std::wstring();
            if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(shown.size());
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            // A size of 0 has to leave here, or the subtraction below would wrap round to a huge
            // count.
            if (buffer == nullptr || wParam == 0) return 0;
            // One place is kept for the NUL: a buffer of 4 receives 3 characters of a longer
            // entry, and 3 is returned.
            const std::size_t copied = std::min<std::size_t>(shown.size(), wParam - 1);
            std::copy_n(shown.begin(), copied, buffer);
            buffer[copied] = 0;
            return static_cast<LRESULT>(copied);
        }
        case chooseItemMessage:
            // Checked again on delivery, because the list may have been emptied or the box
            // disabled since the choice was posted.
            if (!window->enabled || !validIndex) return 0;
            window->selection = index;
            lf_touch();
            lock.unlock();
            lf_notifyParent(handle, CBN_SELCHANGE);
            return 0;
        default:
            lock.unlock();
            return DefWindowProcW(handle, message, wParam, lParam);
    }
}

}  // namespace detail

// The result says only that the input was queued. The click takes effect once the owner thread
// runs its message loop.
bool gf_userClick(HWND control) {
    if (!lf_reachableNow(control, ControlKind::button)) return false;
    lf_post(control, WM_LBUTTONDOWN, 0, 0);
    return lf_post(control, WM_LBUTTONUP, 0, 0);
}

bool gf_userChoose(HWND comboBox, int index) {
    {
        std::lock_guard lock(windowMutex);
        const Window* window = lf_reachable(comboBox, ControlKind::comboBox);
        if (window == nullptr || index < 0 || index >= static_cast<int>(window->items.size())) return false;
    }
    return lf_post(comboBox, chooseItemMessage, static_cast<WPARAM>(index), 0);
}

bool gf_userChooseText(HWND comboBox, std::wstring_view text) {
    int index = -1;
    {
        std::lock_guard lock(windowMutex);
        const Window* window = lf_reachable(comboBox, ControlKind::comboBox);
        if (window == nullptr) return false;
        // Compares exactly, including case, unlike CB_FINDSTRINGEXACT; among equal entries the
        // first one is chosen.
        const auto it = std::find(window->items.begin(), window->items.end(), text);
        if (it == window->items.end()) return false;
        index = static_cast<int>(it - window->items.begin());
    }
    return lf_post(comboBox, chooseItemMessage, static_cast<WPARAM>(index), 0);
}

bool gf_userType(HWND editBox, std::wstring_view text) {
    if (!lf_reachableNow(editBox, ControlKind::edit)) return false;
    for (const wchar_t character : text) {
        if (character == L'\r' || character == L'\n') {
            lf_post(editBox, WM_KEYDOWN, VK_RETURN, 0);
            // lf_editProc ignores character 13, so Enter leaves the text as it is; the key message
            // before it is what a message loop can react to. A "\r\n" in the text counts as two
            // Enters.
            lf_post(editBox, WM_CHAR, 13, 0);
            lf_post(editBox, WM_KEYUP, VK_RETURN, 0);
        } else if (character == L'\b') {
            lf_post(editBox, WM_KEYDOWN, VK_BACK, 0);
            lf_post(editBox, WM_CHAR, 8, 0);
            lf_post(editBox, WM_KEYUP, VK_BACK, 0);
        } else {
            lf_post(editBox, WM_CHAR, static_cast<WPARAM>(character), 0);
        }
    }
    // True means the box was reachable at the start, also for an empty text; the results of the
    // single posts are not looked at.
    return true;
}

bool gf_userClose(HWND window) {
    {
        std::lock_guard lock(windowMutex);
        const Window* target = lf_findWindow(window);
        // Child controls have no close button, so only a window without a parent qualifies.
        if (target == nullptr || target->parent != nullptr) return false;
    }
    return lf_post(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

HWND gf_controlAt(HWND handle, POINT point) {
    std::lock_guard lock(windowMutex);
    const Window* window = lf_findWindow(handle);
    if (window == nullptr) return nullptr;
    // Later children lie on top.
    for (auto it = window->children.rbegin(); it != window->children.rend(); ++it) {
        const Window* child = lf_findWindow(*it);
        if (child == nullptr || !child->visible) continue;
        RECT shown = child->rect;
        // The rectangle of a combo box can include room for its open list; only the closed part
        // counts as a hit, so controls beneath that room remain reachable.
        if (child->windowClass->kind == ControlKind::comboBox) shown.bottom = shown.top + closedComboHeight;
        // The right and bottom edges are excluded, so where two controls touch, a point on the
        // shared edge belongs to just one of them.
        if (point.x >= shown.left && point.x < shown.right && point.y >= shown.top && point.y < shown.bottom) {
            return *it;
        }
    }
    return nullptr;
}

}  // namespace qdr::win32
