// The process and its main window: entry, command line, window position, the controls with
// their lists, the close button and a start-up thread that cannot start.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <cwctype>
#include <functional>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "app/app_main.h"
#include "app/controls.h"
#include "app/entry.h"
#include "app/main_window.h"
#include "app/start_up_thread.h"
#include "app/window_position.h"
#include "core/app_shell.h"
#include "core/parameters_file.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/window_globals.h"
#include "tests/app/running_program.h"
#include "tests/app/shell_fixture.h"
#include "tests/app/window_user.h"
#include "tests/support/test_env.h"
#ifndef _WIN32
#include "platform/emulation/win32_user.h"
#endif

namespace {

namespace fs = std::filesystem;
using hmor::test::RunningProgram;
using namespace std::chrono_literals;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        hmor::test::resetProgramState();
        hmor::test::restartLog();
    }
    void TearDown() override { hmor::test::resetProgramState(); }
};

std::string lf_selected(HWND comboBox) {
    const auto index = static_cast<int>(SendMessageW(comboBox, CB_GETCURSEL, 0, 0));
    return qdr::gf_comboItemText(comboBox, index).value_or("<none>");
}

std::wstring lf_lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

TEST(CommandLine, ProductionModeFromTheArguments) {
    struct Case {
        std::wstring line;
        bool production;
    };
    const Case cases[] = {
        {L"hmor", false},
        {L"hmor --production", true},
        {L"hmor /PRODUCTION", true},
        {L"hmor /Production other", true},
        {L"hmor --production --no-production", false},
        {L"hmor --no-production --production", true},
        {L"hmor /no-production", false},
        {L"--production", false},  // the program name is not an argument
        {L"hmor -production production", false},
    };
    for (const Case& c : cases) {
        int count = 0;
        LPWSTR* split = CommandLineToArgvW(c.line.c_str(), &count);
        const std::vector<std::wstring> arguments(split + 1, split + count);
        LocalFree(split);
        EXPECT_EQ(qdr::lf_productionFromArguments(arguments), c.production) << std::string(c.line.begin(), c.line.end());
    }
}

// A stored position is loaded, kept on the nearest monitor and saved again.
void lf_expectKeptAt(int32_t storedX, int32_t storedY, int32_t x, int32_t y) {
    auto& globals = qdr::gf_windowGlobals();
    globals.MAIN_WINDOW_X.value = storedX;
    globals.MAIN_WINDOW_Y.value = storedY;
    qdr::gf_saveParameters(false);
    globals.MAIN_WINDOW_X.value = 0;
    qdr::lf_loadWindowPosition();
    EXPECT_EQ(globals.MAIN_WINDOW_X.value, x) << storedX << "," << storedY;
    EXPECT_EQ(globals.MAIN_WINDOW_Y.value, y) << storedX << "," << storedY;
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file(qdr::gf_parametersPath().c_str()));
    EXPECT_EQ(qdr::gf_readIntParameter(saved, "MAIN_WINDOW_X"), x);
}

// Before the window exists its rectangle is empty: the corner stays 48 pixels inside the work
// area of the primary monitor (the machine's own, under Wine the X display's).
TEST_F(MainWindowTest, TheStoredPositionIsKeptOnTheMonitor) {
    MONITORINFO primary{};
    primary.cbSize = sizeof(MONITORINFO);
    const RECT origin{0, 0, 1, 1};
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&origin, MONITOR_DEFAULTTOPRIMARY), &primary));
    const RECT work = primary.rcWork;
    ASSERT_GT(work.right - work.left, 400 + 48) << "the default position lies on the monitor";
    lf_expectKeptAt(-30000, 30000, 400, work.top + 48);  // the bounds mean "never placed": the default
    lf_expectKeptAt(30000, -30000, 400, work.top + 48);
    lf_expectKeptAt(work.left - 5000, work.top + 20, work.left + 48, work.top + 48);
    lf_expectKeptAt(work.left + 500, work.top + 300, work.left + 500, work.top + 300);
    lf_expectKeptAt(work.right + 5000, work.bottom + 5000, work.right - 48, work.bottom - 48);
}

#ifndef _WIN32
// A second monitor to the right: a corner beyond it comes back onto it, one on it stays. (The
// X display under Wine has one monitor.)
TEST_F(MainWindowTest, ThePositionIsKeptOnTheNearestOfTwoMonitors) {
    qdr::win32::gf_setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}}});
    lf_expectKeptAt(5000, 5000, 3792, 1032);
    lf_expectKeptAt(2500, 100, 2500, 100);
    qdr::win32::gf_setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
}
#endif

TEST_F(MainWindowTest, WithoutASettingsFileTheWindowOpensAtTheDefaultPosition) {
    auto& globals = qdr::gf_windowGlobals();
    globals.MAIN_WINDOW_X.value = 400;
    globals.MAIN_WINDOW_Y.value = 20;
    qdr::lf_loadWindowPosition();
    EXPECT_EQ(globals.MAIN_WINDOW_Y.value, 20) << "not fitted to the monitor";
    EXPECT_FALSE(fs::exists(qdr::gf_parametersPath()));
}

// A settings file that is no XML is kept as its first backup and removed before the window
// opens; when no backup can be kept it stays where it is.
TEST_F(MainWindowTest, ABrokenSettingsFileIsRemovedOnlyOnceItsBackupIsKept) {
    const std::string broken = "<root><parameters><parameter name=\"MAIN_WINDOW_X\" value=\"9\"";
    const auto path = qdr::gf_parametersPath();
    const auto backup = path.parent_path() / "parameters0.xml";
    for (const bool backupPossible : {true, false}) {
        SCOPED_TRACE(backupPossible ? "backup kept" : "no backup possible");
        hmor::test::restartLog();
        std::error_code ec;
        fs::remove_all(backup, ec);
        // A folder in the backup's place that cannot be replaced by a file.
        if (!backupPossible) hmor::test::writeFile(backup / "in_the_way.txt", "x");
        hmor::test::writeFile(path, broken);
        auto& globals = qdr::gf_windowGlobals();
        globals.MAIN_WINDOW_X.value = 400;
        qdr::lf_loadWindowPosition();
        EXPECT_EQ(globals.MAIN_WINDOW_X.value, 400);
        const std::string log = hmor::test::logText();
        EXPECT_NE(log.find("failed to load ("), std::string::npos);
        if (backupPossible) {
            EXPECT_FALSE(fs::exists(path));
            EXPECT_EQ(hmor::test::readFile(backup), broken);
            EXPECT_NE(log.find("Saved as 0.xml and removed."), std::string::npos);
        } else {
            EXPECT_EQ(hmor::test::readFile(path), broken);
            EXPECT_NE(log.find("it is left as it is"), std::string::npos);
        }
        fs::remove_all(backup, ec);
        fs::remove(path, ec);
    }
}

// A settings file cut short keeps the settings it still holds whole: the window opens where they
// say, the start-up loads the rest, and the status line tells the user.
TEST_F(MainWindowTest, ASettingsFileCutShortKeepsWhatCanBeRead) {
    const std::string cut = "<root><parameters>\n<parameter name=\"MAIN_WINDOW_X\" value=\"90\" />\n"
                            "<parameter name=\"RT_API_HOST\" value=\"https://rt.example.net\" />\n"
                            "<parameter name=\"RT_LICENSE_KEY\" val";
    const auto path = qdr::gf_parametersPath();
    hmor::test::writeFile(path, cut);
    auto& globals = qdr::gf_windowGlobals();
    globals.MAIN_WINDOW_X.value = 400;
    qdr::lf_loadWindowPosition();

    EXPECT_EQ(globals.MAIN_WINDOW_X.value, 90);
    EXPECT_EQ(hmor::test::readFile(qdr::gf_damagedParametersCopyPath()), cut);
    pugi::xml_document repaired;
    ASSERT_TRUE(repaired.load_file(path.c_str()));
    EXPECT_EQ(qdr::gf_readStringParameter(repaired, "RT_API_HOST"), "https://rt.example.net");
    EXPECT_FALSE(qdr::gf_readStringParameter(repaired, "RT_LICENSE_KEY").has_value());
    EXPECT_NE(hmor::test::logText().find("Saved as 0.xml; what could be read is kept."), std::string::npos);
    EXPECT_EQ(hmor::test::statusError(),
              "parameters.xml was damaged (kept as parameters0.xml): 2 settings could be read from it");
}

// Every control of the options panel as created: id, class, rectangle, style and state.
TEST_F(MainWindowTest, TheControlsStandAsSpecified) {
    enum Kind { list, edit, box, button };
    struct Expected {
        uint16_t id;
        Kind kind;
        int x;
        int y;
        int width;
        int height;
        const wchar_t* text;  // buttons
    };
    const Expected table[] = {
        {0x8015, list, 5, 114, 105, 80, nullptr},      {0x8014, edit, 111, 119, 1200, 16, nullptr},
        {0x801E, box, 5, 149, 12, 12, nullptr},        {0x801F, box, 217, 149, 12, 12, nullptr},
        {0x8016, list, 323, 142, 175, 300, nullptr},   {0x8020, box, 536, 149, 12, 12, nullptr},
        {0x8003, box, 748, 149, 12, 12, nullptr},      {0x8022, box, 5, 177, 12, 12, nullptr},
        {0x8024, button, 217, 175, 60, 20, L"tblo"},   {0x8008, box, 748, 177, 12, 12, nullptr},
        {0x8028, list, 217, 198, 40, 120, nullptr},    {0x8029, box, 323, 205, 12, 12, nullptr},
        {0x802A, box, 430, 205, 12, 12, nullptr},      {0x802B, box, 536, 205, 12, 12, nullptr},
        {0x8005, box, 748, 205, 12, 12, nullptr},      {0x8032, list, 217, 226, 50, 200, nullptr},
        {0x8033, box, 323, 233, 12, 12, nullptr},      {0x8034, list, 455, 226, 70, 230, nullptr},
        {0x8035, box, 572, 233, 12, 12, nullptr},      {0x805A, list, 748, 226, 45, 200, nullptr},
        {0x8042, box, 217, 289, 12, 12, nullptr},      {0x8041, box, 323, 289, 12, 12, nullptr},
        {0x8043, box, 430, 289, 12, 12, nullptr},      {0x805D, box, 652, 261, 12, 12, nullptr},
        {0x805B, list, 748, 254, 45, 200, nullptr},    {0x803C, edit, 107, 259, 100, 16, nullptr},
        {0x803D, button, 223, 257, 60, 20, L"Unblock"}, {0x803E, button, 305, 257, 60, 20, L"cs->oid:"},
        {0x803F, list, 375, 254, 100, 300, nullptr},   {0x8040, button, 576, 257, 60, 20, L"Block"},
        {0x805E, box, 652, 289, 12, 12, nullptr},      {0x805C, list, 748, 282, 45, 300, nullptr},
        {0x804F, button, 111, 313, 45, 20, L"Now"},    {0x8050, list, 323, 310, 55, 144, nullptr},
        {0x8051, list, 536, 310, 55, 144, nullptr},    {0x8047, edit, 217, 343, 50, 16, nullptr},
        {0x8048, list, 353, 338, 45, 144, nullptr},    {0x8049, list, 566, 338, 70, 230, nullptr},
        {0x8057, box, 652, 317, 12, 12, nullptr},      {0x8053, box, 5, 373, 12, 12, nullptr},
        {0x8055, box, 71, 373, 12, 12, nullptr},       {0x8054, box, 151, 373, 12, 12, nullptr},
        {0x8052, list, 323, 366, 50, 200, nullptr},    {0x8056, list, 566, 366, 60, 300, nullptr},
        {0x8058, box, 667, 373, 12, 12, nullptr},      {0x8046, button, 758, 341, 90, 20, L"Re-read"},
        {0x8059, button, 758, 369, 90, 20, L"Flush static"},
    };
    // The styles the program asks for, and those the controls keep: an edit box draws its
    // border as its own edge, a drop-down list gives its scroll bar to its open list.
    const DWORD styles[] = {WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST,
                            WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_CHECKBOX,
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON};
    const DWORD kept[] = {WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                          styles[box], styles[button]};
    const wchar_t* classes[] = {L"combobox", L"edit", L"button", L"button"};

    RunningProgram program;
    program.waitUntilShown();
    POINT client{0, 0};
    ClientToScreen(program.window(), &client);
    for (const Expected& e : table) {
        SCOPED_TRACE(e.id);
        const qdr::ControlSpec* spec = qdr::gf_findControl(e.id);
        ASSERT_NE(spec, nullptr);
        const RECT asked = spec->rect();
        EXPECT_EQ(asked.left, e.x);
        EXPECT_EQ(asked.top, e.y);
        EXPECT_EQ(asked.right - asked.left, e.width);
        EXPECT_EQ(asked.bottom - asked.top, e.height);
        EXPECT_EQ(spec->style(), styles[e.kind]);

        HWND control = program.control(e.id);
        ASSERT_NE(control, nullptr);
        wchar_t className[32] = {};
        GetClassNameW(control, className, 32);
        EXPECT_EQ(lf_lower(className), classes[e.kind]);
        RECT r{};
        GetWindowRect(control, &r);
        EXPECT_EQ(r.left - client.x, e.x);
        EXPECT_EQ(r.top - client.y, e.y);
        EXPECT_EQ(r.right - r.left, e.width);
        // A drop-down list's window is its closed field; the height asked for is its open list's.
        if (e.kind == list) {
            EXPECT_LT(r.bottom - r.top, e.height);
        } else {
            EXPECT_EQ(r.bottom - r.top, e.height);
        }
        // Edit boxes and buttons start disabled, which their style shows.
        const bool enabled = e.kind == list || e.kind == box;
        EXPECT_EQ(IsWindowEnabled(control) != FALSE, enabled);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE)), kept[e.kind] | (enabled ? 0 : WS_DISABLED));
        if (e.kind == button) {
            wchar_t caption[32] = {};
            GetWindowTextW(control, caption, 32);
            EXPECT_STREQ(caption, e.text);
        }
        if (e.kind == box) {
            const auto* parameter = dynamic_cast<const qdr::BoolParameter*>(qdr::gf_findControl(e.id)->parameter);
            ASSERT_NE(parameter, nullptr);
            EXPECT_EQ(IsDlgButtonChecked(program.window(), e.id), parameter->defaultValue ? BST_CHECKED : BST_UNCHECKED);
        }
    }
    EXPECT_EQ(std::size(table), qdr::gf_controlTable().size());

    // The lists offer their options with the current value selected.
    EXPECT_EQ(lf_selected(program.control(0x8015)), "MSFS 2020");
    EXPECT_EQ(SendMessageW(program.control(0x8016), CB_GETCOUNT, 0, 0), 64);
    EXPECT_EQ(lf_selected(program.control(0x8016)), "AIG, FSLTL, JF, MTL");
    EXPECT_EQ(lf_selected(program.control(0x8032)), "40");
    EXPECT_EQ(SendMessageW(program.control(0x8032), CB_GETCOUNT, 0, 0), 20);
    EXPECT_EQ(lf_selected(program.control(0x8056)), "24.0");
    EXPECT_EQ(qdr::gf_comboItemText(program.control(0x8056), 0), "0.5");
    EXPECT_EQ(SendMessageW(program.control(0x805C), CB_GETCOUNT, 0, 0), 60);
}

// A value that is not offered shows no selection; a text list selects by the exact text, not
// by a prefix; values shown from another thread reach the list on the window's thread.
TEST_F(MainWindowTest, ListsSelectOnlyTheExactValue) {
    RunningProgram program;
    program.waitUntilShown();
    HWND range = program.control(qdr::RANGE.controlId);
    HWND simChoice = program.control(qdr::SIM_CHOICE.controlId);
    HWND callsigns = program.control(qdr::CALLSIGN_2_OBJECTID.controlId);

    qdr::RANGE.value = 41;
    qdr::gf_fillComboBox(qdr::RANGE);
    EXPECT_EQ(SendMessageW(range, CB_GETCURSEL, 0, 0), CB_ERR);
    qdr::RANGE.value = 25;
    qdr::gf_showIntParameter(qdr::RANGE);
    EXPECT_EQ(lf_selected(range), "25");
    qdr::RANGE.value = 41;
    qdr::gf_showIntParameter(qdr::RANGE);
    EXPECT_EQ(SendMessageW(range, CB_GETCURSEL, 0, 0), CB_ERR);
    qdr::RANGE.value = qdr::RANGE.defaultValue;

    qdr::SIM_CHOICE.value.set("MSFS");
    qdr::gf_fillComboBox(qdr::SIM_CHOICE);
    EXPECT_EQ(SendMessageW(simChoice, CB_GETCURSEL, 0, 0), CB_ERR);
    qdr::SIM_CHOICE.value.set("MSFS 2024");
    qdr::gf_showStringParameter(qdr::SIM_CHOICE);
    EXPECT_EQ(lf_selected(simChoice), "MSFS 2024");
    qdr::SIM_CHOICE.value.set("MSFS 2020");

    const std::string longCallsign(300, 'Q');
    qdr::callsign2ObjectIdList->set({"", "DLH4", "dlh42", longCallsign});
    qdr::CALLSIGN_2_OBJECTID.value.set("DLH42");
    qdr::gf_refillCallsign2ObjectIdCombo();
    EXPECT_EQ(SendMessageW(callsigns, CB_GETCURSEL, 0, 0), CB_ERR);
    qdr::CALLSIGN_2_OBJECTID.value.set(longCallsign);
    qdr::gf_refillControlList(qdr::CALLSIGN_2_OBJECTID.controlId);
    EXPECT_EQ(lf_selected(callsigns), longCallsign) << "read whole, however long";
    qdr::gf_clearCallsign2ObjectIdCombo();
}

TEST_F(MainWindowTest, CheckBoxesAndEnabledStatesFromAnotherThread) {
    RunningProgram program;
    program.waitUntilShown();
    qdr::gf_setCheckBox(qdr::ALWAYS_ON_TOP.controlId, true);
    EXPECT_EQ(IsDlgButtonChecked(program.window(), qdr::ALWAYS_ON_TOP.controlId), BST_CHECKED);
    qdr::gf_enableControl(qdr::DESTINATION.controlId, true);
    EXPECT_TRUE(IsWindowEnabled(program.control(qdr::DESTINATION.controlId)));
    // A check box does not check itself: its command sets the new state and saves it.
    ASSERT_TRUE(hmor::test::userClick(program.control(qdr::WEEK.controlId)));
    program.waitUntilIdle();
    EXPECT_EQ(IsDlgButtonChecked(program.window(), qdr::WEEK.controlId), BST_CHECKED);
    EXPECT_TRUE(qdr::WEEK.value.load());
    qdr::WEEK.value = false;
}

// What a user does in the window is in the settings file at once: a check box clicked, an
// entry chosen in a drop-down list, a callsign typed into its box and Enter.
TEST_F(MainWindowTest, ClicksChoicesAndTypedTextAreSavedInTheSettingsFile) {
    RunningProgram program;
    program.waitUntilShown();
    const auto saved = [](std::string_view key) {
        pugi::xml_document document;
        document.load_file(qdr::gf_parametersPath().c_str());
        return qdr::gf_readStringParameter(document, key).value_or("<missing>");
    };
    HWND week = program.control(qdr::WEEK.controlId);
    HWND maxLive = program.control(qdr::MAX_LIVE_SEL.controlId);
    HWND callsign = program.control(qdr::BLOCK_CALLSIGN.controlId);
    ASSERT_TRUE(hmor::test::userClick(week));
    ASSERT_TRUE(hmor::test::userChooseText(maxLive, L"25"));
    EXPECT_FALSE(hmor::test::userType(callsign, L"x")) << "the box waits for a run to enable it";
    qdr::gf_enableControl(qdr::BLOCK_CALLSIGN.controlId, true);
    program.waitUntilIdle();
    ASSERT_TRUE(hmor::test::userType(callsign, L"baw123\r"));
    program.waitUntilIdle();

    EXPECT_EQ(saved("WEEK"), "true");
    EXPECT_EQ(IsDlgButtonChecked(program.window(), qdr::WEEK.controlId), BST_CHECKED);
    EXPECT_EQ(saved("MAX_LIVE_SEL"), "25");
    EXPECT_EQ(lf_selected(maxLive), "25");
    EXPECT_EQ(saved("BLOCK_CALLSIGN"), "BAW123");
    EXPECT_EQ(qdr::gf_controlText(callsign), "BAW123");
    EXPECT_TRUE(IsWindowEnabled(program.control(qdr::unblockButton.controlId)));

    qdr::WEEK.value = qdr::WEEK.defaultValue;
    qdr::MAX_LIVE_SEL.value = qdr::MAX_LIVE_SEL.defaultValue;
    qdr::BLOCK_CALLSIGN.value.set({});
}

TEST_F(MainWindowTest, TheCloseButtonEndsTheProgramAndSavesThePosition) {
    RunningProgram program;
    program.waitUntilShown();
    SetWindowPos(program.window(), nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    qdr::exitCode = 5;
    EXPECT_EQ(program.closeAndWait(), 5);
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::userClosedSim);
    EXPECT_EQ(qdr::closeRequested.load(), 1);
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file(qdr::gf_parametersPath().c_str()));
    EXPECT_EQ(qdr::gf_readIntParameter(saved, "MAIN_WINDOW_X"), 300);
    EXPECT_EQ(qdr::gf_readIntParameter(saved, "MAIN_WINDOW_Y"), 200);
    EXPECT_EQ(qdr::gf_mainWindow(), nullptr);
}

TEST_F(MainWindowTest, AMinimisedWindowSavesItsNormalPosition) {
    RunningProgram program;
    program.waitUntilShown();
    SetWindowPos(program.window(), nullptr, 250, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(program.window(), SW_MINIMIZE);
    program.closeAndWait();
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file(qdr::gf_parametersPath().c_str()));
    EXPECT_EQ(qdr::gf_readIntParameter(saved, "MAIN_WINDOW_X"), 250);
    EXPECT_EQ(qdr::gf_readIntParameter(saved, "MAIN_WINDOW_Y"), 150);
}

TEST_F(MainWindowTest, AStartUpThreadThatCannotStartIsAStatusError) {
    qdr::gf_setThreadStarterForTests([](std::function<void(std::stop_token)>) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    RunningProgram program([](std::stop_token) {});
    program.waitUntilIdle();
    qdr::gf_setThreadStarterForTests({});
    {
        auto& globals = qdr::gf_windowGlobals();
        std::lock_guard lock(globals.statusMutex);
        EXPECT_NE(globals.statusErrorText.find("Could not start the start-up thread"), std::string::npos);
    }
    program.waitUntilIdle();
    EXPECT_EQ(hmor::test::windowPicture(program.window()).at(400, 470), RGB(255, 0, 0)) << "the status strip turns red";
    PostMessageW(program.window(), qdr::quitMessage, 0, 0);
    program.closeAndWait();
    qdr::gf_clearStatusError();
}

// The close-down of a run starts the next one as its last step. The new start waits for the
// old thread but must not ask it to stop: for the real start-up a stop is the close button,
// which would end the restarted run at once.
TEST_F(MainWindowTest, ARestartDoesNotStopTheThreadThatAskedForIt) {
    std::atomic<int> runs{0};
    std::atomic<bool> firstAskedToStop{false};
    RunningProgram program([&](std::stop_token stop) {
        if (runs.fetch_add(1) == 0) {
            PostMessageW(qdr::gf_mainWindow(), qdr::startUpMessage, 0, 0);
            // The last steps of the close-down, while the window may already start the next run.
            for (int i = 0; i < 200 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(1ms);
            firstAskedToStop = stop.stop_requested();
            return;
        }
        while (!stop.stop_requested() && qdr::closeRequested.load() == 0) std::this_thread::sleep_for(1ms);
        if (!stop.stop_requested()) PostMessageW(qdr::gf_mainWindow(), qdr::quitMessage, 0, 0);
    });
    hmor::test::eventually([&] { return runs.load() >= 2; });
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(program.closeAndWait(), 0);
    EXPECT_FALSE(firstAskedToStop.load());
}

TEST_F(MainWindowTest, TheProcessEntryRefusesASecondInstance) {
    HANDLE first = CreateMutexA(nullptr, FALSE, "Local\\$HMOR$");
    EXPECT_EQ(wWinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT), -1);
    CloseHandle(first);
}

TEST_F(MainWindowTest, AMissingTitleEndsTheApplicationMainWithAFailure) {
    EXPECT_EQ(qdr::gf_appMain(hmor::test::instanceWithoutTitle()), 1);
    EXPECT_NE(hmor::test::logText().find("Failed to load application title"), std::string::npos);
}

}  // namespace
