/*
 * Checks how aircraft are planned onto free stands and how those plans turn into static aircraft.
 * The fill functions, one fed by the service's parked records and one by flights remembered on the
 * stands, put actions into qdr::parkActionList; lf_detcs then looks at one action per call, from
 * the back, and creates a static, waits or gives up. All of them work on global lists, settings
 * and the tick counter, which the tests set by hand before the call. Stand ids count from 1 in the
 * order of addStand, so the stand with id n is qdr::standList[n - 1].
 */
#include "ai_traffic/static_parking.h"

#include <gmock/gmock.h>

#include <chrono>

#include "ai_traffic/parking_run.h"
#include "ai_traffic/week_slots.h"
#include "core/settings_keys.h"
#include "core/window_globals.h"
#include "tests/ai_traffic/parking_fixture.h"
#include "airports/park_airport.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/traffic_reader.h"

namespace hmor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using qdr::WeekSlot;

// Keeps the order of the action list, so ElementsAre on the result also checks the order of
// planning.
std::vector<std::string> actionCallsigns() {
    std::vector<std::string> callsigns;
    for (const auto& action : qdr::parkActionList) callsigns.push_back(action.callsign);
    return callsigns;
}

// halfHoursParked counts back from the present half hour: 3 at Monday 00:30 means a stay that
// began on Sunday at 23:00. The stand name is the same in each record built here, so only the
// position tells which stand a record belongs to.
qdr::ParkedTrafficRecord parkedRecord(uint32_t id, const std::string& callsign, const std::string& type,
                                      const qdr::LatLon& position, int32_t halfHoursParked) {
    qdr::ParkedTrafficRecord record;
    record.trafficId = id;
    record.callsign = callsign;
    record.airline = callsign.substr(0, 3);
    record.type = type;
    record.latitude = position.lat;
    record.longitude = position.lon;
    record.halfHourSlot = halfHoursParked;
    record.standName = "EHAM_X";
    return record;
}

// The callsign may be empty: substr from position 0 of an empty string gives an empty airline and
// does not throw.
qdr::ParkAction action(const std::string& callsign, const std::string& type, uint32_t standId, uint32_t slotOffset) {
    qdr::ParkAction planned;
    planned.standId = standId;
    planned.slotOffset = slotOffset;
    planned.airline = callsign.substr(0, 3);
    planned.type = type;
    planned.callsign = callsign;
    return planned;
}

class StaticParkingTest : public ParkingTest {
protected:
    // An override replaces the base set-up, so that is called first and the liveries are added to
    // what it prepared.
    void SetUp() override {
        ParkingTest::SetUp();
        useLiveries();
    }
};

// A trailing underscore, or a run of them, is replaced by one star; a callsign that has its star
// already stays as it is, so applying the function twice does no harm. An empty callsign still
// gets the star.
TEST(StaticCallsignTest, EveryStaticCallsignEndsWithOneStar) {
    const std::pair<const char*, const char*> cases[] = {
        {"AB12_", "AB12*"}, {"AB12*", "AB12*"}, {"AB12", "AB12*"}, {"AB12__", "AB12*"}, {"", "*"}};
    for (const auto& [callsign, expected] : cases) EXPECT_EQ(qdr::lf_staticCallsign(callsign), expected) << callsign;
}

// ---- one park action

TEST_F(StaticParkingTest, AParkActionBecomesAStaticOnItsStandWithItsCreationQueued) {
    qdr::Stand& stand = addStand("A1", north(0.0), 30.0);
    // Stand headings are in radians: this is a quarter turn, which has to reach the create command
    // as 90 degrees.
    stand.heading = 1.5707963267948966;
    addStand("A2", north(300.0), 30.0);
    qdr::weekSlotNow = WeekSlot{1, 2};
    qdr::ParkAction planned = action("KLM1", "B738", 1, 5);  // stood since Sunday 22:30
    planned.callsign2 = "KLM1X";
    planned.reg = "PH-BXA";
    planned.twinTrafficId = 0x484001;
    planned.parkOrigin = 0;
    // The action with the full data stands last because lf_detcs works from the back; the one
    // without a callsign is left for the second call.
    qdr::parkActionList = {action("", "B738", 2, 0), planned};
    qdr::parkActionList[0].airline = "XYZ";
    // The id after this one wraps round. 0 is skipped and 1 belongs to OLD*, so the first free id
    // is 2.
    qdr::staticIdCounter = qdr::maxStaticTrafficId - 1;  // the ids wrap, 0 is never taken
    qdr::staticAcList.push_back(staticAc("OLD*", "B738", 1, qdr::standList[1]));
    // Stand id 0 puts OLD* on no stand, so it holds its id but does not block stand 2 for the
    // second action.
    qdr::staticAcList.back().standId = 0;

    qdr::lf_detcs();
    ASSERT_EQ(qdr::staticAcList.size(), 2u);
    const qdr::StaticAc& ac = qdr::staticAcList.back();
    EXPECT_EQ(ac.callsign, "KLM1*");
    EXPECT_EQ(ac.origCallsign, "KLM1");
    EXPECT_EQ(ac.altCallsign, "KLM1X");
    EXPECT_EQ(ac.trafficId, 2u);
    // Five half hours before slot 2 of day 1 is slot -3, which becomes 48 - 3 = 45 on the day
    // before; day 1 steps back to day 7, not to day 0.
    EXPECT_EQ(ac.parkSlot, (WeekSlot{7, 45}));
    EXPECT_EQ(ac.twinTrafficId, 0x484001u);
    EXPECT_EQ(ac.parkOrigin, 0u);
    EXPECT_EQ(ac.simStatus, qdr::SimStatus::adding2sim);
    ASSERT_EQ(qdr::staticCreateDeque.size(), 1u);
    const qdr::AiCreateCmd& command = qdr::staticCreateDeque.front();
    EXPECT_EQ(command.callsign, "KLM1*");
    // The command carries the static's own traffic id, which ties the queued creation to its entry
    // in the list.
    EXPECT_EQ(command.recordId, 2u);
    EXPECT_DOUBLE_EQ(command.position.heading, 90.0);
    EXPECT_EQ(command.position.onGround, 1u);
    EXPECT_FALSE(command.title.empty());

    // The counter is raised before use, so 16 gives 17 and the name XYZ17*. The airline was set by
    // hand above because the empty callsign left it empty.
    qdr::staticIdCounter = 16;  // an action without a callsign is named after its airline and id
    qdr::lf_detcs();
    EXPECT_EQ(qdr::staticAcList.back().callsign, "XYZ17*");
}

// A neighbour blocks just like an aircraft on the stand itself, and the log names the aircraft and
// the stand it is on. An empty log text in a case means that the static is created.
TEST_F(StaticParkingTest, AnAircraftOnTheStandOrNextToItKeepsTheStaticAway) {
    struct Case {
        std::string name;
        bool liveOnStand;
        bool liveAdjacent;
        bool staticAdjacent;
        std::string logged;
    };
    const Case cases[] = {
        {"live here", true, false, false, "B1      : no static parking for KLM1, live aircraft DLH5 standing here"},
        {"live next door", false, true, false,
         "B1      : no static parking for KLM1, live aircraft DLH5 is adjacent at B2, possibly colliding"},
        {"static next door", false, false, true,
         "B1      : no static parking for KLM1, static aircraft EZY1* is adjacent at B2, possibly colliding"},
        {"free", false, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stand ids must start at 1 again for the adjacency lists below, and a message of the case
        // before must not satisfy this one.
        resetLists();
        restartLog();
        addStand("B1", north(0.0), 30.0).adjacent = {2};
        addStand("B2", north(40.0), 30.0).adjacent = {1};
        if (c.liveOnStand || c.liveAdjacent) {
            qdr::LiveAc live = liveAc("DLH5", "A320", 0x3c0001);
            live.standId = c.liveOnStand ? 1 : 2;
            live.moveState = qdr::MoveState::parking;
            qdr::liveAcList.push_back(live);
        }
        if (c.staticAdjacent) qdr::staticAcList.push_back(staticAc("EZY1*", "A320", 9, qdr::standList[1]));
        // One case starts with a static next door, so creation shows as growth of the list and not
        // as a fixed size.
        const std::size_t staticsBefore = qdr::staticAcList.size();
        qdr::parkActionList = {action("KLM1", "B738", 1, 0)};
        qdr::lf_detcs();
        // The action is used up in each case: one blocked by a standing aircraft is dropped, not
        // kept for another try.
        EXPECT_TRUE(qdr::parkActionList.empty());
        const bool created = qdr::staticAcList.size() > staticsBefore;
        EXPECT_EQ(created, c.logged.empty());
        if (!c.logged.empty()) {
            EXPECT_THAT(log(), HasSubstr(c.logged));
        }
    }
}

// An aircraft that is leaving the stand (a live one pushed back from it, the static one the new
// one replaces) delays the static for a while; one that never goes does not hold it for ever and
// is not taken for a collision.
TEST_F(StaticParkingTest, AnAircraftLeavingTheStandDelaysTheStaticForAWhile) {
    addStand("B1", north(0.0), 30.0);
    qdr::LiveAc live = liveAc("DLH5", "A320", 0x3c0001);
    live.standId = 1;
    // Both pushing_back and pushed_back count as leaving, so the two calls that follow keep the
    // action; only with taxi is the stand free.
    live.moveState = qdr::MoveState::pushing_back;
    qdr::liveAcList.push_back(live);
    qdr::tickCounter = 1000;
    qdr::parkActionList = {action("KLM1", "B738", 1, 0)};
    qdr::lf_detcs();
    qdr::liveAcList[0].setMoveState(qdr::MoveState::pushed_back);
    qdr::lf_detcs();
    EXPECT_TRUE(qdr::staticAcList.empty());
    ASSERT_EQ(qdr::parkActionList.size(), 1u);
    // The tick at which the wait began is kept in the action itself, and the limit of five minutes
    // is measured from it.
    EXPECT_EQ(qdr::parkActionList[0].waitingSince, 1000);
    qdr::liveAcList[0].setMoveState(qdr::MoveState::taxi);
    qdr::lf_detcs();
    ASSERT_EQ(qdr::staticAcList.size(), 1u);
    EXPECT_TRUE(qdr::parkActionList.empty());

    // The static it replaces is still on its way out after five minutes: given up, and said so.
    resetLists();
    addStand("B1", north(0.0), 30.0);
    qdr::staticAcList.push_back(staticAc("EZY1*", "A320", 9, qdr::standList[0]));
    qdr::staticAcList[0].simStatus = qdr::SimStatus::removingfromsim;
    qdr::parkActionList = {action("KLM1", "B738", 1, 0)};
    qdr::tickCounter = 1000;
    // A hundred calls at the same tick do not use up the wait: it is measured in ticks, not in
    // attempts.
    for (int slot = 0; slot < 100; ++slot) qdr::lf_detcs();
    EXPECT_EQ(qdr::parkActionList.size(), 1u);
    // At 100 ticks a second five minutes are 30000 ticks, so the action that began to wait at 1000
    // is given up at 31000.
    qdr::tickCounter = 1000 + 5 * 60 * 100;
    qdr::lf_detcs();
    EXPECT_TRUE(qdr::parkActionList.empty());
    EXPECT_EQ(qdr::staticAcList.size(), 1u);
    EXPECT_THAT(log(), HasSubstr("B1      : no static parking for KLM1, static aircraft EZY1* still leaving B1"));
    EXPECT_THAT(log(), ::testing::Not(HasSubstr("possibly colliding")));
}

// ---- the service's parked traffic

TEST_F(StaticParkingTest, ParkedTrafficTakesFreeStandsButNeverALiveFlight) {
    // The stands lie 100 apart and each record 3 beside its stand, so a match needs nearness and
    // not the exact position.
    for (int i = 0; i < 6; ++i) addStand("P" + std::to_string(i), north(100.0 * i), 35.0);
    const auto at = [&](int stand) { return north(100.0 * stand + 3.0); };
    qdr::trafficReader.parkedRecords = {
        parkedRecord(0x484001, "KLM1", "B738", at(0), 0),
        parkedRecord(0x484002, "KLM2", "B738", at(1), 1),  // its callsign is live ("KLM2_")
        parkedRecord(0x484003, "KLM3", "B738", at(2), 2),  // a live aircraft with its registration
        parkedRecord(0x484004, "KLM4", "B738", at(3), 3),  // its traffic id is live
        parkedRecord(0x484005, "KLM5", "B738", north(2000.0), 4),  // no stand there
        parkedRecord(0x484006, "KLM6", "B738", at(5), 5),
    };
    qdr::trafficReader.parkedRecords[2].registration = "PH-BXC";
    qdr::trafficCallsignSet.insert("KLM2_");
    qdr::trafficIdSet.insert(0x484004);
    qdr::LiveAc live = liveAc("XYZ9", "B738", 0x484099);
    live.registration = "PH-BXC";
    qdr::liveAcList.push_back(live);
    // KLM6 has no live counterpart, yet it is missing from both results below: a stand of the user
    // is not filled from parked traffic.
    qdr::standList[5].userStand = true;

    qdr::RT_PARKTRAFFIC_ONLY.value = true;  // every parked aircraft with a stand, whatever the limit
    // The limit of 1 shows its effect further down: the second fill plans four aircraft in spite
    // of it, the third, without RT_PARKTRAFFIC_ONLY, stops at one.
    qdr::MAX_PARK_SEL.value = 1;
    qdr::lf_fillFromParkedTraffic();
    EXPECT_THAT(actionCallsigns(), ElementsAre("KLM1"));
    EXPECT_EQ(qdr::parkActionList[0].twinTrafficId, 0x484001u);
    EXPECT_EQ(qdr::parkActionList[0].parkOrigin, 0u);
    EXPECT_TRUE(qdr::standList[0].planned);
    EXPECT_THAT(log(), HasSubstr("[EHAM_X    :   484005 KLM5"));
    EXPECT_THAT(log(), HasSubstr("===> no stand for PT 52.31"));

    qdr::trafficCallsignSet.clear();
    qdr::trafficIdSet.clear();
    qdr::liveAcList.clear();
    qdr::parkActionList.clear();
    // The planned mark sits on the stand, so clearing the action list alone would leave it set.
    qdr::standList[0].planned = false;
    qdr::lf_fillFromParkedTraffic();
    EXPECT_THAT(actionCallsigns(), ElementsAre("KLM1", "KLM2", "KLM3", "KLM4"));
    qdr::RT_PARKTRAFFIC_ONLY.value = false;  // now the limit counts
    qdr::parkActionList.clear();
    for (auto& stand : qdr::standList) stand.planned = false;
    qdr::lf_fillFromParkedTraffic();
    EXPECT_EQ(qdr::parkActionList.size(), 1u);
}

TEST_F(StaticParkingTest, TheStayThatBeganFirstKeepsTheStandAcrossMidnight) {
    addStand("C1", north(0.0), 35.0);
    qdr::weekSlotNow = WeekSlot{1, 1};
    qdr::RT_PARKTRAFFIC_ONLY.value = true;
    qdr::StaticAc shown = staticAc("KLM7*", "B738", 5, qdr::standList[0]);
    // Origin 0 and the twin id are what the fill gives an action made from a parked record, so
    // this static looks like the result of an earlier fill.
    shown.parkOrigin = 0;
    shown.simStatus = qdr::SimStatus::active;
    shown.twinTrafficId = 0x484007;
    shown.parkSlot = WeekSlot{7, 47};  // parked since Sunday 23:30
    qdr::staticAcList.push_back(shown);

    // Parked since Sunday 23:00, before our static: the static aircraft is kept, the record waits.
    qdr::trafficReader.parkedRecords = {parkedRecord(0x484008, "KLM8", "B738", north(2.0), 3)};
    qdr::lf_fillFromParkedTraffic();
    // The static that stays is planned as an action of its own, under its callsign without the
    // star. Its offset of 2 reaches from Monday 00:30 back to Sunday 23:30, across the end of the
    // week. The record's offset is 3 here and 1 below, and the smaller offset gets the stand in
    // both.
    ASSERT_EQ(qdr::parkActionList.size(), 1u);
    EXPECT_EQ(qdr::parkActionList[0].callsign, "KLM7");
    EXPECT_EQ(qdr::parkActionList[0].slotOffset, 2u);
    EXPECT_FALSE(qdr::staticAcList[0].toRemove);

    // Parked since Monday 00:00, after it: the static aircraft makes way.
    qdr::parkActionList.clear();
    qdr::trafficReader.parkedRecords = {parkedRecord(0x484008, "KLM8", "B738", north(2.0), 1)};
    qdr::lf_fillFromParkedTraffic();
    EXPECT_THAT(actionCallsigns(), ElementsAre("KLM8"));
    // The static is only marked here and still in its list; the entry in removedStaticList is made
    // at the same time.
    EXPECT_TRUE(qdr::staticAcList[0].toRemove);
    ASSERT_EQ(qdr::removedStaticList.size(), 1u);
    EXPECT_EQ(qdr::removedStaticList[0].callsign, "KLM7*");
}

// ---- remembered flights

TEST_F(StaticParkingTest, RememberedFlightsAreFoundAsFarBackAsMaxFitAllows) {
    struct Case {
        std::string name;
        int maxFit;
        bool week;
        bool soft;
        std::vector<std::string> found;
        std::string logged;
    };
    const Case cases[] = {
        {"the last half hour", 47, false, false, {"DLH1"}, "1 real position found"},
        {"not beyond max fit 0", 0, false, false, {}, ""},
        {"with WEEK also other days", 47, true, false, {"DLH1", "DLH2"}, "1 week/real position found"},
        {"with PARK_SOFT also soft flights", 47, false, true, {"DLH1", "DLH3"}, "1 soft position found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetLists();
        restartLog();
        qdr::MAX_FIT.value = c.maxFit;
        qdr::WEEK.value = c.week;
        qdr::PARK_SOFT.value = c.soft;
        // Day 3, slot 20 is the present. DLH1 was on its stand in slot 19 of the same day, DLH2 in
        // slot 20 of day 4 and DLH3 in slot 20 today, so max fit, WEEK and PARK_SOFT each decide
        // about one of them.
        qdr::weekSlotNow = WeekSlot{3, 20};
        addStand("D1", north(0.0), 30.0).options.push_back(option("DLH", "A320", "D-AIAA", "DLH1", 3, {18, 19}));
        addStand("D2", north(300.0), 30.0).options.push_back(option("DLH", "A320", "D-AIAB", "DLH2", 4, {20}));
        qdr::StandOption soft = option("DLH", "A320", "D-AIAC", "DLH3", 3, {20});
        // real at 0 makes this a soft flight; it fits the present day and slot and is still left
        // out without PARK_SOFT.
        soft.real = 0;
        addStand("D3", north(600.0), 30.0).options.push_back(soft);
        qdr::lf_fillFromRemembered({3, 20}, 10, 0);
        EXPECT_THAT(actionCallsigns(), ::testing::UnorderedElementsAreArray(c.found));
        if (!c.found.empty()) {
            // From slot 20 back to DLH1's last slot 19 is one half hour.
            EXPECT_EQ(qdr::parkActionList[0].slotOffset, 1u);
            EXPECT_THAT(log(), HasSubstr(c.logged));
        }
    }
}

// The same remembered flight is planned by the fill in the last test, where the limit is 10, so
// here it is the zero that keeps it out. The run must end at once, with the busy flag cleared and
// no reply awaited.
TEST_F(StaticParkingTest, WithMaxParkSelZeroNothingIsPlanned) {
    addStand("E1", north(0.0), 30.0).options.push_back(option("DLH", "A320", "D-AIAA", "DLH1", 1, {12}));
    qdr::MAX_PARK_SEL.value = 0;
    qdr::lf_initialParkingFill();
    EXPECT_FALSE(qdr::gf_parkingRunWaiting());
    EXPECT_TRUE(qdr::parkActionList.empty());
    EXPECT_THAT(log(), HasSubstr("no parking positions found"));
    EXPECT_FALSE(qdr::gf_windowGlobals().parkingBusy.load());
}

// ---- the initial fill with the service

TEST_F(StaticParkingTest, TicksGoOnWhileTheServiceIsSlowToAnswerAndTheFillFollows) {
    ParkedService service;
    for (int i = 0; i < 4; ++i) addStand("F" + std::to_string(i), north(100.0 * i), 35.0);
    // F3 has no parked record, so it can only be filled from its remembered flight, after the
    // service's records are in.
    qdr::standList[3].options.push_back(option("DLH", "A320", "D-AIAA", "DLH1", 1, {12}));
    qdr::gf_setParkAirport({"EHAM", "AMS", base.lat, base.lon, -11, 2});
    qdr::parkAirportPos.set(base);
    qdr::MAX_PARK_SEL.value = 10;
    qdr::parking_percentage.value = 100;
    service.answer({{"484001", ParkedService::parkedArray(north(1.0), "EHAM_F0", "B738", "", 12, "KLM1")},
                    {"484002", ParkedService::parkedArray(north(101.0), "EHAM_F1", "B738", "", 11, "KLM2")}},
                   true);

    qdr::lf_initialParkingFill();
    // Waiting for the request makes sure that the reply is really outstanding while the ticks
    // below are counted.
    ASSERT_TRUE(service.server.waitForRequests("/v4/traffic", "parkedtraffic", 1));
    const int64_t before = qdr::tickCounter.load();
    for (int i = 0; i < 200; ++i) ticks(1);  // two seconds of ticks while the reply is held back
    EXPECT_EQ(qdr::tickCounter.load() - before, 200);
    EXPECT_TRUE(qdr::gf_parkingRunWaiting());
    EXPECT_TRUE(qdr::gf_windowGlobals().parkingBusy.load());

    service.server.releaseHeld();
    tickUntilParkedTrafficArrived();
    ASSERT_FALSE(qdr::gf_parkingRunWaiting());
    // Worked off from the back: the aircraft whose stays began last are created first.
    EXPECT_THAT(actionCallsigns(), UnorderedElementsAre("KLM2", "KLM1", "DLH1"));
    // KLM2 stands since slot 11 and KLM1 since slot 12, so KLM2 is at the front and is created
    // after KLM1.
    EXPECT_EQ(qdr::parkActionList.front().callsign, "KLM2");
    EXPECT_THAT(log(), HasSubstr("2 parking positions from PT"));
    // F2 has neither a record nor a remembered flight: 3 of 4 stands make 75%.
    EXPECT_THAT(log(), HasSubstr("3 positions (75% vs wanted 100%"));
    // The ticks spent waiting must not send the request again.
    EXPECT_EQ(service.server.requestCount("/v4/traffic", "parkedtraffic"), 1u);
}

}  // namespace
}  // namespace hmor::test
