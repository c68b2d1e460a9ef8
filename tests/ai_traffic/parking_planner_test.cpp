/*
 * Checks how static parking is planned: which aircraft make way at the limit, which of our own
 * statics outlast a review, and what a whole planning run removes and adds. Most tests fill the
 * global lists by hand, call one planner step and compare the lists afterwards. The tests of whole
 * runs also start the reader service, tick until the fetch is over and look at the queued removals
 * and planned additions. Removal shows first as a status on the aircraft's record, which stays in
 * its list until the test erases it.
 */
#include "ai_traffic/parking_planner.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <map>

#include "ai_traffic/parking_run.h"
#include "ai_traffic/static_parking.h"
#include "ai_traffic/week_slots.h"
#include "airports/park_airport.h"
#include "core/settings_keys.h"
#include "core/window_globals.h"
#include "tests/ai_traffic/parking_fixture.h"
#include "traffic_service/reader_inputs.h"

namespace hmor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using qdr::WeekSlot;

// The parking clock counts ten million units to the second, so a minute is 600,000,000 of them.
constexpr int64_t clockPerMinute = 60LL * 10'000'000;

class PlannerTest : public ParkingTest {
protected:
    void SetUp() override {
        ParkingTest::SetUp();
        useLiveries();
    }

    // The traffic and object ids grow with the list, so they are distinct as long as a test only
    // appends. The parking time is set back from the current one, so a larger minutesParked means
    // an aircraft that has stood longer.
    static qdr::LiveAc& addParkedLive(const std::string& callsign, uint32_t standId, int minutesParked) {
        qdr::LiveAc ac = liveAc(callsign, "A320", 0x3c0000 + static_cast<uint32_t>(qdr::liveAcList.size()));
        ac.standId = standId;
        ac.moveState = qdr::MoveState::parked;
        ac.simStatus = qdr::SimStatus::active;
        ac.objectId = 500 + static_cast<uint32_t>(qdr::liveAcList.size());
        ac.parkedSince = qdr::gf_parkedSinceNow() - minutesParked * clockPerMinute;
        qdr::liveAcList.push_back(ac);
        return qdr::liveAcList.back();
    }
    // An active static aircraft of a remembered flight (the option's callsign and registration).
    static qdr::StaticAc& addOwnStatic(const qdr::Stand& stand, const qdr::StandOption& flight, WeekSlot parkSlot) {
        // The shown callsign carries a star while origCallsign keeps the plain one, so "DLH1" is
        // looked for as "DLH1*" in the lists. staticAc() takes the airline from the callsign,
        // which would make "MON" an airline; the option's own airline therefore replaces it below.
        // Tests set parkOrigin back to 0 for an aircraft that comes from parked traffic.
        qdr::StaticAc ac = staticAc(flight.callsign + "*", flight.type, 100 + static_cast<uint32_t>(qdr::staticAcList.size()),
                                    stand);
        ac.airline = flight.airline;
        ac.origCallsign = flight.callsign;
        ac.altCallsign = flight.callsign2;
        ac.registration = flight.reg;
        ac.parkOrigin = 1;
        ac.parkSlot = parkSlot;
        ac.simStatus = qdr::SimStatus::active;
        ac.objectId = 900 + ac.trafficId;
        qdr::staticAcList.push_back(ac);
        return qdr::staticAcList.back();
    }
    // Counts how often each object id is queued, so that an aircraft queued twice shows up as 2
    // instead of vanishing in a set.
    static std::map<uint32_t, int> removalsQueued() {
        std::map<uint32_t, int> count;
        for (uint32_t id : qdr::removeDeque) ++count[id];
        return count;
    }
    // The statics are searched before the live aircraft and the first match decides. An unknown
    // callsign also gives false, so a false result does not prove that the aircraft is still
    // there.
    static bool removing(const std::string& callsign) {
        for (const auto& ac : qdr::staticAcList)
            if (ac.callsign == callsign) return ac.simStatus == qdr::SimStatus::removingfromsim;
        for (const auto& ac : qdr::liveAcList)
            if (ac.callsign == callsign) return ac.simStatus == qdr::SimStatus::removingfromsim;
        return false;
    }
    void useParkAirport() {
        qdr::gf_setParkAirport({"EHAM", "AMS", base.lat, base.lon, -11, 2});
        qdr::parkAirportPos.set(base);
    }
};

// ---- the maximum park rule

TEST_F(PlannerTest, BeyondTheLimitTheLongestParkedLiveAndTheEarliestStaticMakeWay) {
    struct Case {
        std::string name;
        bool initialLoadOnly;
        bool parkTrafficOnly;
        bool liveRemoved;
        bool staticRemoved;
    };
    const Case cases[] = {
        {"both make way", false, false, true, true},
        {"initial load only keeps the live aircraft", true, false, false, true},
        {"parked traffic only: no rule", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists and the log outlast a case, so both start anew; otherwise a removal line from
        // the first case could satisfy a later one.
        resetLists();
        restartLog();
        qdr::INITIAL_LOAD_ONLY.value = c.initialLoadOnly;
        qdr::RT_PARKTRAFFIC_ONLY.value = c.parkTrafficOnly;
        qdr::gf_windowGlobals().parkingLimit = 10;
        for (int i = 0; i < 14; ++i) addStand(fmt::format("M{}", i), north(100.0 * i), 30.0);
        // LIVE4 has stood for 80 minutes and the others for 10 to 19, so it is the longest parked.
        // It gets stand id 5, which is M4, the name expected in the log.
        for (int i = 0; i < 10; ++i) addParkedLive("LIVE" + std::to_string(i), i + 1, i == 4 ? 80 : 10 + i);
        // At Monday half hour 1, MON has stood for one half hour, SUN for two and NOW for none.
        // Sunday is day 7, so comparing day numbers alone would take SUN for the latest; the age
        // has to be counted back across the end of the week.
        qdr::weekSlotNow = WeekSlot{1, 1};
        addOwnStatic(qdr::standList[11], option("DLH", "A320", "", "MON", 1, {0}), {1, 0});
        addOwnStatic(qdr::standList[12], option("DLH", "A320", "", "SUN", 7, {47}), {7, 47});  // parked before midnight
        addOwnStatic(qdr::standList[13], option("DLH", "A320", "", "NOW", 1, {1}), {1, 1});

        qdr::lf_checkMaxPark(1);  // one more arrives
        EXPECT_EQ(removing("LIVE4"), c.liveRemoved);
        EXPECT_EQ(removing("SUN*"), c.staticRemoved);
        EXPECT_FALSE(removing("MON*"));
        if (c.liveRemoved) {
            EXPECT_THAT(log(), HasSubstr("M4      : LIVE4 live max park exceeded, removed"));
        }
        if (c.staticRemoved) {
            EXPECT_THAT(log(), HasSubstr("M12     : SUN* static max park exceeded, removed"));
        }
    }
}

// ---- the review of our own static aircraft

TEST_F(PlannerTest, OurStaticsStayWhileTheirFlightStandsAndGoWhenItIsLiveOrOver) {
    qdr::weekSlotNow = WeekSlot{1, 12};
    // The first offset reaches two half hours back: from slot 12 that is slot 10, the last of
    // DLH1's stay, so DLH1 is still covered. DLH3's stay ended with slot 6 and is out of reach.
    qdr::fitOffsets = {2, -1};
    const qdr::StandOption kept = option("DLH", "A320", "D-AIAA", "DLH1", 1, {8, 9, 10});
    const qdr::StandOption live = option("DLH", "A320", "D-AIAB", "DLH2", 1, {12});
    const qdr::StandOption over = option("DLH", "A320", "D-AIAC", "DLH3", 1, {4, 5, 6});
    const qdr::StandOption planned = option("DLH", "A320", "D-AIAD", "DLH4", 1, {12});
    addStand("R1", north(0.0), 30.0).options.push_back(kept);
    addStand("R2", north(200.0), 30.0).options.push_back(live);
    addStand("R3", north(400.0), 30.0).options.push_back(over);
    addStand("R4", north(600.0), 30.0).options.push_back(planned);
    addStand("R5", north(800.0), 30.0);
    addOwnStatic(qdr::standList[0], kept, {1, 8});
    addOwnStatic(qdr::standList[1], live, {1, 12});
    addOwnStatic(qdr::standList[2], over, {1, 4});
    addOwnStatic(qdr::standList[3], planned, {1, 10});  // its own flight is planned again
    addOwnStatic(qdr::standList[4], option("EZY", "A320", "", "EZY5", 1, {}), {1, 10});
    // The set holds the plain callsign, so the static DLH2* has to be matched by its original
    // callsign and not by the starred one.
    qdr::trafficCallsignSet.insert("DLH2");
    // DLH4 is planned for the stand where it already stands, so the review keeps the aircraft and
    // drops the action; creating it again would double it. KLM5 is another flight and its action
    // stays.
    qdr::parkActionList = {{0, 1, 4, 0, "DLH", "A320", "DLH4", "", "D-AIAD", true},
                           {0, 1, 5, 1, "KLM", "B738", "KLM5", "", "PH-BXA", true}};  // began after EZY5

    qdr::lf_reviewOwnStatics({1, 12});
    std::vector<std::string> keptCallsigns;
    for (const auto& k : qdr::keptStaticList) keptCallsigns.push_back(k.callsign);
    EXPECT_THAT(keptCallsigns, ElementsAre("DLH4*", "DLH1*"));  // latest parked first
    std::vector<std::string> removed;
    for (const auto& r : qdr::removedStaticList) removed.push_back(r.callsign);
    EXPECT_THAT(removed, UnorderedElementsAre("DLH2*", "DLH3*", "EZY5*"));
    std::vector<std::string> actions;
    for (const auto& a : qdr::parkActionList) actions.push_back(a.callsign);
    EXPECT_THAT(actions, ElementsAre("KLM5"));
}

// Just after midnight the fill finds last evening's stays (its search goes back across the
// day); the review must count them as present too, or it removes what the fill just made.
TEST_F(PlannerTest, JustAfterMidnightTheStayOfLastEveningIsStillCovered) {
    qdr::weekSlotNow = WeekSlot{1, 0};  // Monday 00:00
    // Two half hours back from Monday 0 is Sunday 46. DLH1's stay covers 46 and 47 and is found;
    // DLH2's ended with 41.
    qdr::fitOffsets = {2, -1};
    const qdr::StandOption evening = option("DLH", "A320", "D-AIAA", "DLH1", 7, {46, 47});
    const qdr::StandOption earlier = option("DLH", "A320", "D-AIAB", "DLH2", 7, {40, 41});
    addStand("R1", north(0.0), 30.0).options.push_back(evening);
    addStand("R2", north(200.0), 30.0).options.push_back(earlier);
    addOwnStatic(qdr::standList[0], evening, {7, 47});
    addOwnStatic(qdr::standList[1], earlier, {7, 40});

    qdr::lf_reviewOwnStatics({1, 0});
    ASSERT_EQ(qdr::keptStaticList.size(), 1u);
    EXPECT_EQ(qdr::keptStaticList[0].callsign, "DLH1*");
    ASSERT_EQ(qdr::removedStaticList.size(), 1u);
    EXPECT_EQ(qdr::removedStaticList[0].callsign, "DLH2*");  // beyond the fit offset
}

// ---- planning runs

TEST_F(PlannerTest, APlanningRunKeepsWhatFitsAndRemovesEachOtherStaticOnce) {
    ParkedService service;
    useParkAirport();
    // Four stands with a limit of ten at 100 percent leave room for all, so the removals below
    // come from the flights themselves.
    qdr::MAX_PARK_SEL.value = 10;
    qdr::parking_percentage.value = 100;
    qdr::weekSlotNow = WeekSlot{1, 12};
    const qdr::StandOption stays = option("DLH", "A320", "D-AIAA", "DLH1", 1, {10, 11, 12, 13});
    const qdr::StandOption ends = option("BAW", "A319", "G-EUPA", "BAW2", 1, {11, 12}, "BAW2X");
    addStand("S1", north(0.0), 30.0).options.push_back(stays);
    addStand("S2", north(200.0), 30.0).options.push_back(ends);
    addStand("S3", north(400.0), 30.0);
    addStand("S4", north(600.0), 30.0);
    addOwnStatic(qdr::standList[0], stays, {1, 10});
    addOwnStatic(qdr::standList[1], ends, {1, 11});
    addOwnStatic(qdr::standList[2], option("EZY", "A320", "", "EZY3", 1, {2}), {1, 2});  // its stay is over
    qdr::StaticAc& twin = addOwnStatic(qdr::standList[3], option("KLM", "B738", "PH-BXA", "KLM4", 1, {}), {1, 11});
    // This turns the record into one from parked traffic. The reply below lists only 484005, so
    // its twin 484004 is gone and the aircraft has to go too.
    twin.parkOrigin = 0;
    twin.twinTrafficId = 0x484004;  // no longer in the parked traffic
    // The reply is enqueued before the run starts, ready for its request. The position is one
    // metre from S3, whose id 3 is expected in the action.
    service.answer({{"484005", ParkedService::parkedArray(north(401.0), "EHAM_S3", "B77W", "PH-BVA", 12, "KLM9")}});

    // The call only starts the run and returns while the fetch is still open; the plan is made
    // during the ticks that follow.
    qdr::gf_adjustParking(0);
    EXPECT_TRUE(qdr::gf_parkingRunWaiting());
    tickUntilParkedTrafficArrived();
    ASSERT_FALSE(qdr::gf_parkingRunWaiting());

    EXPECT_FALSE(removing("DLH1*"));
    EXPECT_TRUE(removing("BAW2*"));  // shown anew under its second callsign
    EXPECT_TRUE(removing("EZY3*"));
    EXPECT_TRUE(removing("KLM4*"));
    // Review, replacement and trimming can all ask for a removal, and an aircraft must still be
    // queued just once.
    for (const auto& [objectId, count] : removalsQueued()) EXPECT_EQ(count, 1) << objectId;
    EXPECT_EQ(removalsQueued().size(), 3u);
    ASSERT_EQ(qdr::parkActionList.size(), 2u);
    const auto byCallsign = [](const std::string& callsign) {
        return *std::find_if(qdr::parkActionList.begin(), qdr::parkActionList.end(),
                             [&](const qdr::ParkAction& a) { return a.callsign == callsign; });
    };
    const qdr::ParkAction replacement = byCallsign("BAW2");
    EXPECT_FALSE(replacement.stays);
    EXPECT_EQ(replacement.callsign2, "BAW2X");
    // Counted back from the current slot 12, an offset of 1 gives 11, the slot the new aircraft
    // must carry at the end of this test.
    EXPECT_EQ(replacement.slotOffset, 1u);  // the stay goes on from half hour 11
    EXPECT_EQ(byCallsign("KLM9").standId, 3u);
    EXPECT_TRUE(qdr::removedStaticList.empty());
    EXPECT_THAT(log(), HasSubstr("Parking adjustments: 3 to be removed, 2 to be added"));
    EXPECT_EQ(service.server.requestCount("/v4/traffic", "parkedtraffic"), 1u);

    // The new aircraft wait for the old ones on their stands to be gone; then the flight shows
    // its second callsign.
    qdr::lf_detcs();
    // The old aircraft are still listed, though being removed, so this call creates nothing and
    // both actions stay.
    ASSERT_EQ(qdr::parkActionList.size(), 2u);
    EXPECT_EQ(qdr::parkActionList.front().callsign, "KLM9");
    EXPECT_EQ(qdr::parkActionList.front().waits, 1u);
    // Erasing the records plays the part of the simulator having removed the aircraft, which frees
    // the stands for the two calls below.
    std::erase_if(qdr::staticAcList,
                  [](const qdr::StaticAc& ac) { return ac.simStatus == qdr::SimStatus::removingfromsim; });
    qdr::lf_detcs();
    qdr::lf_detcs();
    EXPECT_TRUE(qdr::parkActionList.empty());
    std::map<std::string, WeekSlot> created;
    for (const auto& ac : qdr::staticAcList) created[ac.callsign] = ac.parkSlot;
    EXPECT_EQ(created.count("KLM9*"), 1u);
    // This has to hold before the next line, since operator[] on a map would insert an empty slot
    // for a missing callsign.
    ASSERT_EQ(created.count("BAW2X*"), 1u);
    EXPECT_EQ(created["BAW2X*"], (WeekSlot{1, 11}));
}

TEST_F(PlannerTest, WithParkedTrafficOnlyAFailedFetchChangesNothingButTheFlushOfOurOwn) {
    ParkedService service;
    useParkAirport();
    qdr::RT_PARKTRAFFIC_ONLY.value = true;
    qdr::MAX_PARK_SEL.value = 10;
    addStand("T1", north(0.0), 30.0);
    addStand("T2", north(200.0), 30.0);
    addOwnStatic(qdr::standList[0], option("DLH", "A320", "D-AIAA", "DLH1", 1, {12}), {1, 12});
    qdr::StaticAc& twin = addOwnStatic(qdr::standList[1], option("KLM", "B738", "PH-BXA", "KLM4", 1, {}), {1, 11});
    // With origin 0 the aircraft counts as parked traffic, so the flush of our own statics must
    // pass it by.
    twin.parkOrigin = 0;
    // Enqueued directly, because answer() can only send status 200; here the refusal is in the
    // body's status.
    service.server.enqueue("/v4/traffic", "parkedtraffic", Reply::json(R"({"status":403})"));

    qdr::gf_adjustParking(1);  // the option was just switched on: our own statics go
    tickUntilParkedTrafficArrived();
    EXPECT_TRUE(removing("DLH1*"));
    EXPECT_FALSE(removing("KLM4*"));
    EXPECT_TRUE(qdr::parkActionList.empty());
    EXPECT_THAT(log(), HasSubstr("No data for this license type"));
    EXPECT_THAT(log(), HasSubstr("Parked traffic could not be fetched, static parking unchanged"));
}

TEST_F(PlannerTest, TrimmingTakesPlannedAdditionsFirstThenTheEarliestStaticThenTheLongestParkedLive) {
    addStand("U1", north(0.0), 30.0);
    addStand("U2", north(200.0), 30.0);
    addParkedLive("LIVE1", 1, 30);
    addParkedLive("LIVE2", 2, 70);
    qdr::parkedLiveList = {{"LIVE1", 0, 1, 30}, {"LIVE2", 0, 2, 70}};
    // The list is in the order the review leaves, latest parked first, so the earliest one stands
    // at its end.
    qdr::keptStaticList = {{"NEW*", "NEW", "", "", "DLH", "A320", {1, 12}, 1, false},
                           {"OLD*", "OLD", "", "", "DLH", "A320", {1, 2}, 2, false}};
    qdr::parkActionList = {{0, 1, 3, 0, "DLH", "A320", "ADD1", "", "", true},
                           {0, 1, 4, 0, "DLH", "A320", "ADD2", "", "", true}};
    // Two live, two kept and two planned make six, and one is wanted, so five must go: ADD1 and
    // ADD2, then OLD and NEW, then LIVE2 with its 70 minutes. LIVE1 is left. The statics only move
    // to the removed list, while the live aircraft is marked as being removed at once.
    qdr::lf_trimToWanted(1);
    EXPECT_TRUE(qdr::parkActionList.empty());
    EXPECT_TRUE(qdr::keptStaticList.empty());
    ASSERT_EQ(qdr::removedStaticList.size(), 2u);
    EXPECT_EQ(qdr::removedStaticList[0].callsign, "OLD*");
    EXPECT_TRUE(removing("LIVE2"));
    EXPECT_FALSE(removing("LIVE1"));
}

}  // namespace
}  // namespace hmor::test
