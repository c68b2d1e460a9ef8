// The painted main window: the area fills and separator lines, each lamp's colours, the
// status strip, and the labels with their colours as the paint drew them.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/painter.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/window_globals.h"
#include "platform/emulation/win32_user.h"
#include "tests/app/running_program.h"

namespace {

using hmor::test::RunningProgram;

constexpr COLORREF black = 0x000000;
constexpr COLORREF white = 0xFFFFFF;
constexpr COLORREF lightBlue = 0xFFCC99;
constexpr COLORREF lime = 0x32CD32;
constexpr COLORREF yellow = 0x00FFFF;
constexpr COLORREF red = 0x0000FF;

class PainterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        hmor::test::resetProgramState();
        program = std::make_unique<RunningProgram>();
        program->waitUntilShown();
    }
    static void TearDownTestSuite() {
        program.reset();
        hmor::test::resetProgramState();
    }
    void TearDown() override {
        auto& g = qdr::gf_windowGlobals();
        g.simConnectedFlag = false;
        g.simRunningFlag = false;
        g.userTitleText.set({});
        g.simNameText.set({});
        g.rtNotStarted = false;
        g.rtSessionActive = false;
        g.weatherReaderState = qdr::lampStopped;
        g.trafficReaderState = qdr::lampStopped;
        g.displayQnh = 0;
        qdr::MAX_PARK_SEL.value = qdr::MAX_PARK_SEL.defaultValue;
        qdr::MAX_LIVE_SEL.value = qdr::MAX_LIVE_SEL.defaultValue;
        qdr::gf_clearStatusError();
    }

    static COLORREF pixel(int x, int y) {
        HDC dc = GetDC(program->window());
        const COLORREF color = GetPixel(dc, x, y);
        ReleaseDC(program->window(), dc);
        return color;
    }
    // The text drawn at the position by the last paint, if any.
    static std::optional<qdr::win32::TextOutRecord> textAt(int x, int y) {
        for (const auto& record : qdr::win32::gf_lastPaintTexts(program->window())) {
            if (record.x == x && record.y == y) return record;
        }
        return std::nullopt;
    }
    static std::optional<qdr::win32::TextOutRecord> text(const std::wstring& shown) {
        for (const auto& record : qdr::win32::gf_lastPaintTexts(program->window())) {
            if (record.text == shown) return record;
        }
        return std::nullopt;
    }

    static std::unique_ptr<RunningProgram> program;
};

std::unique_ptr<RunningProgram> PainterTest::program;

TEST_F(PainterTest, AreasAndLines) {
    program->repaint();
    struct Pixel {
        int x;
        int y;
        COLORREF color;
    };
    const Pixel expected[] = {
        {300, 5, black},   {300, 27, black},   {300, 28, white},  {300, 60, black},  // header, line, top panel
        {300, 112, lightBlue}, {300, 113, white}, {300, 130, lightBlue},             // options panel and its line
        {300, 140, black}, {700, 168, lightBlue}, {642, 200, black},                 // rules and the divider
        {300, 392, white}, {300, 420, black},                                        // info strip
        {300, 470, lime},  {879, 475, lime},  {300, 477, black},                     // status strip
    };
    for (const Pixel& p : expected) EXPECT_EQ(pixel(p.x, p.y), p.color) << p.x << "," << p.y;
}

TEST_F(PainterTest, TheSimAndServiceLampsFollowTheirState) {
    auto& g = qdr::gf_windowGlobals();
    struct Case {
        const char* name;
        std::function<void()> set;
        COLORREF simLamp;
        COLORREF rtLamp;
    };
    const Case cases[] = {
        {"nothing connected", [] {}, red, red},
        {"connected, not running", [&] { g.simConnectedFlag = true; }, yellow, red},
        {"running without a title",
         [&] {
             g.simConnectedFlag = true;
             g.simRunningFlag = true;
         },
         yellow, red},
        {"running with a title",
         [&] {
             g.simConnectedFlag = true;
             g.simRunningFlag = true;
             g.userTitleText.set("Airbus A320");
         },
         lime, red},
        {"before a run", [&] { g.rtNotStarted = true; }, red, black},
        {"service session", [&] { g.rtSessionActive = true; }, red, lime},
    };
    for (const Case& c : cases) {
        TearDown();
        c.set();
        program->repaint();
        EXPECT_EQ(pixel(410, 100), c.simLamp) << c.name;
        EXPECT_EQ(pixel(440, 100), c.rtLamp) << c.name;
    }
}

TEST_F(PainterTest, TopPanelTexts) {
    auto& g = qdr::gf_windowGlobals();
    program->repaint();
    ASSERT_TRUE(textAt(5, 35));
    EXPECT_EQ(textAt(5, 35)->text, L"MSFS");
    EXPECT_EQ(textAt(5, 35)->color, lime);
    EXPECT_EQ(text(L"# liveries: ...")->color, red);
    EXPECT_EQ(text(L"Version 11.10.9")->x, 3);

    g.simConnectedFlag = true;
    g.simNameText.set("MSFS 2020 (11.0.0.0)");
    g.userTitleText.set("Boeing 737");
    g.userTypeKnownFlag = false;
    g.rtSessionActive = true;
    g.weatherReaderState = qdr::lampData;
    g.trafficReaderState = qdr::lampNoData;
    g.displayQnh = 1013;
    program->repaint();
    EXPECT_EQ(textAt(5, 35)->text, L"MSFS 2020 (11.0.0.0)");
    EXPECT_EQ(textAt(5, 35)->color, yellow) << "connected, not running";
    EXPECT_EQ(textAt(5, 63)->color, yellow) << "type unknown";
    EXPECT_EQ(textAt(458, 63)->text, L"Weather");
    EXPECT_EQ(textAt(458, 63)->color, lime);
    EXPECT_EQ(textAt(458, 91)->color, yellow);
    EXPECT_EQ(textAt(642, 63)->text, L"qnh: 1013");
    EXPECT_EQ(textAt(642, 91)->text, L"live:   0");

    // A stopped reader shows neither its word nor its line.
    g.weatherReaderState = qdr::lampStopped;
    g.trafficReaderState = qdr::lampStopped;
    program->repaint();
    EXPECT_FALSE(text(L"Weather"));
    EXPECT_FALSE(text(L"Traffic"));
    EXPECT_FALSE(textAt(642, 63));
    EXPECT_FALSE(textAt(642, 91));
}

TEST_F(PainterTest, OptionLabelsAndTheirColours) {
    program->repaint();
    EXPECT_EQ(textAt(5, qdr::RANGE.y)->text, L"Traffic injection");
    EXPECT_EQ(text(L"Max park (static+live):")->color, black);
    EXPECT_EQ(text(L"Scan for liveries")->color, yellow) << "SCAN_LIVERIES is on by default";
    EXPECT_EQ(text(L"days")->y, qdr::TIME_SHIFT_DAYS.y);
    EXPECT_EQ(text(L"Light aircraft")->color, black);

    qdr::MAX_PARK_SEL.value = 0;
    program->repaint();
    EXPECT_EQ(text(L"Max park (static+live):")->color, yellow);
    EXPECT_EQ(text(L"Max live (park incl):")->color, black);
    qdr::MAX_LIVE_SEL.value = 0;
    program->repaint();
    EXPECT_EQ(text(L"Max park (static+live):")->color, red);
    EXPECT_EQ(text(L"Max live (park incl):")->color, red);
}

TEST_F(PainterTest, AnErrorTextTurnsTheStatusStripRedUntilCleared) {
    qdr::gf_setStatusMessage("Loading", false);
    program->waitUntilIdle();
    EXPECT_EQ(pixel(400, 470), lime);
    EXPECT_EQ(textAt(3, 455)->text, L"Loading");
    EXPECT_EQ(textAt(3, 455)->color, yellow);

    qdr::gf_setStatusError("No simulator found");
    program->waitUntilIdle();
    EXPECT_EQ(pixel(400, 470), red);
    EXPECT_EQ(textAt(3, 455)->text, L"No simulator found");
    EXPECT_EQ(textAt(3, 455)->color, yellow);
    EXPECT_EQ(pixel(300, 60), black) << "only the status strip was repainted";

    qdr::gf_clearStatusError();
    program->waitUntilIdle();
    EXPECT_EQ(pixel(400, 470), lime);
}

TEST_F(PainterTest, APaintReleasesWhatItMade) {
    program->repaint();
    const std::size_t before = qdr::win32::gf_gdiObjectCount();
    program->repaint();
    EXPECT_EQ(qdr::win32::gf_gdiObjectCount(), before);
}

}  // namespace
