/*
 * Checks both conversions between a text of half-hour slots and a set of slots. Bad text is
 * reported through the log, so each parse case compares the returned set as well as the log lines
 * it left. The way back gives a text just for one unbroken run of slots.
 */
#include "core/half_hours.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "tests/support/test_env.h"

namespace {

qdr::HalfHourSet slots(std::initializer_list<int> list) {
    qdr::HalfHourSet set;
    for (const int slot : list) set.set(static_cast<size_t>(slot));
    return set;
}

// Both ends belong to the range: 12 and 15 set slots 12, 13, 14 and 15. A first slot above the
// last gives an empty set.
qdr::HalfHourSet slotRange(int first, int last) {
    qdr::HalfHourSet set;
    for (int slot = first; slot <= last; ++slot) set.set(static_cast<size_t>(slot));
    return set;
}

// The log lines written after the header line.
std::vector<std::string> logLinesAfterHeader() {
    std::istringstream in(hmor::test::logText());
    std::vector<std::string> lines;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

struct ParseCase {
    std::string text;
    qdr::HalfHourSet expected;
    std::vector<std::string> logLines;
};

TEST(HalfHours, ParsesListsAndRangesAndLogsBadParts) {
    // A bad part of a list costs just that part: "5,,7" still gives 5 and 7. A bad end of a range
    // empties the whole result. With a colon the text is one range, so "1,3:5" gives 1 to 5, slot
    // 2 included.
    const std::vector<ParseCase> cases = {
        {"", {}, {}},
        {"5", slots({5}), {}},
        {"05", slots({5}), {}},
        {"5 ", slots({5}), {}},
        {"123", {}, {"==> operator () invalid hour '123' in 123"}},
        {" 5 , 7 ", slots({5, 7}), {}},
        {"7x", slots({7}), {}},
        {"0,47", slots({0, 47}), {}},
        {"5,,7", slots({5, 7}), {"==> operator () invalid hour '' in 5,,7"}},
        {"48", {}, {"==> operator () invalid hour '48' in 48"}},
        {"-1", {}, {"==> operator () invalid hour '-1' in -1"}},
        {"3,99999999999", slots({3}), {"==> operator () invalid hour '99999999999' in 3,99999999999"}},
        {"12:15", slotRange(12, 15), {}},
        {"12:12", slots({12}), {}},
        {" 3 : 4 ", slots({3, 4}), {}},
        {"0:47", slotRange(0, 47), {}},
        {"46:47", slotRange(46, 47), {}},
        {"4:-5", {}, {"==> operator () invalid hour '-5' in 4:-5"}},
        {"1,3:5", slotRange(1, 5), {}},
        {"15:12", {}, {"==> gf_hours2bitset descending range not allowed (15:12 in 15:12)"}},
        {"1:2:3", {}, {"==> gf_hours2bitset more than one colon char in: 1:2:3"}},
        {"5:", {}, {"==> operator () invalid hour '' in 5:"}},
        {":5", {}, {"==> operator () invalid hour '' in :5"}},
        {"x:2:3", {}, {"==> operator () invalid hour 'x' in x:2:3"}},
        {"1:48", {}, {"==> operator () invalid hour '48' in 1:48"}},
    };
    for (const auto& c : cases) {
        // A fresh log per case keeps the complaints of earlier cases out of the comparison.
        hmor::test::restartLog();
        EXPECT_EQ(qdr::gf_hours2bitset(c.text), c.expected) << "text '" << c.text << "'";
        EXPECT_EQ(logLinesAfterHeader(), c.logLines) << "text '" << c.text << "'";
    }
}

TEST(HalfHours, TextOnlyForOneRunOfSlots) {
    EXPECT_EQ(qdr::gf_bitset2hours({}), std::nullopt);
    EXPECT_EQ(qdr::gf_bitset2hours(slots({3, 5})), std::nullopt);
    // Slots 47 and 0 do not count as neighbours: a run never wraps around the end of the day.
    EXPECT_EQ(qdr::gf_bitset2hours(slots({0, 47})), std::nullopt);
    EXPECT_EQ(qdr::gf_bitset2hours(slots({3})), "3");
    EXPECT_EQ(qdr::gf_bitset2hours(slots({47})), "47");
    EXPECT_EQ(qdr::gf_bitset2hours(slots({46, 47})), "46:47");
    EXPECT_EQ(qdr::gf_bitset2hours(slotRange(0, 47)), "0:47");
    EXPECT_EQ(qdr::gf_hours2bitset(*qdr::gf_bitset2hours(slotRange(9, 30))), slotRange(9, 30));
}

}  // namespace
