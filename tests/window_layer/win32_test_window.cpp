/*
 * Registers one window class whose procedure records chosen messages in a map keyed by window
 * handle, from which TestWindow reads them back. The class is registered when the first window is
 * made. Windows of several threads share the map, so a mutex guards every access to it.
 */
#include "tests/window_layer/win32_test_window.h"

#include <map>

namespace hmor::test {

using namespace qdr::win32;

namespace {

std::mutex recordMutex;
std::map<HWND, std::vector<ReceivedMessage>> records;

LRESULT CALLBACK lf_testProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_USER || message == WM_COMMAND || message == WM_PAINT) {
        // The lock ends with this block, before the relay below sends. Held longer, it would
        // deadlock when the target's procedure records its own message.
        std::lock_guard lock(recordMutex);
        records[window].push_back({message, wParam, lParam, GetCurrentThreadId()});
    }
    if (message >= WM_USER && message < WM_APP) return static_cast<LRESULT>(message - WM_USER) * 10;
    // The target answers WM_USER + 2 with 20, so the relay returns 21.
    if (message == TestWindow::relayMessage) return SendMessageW(reinterpret_cast<HWND>(lParam), WM_USER + 2, 0, 0) + 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

void lf_registerOnce() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(WNDCLASSEXW);
        windowClass.lpfnWndProc = lf_testProc;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = L"HmorTestWindow";
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
}

}  // namespace

TestWindow::TestWindow(int width, int height) {
    lf_registerOnce();
    handle_ = CreateWindowExW(0, L"HmorTestWindow", L"test", WS_CAPTION | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr,
                              nullptr);
}

TestWindow::~TestWindow() {
    DestroyWindow(handle_);
    // The entry goes after the window, since a message recorded during destruction would create it
    // again.
    std::lock_guard lock(recordMutex);
    records.erase(handle_);
}

std::vector<ReceivedMessage> TestWindow::received() const {
    std::lock_guard lock(recordMutex);
    return records[handle_];
}

}  // namespace hmor::test
