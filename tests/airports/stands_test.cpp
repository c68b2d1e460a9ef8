/*
 * Checks the stand records and the list that holds them: matching two flights, building a stand,
 * numbering its flights, finding a stand by id and naming the stand at a position. The list tests
 * fill the global standList directly. Position lookups answer from a published copy instead, so
 * gf_publishStands has to run after a change to the list before gf_standNameAt can see it.
 */
#include "airports/stands.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/airports/airports_fixture.h"

namespace {

using hmor::test::standAt;
using qdr::Stand;
using qdr::StandOption;

// Airline, type and callsign are fixed here, so a case differs from the base flight only in the
// arguments it passes or the fields it overrides afterwards.
StandOption flight(uint32_t day, uint32_t real, std::string reg, const std::string& hours) {
    StandOption option;
    option.airline = "KLM";
    option.type = "B738";
    option.reg = std::move(reg);
    option.callsign = "KLM1";
    option.day = day;
    option.real = real;
    option.hours = qdr::gf_hours2bitset(hours);
    return option;
}

TEST(SameFlight, NeedsEqualFieldsAndOneSharedHalfHour) {
    const StandOption base = flight(3, 1, "PH-BXA", "10:12");
    struct Case {
        const char* name;
        StandOption other;
        bool same;
    };
    StandOption otherCallsign = flight(3, 1, "PH-BXA", "12");
    otherCallsign.callsign = "KLM99";
    otherCallsign.callsign2 = "X";
    StandOption otherType = flight(3, 1, "PH-BXA", "12");
    otherType.type = "B739";
    const Case cases[] = {
        {"overlap at 12", flight(3, 1, "PH-BXA", "12"), true},
        {"callsigns are not compared", otherCallsign, true},
        {"adjacent runs do not overlap", flight(3, 1, "PH-BXA", "13:14"), false},
        {"soft against real", flight(3, 0, "PH-BXA", "10:12"), false},
        {"other day", flight(4, 1, "PH-BXA", "10:12"), false},
        {"other registration", flight(3, 1, "PH-BXB", "10:12"), false},
        {"other type", otherType, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qdr::gf_sameFlight(base, c.other), c.same);
        // The result must not depend on which of the two flights comes first.
        EXPECT_EQ(qdr::gf_sameFlight(c.other, base), c.same);
    }
}

TEST(Stands, BuildingConvertsRadiusAndReservesAdjacency) {
    const Stand stand("A1", {}, {52.3, 4.7}, 4.71238898038469, 25.0, true, false, false);
    // The radius is passed in metres and held in nautical miles: 25 / 1852 = 0.0134989.
    EXPECT_NEAR(stand.radius, 0.013498920086393088, 1e-15);
    EXPECT_EQ(stand.standId, 0);
    // A vector may reserve more than it was asked for, so only the lower bound is checked.
    EXPECT_GE(stand.adjacent.capacity(), 8u);
    EXPECT_TRUE(stand.cargo);
    EXPECT_FALSE(stand.manual || stand.occupied || stand.planned);
}

TEST(Stands, NewFlightIdIsAboveTheHighestHeld) {
    Stand stand("A1", {}, {}, 0.0, 20.0, false, false, false);
    // A stand without flights starts at 1, which keeps 0 free for disabled flights.
    EXPECT_EQ(qdr::gf_nextOptionId(stand), 1u);
    for (uint32_t id : {3u, 7u, 2u}) {
        stand.options.push_back(flight(1, 1, "", "1"));
        stand.options.back().id = id;
    }
    // The last flight's id + 1 would give 3, which the stand holds already.
    EXPECT_EQ(qdr::gf_nextOptionId(stand), 8u);
}

class StandListTest : public hmor::test::AirportsTest {};

TEST_F(StandListTest, LookupByIdAndOccupiedFlag) {
    qdr::standList = {standAt("A1", 52.0, 4.0), standAt("A2", 52.001, 4.0), standAt("A3", 52.002, 4.0)};
    // Ids follow the list order from 1, so this has to come after the list is filled; the lookups
    // below count on A2 being 2.
    hmor::test::numberStands();
    ASSERT_NE(qdr::gf_findStand(2), nullptr);
    EXPECT_EQ(qdr::gf_findStand(2)->name, "A2");
    EXPECT_EQ(qdr::gf_findStand(0), nullptr);
    EXPECT_EQ(qdr::gf_findStand(-1), nullptr);
    EXPECT_EQ(qdr::gf_findStand(4), nullptr);

    qdr::gf_setStandOccupied(3, true);
    // No stand has id 0 or 9: both calls must leave the flags of all three stands alone.
    qdr::gf_setStandOccupied(0, true);
    qdr::gf_setStandOccupied(9, true);
    EXPECT_FALSE(qdr::standList[0].occupied);
    EXPECT_FALSE(qdr::standList[1].occupied);
    EXPECT_TRUE(qdr::standList[2].occupied);
    qdr::gf_setStandOccupied(3, false);
    EXPECT_FALSE(qdr::standList[2].occupied);
}

TEST_F(StandListTest, StandNameAtThePosition) {
    // 50 m and 40 m north of the position; A3 lies exactly as far as A2.
    const double metre = 1.0 / 111195.0;
    // A2 and A3 tie at 40 m, and the earlier one in the list wins. A4's 0.1 degree of longitude
    // puts it kilometres away.
    qdr::standList = {standAt("A1", 52.0 + 50 * metre, 4.0), standAt("A2", 52.0 + 40 * metre, 4.0),
                      standAt("A3", 52.0 - 40 * metre, 4.0), standAt("A4", 52.0 + 60 * metre, 4.1)};
    EXPECT_EQ(qdr::gf_standNameAt(52.0, 4.0, true), "") << "nothing is published yet";
    qdr::gf_publishStands();
    EXPECT_EQ(qdr::gf_standNameAt(52.0, 4.0, true), "A2");
    EXPECT_EQ(qdr::gf_standNameAt(52.0, 4.0, false), "") << "airborne";
    // Seen from 100 m north, A1 is 50 m away and A2 60 m, which is beyond the 55 m limit.
    EXPECT_EQ(qdr::gf_standNameAt(52.0 + 100 * metre, 4.0, true), "A1");
    EXPECT_EQ(qdr::gf_standNameAt(52.0 + 200 * metre, 4.0, true), "") << "nothing within 55 m";

    // A new list at the same position is not answered from the previous one.
    qdr::standList = {standAt("B7", 52.0, 4.0)};
    qdr::gf_publishStands();
    EXPECT_EQ(qdr::gf_standNameAt(52.0 + 200 * metre, 4.0, true), "");
    EXPECT_EQ(qdr::gf_standNameAt(52.0, 4.0, true), "B7");
    // Clearing reaches the published copy too: the next lookup finds nothing although no publish
    // comes in between.
    qdr::gf_clearStands();
    EXPECT_EQ(qdr::gf_standNameAt(52.0, 4.0, true), "");
}

TEST_F(StandListTest, OtherThreadsReadThePublishedCopy) {
    qdr::standList = {standAt("C1", 51.0, 3.0)};
    qdr::gf_publishStands();
    const auto published = qdr::gf_publishedStands();
    std::string seen;
    std::thread reader([&] { seen = qdr::gf_standNameAt(51.0, 3.0, true); });
    // The engine may change its own list meanwhile; the reader's copy stays whole.
    qdr::standList.clear();
    // The reader writes to seen, so it must have ended before the test reads that string.
    reader.join();
    EXPECT_EQ(seen, "C1");
    ASSERT_EQ(published->size(), 1u);
    EXPECT_EQ(published->front().name, "C1");
}

}  // namespace
