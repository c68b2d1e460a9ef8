// The message queue: order, the quit code, wake-ups from other threads, and sends across
// threads that run on the owner thread (or end through the watchdog when it never pumps).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/emulation/win32_user.h"
#include "tests/window_layer/win32_test_window.h"

namespace {

using namespace qdr::win32;
using hmor::test::TestWindow;
using namespace std::chrono_literals;

TEST(Win32Queue, PostedMessagesComeInOrderThenTheQuitWithItsCode) {
    TestWindow window;
    gf_pumpUntilIdle();  // the first paint
    for (UINT n = 1; n <= 3; ++n) ASSERT_TRUE(PostMessageW(window.handle(), WM_USER + n, n, 0));
    PostQuitMessage(7);
    ASSERT_TRUE(PostMessageW(window.handle(), WM_USER + 4, 4, 0));  // posted after the quit, still before it

    MSG message{};
    std::vector<UINT> seen;
    while (GetMessageW(&message, nullptr, 0, 0)) seen.push_back(message.message);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4}));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 7U);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(Win32Queue, APostFromAnotherThreadWakesGetMessage) {
    TestWindow window;
    gf_pumpUntilIdle();
    std::jthread poster([handle = window.handle()] {
        std::this_thread::sleep_for(20ms);
        PostMessageW(handle, WM_USER + 9, 99, 0);
    });
    MSG message{};
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(message.message, WM_USER + 9);
    EXPECT_EQ(message.wParam, 99U);
}

// A window owned by another thread, which pumps until it gets the quit.
class PumpingOwner {
public:
    PumpingOwner()
        : thread_([this] {
              TestWindow window;
              threadId_ = GetCurrentThreadId();
              handle_.set_value(window.handle());
              MSG message{};
              while (GetMessageW(&message, nullptr, 0, 0)) DispatchMessageW(&message);
          }) {}
    ~PumpingOwner() { PostThreadMessageW(threadId(), WM_QUIT, 0, 0); }
    HWND window() {
        if (!window_) window_ = handle_.get_future().get();
        return window_;
    }
    DWORD threadId() {
        window();
        return threadId_;
    }

private:
    std::promise<HWND> handle_;
    HWND window_ = nullptr;
    std::atomic<DWORD> threadId_{0};
    std::jthread thread_;
};

TEST(Win32Queue, ASendToAnotherThreadRunsThereAndReturnsItsResult) {
    PumpingOwner owner;
    EXPECT_EQ(SendMessageW(owner.window(), WM_USER + 5, 0, 0), 50);
    EXPECT_NE(owner.threadId(), GetCurrentThreadId());
}

// While a thread waits for its own send, sends to its windows still run: the owner of the
// target sends back from inside the procedure, and neither thread blocks the other.
TEST(Win32Queue, ASendBackFromInsideASendRunsOnTheWaitingThread) {
    TestWindow mine;
    gf_pumpUntilIdle();
    PumpingOwner owner;
    EXPECT_EQ(SendMessageW(owner.window(), TestWindow::relayMessage, 0, reinterpret_cast<LPARAM>(mine.handle())), 21);
    const auto received = mine.received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().message, WM_USER + 2);
    EXPECT_EQ(received.back().threadId, GetCurrentThreadId());
}

TEST(Win32Queue, TheWatchdogEndsASendThatTheOwnerNeverTakes) {
    std::promise<HWND> handle;
    std::promise<void> release;
    std::promise<std::size_t> receivedLater;
    std::jthread owner([&] {
        TestWindow window;
        handle.set_value(window.handle());
        release.get_future().wait();  // never pumps until released
        gf_pumpUntilIdle();
        receivedLater.set_value(window.received().size());
    });
    const HWND window = handle.get_future().get();
    std::string report;
    gf_setSendWatchdog(100ms, [&](const std::string& text) { report = text; });
    EXPECT_EQ(SendMessageW(window, WM_USER + 3, 0, 0), 0);
    gf_setSendWatchdog(std::chrono::seconds(20), gf_abortOnStuckSend);
    EXPECT_NE(report.find("did not take message 0x0403"), std::string::npos) << report;
    release.set_value();
    EXPECT_EQ(receivedLater.get_future().get(), 1U) << "only the first paint: the withdrawn send never ran";
}

}  // namespace
