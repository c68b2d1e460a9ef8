/*
 * Checks how an aircraft gets a stand: the search for a free one, the taking of it, the clearing
 * of an occupant, and the choice of remembered flights for a half hour of the week. The tests fill
 * the global lists of stands, live aircraft and statics, call one function and read the result
 * from those same lists. Stand ids count from 1 in the order of adding, so id 1 is standList[0]. A
 * search that yields a remembered flight marks its stand as planned, so the order of calls within
 * a test matters.
 */
#include "ai_traffic/stand_search.h"

#include <gmock/gmock.h>

#include "ai_traffic/week_slots.h"
#include "core/dbase_lookup.h"
#include "core/settings_keys.h"
#include "core/window_globals.h"
#include "simlink/user_aircraft.h"
#include "tests/ai_traffic/engine_fixture.h"
#include "tests/ai_traffic/parking_fixture.h"

namespace hmor::test {
namespace {

using ::testing::HasSubstr;
using qdr::WeekSlot;

// ---- week slots

TEST(WeekSlotTest, SlotsMoveBackAroundTheWeekAndAgeFromNow) {
    struct Case {
        WeekSlot slot;
        int64_t back;
        WeekSlot expected;
    };
    // A week has 7 x 48 = 336 half hours, days run from 1 to 7 and half hours from 0 to 47. The
    // first row is half hour 2 of the week: 2 - 5 = -3, which wraps to 333 = 6 x 48 + 45, so day
    // 7, half hour 45.
    const Case cases[] = {
        {{1, 2}, 5, {7, 45}},     // Monday 01:00 back 2.5 hours: Sunday 22:30
        {{3, 20}, 0, {3, 20}},
        {{3, 20}, 48, {2, 20}},
        {{1, 0}, 337, {7, 47}},   // more than a week back
        {{2, 10}, 1000, {2, 18}},  // 1000 = 3 x 336 - 8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slot.day << "," << c.slot.halfHour << " back " << c.back);
        EXPECT_EQ(qdr::gf_slotBack(c.slot, c.back), c.expected);
    }
    // Sunday 23:00 seen from Monday 00:30 is three half hours old, and a stay that began then
    // began before one that began on Monday at midnight.
    EXPECT_EQ(qdr::gf_slotAge({7, 46}, {1, 1}), 3);
    EXPECT_EQ(qdr::gf_slotAge({1, 1}, {1, 1}), 0);
    // Counted from the start of the week, {7, 46} is 334 and {1, 0} is 0, so a plain comparison
    // would give the opposite answer. The ages seen from now, 3 and 1, give the right order.
    EXPECT_TRUE(qdr::gf_beganEarlier({7, 46}, {1, 0}, {1, 1}));
    EXPECT_FALSE(qdr::gf_beganEarlier({1, 0}, {7, 46}, {1, 1}));
    // Day 0 and half hour 48 lie just outside the ranges. They throw instead of being wrapped, so
    // a bad slot cannot pass for a valid one.
    EXPECT_THROW(qdr::gf_slotBack({0, 0}, 1), std::out_of_range);
    EXPECT_THROW(qdr::gf_slotAge({1, 48}, {1, 1}), std::out_of_range);
}

class StandSearchTest : public ParkingTest {};

// ---- free stands

TEST_F(StandSearchTest, AStandTooSmallIsGivenOnlyWithin20MetresAndWidenedOnlyWhenTaken) {
    const qdr::LiveAc ac = liveAc("DLH123", "A320", 0x4ca001);
    // Three metres short counts as too small. One metre short still fits, as the widened radius
    // further down shows.
    const double tooSmallRadius = ac.sizeNm * 1852.0 - 3.0;
    // 25 m lies within the 55 m searched but beyond the 20 m allowed for a stand that is too
    // small.
    addStand("A1", north(25.0), tooSmallRadius);
    // Starts from zero so that the counts below cover only what the search and the taking change.
    qdr::standChangeCount = 0;

    EXPECT_FALSE(qdr::gf_findFreeStand(base.lat, base.lon, ac, 55.0 / 1852.0, false));

    // north() moves a point along the meridian, so changing the latitude is enough to bring the
    // stand to 15 m.
    qdr::standList.front().latitude = north(15.0).lat;
    const qdr::FreeStand found = qdr::gf_findFreeStand(base.lat, base.lon, ac, 55.0 / 1852.0, false);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found.tooSmall);
    // Found is not taken: a caller that refuses the stand leaves it as it was.
    EXPECT_DOUBLE_EQ(found.stand->radius, tooSmallRadius / 1852.0);
    EXPECT_EQ(qdr::standChangeCount.load(), 0);

    // The stand changes only here: it is widened to one metre less than the aircraft's size,
    // marked as changed and counted once.
    qdr::gf_takeFreeStand(found, ac);
    EXPECT_NEAR(found.stand->radius * 1852.0, ac.sizeNm * 1852.0 - 1.0, 1e-9);
    EXPECT_TRUE(found.stand->radiusChanged);
    EXPECT_EQ(qdr::standChangeCount.load(), 1);
    // Now it fits: taking it again changes nothing.
    const qdr::FreeStand again = qdr::gf_findFreeStand(base.lat, base.lon, ac, 55.0 / 1852.0, false);
    EXPECT_FALSE(again.tooSmall);
    qdr::gf_takeFreeStand(again, ac);
    EXPECT_EQ(qdr::standChangeCount.load(), 1);
}

// The search has two stages: the nearest free stand within the range, and failing that, if the
// caller allows it, a stand that remembers this flight, even outside the range.
TEST_F(StandSearchTest, TheNearestFreeFittingStandWinsAndARememberedOneOnlyWithoutIt) {
    qdr::LiveAc ac = liveAc("DLH123", "A320", 0x4ca001);
    addStand("FAR", north(50.0), 30.0);
    addStand("NEAR", north(-30.0), 30.0);
    // The nearest of the four at 5 m, but occupied, so it must be passed over.
    addStand("OCC", north(5.0), 30.0).occupied = true;
    qdr::StandOption flight = option("DLH", "A320", "D-AIBA", "DLH123", 1, {10});
    addStand("REMEMBERED", north(80.0), 30.0).options.push_back(flight);

    auto nameOf = [](const qdr::FreeStand& found) { return found ? found.stand->name : std::string("none"); };
    // NEAR at 30 m beats FAR at 50 m.
    EXPECT_EQ(nameOf(qdr::gf_findFreeStand(base.lat, base.lon, ac, 55.0 / 1852.0, true)), "NEAR");
    // No free stand lies within 20 m, so the remembered one is given although it is 80 m away.
    EXPECT_EQ(nameOf(qdr::gf_findFreeStand(base.lat, base.lon, ac, 20.0 / 1852.0, true)), "REMEMBERED");
    // The last argument switches the second stage off, and nothing is left to find.
    EXPECT_EQ(nameOf(qdr::gf_findFreeStand(base.lat, base.lon, ac, 20.0 / 1852.0, false)), "none");
    ac.callsign = "KLM9";
    ac.airline = "KLM";
    // The same place and range with another callsign and airline: the flight remembered at the
    // stand does not match, so it is not offered.
    EXPECT_EQ(nameOf(qdr::gf_findFreeStand(base.lat, base.lon, ac, 20.0 / 1852.0, true)), "none");
}

// The rule holds both ways: a jet gets no helicopter stand, and a helicopter gets no ordinary one.
// The same stand serves both halves, with only its flag changed.
TEST_F(StandSearchTest, HelicopterStandsAreForRotorcraftOnly) {
    const qdr::LiveAc heli = liveAc("CHX1", "EC35", 0x4ca002);
    const qdr::LiveAc jet = liveAc("DLH123", "A320", 0x4ca001);
    addStand("H1", north(10.0), 30.0).heli = true;
    EXPECT_TRUE(qdr::gf_findFreeStand(base.lat, base.lon, heli, 55.0 / 1852.0, false));
    EXPECT_FALSE(qdr::gf_findFreeStand(base.lat, base.lon, jet, 55.0 / 1852.0, false));
    qdr::standList.front().heli = false;
    EXPECT_FALSE(qdr::gf_findFreeStand(base.lat, base.lon, heli, 55.0 / 1852.0, false));
    EXPECT_TRUE(qdr::gf_findFreeStand(base.lat, base.lon, jet, 55.0 / 1852.0, false));
}

// Two separate reasons keep a stand for the user: its name is the reserved one, or the user stands
// on it. B2 meets neither and is free to give.
TEST_F(StandSearchTest, TheReservedStandAndTheStandUnderTheUserAreKeptForTheUser) {
    const qdr::Stand& reserved = addStand("R7", north(0.0), 30.0);
    const qdr::Stand& underUser = addStand("U1", north(200.0), 30.0);
    const qdr::Stand& other = addStand("B2", north(400.0), 30.0);
    qdr::gf_publishStands();
    qdr::gf_windowGlobals().reservedStandName.set("R7");
    // One metre from the centre of U1.
    putUserOnGroundAt(north(201.0));

    EXPECT_TRUE(qdr::gf_isKeptForUser(reserved));
    EXPECT_TRUE(qdr::gf_isKeptForUser(underUser));
    EXPECT_FALSE(qdr::gf_isKeptForUser(other));
    // The position stays the same. Off the ground, the user no longer holds the stand below.
    qdr::userOnGround = false;
    EXPECT_FALSE(qdr::gf_isKeptForUser(underUser));
}

TEST_F(StandSearchTest, APlannedStandBlocksItsNeighbours) {
    addStand("A1", north(0.0), 30.0);
    addStand("A2", north(40.0), 30.0);
    addStand("A3", north(400.0), 30.0);
    // Neighbours are listed by stand id, not found by distance: 2 is A2. A3 is not in the list and
    // stays usable.
    qdr::standList[0].adjacent = {2};
    qdr::gf_markStandPlanned(qdr::standList[0]);
    EXPECT_TRUE(qdr::standList[0].planned);
    EXPECT_TRUE(qdr::standList[1].blocked);
    EXPECT_FALSE(qdr::standList[2].blocked);
}

// A callsign ending in an underscore is a ghost. A ghost on the stand gives way to whoever wants
// it, even when held. An aircraft that is no ghost gives way only if it is not held and the one
// wanting the stand is no ghost either.
TEST_F(StandSearchTest, FreeStandForLetsAGhostGiveWayButNeverTakeOver) {
    struct Case {
        std::string occupant;
        bool held;
        std::string wanting;
        bool free;
        bool occupantRemoved;
    };
    const Case cases[] = {
        {"AB123", false, "AB123", true, true},     // the same flight again
        {"AB123_", false, "AB123", true, true},    // the ghost gives way to its flight
        {"AB123", false, "AB123_", false, false},  // never the other way round
        {"AB123", true, "AB1234", false, false},   // another flight, not a ghost
        {"AB1234", true, "AB123", false, false},   // "AB1234" is no ghost of "AB123"
        {"AB1234", false, "AB123", true, true},    // another live aircraft wants the stand
        {"XY9_", true, "AB1", true, true},         // any ghost makes way
        {"XY9", false, "AB1_", false, false},      // a ghost never takes a stand
        {"XY9_", false, "AB1_", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.occupant + " on the stand, " + c.wanting + " wants it");
        resetLists();
        addStand("C3", north(0.0), 30.0);
        qdr::LiveAc occupant = liveAc(c.occupant, "A320", 0x4ca010);
        occupant.standId = 1;
        occupant.moveState = qdr::MoveState::parked;
        occupant.simStatus = qdr::SimStatus::active;
        occupant.objectId = 77;
        occupant.standHeld = c.held;
        // The list holds a copy, so the outcome is read from the list and not from the local
        // variable.
        qdr::liveAcList.push_back(occupant);
        // The stand is reported free at once, while its occupant is only marked for removal and is
        // still in the list.
        EXPECT_EQ(qdr::freeStandFor(1, c.wanting), c.free);
        EXPECT_EQ(qdr::liveAcList.front().simStatus == qdr::SimStatus::removingfromsim, c.occupantRemoved);
    }
    resetLists();
    addStand("C3", north(0.0), 30.0);
    EXPECT_TRUE(qdr::freeStandFor(1, "AB1"));
    // The line comes from an earlier row of the table: clearing the lists does not clear the log.
    // Stand name and callsign are padded to eight characters.
    EXPECT_THAT(log(), HasSubstr("C3      : AB1234   removed because another live AB123 wants the stand"));

    // An aircraft still driving to the stand (or being removed on the way) does not hide the
    // one that stands there.
    for (const auto status : {qdr::SimStatus::active, qdr::SimStatus::removingfromsim}) {
        resetLists();
        addStand("C3", north(0.0), 30.0);
        qdr::LiveAc driving = liveAc("KLM5", "A320", 0x4ca011);
        driving.standId = 1;
        driving.moveState = qdr::MoveState::parking;
        driving.simStatus = status;
        // Put in the list first on purpose: a search that stopped at the first aircraft with this
        // stand id would miss the one parked there.
        qdr::liveAcList.push_back(driving);
        qdr::LiveAc standing = liveAc("AB123", "A320", 0x4ca010);
        standing.standId = 1;
        standing.moveState = qdr::MoveState::parked;
        standing.simStatus = qdr::SimStatus::active;
        // Held, so it does not give way to AB1 and the answer must be no.
        standing.standHeld = true;
        qdr::liveAcList.push_back(standing);
        EXPECT_FALSE(qdr::freeStandFor(1, "AB1"));
        EXPECT_EQ(qdr::liveAcList.back().simStatus, qdr::SimStatus::active);
    }
}

// ---- learning real stays

TEST_F(StandSearchTest, RealStaysBecomeRememberedFlights) {
    addStand("D4", north(0.0), 30.0);
    qdr::LiveAc ac = liveAc("DLH4AB", "A319", 0x4ca020);
    ac.registration = "D-AIBA";
    qdr::Stand& stand = qdr::standList.front();
    qdr::weekSlotNow = WeekSlot{3, 20};
    qdr::standChangeCount = 0;

    qdr::lf_addRealStandOption(1, ac, 1);
    ASSERT_EQ(stand.options.size(), 1u);
    // One bit for each half hour of the day, here only the current one.
    EXPECT_EQ(stand.options[0].hours, qdr::HalfHourSet().set(20));
    EXPECT_EQ(stand.options[0].day, 3u);
    EXPECT_EQ(stand.options[0].callsign, "DLH4AB");
    EXPECT_EQ(stand.options[0].archived, 0u);
    qdr::lf_addRealStandOption(1, ac, 0);  // the same half hour again
    EXPECT_EQ(stand.options.size(), 1u);

    qdr::weekSlotNow = WeekSlot{3, 23};  // stays on: the option grows to now
    qdr::lf_addRealStandOption(1, ac, 0);
    ASSERT_EQ(stand.options.size(), 1u);
    // Half hours 20 to 23. The two in between had no sighting of their own and are filled in.
    EXPECT_EQ(stand.options[0].hours.count(), 4u);
    qdr::lf_addRealStandOption(1, ac, 2);  // leaves
    // The departure closes the option, which is why the next arrival starts a second one instead
    // of filling the hours up to 30.
    EXPECT_TRUE(stand.options[0].cpl);

    qdr::weekSlotNow = WeekSlot{3, 30};  // back later: a stay of its own
    qdr::lf_addRealStandOption(1, ac, 1);
    ASSERT_EQ(stand.options.size(), 2u);
    EXPECT_EQ(stand.options[1].hours, qdr::HalfHourSet().set(30));
    EXPECT_FALSE(stand.options[1].cpl);
    // Five calls were made, but the count equals the two options added.
    EXPECT_EQ(qdr::standChangeCount.load(), 2);

    // The airport file knows this aircraft's stays at other hours: one sighting changes nothing.
    stand.options.clear();
    stand.options.push_back(option("DLH", "A319", "D-AIBA", "DLH4AB", 3, {10}));
    // An archived option weighs more than one sighting: the arrival at half hour 30 neither
    // extends it nor adds another beside it.
    stand.options[0].archived = 1;
    qdr::lf_addRealStandOption(1, ac, 1);
    EXPECT_EQ(stand.options.size(), 1u);

    // Without a registration the database knows, nothing is learned.
    ac.registration = "X-UNKN";
    stand.options.clear();
    qdr::lf_addRealStandOption(1, ac, 1);
    EXPECT_TRUE(stand.options.empty());
}

// The underscore is left out when the callsign is compared with the remembered one. The match then
// supplies both the flight's real callsign and its alternative one.
TEST_F(StandSearchTest, AGhostCallsignIsRecognisedAsItsRememberedFlight) {
    addStand("E5", north(0.0), 30.0).options.push_back(option("BAW", "A319", "G-EUPA", "AB123", 2, {20, 21}, "BA9X"));
    qdr::LiveAc ac = liveAc("AB123_", "A319", 0x4ca030);
    ac.airline = "BAW";
    qdr::gf_findRememberedFlight({2, 28}, ac);  // 4 hours later, inside the window of 10
    EXPECT_EQ(ac.origCallsign, "AB123");
    EXPECT_EQ(ac.altCallsign, "BA9X");

    qdr::LiveAc late = liveAc("AB123", "A319", 0x4ca031);
    late.airline = "BAW";
    // Half hour 32 is 12 after the start of the stay and 11 after its last half hour, so it is
    // past the window of 10 from either end.
    qdr::gf_findRememberedFlight({2, 32}, late);  // outside the window
    EXPECT_EQ(late.altCallsign, "");
}

// ---- remembered flights at a slot

TEST_F(StandSearchTest, SearchStandsLooksBackAcrossMidnightIntoSunday) {
    addStand("F1", north(0.0), 30.0).options.push_back(option("DLH", "A320", "D-AINA", "DLH1", 7, {45}));
    std::vector<qdr::ParkAction> found;
    // Four half hours back from Monday 01:00 is {7, 46}, one too late for the option at {7, 45}.
    // Five back reaches it.
    qdr::lf_searchStands({1, 2}, 1, 1, 4, found);
    EXPECT_TRUE(found.empty());
    qdr::lf_searchStands({1, 2}, 1, 1, 5, found);
    ASSERT_EQ(found.size(), 1u);
    // The distance back at which the flight was found is handed on with it.
    EXPECT_EQ(found[0].slotOffset, 5u);
    EXPECT_EQ(found[0].callsign, "DLH1");
    EXPECT_EQ(found[0].parkOrigin, 1u);
    EXPECT_TRUE(qdr::standList.front().planned);
    // A planned stand is not offered again.
    qdr::lf_searchStands({1, 2}, 1, 1, 5, found);
    EXPECT_EQ(found.size(), 1u);
}

// The second argument selects real or soft options and the third whether the day must match. The
// three stands are built so that each search has one candidate by these rules.
TEST_F(StandSearchTest, SearchStandsChoosesByKindDayAndWhatIsAlreadyThere) {
    qdr::StandOption soft = option("KLM", "B77W", "PH-BVA", "KLM7", 4, {12});
    soft.real = 0;
    addStand("G1", north(0.0), 40.0).options.push_back(soft);
    addStand("G2", north(300.0), 40.0).options.push_back(option("FIN", "A320", "OH-LXA", "FIN1", 5, {12}));
    addStand("G3", north(600.0), 40.0).options.push_back(option("RYR", "B738", "EI-DCL", "RYR2", 4, {12}));
    // The live callsign carries the ghost's underscore and still counts as RYR2.
    qdr::trafficCallsignSet.insert("RYR2_");  // that flight is live

    std::vector<qdr::ParkAction> found;
    qdr::lf_searchStands({4, 12}, 1, 1, 0, found);  // real, this day: RYR2 is live, disabled
    EXPECT_TRUE(found.empty());
    // An option whose flight is already live has its id set to 0. It therefore does not come back
    // in the search for any day below.
    EXPECT_EQ(qdr::standList[2].options[0].id, 0u);
    qdr::lf_searchStands({4, 12}, 0, 1, 0, found);  // soft, this day
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].callsign, "KLM7");
    qdr::lf_searchStands({4, 12}, 1, 0, 0, found);  // real, any day
    ASSERT_EQ(found.size(), 2u);
    // FIN1 is remembered for day 5 and is accepted for day 4, since the day is not asked for.
    EXPECT_EQ(found[1].callsign, "FIN1");
}

TEST_F(StandSearchTest, AFlightStandingIntoTheNextHalfHourKeepsItsFirstCallsign) {
    struct Case {
        uint32_t halfHour;
        std::vector<int> hours;
        bool nextDayAtMidnight;
        bool stays;
    };
    // A flight stays when it is also remembered for the following half hour. After half hour 47
    // that is half hour 0 of the next day, held by a separate option, and day 7 is followed by day
    // 1.
    const Case cases[] = {
        {20, {20, 21}, false, true},
        {20, {20}, false, false},
        {47, {47}, true, true},
        {47, {47}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.halfHour);
        resetLists();
        qdr::Stand& stand = addStand("H1", north(0.0), 40.0);
        stand.options.push_back(option("DLH", "A320", "D-AINA", "DLH1", 7, c.hours, "DLH1X"));
        if (c.nextDayAtMidnight) stand.options.push_back(option("DLH", "A320", "D-AINA", "DLH1", 1, {0, 1}));
        std::vector<qdr::ParkAction> found;
        qdr::lf_searchStands({7, c.halfHour}, 1, 1, 0, found);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].stays, c.stays);
    }
}

TEST_F(StandSearchTest, AStaticOnAnAdjacentStandKeepsALargeFlightAway) {
    addStand("J1", north(0.0), 40.0).options.push_back(option("KLM", "B77W", "PH-BVA", "KLM7", 4, {12}));
    addStand("J2", north(40.0), 40.0);
    // Only J1 names its neighbour. That is enough, because the neighbours of the stand to be
    // filled are the ones looked at.
    qdr::standList[0].adjacent = {2};
    qdr::StaticAc other = staticAc("EZY1*", "A320", 1, qdr::standList[1]);
    other.simStatus = qdr::SimStatus::active;
    qdr::staticAcList.push_back(other);

    std::vector<qdr::ParkAction> found;
    qdr::lf_searchStands({4, 12}, 1, 1, 0, found);
    // The refused stand is not marked as planned, or the search below could not offer it.
    EXPECT_TRUE(found.empty());
    qdr::staticAcList.front().simStatus = qdr::SimStatus::adding2sim;  // only active ones count
    qdr::lf_searchStands({4, 12}, 1, 1, 0, found);
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(StandSearchTest, TheStaticMeanTimeParkedCountsAcrossSundayToMonday) {
    addStand("K1", north(0.0), 40.0);
    qdr::weekSlotNow = WeekSlot{1, 1};
    // Seen from {1, 1} these stays are 3 and 1 half hours old. The first began on Sunday, so a
    // plain subtraction of half hours would give a negative age.
    for (WeekSlot slot : {WeekSlot{7, 46}, WeekSlot{1, 0}}) {
        qdr::StaticAc ac = staticAc("X*", "A320", 1, qdr::standList[0]);
        ac.simStatus = qdr::SimStatus::active;
        ac.parkSlot = slot;
        qdr::staticAcList.push_back(ac);
    }
    qdr::StaticAc pending = staticAc("Y*", "A320", 1, qdr::standList[0]);
    // Not in the simulator yet, so it adds neither to the count nor to the mean.
    pending.simStatus = qdr::SimStatus::adding2sim;
    qdr::staticAcList.push_back(pending);

    // The call returns the count and also stores the mean time in the window globals, which is
    // read next.
    EXPECT_EQ(qdr::gf_countStaticAc(true), 2);
    // Ages 3 and 1 half hours: (4 / 4) + 0.5 hours.
    EXPECT_FLOAT_EQ(qdr::gf_windowGlobals().averageFitStatic.load(), 1.5F);
}

}  // namespace
}  // namespace hmor::test
