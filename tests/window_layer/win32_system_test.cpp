// The kernel side of the window layer: the split of a command line, monitors, the named mutex.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/emulation/win32_user.h"

namespace {

using namespace qdr::win32;

// The arguments are copied into strings before LocalFree, which releases the pointer array
// together with the texts it points to.
std::vector<std::wstring> lf_split(const std::wstring& line) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> result(arguments, arguments + count);
    LocalFree(arguments);
    return result;
}

TEST(Win32System, CommandLinesSplitAsOnWindows) {
    struct Case {
        std::wstring line;
        std::vector<std::wstring> arguments;
    };
    // Runs of spaces and tabs separate once. Backslashes count as escapes just before a quote:
    // c\\d keeps both, \" gives a plain quote, and in "c\\" the pair becomes one backslash and the
    // quote closes.
    const Case cases[] = {
        {L"hmor", {L"hmor"}},
        {L"hmor  --production\t/x", {L"hmor", L"--production", L"/x"}},
        {L"\"C:\\Program Files\\hmor.exe\" a", {L"C:\\Program Files\\hmor.exe", L"a"}},
        {L"hmor \"a b\" c\\\\d", {L"hmor", L"a b", L"c\\\\d"}},
        {L"hmor a\\\"b \"c\\\\\"", {L"hmor", L"a\"b", L"c\\"}},
    };
    for (const Case& c : cases) EXPECT_EQ(lf_split(c.line), c.arguments);

    // A command line made from argv splits back into the same arguments.
    const char* argv[] = {"hmor", "with space", "quote\"inside", "trailing\\", ""};
    EXPECT_EQ(lf_split(gf_commandLineOf(5, argv)),
              (std::vector<std::wstring>{L"hmor", L"with space", L"quote\"inside", L"trailing\\", L""}));
}

TEST(Win32System, TheNearestMonitorAndItsWorkArea) {
    // Two monitors side by side. Their work areas start at 0 and 1920, so the left edge tells
    // which one was picked.
    gf_setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1200}, {1920, 0, 3840, 1200}}});
    struct Case {
        RECT rect;
        LONG workLeft;
    };
    // The largest overlap wins: the last rectangle has 120 columns on the first monitor and 280 on
    // the second. Those that touch neither go to the nearest.
    const Case cases[] = {{{100, 100, 100, 100}, 0}, {{2000, 10, 2100, 50}, 1920}, {{5000, 5000, 5000, 5000}, 1920},
                          {{-5000, 20, -5000, 20}, 0}, {{1800, 0, 2200, 100}, 1920}};
    for (const Case& c : cases) {
        MONITORINFO info{};
        // GetMonitorInfoW needs the size filled in before the call.
        info.cbSize = sizeof(MONITORINFO);
        ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&c.rect, MONITOR_DEFAULTTONEAREST), &info));
        EXPECT_EQ(info.rcWork.left, c.workLeft) << c.rect.left;
    }
    // The monitor setup outlives the test, so a single monitor is put back.
    gf_setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
}

TEST(Win32System, ASecondNamedMutexReportsThatItExists) {
    HANDLE first = CreateMutexA(nullptr, FALSE, "Local\\$HMOR-test$");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateMutexA(nullptr, FALSE, "Local\\$HMOR-test$");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(second);
    CloseHandle(first);
    // Closing the last handle removed the mutex, so the same name creates a new one.
    HANDLE again = CreateMutexA(nullptr, FALSE, "Local\\$HMOR-test$");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(again);
}

}  // namespace
