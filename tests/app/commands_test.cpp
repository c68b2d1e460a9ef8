// The commands of the main window's check boxes, lists and buttons as a user gives them, the
// window-side parking controls and the automatic range.
#include "app/commands.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "ai_traffic/engine_lists.h"
#include "airports/apf_controls.h"
#include "airports/park_airport.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "app/parking_controls.h"
#include "app/run_state.h"
#include "core/app_shell.h"
#include "core/parameters_file.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/window_globals.h"
#include "simlink/sim_client.h"
#include "simlink/user_aircraft.h"
#include "tests/app/running_program.h"
#include "tests/app/shell_fixture.h"
#include "tests/app/window_user.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/traffic_reader.h"

namespace hmor::test {
namespace {

using namespace std::chrono_literals;

std::string storedValue(std::string_view key) {
    pugi::xml_document document;
    document.load_file(qdr::gf_parametersPath().c_str());
    return qdr::gf_readStringParameter(document, key).value_or("<missing>");
}

class CommandsTest : public ShownProgramTest {
protected:
    HWND control(const qdr::WinControl& c) const { return program->control(c.controlId); }
    bool enabled(const qdr::WinControl& c) const { return IsWindowEnabled(control(c)) != FALSE; }
    void click(const qdr::WinControl& c) {
        ASSERT_TRUE(userClick(control(c)));
        program->waitUntilIdle();
    }
    void choose(const qdr::WinControl& c, const wchar_t* text) {
        ASSERT_TRUE(userChooseText(control(c), text));
        program->waitUntilIdle();
    }
    void enable(const qdr::WinControl& c) {
        qdr::gf_enableControl(c.controlId, true);
        program->waitUntilIdle();
    }
};

TEST_F(CommandsTest, EachCheckBoxSavesItsNewStateAndSaysWhatItMeans) {
    struct Case {
        qdr::CheckBoxParameter* box;
        const char* status;  // after the click; "" when cleared, "before" when left alone
        std::function<bool()> effect;
    };
    const Case cases[] = {
        {&qdr::LIG_AUTOMATIC, "The liveries defined by your lfolder parameters will be scanned",
         [&] { return !enabled(qdr::AI_PACKAGE_SELECTOR); }},
        {&qdr::LIG_PRIORITIZE, "", {}},
        {&qdr::COLLISION_LIVE_PARKED_GND, "", {}},
        {&qdr::COLLISION_USER_GND,
         "Be aware, user aircraft may collide with (run through) live aircraft and static parked on the ground", {}},
        {&qdr::COLLISION_USER_AIR, "Be aware, user aircraft may collide with (run through) live aircraft in the air",
         {}},
        {&qdr::INITIAL_LOAD_ONLY,
         "Initial Load Only: static parked aircraft are generated once, no renewal every 20 minutes",
         [&] { return !enabled(qdr::nowButton); }},
        {&qdr::WEEK, "before", {}},
        {&qdr::RT_PARKTRAFFIC_ONLY, "before",
         [&] { return qdr::pendingParkTrafficOnly.load() && !enabled(qdr::PARK_SOFT) && !enabled(qdr::MAX_FIT_FL); }},
        {&qdr::ALWAYS_ON_TOP, "HMOR's window will remain visible", {}},
        {&qdr::GUID_CHANGES, "Be aware, no more livery updates: you miss correct data for Learn, LittleNavMap, etc!", {}},
        {&qdr::SIM_TIME, "before", [&] { return !enabled(qdr::TIME_SHIFT_DAYS) && !enabled(qdr::TIME_SHIFT_MINS); }},
        {&qdr::AUTO_RANGE, "", [&] { return enabled(qdr::RANGE) && !enabled(qdr::AR_ABOVE_HEIGHT); }},
        {&qdr::SCAN_AIRPORTS, "", {}},
        {&qdr::NAV_LIGHTS_WHILE_PARKED, "before", [] { return qdr::navLightsRequested.load(); }},
        {&qdr::AIRBORNE_ONLY, "Be aware, airborne live traffic only!  (greater than 300 ft above ground ...)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box->name);
        qdr::gf_setStatusMessage("before", false);
        const bool before = c.box->value.load();
        click(*c.box);
        EXPECT_EQ(c.box->value.load(), !before);
        EXPECT_EQ(IsDlgButtonChecked(program->window(), c.box->controlId), before ? BST_UNCHECKED : BST_CHECKED);
        EXPECT_EQ(storedValue(c.box->name), before ? "false" : "true");
        EXPECT_EQ(shownStatus(), c.status);
        if (c.effect) {
            EXPECT_TRUE(c.effect());
        }
    }
    EXPECT_FALSE(qdr::exitRequested.load());
}

// Scans switched on before the simulator is connected restart the run so that they run now.
TEST_F(CommandsTest, AScanAskedForBeforeTheSimulatorIsConnectedRestartsTheRun) {
    qdr::simNotYetConnected = true;
    click(qdr::SCAN_LIVERIES);  // off
    EXPECT_FALSE(qdr::exitRequested.load());
    click(qdr::SCAN_LIVERIES);  // on
    EXPECT_EQ(shownStatus(), "Your liveries will be scanned");
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::newSettings);
    EXPECT_EQ(qdr::exitDelay.load(), 2);
    EXPECT_TRUE(qdr::liveryReloadRequested.load());

    // Connected, the scan waits for the next start of the program.
    qdr::gf_resetExitState();
    qdr::simNotYetConnected = false;
    click(qdr::SCAN_AIRPORTS);
    click(qdr::SCAN_AIRPORTS);
    EXPECT_EQ(shownStatus(), "Your airports will be scanned at the next start of HMOR");
    EXPECT_FALSE(qdr::exitRequested.load());
    qdr::simNotYetConnected = true;
}

TEST_F(CommandsTest, EachListStoresItsChoiceAndAsksForItsWork) {
    choose(qdr::MATCHING_DEPTH, L"2");
    EXPECT_EQ(qdr::MATCHING_DEPTH.value.load(), 2);
    EXPECT_EQ(storedValue("MATCHING_DEPTH"), "2");
    EXPECT_FALSE(qdr::clearNoMatchRequested.load());  // lowered: nothing to clear
    choose(qdr::MATCHING_DEPTH, L"3");
    EXPECT_TRUE(qdr::clearNoMatchRequested.load());

    choose(qdr::RANGE, L"25");
    EXPECT_EQ(qdr::RANGE.value.load(), 25);
    EXPECT_EQ(qdr::queryRangeNm.load(), 25.0);
    EXPECT_EQ(qdr::objectSearchRadius.load(), 25u * 1852u + 10000u);

    choose(qdr::MAX_FIT_FL, L"0.5");
    EXPECT_EQ(qdr::MAX_FIT.value.load(), 0);
    choose(qdr::MAX_FIT_FL, L"24.0");
    EXPECT_EQ(qdr::MAX_FIT.value.load(), 47);
    EXPECT_EQ(storedValue("MAX_FIT"), "47");

    choose(qdr::MAX_LIVE_SEL, L"10");
    EXPECT_EQ(storedValue("MAX_LIVE_SEL"), "10");
    EXPECT_TRUE(qdr::maxLiveRequested.load());

    choose(qdr::TIME_SHIFT_HOURS, L"2");
    EXPECT_EQ(shownStatus(), "Time shifted 120 minutes");
    EXPECT_EQ(storedValue("TIME_SHIFT_HOURS"), "2");
    EXPECT_TRUE(qdr::timeShiftRemovalRequested.load());

    choose(qdr::AI_PACKAGE_SELECTOR, L"MTL");
    EXPECT_EQ(shownStatus(), "If you want to make this choice effective, you must start a Scan for liveries");
    EXPECT_EQ(storedValue("AI_PACKAGE_SELECTOR"), "MTL");
    EXPECT_FALSE(qdr::exitRequested.load());
}

TEST_F(CommandsTest, AnotherSimulatorRestartsTheRunOnceAndTheSameOneChangesNothing) {
    choose(qdr::SIM_CHOICE, L"MSFS 2020");
    EXPECT_FALSE(qdr::exitRequested.load());

    qdr::SCAN_LIVERIES.value = false;
    qdr::ALL_INSTALL_PATH.value.set("/sim");
    qdr::MYSIMADDON24_VERSION.value.set("1.2.3");
    choose(qdr::SIM_CHOICE, L"MSFS 2024");
    EXPECT_EQ(shownStatus(), "Switching Simulator to MSFS 2024");
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::newSettings);
    EXPECT_EQ(qdr::exitDelay.load(), 3);
    EXPECT_TRUE(qdr::SCAN_LIVERIES.value.load());
    EXPECT_EQ(IsDlgButtonChecked(program->window(), qdr::SCAN_LIVERIES.controlId), BST_CHECKED);
    EXPECT_EQ(qdr::ALL_INSTALL_PATH.value.get(), "");
    EXPECT_EQ(storedValue("MYSIMADDON24_VERSION"), "");
    // The livery tables are cleared by the next start-up, not by the window.
    EXPECT_TRUE(qdr::liveryCacheRemovalRequested.load());
    EXPECT_TRUE(qdr::liveryReloadRequested.load());

    // A second request of the same run keeps the first reason and delay.
    click(qdr::SCAN_LIVERIES);
    click(qdr::SCAN_LIVERIES);
    EXPECT_EQ(qdr::exitDelay.load(), 3);
}

TEST_F(CommandsTest, ButtonsWithNothingToDo) {
    enable(qdr::unblockButton);
    click(qdr::unblockButton);
    EXPECT_EQ(shownStatus(), "Nothing to block or unblock...");

    // "Now" waits for the park airport's stands.
    enable(qdr::nowButton);
    qdr::gf_setStatusMessage("before", false);
    click(qdr::nowButton);
    EXPECT_FALSE(qdr::parkingRefreshRequested.load());
    EXPECT_EQ(shownStatus(), "before");
    qdr::parkAirportLoaded = true;
    qdr::INITIAL_LOAD_ONLY.value = true;
    click(qdr::nowButton);
    EXPECT_EQ(shownStatus(), "");
    EXPECT_FALSE(qdr::parkingRefreshRequested.load());
    qdr::INITIAL_LOAD_ONLY.value = false;
    qdr::tickCount = 31;
    enable(qdr::nowButton);
    click(qdr::nowButton);
    EXPECT_EQ(shownStatus(), "HMOR will update static parking in 14 seconds ...");
    EXPECT_TRUE(qdr::parkingRefreshRequested.load());
    qdr::parkAirportLoaded = false;

    // Without the zip the folder cannot be shown: a warning box says so.
    RecordedMessageBoxes shown;
    enable(qdr::tbloButton);
    click(qdr::tbloButton);
    const auto boxes = shown.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "HMOR");
    EXPECT_EQ(boxes[0].text, "Could not open File Explorer at tblo.zip.");
    EXPECT_EQ(boxes[0].icon, qdr::platform::MessageBoxIcon::Warning);
}

// The start-up thread saves and loads the settings (showing each value in its control is a send
// to the GUI thread) while the user clicks a check box (saved on the GUI thread under the same
// file lock). Neither may wait for the other: a deadlock here ends the test program through
// the layer's watchdog of stuck sends. Nor may a load undo a click: the value read from the
// file, or shown in the box, must never be one the user has clicked away.
TEST_F(ShellTest, SettingsSavedOnTwoThreadsAtOnceNeverWaitForEachOtherNorLoseAClick) {
    resetProgramState();
    std::atomic<bool> done{false};
    std::promise<void> ready;
#ifdef _WIN32
    // Each round's sends to the window pass through the system's server; a few rounds still
    // interleave many clicks with them.
    constexpr int rounds = 6;
#else
    constexpr int rounds = 25;
#endif
    RunningProgram program(
        [&](std::stop_token stop) {
            qdr::gf_loadParameters();
            ready.set_value();
            for (int i = 0; i < rounds && !stop.stop_requested(); ++i) {
                qdr::gf_saveParameters(false);
                qdr::gf_loadParameters();
            }
            done = true;
            while (qdr::closeRequested.load() == 0 && !stop.stop_requested()) std::this_thread::yield();
            PostMessageW(qdr::gf_mainWindow(), qdr::quitMessage, 0, 0);
        });
    ready.get_future().wait();
    HWND box = program.control(qdr::WEEK.controlId);
    int clicks = 0;
    while (!done.load()) {
        ASSERT_TRUE(userClick(box));
        // Windows' GUI thread takes a posted click only between the sends of the other thread,
        // which keep it busy for as long as the loads last.
        ASSERT_TRUE(waitUntilIdle(program.window(), 60s));
        ++clicks;
    }
    EXPECT_GT(clicks, 0);
    const bool on = clicks % 2 == 1;
    EXPECT_EQ(qdr::WEEK.value.load(), on) << clicks << " clicks";
    EXPECT_EQ(IsDlgButtonChecked(program.window(), qdr::WEEK.controlId), on ? BST_CHECKED : BST_UNCHECKED);
    EXPECT_EQ(storedValue("WEEK"), on ? "true" : "false");
    EXPECT_EQ(program.closeAndWait(), 0);
}

TEST_F(ShellTest, TheAutomaticRangeFollowsTheUsersPlace) {
    struct Case {
        const char* label;
        bool onGround;
        double altitudeFt;
        double distanceNm;
        int32_t range;
    };
    const Case cases[] = {
        {"on the ground", true, 50000.0, 2.0, 10},
        {"above AR_ABOVE_HEIGHT", false, 48001.0, 2.0, 100},
        {"above AIRP_HEIGHT", false, 18001.0, 2.0, 40},
        {"no park airport", false, 3000.0, 10000.0, 40},
        {"7.0 nm", false, 3000.0, 7.0, 10},
        {"22.4 nm", false, 3000.0, 22.4, 20},
        {"22.6 nm", false, 3000.0, 22.6, 25},
        {"36.9 nm", false, 3000.0, 36.9, 35},
        {"37.0 nm", false, 3000.0, 37.0, 40},
        {"10.4 nm", false, 3000.0, 10.4, 10},
        {"8.0 nm", false, 3000.0, 8.0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(qdr::lf_autoRangeFor(c.onGround, c.altitudeFt, c.distanceNm), c.range);
    }

    // Switched on, the range in force is remembered; switched off, it comes back.
    qdr::RANGE.value = 65;
    qdr::AUTO_RANGE.value = true;
    qdr::userOnGround = true;
    qdr::gf_applyAutoRange();
    EXPECT_EQ(qdr::RANGE.value.load(), 10);
    EXPECT_EQ(qdr::queryRangeNm.load(), 10.0);
    qdr::AUTO_RANGE.value = false;
    qdr::gf_applyAutoRange();
    EXPECT_EQ(qdr::RANGE.value.load(), 65);
    EXPECT_EQ(qdr::objectSearchRadius.load(), 65u * 1852u + 10000u);
}

// A park airport's learned file may carry any range (edited by hand, or damaged): the range
// in force, the query range and the object search radius all stay within RANGE's bounds.
TEST_F(ShellTest, ARangeFromAnAirportFileStaysWithinItsBounds) {
    const struct {
        int32_t read;
        int32_t range;
    } cases[] = {{35, 35}, {5000000, 100}, {-3, 2}, {0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        qdr::gf_apfSetRange(c.read);
        EXPECT_EQ(qdr::RANGE.value.load(), c.range);
        EXPECT_EQ(qdr::queryRangeNm.load(), static_cast<double>(c.range));
        EXPECT_EQ(qdr::objectSearchRadius.load(), static_cast<uint32_t>(c.range) * 1852u + 10000u);
    }
}

TEST_F(ShellTest, TheParkingLockGivesEachTimeControlItsFormerStateBack) {
    qdr::gf_enableControl(qdr::TIME_SHIFT_DAYS.controlId, false);
    qdr::gf_enableControl(qdr::SIM_TIME.controlId, true);
    qdr::gf_lockParkingControls();
    EXPECT_TRUE(qdr::gf_windowGlobals().parkingBusy.load());
    EXPECT_FALSE(qdr::gf_isControlEnabled(qdr::SIM_TIME.controlId));
    EXPECT_FALSE(qdr::gf_isControlEnabled(qdr::flushStaticButton.controlId));
    qdr::gf_unlockParkingControls();
    EXPECT_FALSE(qdr::gf_windowGlobals().parkingBusy.load());
    EXPECT_FALSE(qdr::gf_isControlEnabled(qdr::TIME_SHIFT_DAYS.controlId));
    EXPECT_TRUE(qdr::gf_isControlEnabled(qdr::SIM_TIME.controlId));
    EXPECT_EQ(qdr::gf_windowGlobals().nextRefreshMinutesShown.load(), 19);

    // A refresh locks when it is asked for ("Now") and again at its first phase: the unlock at
    // its end still gives back the states from before the first lock.
    qdr::gf_updateParkingNow();
    qdr::tickCount = 15;
    qdr::lf_quarterMinuteWork();
    EXPECT_TRUE(qdr::parkingRefreshPhase);
    qdr::gf_unlockParkingControls();
    EXPECT_FALSE(qdr::gf_isControlEnabled(qdr::TIME_SHIFT_DAYS.controlId));
    EXPECT_TRUE(qdr::gf_isControlEnabled(qdr::SIM_TIME.controlId));
    qdr::trafficReader.bufferDone = false;
}

}  // namespace
}  // namespace hmor::test
