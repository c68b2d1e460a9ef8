// The main loop: which work each second runs, the per-second work itself, the paused state and
// the stop of a run, in simulated time.
#include "app/main_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/week_slots.h"
#include "app/run_state.h"
#include "app/time_shift.h"
#include "core/app_shell.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "simlink/sim_client.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"
#include "tests/app/shell_fixture.h"
#include "traffic_service/traffic_reader.h"

namespace hmor::test {
namespace {

using namespace std::chrono_literals;

// Adds nothing to ShellTest; it only gives these tests a suite name of their own.
class MainLoopTest : public ShellTest {};

TEST(SecondSchedule, EachPeriodRunsOnItsOwnSeconds) {
    struct Case {
        int32_t second;
        bool fiveSecond, quarterMinute, halfMinute, minute, noMatchLog, daily, parkingStep, duplicateRemoval;
    };
    // The plain periods are 5, 15, 30, 60, 1200 and 86400 seconds. The parking step (16) and the
    // duplicate removal (61) give way to the five-second work: 1200 is 75 x 16 and still has no
    // parking step. They do not exclude each other, as 976 shows.
    const Case cases[] = {
        {1, false, false, false, false, false, false, false, false},
        {5, true, false, false, false, false, false, false, false},
        {15, true, true, false, false, false, false, false, false},
        {16, false, false, false, false, false, false, true, false},
        {30, true, true, true, false, false, false, false, false},
        {60, true, true, true, true, false, false, false, false},
        {61, false, false, false, false, false, false, false, true},
        {80, true, false, false, false, false, false, false, false},   // 5 x 16: no parking step
        {305, true, false, false, false, false, false, false, false},  // 5 x 61: no duplicate removal
        {976, false, false, false, false, false, false, true, true},   // 16 x 61
        {1200, true, true, true, true, true, false, false, false},
        {86400, true, true, true, true, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        const auto work = qdr::gf_secondWork(c.second, false);
        EXPECT_EQ(work.fiveSecond, c.fiveSecond);
        EXPECT_EQ(work.quarterMinute, c.quarterMinute);
        EXPECT_EQ(work.halfMinute, c.halfMinute);
        EXPECT_EQ(work.minute, c.minute);
        EXPECT_EQ(work.noMatchLog, c.noMatchLog);
        EXPECT_EQ(work.daily, c.daily);
        EXPECT_EQ(work.parkingStep, c.parkingStep);
        EXPECT_EQ(work.duplicateRemoval, c.duplicateRemoval);
    }
    // Between the two phases of a parking refresh the parking step waits.
    EXPECT_FALSE(qdr::gf_secondWork(16, true).parkingStep);
}

TEST_F(MainLoopTest, TheSecondsCountUpAndTheDailyWorkStartsThemAgain) {
    qdr::lf_perSecondWork();
    EXPECT_EQ(qdr::tickCount.load(), 1);
    // Set just short of a full day, so that one more call reaches 86400.
    qdr::tickCount = 86399;
    qdr::lf_perSecondWork();
    ASSERT_EQ(qdr::tickCount.load(), 86400);
    // The per-second work leaves the counter at 86400, and the quarter-minute work, due then
    // because 86400 is a multiple of 15, sets it to 0. The next second is therefore 1 again.
    qdr::lf_quarterMinuteWork();
    EXPECT_EQ(qdr::tickCount.load(), 0);
    qdr::lf_perSecondWork();
    EXPECT_EQ(qdr::tickCount.load(), 1);
}

TEST_F(MainLoopTest, AStatusMessageStays25SecondsAndAnErrorStays) {
    auto& window = qdr::gf_windowGlobals();
    window.secondsCounter = 9;
    qdr::lf_perSecondWork();  // second 10
    qdr::gf_setStatusMessage("Scanning", false);
    // Seconds 11 to 34 are 24 calls, one short of the 25 after which the text goes.
    for (int second = 11; second < 35; ++second) qdr::lf_perSecondWork();
    EXPECT_EQ(shownStatus(), "Scanning");
    qdr::lf_perSecondWork();  // second 35
    EXPECT_EQ(shownStatus(), "");

    qdr::gf_setStatusError("disk full");
    // 30 seconds, longer than a plain message would last.
    for (int second = 0; second < 30; ++second) qdr::lf_perSecondWork();
    EXPECT_EQ(shownStatus(), "disk full");
}

TEST_F(MainLoopTest, TheTimeShiftFollowsTheSimulatorsTime) {
    qdr::rtProfessional = 1;
    qdr::SIM_TIME.value = true;
    const int64_t now = 1718000000;
    qdr::gf_setSystemClockForTests([now] { return now; });
    struct Case {
        const char* label;
        int64_t simTime;
        int32_t expectedShift;  // -1: unchanged
    };
    // The order matters: each row is compared with the time the row before it left in
    // lastSimZuluTime. The shift is in whole minutes behind real time, so 3600 s gives 60 and 7200
    // s gives 120.
    const Case cases[] = {
        {"first second follows at once", now - 3600, 60},
        {"a jump under 30 s is ignored", now - 3600 + 29, -1},
        {"a jump of 30 s or more follows", now - 7200, 120},
        {"a simulator ahead of real time gives 0", now + 600, 0},
    };
    // Zero stands for no earlier simulator time, which makes the first row a large jump.
    qdr::lastSimZuluTime = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A value that the work does not produce in these rows, so an untouched shift can be told
        // from one set to 0.
        qdr::trafficReader.toffset = -1;
        qdr::simZuluEpochTime = c.simTime;
        qdr::lf_perSecondWork();
        EXPECT_EQ(qdr::trafficReader.toffset.load(), c.expectedShift);
        // The time is remembered even when the jump was ignored, so the next jump is measured from
        // the last second and not from the last change of the shift.
        EXPECT_EQ(qdr::lastSimZuluTime.load(), c.simTime);
    }
    qdr::gf_setSystemClockForTests({});
}

TEST_F(MainLoopTest, TheWeekSlotIsTheUtcWeekdayAndHalfHour) {
    struct Case {
        int64_t epoch;
        uint32_t day, halfHour;
    };
    // The day runs from 1 for Monday to 7 for Sunday and the half hour from 0 to 47. The times are
    // 00:10, 23:50 and 12:00 UTC, and 12:00 is half hour 24.
    const Case cases[] = {{1717978200, 1, 0}, {1718581800, 7, 47}, {43200, 4, 24}};  // Monday, Sunday, 1 Jan 1970
    for (const auto& c : cases) {
        qdr::gf_setSystemClockForTests([&c] { return c.epoch; });
        qdr::gf_updateWeekSlotNow();
        EXPECT_EQ(qdr::weekSlotNow.load(), (qdr::WeekSlot{c.day, c.halfHour})) << c.epoch;
    }
    // The clock in place refers to an element of the local cases, so it has to go before the test
    // returns.
    qdr::gf_setSystemClockForTests({});
}

TEST_F(MainLoopTest, TheWeekSlotTakesDayAndHalfHourFromOneReadingOfTheClock) {
    // A second reading would already be Monday 00:00:00, and mixing the two would give {7, 0} or
    // {1, 47}, each wrong by most of a week or a day.
    int64_t next = 1718582399;  // Sunday 23:59:59; every further reading is a second later
    qdr::gf_setSystemClockForTests([&next] { return next++; });
    qdr::gf_updateWeekSlotNow();
    EXPECT_EQ(qdr::weekSlotNow.load(), (qdr::WeekSlot{7, 47}));
    qdr::gf_setSystemClockForTests({});
}

// The loop on its own thread against the simulator's state; the test plays the simulator.
class RunningLoop {
public:
    RunningLoop() : done_(std::async(std::launch::async, [] { qdr::lf_mainLoop(); })) {}
    // A failed ASSERT leaves the test early with the loop still running. The future of std::async
    // waits for its thread when destroyed, so without the close request the test would hang here.
    ~RunningLoop() {
        if (done_.valid()) {
            qdr::gf_requestClose();
            done_.wait();
        }
    }
    // wait_for leaves the future valid, so the destructor can still wait on it afterwards.
    bool endsWithin(std::chrono::milliseconds limit) { return done_.wait_for(limit) == std::future_status::ready; }

private:
    std::future<void> done_;
};

// The loop's thread shares this flag, so it is read under trafficMutex.
bool handOverOn() {
    std::lock_guard lock(qdr::trafficMutex);
    return qdr::mainLoopRunning;
}

TEST_F(MainLoopTest, APausedFlightStopsTheHandOverUntilItsNextSecond) {
    RunningLoop loop;
    ASSERT_TRUE(eventually([] { return logText().find("Flight not running") != std::string::npos; }));
    EXPECT_FALSE(handOverOn());

    // Resuming takes a running flight and a new sample; the test after this one sets only the
    // flag, and no second is counted.
    qdr::simRunning = true;
    qdr::newUserData = true;
    ASSERT_TRUE(eventually([] { return logText().find("Flight resumed") != std::string::npos; }));
    EXPECT_TRUE(handOverOn());
    EXPECT_EQ(qdr::tickCount.load(), 1);
}

// A simulator that sends no samples never runs the per-second work; the stop still ends the
// loop at its next pass.
TEST_F(MainLoopTest, AStopEndsTheLoopWithoutSamples) {
    qdr::simRunning = true;
    RunningLoop loop;
    // More than 50 sleeps show that the loop has made many passes, so a counter still at 0 is not
    // just a loop that has yet to start.
    ASSERT_TRUE(eventually([&] { return clock.sleeps() > 50; }));
    EXPECT_EQ(qdr::tickCount.load(), 0);
    qdr::gf_requestExit(qdr::ExitReason::readerError, 15);
    EXPECT_TRUE(loop.endsWithin(5s));
}

TEST_F(MainLoopTest, RequestsOfTheWindowAreWorkedOffInTheNextSecond) {
    qdr::INITIAL_LOAD_ONLY.value = false;
    qdr::flushStaticRequested = true;
    qdr::CALLSIGN_2_OBJECTID.value.set("BAW123");
    qdr::objectIdLookupRequested = true;
    // One call serves both requests and clears their flags, so neither is repeated in the next
    // second. The flush also switches INITIAL_LOAD_ONLY on, and a callsign without an object is
    // answered with "has left".
    qdr::lf_perSecondWork();
    EXPECT_FALSE(qdr::flushStaticRequested.load());
    EXPECT_TRUE(qdr::INITIAL_LOAD_ONLY.value.load());
    EXPECT_EQ(qdr::gf_windowGlobals().shownObjectIdText.get(), "has left");
    EXPECT_FALSE(qdr::objectIdLookupRequested.load());
}

}  // namespace
}  // namespace hmor::test
