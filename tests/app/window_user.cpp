#include "tests/app/window_user.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "app/app_main.h"

#ifdef _WIN32
#include <tlhelp32.h>
#else
#include <filesystem>

#include "platform/emulation/win32_user.h"
#endif

namespace hmor::test {

using namespace std::chrono_literals;

#ifdef _WIN32

namespace {

// A user can reach a control only while it and its parent are shown and it is enabled: the
// system gives mouse and keyboard input to no other (a posted message would still arrive).
bool lf_reachable(HWND control) {
    return control != nullptr && IsWindowVisible(control) != FALSE && IsWindowEnabled(control) != FALSE;
}

LPARAM lf_point(int x, int y) { return MAKELPARAM(x, y); }

bool lf_isClass(HWND window, std::wstring_view name) {
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    return CompareStringOrdinal(className, -1, name.data(), static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

// A press and release of the left mouse button at a client point of the window, given on the
// window's own thread in one go. Posted one by one, the press and the release could be split
// by another program's window taking the input focus (other test programs show windows on the
// same display): a button or list that loses the focus or the capture between them drops the
// click, as it would for a user.
void lf_click(HWND window, int x, int y) {
    SendMessageW(window, WM_MOUSEMOVE, 0, lf_point(x, y));
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, lf_point(x, y));
    SendMessageW(window, WM_LBUTTONUP, 0, lf_point(x, y));
}

int lf_findExact(HWND comboBox, std::wstring_view text) {
    const auto count = static_cast<int>(SendMessageW(comboBox, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const auto length = SendMessageW(comboBox, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length == CB_ERR) continue;
        std::wstring item(static_cast<std::size_t>(length) + 1, L'\0');
        const auto copied = SendMessageW(comboBox, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
        if (copied == CB_ERR) continue;
        item.resize(static_cast<std::size_t>(copied));
        if (item == text) return i;
    }
    return -1;
}

// A WH_GETMESSAGE hook on the window's thread sees what the thread takes from its queue: the
// test's markers (once one is taken, everything posted before it has been handled) and the
// paints of each window.
UINT lf_markerMessage() {
    static const UINT marker = RegisterWindowMessageW(L"hmor-test-idle-marker");
    return marker;
}
std::atomic<uint64_t> markerTaken{0};
std::atomic<uint64_t> markerPosted{0};
std::mutex paintsMutex;
std::map<HWND, uint64_t> paintsTaken;
// Input a marker carries: run on the window's thread as the marker is taken.
std::mutex inputsMutex;
std::map<uint64_t, std::function<void()>> inputs;

std::function<void()> lf_takeInput(uint64_t number) {
    std::lock_guard lock(inputsMutex);
    auto found = inputs.find(number);
    if (found == inputs.end()) return {};
    auto input = std::move(found->second);
    inputs.erase(found);
    return input;
}

LRESULT CALLBACK lf_queueHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        if (message->message == lf_markerMessage()) {
            const auto number = static_cast<uint64_t>(message->wParam);
            const auto input = lf_takeInput(number);
            uint64_t taken = markerTaken.load();
            while (taken < number && !markerTaken.compare_exchange_weak(taken, number)) {
            }
            // Not waited for: the input may open a window that the test itself must close.
            if (input) input();
        } else if (message->message == WM_PAINT) {
            std::lock_guard lock(paintsMutex);
            ++paintsTaken[message->hwnd];
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool lf_markerRound(HWND window, std::chrono::steady_clock::time_point deadline, std::function<void()> input = {}) {
    const uint64_t number = markerPosted.fetch_add(1) + 1;
    if (input) {
        std::lock_guard lock(inputsMutex);
        inputs.emplace(number, std::move(input));
    }
    if (!PostMessageW(window, lf_markerMessage(), static_cast<WPARAM>(number), 0)) {
        lf_takeInput(number);
        return false;
    }
    while (markerTaken.load() < number) {
        if (std::chrono::steady_clock::now() > deadline) {
            lf_takeInput(number);  // never given once the call has failed
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct ScopedHook {
    explicit ScopedHook(DWORD thread) : hook(SetWindowsHookExW(WH_GETMESSAGE, lf_queueHook, nullptr, thread)) {}
    ~ScopedHook() {
        if (hook != nullptr) UnhookWindowsHookEx(hook);
    }
    ScopedHook(const ScopedHook&) = delete;
    ScopedHook& operator=(const ScopedHook&) = delete;
    HHOOK hook;
};

// As long as a window's thread may be kept busy by another thread's sends on a loaded machine.
constexpr std::chrono::seconds inputHandledLimit{60};

// Everything posted to the thread of `window` before the call has been handled.
bool lf_inputHandled(HWND window, std::chrono::steady_clock::time_point deadline) {
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (thread == 0) return false;
    ScopedHook hook(thread);
    return hook.hook != nullptr && lf_markerRound(window, deadline);
}

// Input given on the thread of `window` after what was posted to it before, as a user's input
// is handled in the order given; returns once the thread has begun it.
bool lf_giveInput(HWND window, std::function<void()> input) {
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (thread == 0) return false;
    ScopedHook hook(thread);
    return hook.hook != nullptr &&
           lf_markerRound(window, std::chrono::steady_clock::now() + inputHandledLimit, std::move(input));
}

// The window and those of its children that have something to paint, with the paints taken for
// each so far.
std::map<HWND, uint64_t> lf_waitingForPaint(HWND window) {
    std::vector<HWND> windows{window};
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child)) windows.push_back(child);
    }
    std::erase_if(windows, [](HWND w) { return !GetUpdateRect(w, nullptr, FALSE); });
    std::map<HWND, uint64_t> waiting;
    std::lock_guard lock(paintsMutex);  // never held over a call of the system's: the hook waits for it
    for (HWND w : windows) waiting[w] = paintsTaken[w];
    return waiting;
}

// Each window has taken a paint since, or was painted without one (a control may paint itself
// at once) and has nothing left to paint.
bool lf_allPainted(const std::map<HWND, uint64_t>& waiting) {
    return std::all_of(waiting.begin(), waiting.end(), [](const auto& w) {
        {
            std::lock_guard lock(paintsMutex);
            if (paintsTaken[w.first] > w.second) return true;
        }
        return !GetUpdateRect(w.first, nullptr, FALSE);
    });
}

HFONT lf_paintFont() { return static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

SIZE lf_textSize(std::wstring_view text) {
    SIZE size{0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, lf_paintFont());
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    DeleteDC(dc);
    return size;
}

// The text as GDI draws it with a memory context's default font (the painter's), transparent,
// in `color` over `background`.
Picture lf_renderText(std::wstring_view text, COLORREF color, COLORREF background) {
    const SIZE size = lf_textSize(text);
    Picture picture;
    picture.width = static_cast<int>(size.cx);
    picture.height = static_cast<int>(size.cy);
    if (picture.width <= 0 || picture.height <= 0) return picture;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(background);
    const RECT all{0, 0, picture.width, picture.height};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    SelectObject(dc, lf_paintFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    TextOutW(dc, 0, 0, text.data(), static_cast<int>(text.size()));
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint32_t p = pixels[i];  // 0x00RRGGBB
        picture.pixels[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return picture;
}

// Where the controls lie over the window's own painting, in its client coordinates.
std::vector<RECT> lf_childRects(HWND window) {
    std::vector<RECT> rects;
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r{};
        if (!IsWindowVisible(child) || !GetWindowRect(child, &r)) continue;
        rects.push_back(RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y});
    }
    return rects;
}

bool lf_inside(const std::vector<RECT>& rects, int x, int y) {
    return std::any_of(rects.begin(), rects.end(),
                       [&](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

// The colour most pixels of the area have.
COLORREF lf_mostCommon(const Picture& picture, int x, int y, int width, int height) {
    std::vector<std::pair<COLORREF, int>> counts;
    for (int row = y; row < y + height && row < picture.height; ++row) {
        for (int column = x; column < x + width && column < picture.width; ++column) {
            const COLORREF color = picture.at(column, row);
            auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == color; });
            if (it == counts.end()) {
                counts.emplace_back(color, 1);
            } else {
                ++it->second;
            }
        }
    }
    auto best = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return best == counts.end() ? CLR_INVALID : best->first;
}

}  // namespace

bool userClick(HWND control) {
    if (!lf_reachable(control) || !lf_isClass(control, L"button")) return false;
    RECT client{};
    GetClientRect(control, &client);
    return lf_giveInput(control, [control, client] { lf_click(control, client.right / 2, client.bottom / 2); });
}

bool userChooseText(HWND comboBox, std::wstring_view text) {
    if (!lf_reachable(comboBox) || !lf_isClass(comboBox, L"combobox")) return false;
    // The list is read with sends, which the window's thread takes before anything posted; a
    // user's input is handled in the order given, so the earlier input goes first.
    if (!lf_inputHandled(comboBox, std::chrono::steady_clock::now() + inputHandledLimit)) return false;
    const int index = lf_findExact(comboBox, text);
    if (index < 0) return false;
    // Opened and clicked in one go on the window's thread: the open list closes when it loses
    // the focus, which another program's window may take at any moment.
    return lf_giveInput(comboBox, [comboBox, index] {
        SendMessageW(comboBox, CB_SHOWDROPDOWN, TRUE, 0);
        COMBOBOXINFO info{};
        info.cbSize = sizeof(COMBOBOXINFO);
        if (!GetComboBoxInfo(comboBox, &info) || info.hwndList == nullptr) return;
        // The entry is brought into the open list's view, then clicked.
        SendMessageW(info.hwndList, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
        RECT item{};
        if (SendMessageW(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) == LB_ERR) {
            return;
        }
        lf_click(info.hwndList, (item.left + item.right) / 2, (item.top + item.bottom) / 2);
    });
}

bool userType(HWND editBox, std::wstring_view text) {
    if (!lf_reachable(editBox) || !lf_isClass(editBox, L"edit")) return false;
    for (const wchar_t character : text) {
        if (character == L'\r' || character == L'\n') {
            // The key itself: the message loop's TranslateMessage makes the WM_CHAR 13 of it.
            PostMessageW(editBox, WM_KEYDOWN, VK_RETURN, 0x001C0001);
            PostMessageW(editBox, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001U));
        } else {
            PostMessageW(editBox, WM_CHAR, static_cast<WPARAM>(character), 1);
        }
    }
    return true;
}

bool userClose(HWND window) {
    if (window == nullptr || GetParent(window) != nullptr) return false;
    return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
}

bool waitUntilIdle(HWND window, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (thread == 0) return false;
    ScopedHook hook(thread);
    if (hook.hook == nullptr) return false;
    if (!lf_markerRound(window, deadline)) return false;
    // What was invalid then is painted once the thread has taken a paint for each such window
    // (other threads may invalidate again meanwhile), and that paint is done once the thread
    // takes the next message.
    const auto waiting = lf_waitingForPaint(window);
    while (!lf_allPainted(waiting)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return lf_markerRound(window, deadline);
}

Picture windowPicture(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    Picture picture;
    picture.width = static_cast<int>(client.right);
    picture.height = static_cast<int>(client.bottom);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC windowDc = GetDC(window);
    HDC memory = CreateCompatibleDC(windowDc);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, picture.width, picture.height, windowDc, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint32_t p = pixels[i];
        picture.pixels[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, windowDc);
    return picture;
}

bool textDrawn(HWND window, const Picture& picture, int x, int y, std::wstring_view text, COLORREF color) {
    const SIZE size = lf_textSize(text);
    const COLORREF background = lf_mostCommon(picture, x, y, static_cast<int>(size.cx), static_cast<int>(size.cy));
    const Picture expected = lf_renderText(text, color, background);
    const std::vector<RECT> covered = lf_childRects(window);
    int inked = 0;
    for (int row = 0; row < expected.height; ++row) {
        for (int column = 0; column < expected.width; ++column) {
            const COLORREF wanted = expected.at(column, row);
            if (wanted == background || lf_inside(covered, x + column, y + row)) continue;
            if (x + column >= picture.width || y + row >= picture.height) return false;
            if (picture.at(x + column, y + row) != wanted) return false;
            ++inked;
        }
    }
    return inked > 0;
}

bool nothingDrawn(HWND /*window*/, const Picture& picture, int x, int y, std::wstring_view text) {
    const SIZE size = lf_textSize(text);
    const COLORREF first = picture.at(x, y);
    for (int row = y; row < y + size.cy && row < picture.height; ++row) {
        for (int column = x; column < x + size.cx && column < picture.width; ++column) {
            if (picture.at(column, row) != first) return false;
        }
    }
    return true;
}

HINSTANCE instanceWithoutTitle() {
    // A system library: it has resources, but no string of the program's title.
    return GetModuleHandleW(L"kernel32.dll");
}

HINSTANCE programInstance() { return GetModuleHandleW(nullptr); }

void restoreProgramResources() {}

std::size_t threadCount() {
    const DWORD process = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    std::size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(THREADENTRY32);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == process) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

#else

bool userClick(HWND control) { return qdr::win32::gf_userClick(control); }
bool userChooseText(HWND comboBox, std::wstring_view text) { return qdr::win32::gf_userChooseText(comboBox, text); }
bool userType(HWND editBox, std::wstring_view text) { return qdr::win32::gf_userType(editBox, text); }
bool userClose(HWND window) { return qdr::win32::gf_userClose(window); }
bool waitUntilIdle(HWND window, std::chrono::milliseconds timeout) { return qdr::win32::gf_waitUntilIdle(window, timeout); }

Picture windowPicture(HWND window) {
    const auto image = qdr::win32::gf_renderWindow(window);
    return Picture{image.width, image.height, image.pixels};
}

bool textDrawn(HWND window, const Picture& /*picture*/, int x, int y, std::wstring_view text, COLORREF color) {
    for (const auto& record : qdr::win32::gf_lastPaintTexts(window)) {
        if (record.x == x && record.y == y) return record.text == text && record.color == color;
    }
    return false;
}

bool nothingDrawn(HWND window, const Picture& /*picture*/, int x, int y, std::wstring_view /*text*/) {
    for (const auto& record : qdr::win32::gf_lastPaintTexts(window)) {
        if (record.x == x && record.y == y) return false;
    }
    return true;
}

HINSTANCE instanceWithoutTitle() {
    // The layer's resources are the program's; the title is taken out until the next reset.
    qdr::win32::gf_setStringResource(qdr::titleResourceId, L"");
    return nullptr;
}

HINSTANCE programInstance() { return nullptr; }

void restoreProgramResources() { qdr::win32::gf_setStringResource(qdr::titleResourceId, L"HMOR"); }

std::size_t threadCount() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

#endif

}  // namespace hmor::test
