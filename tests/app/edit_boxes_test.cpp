// The three edit boxes as the user types into them (Enter applies the text), and the time
// shift the lists apply.
#include "app/edit_boxes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "airports/airports_db.h"
#include "app/run_state.h"
#include "app/time_shift.h"
#include "core/app_shell.h"
#include "core/encoding.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "tests/app/running_program.h"
#include "tests/app/shell_fixture.h"
#include "tests/app/window_user.h"
#include "traffic_service/traffic_reader.h"

namespace hmor::test {
namespace {

namespace fs = std::filesystem;

// Types text into three edit boxes of a running window and checks what the program stores, shows
// and requests; a last test calls the time shift function directly. The fixture starts the program
// through its base and opens the boxes to input, and type() and boxText() are the way in and out.
// The tests walk a table of cases against global settings and request flags. Where a setting is
// not reset between rows, a row starts from what the row before left, so the order of those tables
// matters.
class EditBoxesTest : public ShownProgramTest {
protected:
    void SetUp() override {
        ShownProgramTest::SetUp();
        for (const auto* box : {&qdr::BLOCK_CALLSIGN, &qdr::DESTINATION, &qdr::ALL_INSTALL_PATH}) {
            qdr::gf_enableControl(box->controlId, true);
        }
    }
    void TearDown() override {
        ShownProgramTest::TearDown();
        // The airport table is global, so airports filled in by one test would otherwise still be
        // there for the next.
        qdr::gf_clearAirports();
    }
    // Replaces the box's text by `text` and presses Enter.
    void type(const qdr::EditParameter& box, const std::string& text) {
        HWND edit = program->control(box.controlId);
        // Emptied first, because typed characters would otherwise join the text already in the
        // box.
        SetWindowTextW(edit, L"");
        // The closing \r is the Enter that applies the text. A failed ASSERT leaves only this
        // helper, and the calling test runs on.
        ASSERT_TRUE(userType(edit, qdr::utf8_to_wide(text) + L"\r"));
        program->waitUntilIdle();
    }
    std::string boxText(const qdr::EditParameter& box) {
        // Holds 299 characters and the terminator; a longer text would come back cut off.
        wchar_t text[300] = {};
        GetWindowTextW(program->control(box.controlId), text, 300);
        return qdr::wide_to_utf8(text);
    }
};

TEST_F(EditBoxesTest, ACallsignIsBlockedOnceInCapitals) {
    struct Case {
        std::string typed;
        std::string status;
        std::string blocked;  // BLOCK_CALLSIGN afterwards
        bool removalRequested;
    };
    // BLOCK_CALLSIGN carries over from row to row: "Baw12A" counts as already set only because
    // "baw12a" was stored as BAW12A just before, and the last row has DLH4 to release.
    const Case cases[] = {
        {"", "", "", false},  // nothing blocked: only the status is cleared
        {"BAW", "callsign 'BAW' is not valid", "", false},
        {"BAW123456", "callsign 'BAW123456' is not valid", "", false},
        {"\u00c5BC", "callsign '\u00c5BC' is not valid", "", false},  // three characters in four bytes
        {"baw12a", "", "BAW12A", true},
        {"Baw12A", "callsign 'BAW12A' was already set ...", "BAW12A", false},
        {"DLH4", "", "DLH4", true},
        {"", "no more blocking of live aircraft 'DLH4'", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed '" + c.typed + "'");
        // Cleared for each row, so that a true afterwards comes from this row's text; repeating
        // the blocked callsign must not ask again.
        qdr::blockCallsignRemovalRequested = false;
        // With a text already in place, an expected "" proves that the status was cleared and not
        // merely left alone.
        qdr::gf_setStatusMessage("before", false);
        type(qdr::BLOCK_CALLSIGN, c.typed);
        EXPECT_EQ(shownStatus(), c.status);
        EXPECT_EQ(qdr::BLOCK_CALLSIGN.value.get(), c.blocked);
        // The box must show the stored value, so a refused text is replaced and an accepted one
        // appears in capitals.
        EXPECT_EQ(boxText(qdr::BLOCK_CALLSIGN), c.blocked);
        EXPECT_EQ(qdr::blockCallsignRemovalRequested.load(), c.removalRequested);
        EXPECT_EQ(IsWindowEnabled(program->control(qdr::unblockButton.controlId)) != FALSE, !c.blocked.empty());
    }
}

TEST_F(EditBoxesTest, ADestinationMustBeAKnownAirport) {
    // Only these two airports are known, which makes KJFK well formed but unknown.
    qdr::airportTable = {{"EGLL", "LHR", 51.4706, -0.461941, 83.0, 1}, {"EHAM", "AMS", 52.3086, 4.7639, -11.0, 1}};
    struct Case {
        std::string typed;
        std::string status;
        std::string destination;
    };
    const Case cases[] = {
        {"EGL", "destination 'EGL' is not valid", ""},
        {"EGLLX", "destination 'EGLLX' is not valid", ""},
        {"eGlL", "New destination: EGLL", "EGLL"},
        {"EGLL", "destination 'EGLL' was already set ...", "EGLL"},
        {"KJFK", "destination 'KJFK' is unknown ...", "EGLL"},
        {"\u00c5GLL", "destination '\u00c5GLL' is unknown ...", "EGLL"},  // four characters in five bytes
        {"", "destination set to empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed '" + c.typed + "'");
        type(qdr::DESTINATION, c.typed);
        EXPECT_EQ(shownStatus(), c.status);
        EXPECT_EQ(qdr::DESTINATION.value.get(), c.destination);
        EXPECT_EQ(boxText(qdr::DESTINATION), c.destination);
    }
}

TEST_F(EditBoxesTest, TheInstallPathIsTheFolderThatHoldsCommunity) {
    const TempDir sim;
    fs::create_directories(sim / "packages" / "Community");
    fs::create_directories(sim / "other");
    const std::string packages = (sim / "packages").string();
    struct Case {
        std::string typed;
        std::string status;
        std::string stored;
        bool restart;
    };
    // Both the folder holding Community and Community itself, even with a trailing slash, are
    // stored as the holding folder.
    const Case cases[] = {
        {(sim / "missing").string(), "This install path does not exist: " + (sim / "missing").string(), "", false},
        {(sim / "other").string(), "This path exists but is not a path to Community ...", "", false},
        {packages + "/Community/", "Community path found, HMOR will restart ...", packages, true},
        {packages, "Community path found, HMOR will restart ...", packages, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed '" + c.typed + "'");
        // Exit state and stored path are reset per row; otherwise the fourth row would pass on
        // what the third one left.
        qdr::gf_resetExitState();
        qdr::MSFS_INSTALL_PATH.value.set("");
        type(qdr::ALL_INSTALL_PATH, c.typed);
        EXPECT_EQ(shownStatus(), c.status);
        EXPECT_EQ(qdr::MSFS_INSTALL_PATH.value.get(), c.stored);
        EXPECT_EQ(qdr::exitRequested.load(), c.restart);
        if (c.restart) {
            EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::newSettings);
            EXPECT_EQ(qdr::exitDelay.load(), 3);
        }
    }
}

TEST_F(ShellTest, TheTimeShiftShownIsTheOneApplied) {
    struct Case {
        int32_t minutes;
        bool quiet;
        int32_t applied;
        int32_t days, hours, mins;
        const char* status;
        bool limitLogged;
        bool removal;
    };
    // Two weeks are 20160 minutes and the largest shift is one less: 13 * 1440 + 23 * 60 + 59 =
    // 20159. A quiet shift asks for no removal and leaves the status alone, except that zero is
    // still reported.
    const Case cases[] = {
        {20161, false, 20159, 13, 23, 59, "Time shifted 20159 minutes", true, true},
        {1501, true, 1501, 1, 1, 1, "before", false, false},
        {61, false, 61, 0, 1, 1, "Time shifted 61 minutes", false, true},
        {0, true, 0, 0, 0, 0, "Time shift = 0", false, false},
        {0, false, 0, 0, 0, 0, "Time shift = 0", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minutes << (c.quiet ? " quiet" : ""));
        // A fresh log per row, since the limit message of the first row would otherwise be found
        // in the later ones.
        restartLog();
        qdr::timeShiftRemovalRequested = false;
        qdr::gf_setStatusMessage("before", false);
        qdr::gf_applyTimeShift(c.minutes, c.quiet);
        EXPECT_EQ(qdr::trafficReader.toffset.load(), c.applied);
        EXPECT_EQ(qdr::TIME_SHIFT_DAYS.value.load(), c.days);
        EXPECT_EQ(qdr::TIME_SHIFT_HOURS.value.load(), c.hours);
        EXPECT_EQ(qdr::TIME_SHIFT_MINS.value.load(), c.mins);
        // Checks that the three lists add up to the applied minutes, as in (1 * 24 + 1) * 60 + 1 =
        // 1501.
        EXPECT_EQ((c.days * 24 + c.hours) * 60 + c.mins, c.applied);
        EXPECT_EQ(shownStatus(), c.status);
        EXPECT_EQ(logText().find("Time shifting is limited to 2 weeks") != std::string::npos, c.limitLogged);
        EXPECT_EQ(qdr::timeShiftRemovalRequested.load(), c.removal);
    }
}

}  // namespace
}  // namespace hmor::test
