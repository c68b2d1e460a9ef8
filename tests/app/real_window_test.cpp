// The main window on a real X11 display. CTest runs these under Xvfb (xvfb-run) with
// HMOR_X11_TEST set; elsewhere they are skipped. The user's hands are xdotool's: real pointer
// and key events through the X server. The X11 display shows the window layer's windows only:
// on Windows the shell's tests act on the system's own windows (window_user.h).
#ifndef _WIN32
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/controls.h"
#include "core/parameters_file.h"
#include "core/settings_keys.h"
#include "platform/emulation/win32_user.h"
#include "platform/emulation/x11_display.h"
#include "tests/app/running_program.h"
#include "tests/support/test_env.h"

namespace hmor::test {
namespace {

using qdr::win32::Image;

class RealWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("HMOR_X11_TEST") == nullptr) GTEST_SKIP() << "runs under Xvfb only (HMOR_X11_TEST)";
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "HMOR_X11_TEST is set but no display is named";
        resetProgramState();
    }

    static int differingPixels(const Image& a, const Image& b) {
        if (a.width != b.width || a.height != b.height) return -1;
        int count = 0;
        for (std::size_t i = 0; i < a.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i];
        return count;
    }

    // xdotool acting on the X window: "mousemove --window ID X Y click 1", "type ...", "key Return".
    static void xdotool(const std::string& arguments) {
        ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
    }

    // The centre of a control in the window's client coordinates.
    static POINT centreOf(HWND window, HWND control, int height = 0) {
        RECT outer{}, inner{};
        GetWindowRect(window, &outer);
        GetWindowRect(control, &inner);
        const int h = height > 0 ? height : inner.bottom - inner.top;
        return POINT{(inner.left + inner.right) / 2 - outer.left, inner.top + h / 2 - outer.top};
    }

    // Whether parameters.xml holds this value of a key.
    static bool saved(const std::string& key, const std::string& value) {
        std::error_code ec;
        if (!std::filesystem::exists(qdr::gf_parametersPath(), ec)) return false;
        return readFile(qdr::gf_parametersPath()).find(fmt::format(R"(name="{}" value="{}")", key, value)) != std::string::npos;
    }

    void click(unsigned long id, POINT at) { xdotool(fmt::format("mousemove --window {} {} {} click 1", id, at.x, at.y)); }
};

TEST_F(RealWindowTest, ShowsThePaintedWindowAndTakesClicksAndKeys) {
    RunningProgram program;
    program.waitUntilShown();
    HWND window = program.window();
    qdr::win32::X11Display display;
    ASSERT_TRUE(display.open(window)) << display.lastError();
    const unsigned long id = display.windowId();
    std::jthread shown([&](std::stop_token stop) { display.run(stop); });

    // The screen shows exactly the painted surface with its controls.
    const Image painted = qdr::win32::gf_renderWindow(window);
    int differing = -1;
    EXPECT_TRUE(eventually([&] {
        differing = differingPixels(qdr::win32::gf_x11Screenshot(id), qdr::win32::gf_renderWindow(window));
        return differing == 0;
    })) << differing << " pixels differ";

    // A click on a check box changes its setting, which is saved at once.
    const bool week = qdr::WEEK.value.load();
    click(id, centreOf(window, program.control(qdr::WEEK.controlId)));
    EXPECT_TRUE(eventually([&] { return qdr::WEEK.value.load() != week && saved("WEEK", week ? "false" : "true"); }));

    // A drop-down list opens over the window with its chosen entry marked; a click on the
    // next entry chooses it, and the setting is saved.
    HWND combo = program.control(qdr::MAX_LIVE_SEL.controlId);
    const int chosen = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    ASSERT_GE(chosen, 0);
    const POINT comboCentre = centreOf(window, combo, 21);
    click(id, comboCentre);
    int markedY = -1;
    ASSERT_TRUE(eventually([&] {
        const Image shot = qdr::win32::gf_x11Screenshot(id);
        for (int y = 0; y < shot.height && markedY < 0; ++y)
            if (shot.at(comboCentre.x, y) == qdr::win32::RGB(0, 120, 215)) markedY = y;
        return markedY >= 0;
    })) << "no open list with a marked entry";
    const int next = chosen + 1 < count ? chosen + 1 : chosen - 1;
    click(id, POINT{comboCentre.x, markedY + 8 + (next - chosen) * qdr::win32::fontCellHeight});
    EXPECT_TRUE(eventually([&] {
        return SendMessageW(combo, CB_GETCURSEL, 0, 0) == next &&
               saved("MAX_LIVE_SEL", std::to_string(qdr::MAX_LIVE_SEL.value.load())) &&
               qdr::gf_comboItemText(combo, next) == std::to_string(qdr::MAX_LIVE_SEL.value.load());
    }));

    // A callsign typed into its box (which a run's start-up enables) and Enter block it.
    HWND edit = program.control(qdr::BLOCK_CALLSIGN.controlId);
    EnableWindow(edit, TRUE);
    click(id, centreOf(window, edit));
    xdotool("type --delay 20 baw123");
    EXPECT_TRUE(eventually([&] { return qdr::gf_controlText(edit) == "baw123"; }));
    xdotool("key Return");
    EXPECT_TRUE(eventually([&] { return qdr::BLOCK_CALLSIGN.value.get() == "BAW123" && saved("BLOCK_CALLSIGN", "BAW123"); }));

    shown.request_stop();
    shown.join();
    EXPECT_EQ(program.closeAndWait(), 0);
}

}  // namespace
}  // namespace hmor::test
#endif
