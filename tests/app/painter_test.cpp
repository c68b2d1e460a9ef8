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
#include "tests/app/running_program.h"
#include "tests/app/window_user.h"
#ifndef _WIN32
#include "platform/emulation/win32_user.h"
#endif

namespace {

using hmor::test::RunningProgram;

// A COLORREF holds its bytes as 0x00BBGGRR, so the constants read backwards from web colours:
// 0x0000FF is pure red, and 0xFFCC99 is red 0x99, green 0xCC, blue 0xFF.
constexpr COLORREF black = 0x000000;
constexpr COLORREF white = 0xFFFFFF;
constexpr COLORREF lightBlue = 0xFFCC99;
constexpr COLORREF lime = 0x32CD32;
constexpr COLORREF yellow = 0x00FFFF;
constexpr COLORREF red = 0x0000FF;

// One program runs for the whole suite, so the tests share its window and the window globals. Each
// test changes the state, causes a paint and only then reads pixels; what it changed must be put
// back for the next test.
class PainterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        hmor::test::resetProgramState();
        program = std::make_unique<RunningProgram>();
        program->waitUntilShown();
    }
    // The program goes first: resetting the state while it still ran would change globals under
    // its paint.
    static void TearDownTestSuite() {
        program.reset();
        hmor::test::resetProgramState();
    }
    // Sets state only and does not repaint, so the window keeps its old picture until the next
    // paint. The lamp test also calls this between its cases, so it must stay repeatable in
    // mid-test.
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
        // The labels of these two settings change colour at 0, so a value left behind would break
        // the black labels expected by a later test.
        qdr::MAX_PARK_SEL.value = qdr::MAX_PARK_SEL.defaultValue;
        qdr::MAX_LIVE_SEL.value = qdr::MAX_LIVE_SEL.defaultValue;
        // An error left set would keep the status strip red, while AreasAndLines expects it lime.
        qdr::gf_clearStatusError();
    }

    // Reads the window as last painted; a caller that has changed state must have it painted
    // first.
    static COLORREF pixel(int x, int y) { return hmor::test::windowPicture(program->window()).at(x, y); }
    // Whether the last paint drew the text at the position in the colour.
    static bool drawn(int x, int y, const std::wstring& shown, COLORREF color) {
        return hmor::test::textDrawn(program->window(), hmor::test::windowPicture(program->window()), x, y, shown, color);
    }
    // Takes no colour, unlike drawn: a negated drawn would also pass if the text were there in
    // another colour.
    static bool nothingAt(int x, int y, const std::wstring& wouldBe) {
        return hmor::test::nothingDrawn(program->window(), hmor::test::windowPicture(program->window()), x, y, wouldBe);
    }

    static std::unique_ptr<RunningProgram> program;
};

std::unique_ptr<RunningProgram> PainterTest::program;

TEST_F(PainterTest, AreasAndLines) {
    program->repaint();
    RECT client{};
    GetClientRect(program->window(), &client);
    // The right edge of a client rectangle is exclusive, so the last column is one less: a width
    // of 864 ends at x 863.
    const int right = static_cast<int>(client.right) - 1;  // the client area of a framed window is less than 880 wide
    struct Pixel {
        int x;
        int y;
        COLORREF color;
    };
    // Neighbouring rows pin an edge exactly: y 27 black and y 28 white fix where the header line
    // starts, and y 112 and 113 do the same for the options panel. The strip is sampled at two x
    // values to show that it reaches the right edge.
    const Pixel expected[] = {
        {300, 5, black},   {300, 27, black},   {300, 28, white},  {300, 60, black},  // header, line, top panel
        {300, 112, lightBlue}, {300, 113, white}, {300, 137, lightBlue},             // options panel and its line
        {300, 140, black}, {700, 168, lightBlue}, {642, 200, black},                 // rules and the divider
        {300, 392, white}, {300, 420, black},                                        // info strip
        {300, 470, lime},  {right, 475, lime},  {300, 477, black},                   // status strip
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
    // The simulator lamp needs connection, running and a title together for lime; with the title
    // missing it stays yellow. The service lamp is red by default, black before a run and lime in
    // a session.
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
        // Puts the state back before each case, so that a row sets only what differs from "nothing
        // connected" and inherits nothing from the row above.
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
    EXPECT_TRUE(drawn(5, 35, L"MSFS", lime));
    EXPECT_TRUE(drawn(5, 91, L"# liveries: ...", red));
    EXPECT_TRUE(drawn(3, 7, L"Version 11.10.9", lime));

    g.simConnectedFlag = true;
    g.simNameText.set("MSFS 2020 (11.0.0.0)");
    g.userTitleText.set("Boeing 737");
    g.userTypeKnownFlag = false;
    g.rtSessionActive = true;
    // The two readers get different states to show that each word follows its own: data gives
    // lime, no data yellow. The live count beside the yellow word is still lime.
    g.weatherReaderState = qdr::lampData;
    g.trafficReaderState = qdr::lampNoData;
    g.displayQnh = 1013;
    program->repaint();
    EXPECT_TRUE(drawn(5, 35, L"MSFS 2020 (11.0.0.0)", yellow)) << "connected, not running";
    EXPECT_TRUE(drawn(5, 63, L"Boeing 737", yellow)) << "type unknown";
    EXPECT_TRUE(drawn(458, 63, L"Weather", lime));
    EXPECT_TRUE(drawn(458, 91, L"Traffic", yellow));
    EXPECT_TRUE(drawn(642, 63, L"qnh: 1013", lime));
    EXPECT_TRUE(drawn(642, 91, L"live:   0", lime));

    // A stopped reader shows neither its word nor its line.
    g.weatherReaderState = qdr::lampStopped;
    // displayQnh stays 1013 here, so the missing line is due to the stopped reader and not to an
    // empty value.
    g.trafficReaderState = qdr::lampStopped;
    program->repaint();
    EXPECT_TRUE(nothingAt(458, 63, L"Weather"));
    EXPECT_TRUE(nothingAt(458, 91, L"Traffic"));
    EXPECT_TRUE(nothingAt(642, 63, L"qnh: 1013"));
    EXPECT_TRUE(nothingAt(642, 91, L"live:   0"));
}

TEST_F(PainterTest, OptionLabelsAndTheirColours) {
    program->repaint();
    // The y of each label comes from its setting, so moving a row moves the expectation too; the x
    // values are fixed here.
    EXPECT_TRUE(drawn(5, qdr::RANGE.y, L"Traffic injection", black));
    EXPECT_TRUE(drawn(171, qdr::MAX_PARK_SEL.y, L"Max park (static+live):", black));
    EXPECT_TRUE(drawn(25, qdr::SCAN_LIVERIES.y, L"Scan for liveries", yellow)) << "SCAN_LIVERIES is on by default";
    EXPECT_TRUE(drawn(798, qdr::TIME_SHIFT_DAYS.y, L"days", black));
    EXPECT_TRUE(drawn(343, qdr::LIGHT_AIRCRAFT.y, L"Light aircraft", black));

    // Zero for parked aircraft alone turns only its own label yellow; once the live limit is zero
    // as well, both labels turn red. The order of the two steps matters, as the middle state is
    // checked.
    qdr::MAX_PARK_SEL.value = 0;
    program->repaint();
    EXPECT_TRUE(drawn(171, qdr::MAX_PARK_SEL.y, L"Max park (static+live):", yellow));
    EXPECT_TRUE(drawn(401, qdr::MAX_LIVE_SEL.y, L"Max live (park incl):", black));
    qdr::MAX_LIVE_SEL.value = 0;
    program->repaint();
    EXPECT_TRUE(drawn(171, qdr::MAX_PARK_SEL.y, L"Max park (static+live):", red));
    EXPECT_TRUE(drawn(401, qdr::MAX_LIVE_SEL.y, L"Max live (park incl):", red));
}

TEST_F(PainterTest, AnErrorTextTurnsTheStatusStripRedUntilCleared) {
    qdr::gf_setStatusMessage("Loading", false);
    // No repaint is asked for here: the status call itself has to bring the new paint about.
    program->waitUntilIdle();
    EXPECT_EQ(pixel(400, 470), lime);
    EXPECT_TRUE(drawn(3, 455, L"Loading", yellow));

    qdr::gf_setStatusError("No simulator found");
    program->waitUntilIdle();
    EXPECT_EQ(pixel(400, 470), red);
    EXPECT_TRUE(drawn(3, 455, L"No simulator found", yellow));
    EXPECT_EQ(pixel(300, 60), black) << "only the status strip was repainted";

    qdr::gf_clearStatusError();
    program->waitUntilIdle();
    EXPECT_EQ(pixel(400, 470), lime);
}

#ifndef _WIN32
// The window layer counts its GDI objects; Wine does not count a process's (GetGuiResources
// gives 0 there), so this one runs only against the layer.
TEST_F(PainterTest, APaintReleasesWhatItMade) {
    // This first paint comes before the count, so that objects made once and kept are already in
    // it. The second must then leave the number unchanged; one unreleased brush would give before
    // + 1.
    program->repaint();
    const std::size_t before = qdr::win32::gf_gdiObjectCount();
    program->repaint();
    EXPECT_EQ(qdr::win32::gf_gdiObjectCount(), before);
}
#endif

}  // namespace
