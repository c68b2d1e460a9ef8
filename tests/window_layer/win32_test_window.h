#pragma once
// A top-level window of a test class that records what its procedure receives, made and
// destroyed on the thread that uses it.
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/emulation/win32.h"

namespace hmor::test {

struct ReceivedMessage {
    qdr::win32::UINT message;
    qdr::win32::WPARAM wParam;
    qdr::win32::LPARAM lParam;
    qdr::win32::DWORD threadId;
};

class TestWindow {
public:
    explicit TestWindow(int width = 200, int height = 100);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    qdr::win32::HWND handle() const { return handle_; }
    // Messages of the test range (WM_USER and above, WM_COMMAND, WM_PAINT) in order.
    std::vector<ReceivedMessage> received() const;
    // The result the procedure gives for WM_USER + n: n * 10.
    // On this message the window sends WM_USER + 2 to the window in lParam and returns its
    // result plus one.
    static constexpr qdr::win32::UINT relayMessage = qdr::win32::WM_APP + 50;

private:
    qdr::win32::HWND handle_ = nullptr;
};

}  // namespace hmor::test
