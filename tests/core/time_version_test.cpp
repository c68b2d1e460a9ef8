/*
 * Checks the time functions and the parsing of version texts. The time tests replace the system
 * clock with a fixed value, then compare slots and texts. With both time shift flags set, the time
 * of the traffic takes the place of the clock, provided that it is usable. The version tests read
 * the log as well, because a text that cannot be parsed gives version zero and a log line, not an
 * exception.
 */
#include "core/time_version.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tests/support/test_env.h"

namespace {

// 2026-12-06 00:00:00 UTC, a Sunday.
constexpr int64_t dayStart = 1796515200;

// Hours outside 0 to 23 are allowed and lead to another day: 24 is midnight of the next day and
// -24 midnight of the day before.
int64_t at(int hour, int minute, int second) { return dayStart + hour * 3600 + minute * 60 + second; }

size_t countOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (auto pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + 1)) ++count;
    return count;
}

class TimeTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The clock and the traffic values are global, so a fixed time left here would reach the
        // tests that follow.
        qdr::gf_setSystemClockForTests({});
        qdr::rtProfessional = 0;
        qdr::timeShiftActive = 0;
        qdr::trafficEpochTime = 0.0;
    }
    static void setClock(int64_t now) {
        qdr::gf_setSystemClockForTests([now] { return now; });
    }
    // Sets both flags along with the time, since one flag alone has no effect.
    static void shiftTrafficTo(double trafficTime) {
        qdr::rtProfessional = 1;
        qdr::timeShiftActive = 1;
        qdr::trafficEpochTime = trafficTime;
    }
};

TEST_F(TimeTest, TimeTexts) {
    EXPECT_EQ(qdr::gf_time2str(0), "Thu Jan 01 00:00:00 1970");
    EXPECT_EQ(qdr::gf_time2str(1791184089), "Mon Okt 05 07:08:09 2026");
    // The last second of a leap day; one more would be the first of March.
    EXPECT_EQ(qdr::gf_time2str(1709251199), "Thu Feb 29 23:59:59 2024");

    setClock(at(10, 29, 29));
    EXPECT_EQ(qdr::gf_timeNowHHMMSS(), "10:29:29");
    EXPECT_EQ(qdr::gf_dateNowStr(), "Dec 06, 2026");
    EXPECT_EQ(qdr::gf_timeNowStr(), "10:29:29");
    EXPECT_EQ(qdr::gf_getEpochTime(), at(10, 29, 29));
}

TEST_F(TimeTest, HalfHourSlotSwitchesAtMinute29Second30) {
    // The slot is twice the hour, plus 1 from minute 29 second 30 on. The first half thus ends 30
    // seconds early, but the second one lasts until the full hour: 10:29:30 and 10:59:59 are both
    // 21, and 11:00:00 is 22. The date plays no part, so the values run from 0 to 47.
    const std::vector<std::pair<int64_t, int>> cases = {
        {at(0, 0, 0), 0},    {at(0, 29, 29), 0},   {at(0, 29, 30), 1},   {at(10, 29, 29), 20},
        {at(10, 29, 30), 21}, {at(10, 59, 59), 21}, {at(11, 0, 0), 22},   {at(23, 29, 29), 46},
        {at(23, 29, 30), 47}, {at(23, 59, 59), 47}, {at(24, 0, 0), 0},    {at(-24, 29, 30), 1},
    };
    for (const auto& [now, slot] : cases) {
        setClock(now);
        EXPECT_EQ(qdr::gf_halfHourSlotNow(), slot) << qdr::gf_time2str(now);
    }
}

TEST_F(TimeTest, UnbreakableTimeGivesMinusOneAndInvalidTexts) {
    // The year of this time does not fit into the broken-down calendar form, so the conversion
    // fails and the callers must get a marked result.
    setClock(std::numeric_limits<int64_t>::max());
    EXPECT_EQ(qdr::gf_halfHourSlotNow(), -1);
    EXPECT_EQ(qdr::gf_timeNowHHMMSS(), "Invalid time");
    EXPECT_EQ(qdr::gf_dateNowStr(), "Invalid time");
    EXPECT_EQ(qdr::gf_timeNowStr(), "Invalid time");
}

TEST_F(TimeTest, ShiftedTrafficTimeIsNowOnlyWithBothFlags) {
    setClock(at(3, 0, 0));
    shiftTrafficTo(static_cast<double>(at(10, 29, 29)) + 0.5);  // rounds half away from zero
    EXPECT_EQ(qdr::gf_getEpochTime(), at(10, 29, 30));
    // The clock says 3:00, which would be slot 6. The rounded half second moves the traffic time
    // from slot 20 to 21.
    EXPECT_EQ(qdr::gf_halfHourSlotNow(), 21);
    // The leading marks tell the user that the time shown is shifted.
    EXPECT_EQ(qdr::gf_timeNowStr(), "<<< 10:29:30");
    EXPECT_EQ(qdr::gf_timeNowHHMMSS(), "03:00:00");  // always the system clock

    qdr::timeShiftActive = 0;
    EXPECT_EQ(qdr::gf_getEpochTime(), at(3, 0, 0));
    EXPECT_EQ(qdr::gf_timeNowStr(), "03:00:00");
    qdr::timeShiftActive = 1;
    qdr::rtProfessional = 0;
    EXPECT_EQ(qdr::gf_getEpochTime(), at(3, 0, 0));

    shiftTrafficTo(0.0);  // no traffic yet
    EXPECT_EQ(qdr::gf_getEpochTime(), at(3, 0, 0));
    EXPECT_EQ(qdr::gf_timeNowStr(), "03:00:00");
    // Rounds to 0 and is therefore treated as no traffic yet, like 0.0 itself.
    shiftTrafficTo(0.4);
    EXPECT_EQ(qdr::gf_getEpochTime(), at(3, 0, 0));
}

TEST_F(TimeTest, UnusableTrafficTimeFallsBackToTheClockWithOneWarning) {
    hmor::test::restartLog();
    setClock(at(12, 0, 0));
    // The last value is 2 to the power of 63, the first double too large for int64_t. Converting
    // such a value, an infinity or NaN to an integer is undefined in C++, so it has to be rejected
    // before the conversion.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e300, 9223372036854775808.0}) {
        shiftTrafficTo(bad);
        EXPECT_EQ(qdr::gf_getEpochTime(), at(12, 0, 0)) << bad;
        EXPECT_EQ(qdr::gf_halfHourSlotNow(), 24) << bad;
        EXPECT_EQ(qdr::gf_timeNowStr(), "12:00:00") << bad;
    }
    // Three calls were made with NaN, yet its warning appears once; the time is asked for so often
    // that repeats would flood the log.
    EXPECT_EQ(countOf(hmor::test::logText(), "==> gf_getEpochTime: traffic time nan is unusable"), 1u);
}

struct VersionCase {
    std::string text;
    qdr::VersionData expected;
    std::string logLine;  // empty: nothing logged
};

// A dotted text needs exactly three groups of digits, without signs or blanks around it; leading
// zeros are accepted. A wrong shape logs the invalid format, while a right shape with a number
// above 2147483647 logs a parse error. Either way all three parts are zero. An empty text gives
// zero as well, but silently.
TEST(VersionData, ParsesDottedTextsAndJsonObjects) {
    const std::string invalid = "VersionData exception: invalid version format";
    const std::string parseError = "VersionData exception: parse error in version string";
    // In a JSON object, a part that is absent or no integer becomes 0 and the others are kept, so
    // major "2" with minor 5 and patch 1 gives 0.5.1. Negative integers are taken over. An integer
    // too large for the field makes the whole version zero, with a parse error. Blanks around the
    // object are allowed, unlike around a dotted text.
    const std::vector<VersionCase> cases = {
        {"11.10.9", {11, 10, 9}, ""},
        {"0.0.1", {0, 0, 1}, ""},
        {"007.08.2147483647", {7, 8, 2147483647}, ""},
        {"", {}, ""},
        {"1.2.3.4", {}, invalid},
        {"1.2", {}, invalid},
        {"v1.2.3", {}, invalid},
        {" 1.2.3", {}, invalid},
        {"1.2.3 ", {}, invalid},
        {"1..3", {}, invalid},
        {"-1.2.3", {}, invalid},
        {"12345678901.0.0", {}, parseError},
        {"1.2.2147483648", {}, parseError},
        {std::string(200000, '1') + ".2.3", {}, parseError},
        {R"({"major": 2, "minor": 5})", {2, 5, 0}, ""},
        {R"(  {"major": 3, "minor": 1, "patch": 4}  )", {3, 1, 4}, ""},
        {R"({"major": "2", "minor": 5, "patch": 1})", {0, 5, 1}, ""},
        {R"({"major": 1.5, "minor": -2})", {0, -2, 0}, ""},
        {"{}", {}, ""},
        {R"({"major": 3000000000})", {}, parseError},
        {"{broken", {}, invalid},
        {"[1, 2, 3]", {}, invalid},
        {"   ", {}, invalid},
    };
    for (const auto& c : cases) {
        // A new log for each case, so that the counts below do not include lines of earlier cases.
        hmor::test::restartLog();
        const qdr::VersionData version(c.text);
        // Cut short because one of the texts has more than 200000 characters.
        const auto label = c.text.substr(0, 40);
        EXPECT_EQ(version, c.expected) << label << " gave " << version.str();
        const auto log = hmor::test::logText();
        if (c.logLine.empty()) {
            EXPECT_EQ(countOf(log, "VersionData exception"), 0u) << label;
        } else {
            // The added newline makes sure that the log line ends here and carries no further
            // text.
            EXPECT_EQ(countOf(log, c.logLine + "\n"), 1u) << label;
        }
    }
}

TEST(VersionData, ProgramVersionTextAndOrder) {
    // The constant and its text are defined separately, so this fails if just one of them is
    // changed.
    EXPECT_EQ(qdr::programVersion, qdr::VersionData(qdr::programVersionText));
    EXPECT_EQ(qdr::programVersion.str(), "11.10.9");
    EXPECT_TRUE(qdr::VersionData().isZero());
    // The parts count from left to right: 1.9.9 is lower than 2.0.0 although its minor and patch
    // numbers are higher.
    EXPECT_LT(qdr::VersionData(1, 9, 9), qdr::VersionData(2, 0, 0));
    EXPECT_LT(qdr::VersionData(2, 0, 9), qdr::VersionData(2, 1, 0));
    EXPECT_LT(qdr::VersionData(2, 1, 0), qdr::VersionData(2, 1, 1));
}

}  // namespace
