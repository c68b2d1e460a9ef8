// Flight phases: the pitch of a segment, the flare, the take-off and the configuration events
// that go with each phase.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/live_update.h"
#include "ai_traffic/take_off_roll.h"
#include "core/dbase_lookup.h"
#include "simlink/sim_ids.h"
#include "tests/ai_traffic/motion_fixture.h"
#include "traffic_service/reader_inputs.h"

namespace hmor::test {
namespace {

using qdr::LatLon;

// Puts one aircraft with a hand-made stream of records into a chosen phase, runs a single decision
// or many ticks, and compares the rates, states and events that result. The records set where a
// segment leads and how long it lasts; setAirSegment turns them into rates per tick, which
// moveOneTick applies to the position block. Time runs at 100 ticks a second, so 0.1 ft per tick
// is 600 ft/min. The traffic lists, the park airport and the QNH are shared between cases, so
// loops over cases reset the lists before they build the next aircraft.
constexpr double degree = qdr::degToRad;

// Keeps the order of sending and any duplicates, so a comparison of the result with a list also
// checks the sequence.
std::vector<uint32_t> lf_eventIds(const std::vector<qdr::AiEventCmd>& events) {
    std::vector<uint32_t> ids;
    for (const auto& event : events) ids.push_back(event.event);
    return ids;
}

// Both the event and its data must match: gear up (data 0) is not mixed up with another setting of
// the gear.
int lf_count(const std::vector<qdr::AiEventCmd>& events, uint32_t event, uint32_t data) {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const qdr::AiEventCmd& e) {
        return e.event == event && e.data == data;
    }));
}

class FlightPhasesTest : public MotionTest {
protected:
    // Level at 20000 ft towards a second position 10 s ahead whose vertical rate is given.
    static qdr::LiveAc& towards(double verticalRateFpm, int64_t playTick, const std::string& type = "A320") {
        // 300 kt for 10 s is 0.83 nm. The distance stays the same whatever playTick is; a longer
        // segment only spreads the changes of pitch and bank over more ticks.
        const LatLon second = travel({50.0, 5.0}, 90.0, 300.0 * 10.0 / 3600.0);
        return activeAc({entryOf({}), entryOf({.latitude = second.lat, .longitude = second.lon, .playTick = playTick,
                                               .verticalRateFpm = verticalRateFpm})},
                        type);
    }
};

TEST_F(FlightPhasesTest, ThePitchOfASegmentFollowsTheVerticalRateOfItsEnd) {
    // Nose up is negative. From -3.0 degrees in level flight a climb adds -2.2 degrees per 600
    // ft/min, so 2400 ft/min gives -3.0 - 8.8 = -11.8, and 3000 ft/min stays there. A descent
    // changes the pitch half as fast: -1200 ft/min gives -3.0 + 2.2 = -0.8, and beyond -3000
    // ft/min it stays at 2.5.
    const std::vector<std::pair<double, double>> cases{
        {3000.0, -11.8}, {2400.0, -11.8}, {600.0, -5.2}, {0.0, -3.0}, {-1200.0, -0.8}, {-3000.0, 2.5}, {-6000.0, 2.5}};
    for (const auto& [rate, pitchDeg] : cases) {
        SCOPED_TRACE(rate);
        qdr::gf_resetTrafficLists();
        // A long segment: the pitch rate is below the category's limit.
        qdr::LiveAc& ac = towards(rate, 1000000);
        qdr::setAirSegment(ac);
        // The pitch reached at the segment's end is compared, not the rate, so the check holds for
        // whatever pitch the aircraft starts with.
        EXPECT_NEAR(ac.posBlock.pitch + ac.motion.pitchRate * 1000000.0, pitchDeg * degree, 1e-9);
    }
    // A short one: the rate is held to the category's limit (Large: 0.0075 degrees per tick).
    qdr::gf_resetTrafficLists();
    // 100 ticks at the limit turn the nose by 0.75 degrees, far too little to reach -11.8, so the
    // limit itself comes back as the rate.
    qdr::LiveAc& ac = towards(2400.0, 100);
    qdr::setAirSegment(ac);
    EXPECT_NEAR(ac.motion.pitchRate, -0.0075 * degree, 1e-15);
}

TEST_F(FlightPhasesTest, TheAltitudeFollowsTheDataWithinWhatTheCategoryFliesAndLandsWhereTheDataReachTheGround) {
    // The expected rate is the height to lose or gain divided by 1000 ticks, unless a floor or a
    // limit cuts it. At 80 ft above the ground with a floor of 50 ft it is -(80 - 50) / 1000 =
    // -0.03; the rotorcraft's floor of 10 ft gives -0.07. Data that drop 1000 ft would need -1.0
    // and are held to -0.6, or to -0.25 when landing.
    struct Case {
        const char* name;
        double altitudeFt;  // of the aircraft
        double agl;
        bool approach;
        double frontFt;
        double secondFt;  // 0: on the ground
        int32_t qnh;
        double altRate;   // feet per tick over the segment of 1000 ticks
        const char* type = "A320";
    };
    // The landing cases aim at this elevation: from 1100 ft down to 1000 ft in 1000 ticks is -0.1.
    // The rate is the same at QNH 1003 and 1023, so the QNH must not shift the height of the
    // field.
    constexpr double field = 1000.0;
    const std::vector<Case> cases{
        {"low and not landing: down with the data", 1500.0, 500.0, false, 1500.0, 1400.0, 1013, -0.1},
        {"low and not landing: never nearer the ground than 50 ft", 1100.0, 80.0, false, 1100.0, 900.0, 1013,
         -0.03},
        {"a rotorcraft low and not landing: down to 10 ft above the ground", 1100.0, 80.0, false, 1100.0, 900.0,
         1013, -0.07, "EC35"},
        {"above 1000 ft: down with the data", 3000.0, 2000.0, false, 3000.0, 2500.0, 1013, -0.5},
        {"above 1000 ft: down no steeper than the category climbs", 3000.0, 2000.0, false, 3000.0, 2000.0, 1013, -0.6},
        {"on approach: a jump of the data at the category's rate", 1500.0, 500.0, true, 1500.0, 3500.0, 1013, 0.6},
        {"on approach: two equal altitudes are a step of the data", 1400.0, 400.0, true, 1400.0, 1400.0, 1013, 0.0},
        {"landing, QNH 1003", 1100.0, 100.0, true, 1100.0, 0.0, 1003, -0.1},
        {"landing, QNH 1023", 1100.0, 100.0, true, 1100.0, 0.0, 1023, -0.1},
        {"landing: no steeper than 1500 ft/min", 2000.0, 1000.0, true, 2000.0, 0.0, 1013, -0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        qdr::parkAirport.set({"EDDM", 50.0, 5.0, field});
        qdr::motionQnh = c.qnh;
        const LatLon second = travel({50.0, 5.0}, 90.0, 140.0 * 10.0 / 3600.0);
        qdr::LiveAc& ac =
            activeAc({entryOf({.altitudeFt = c.frontFt, .speedKt = 140.0, .verticalRateFpm = -700.0}),
                      entryOf({.latitude = second.lat, .longitude = second.lon, .altitudeFt = c.secondFt,
                               .speedKt = 140.0, .playTick = 1000, .verticalRateFpm = -700.0})},
                     c.type);
        ac.posBlock.altitude = c.altitudeFt;
        // The height above the ground is set apart from the altitude. At 1100 ft over a field at
        // 1000 ft two cases have 80 ft, not 100, which shows that the floor is counted from agl:
        // -0.03 rather than -0.05.
        ac.motion.agl = c.agl;
        ac.motion.approach = c.approach;
        qdr::setAirSegment(ac);
        EXPECT_NEAR(ac.motion.altRate, c.altRate, 1e-9);
    }
    // The QNH is global and would carry over into later tests; setting it here keeps them
    // independent of which case comes last.
    qdr::motionQnh = 1013;
}

// On an approach whose data climb away again, a lone record on the ground between records in the
// air, read within a step of the field at a flying speed, is the lowest of a go-around: the
// aircraft goes around over it. Where a surface flag shows the ground, or the data stay on it
// longer or slow to a taxiing speed, it touches down.
TEST_F(FlightPhasesTest, AGoAroundWhoseLowestReadingLiesAtTheFieldIsFlownOverIt) {
    struct Case {
        const char* name;
        qdr::SurfaceFlag flag;
        double speedKt;  // of the record on the ground
        bool twoOnTheGround;
        bool goesAround;
        bool climbUnconfirmed = false;  // the next record a lift-off its own next is yet to confirm
    };
    const std::vector<Case> cases{
        {"read by its height alone", qdr::SurfaceFlag::clear, 140.0, false, true},
        {"read by its height alone, the climb after it not yet confirmed", qdr::SurfaceFlag::clear, 140.0, false, true,
         true},
        {"its surface flag set: a touch-and-go", qdr::SurfaceFlag::set, 140.0, false, false},
        {"two records on the ground: a touch-and-go", qdr::SurfaceFlag::clear, 140.0, true, false},
        {"at a taxiing speed", qdr::SurfaceFlag::clear, 40.0, false, false},
    };
    // With the field at sea level the 24.6 ft read on the ground record are also its height above
    // the field.
    constexpr double field = 0.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        qdr::parkAirport.set({"EDDM", 50.0, 5.0, field});
        std::vector<qdr::StreamEntry> stream;
        // Records lie 5 s apart at 140 kt, 0.19 nm each step, which matches the 500 ticks between
        // their play ticks.
        const auto at = [](int i) { return travel({50.0, 5.0}, 90.0, 140.0 * 5.0 * i / 3600.0); };
        stream.push_back(entryOf({.altitudeFt = 75.0, .speedKt = 140.0, .verticalRateFpm = -704.0}));
        for (int i = 1; i <= (c.twoOnTheGround ? 2 : 1); ++i) {
            qdr::StreamEntry ground = entryOf({.latitude = at(i).lat, .longitude = at(i).lon, .altitudeFt = 0.0,
                                               .speedKt = c.speedKt, .playTick = 500 * i, .verticalRateFpm = 64.0});
            // The height that was read is kept beside altitudeFt, which is 0 for a record on the
            // ground. A go-around needs it: the record is put back into the air at this height.
            ground.altitudeReadFt = field + 24.6;
            ground.fieldElevationFt = field;
            ground.surfaceFlag = c.flag;
            stream.push_back(ground);
        }
        for (const double feet : {88.0, 188.0}) {
            // The index goes on from the records already there, so the climb follows without a gap
            // after one ground record (tick 1000) or two (tick 1500).
            const int i = static_cast<int>(stream.size());
            stream.push_back(entryOf({.latitude = at(i).lat, .longitude = at(i).lon, .altitudeFt = field + feet,
                                      .speedKt = 145.0, .playTick = 500 * i, .verticalRateFpm = 1472.0}));
            // Turns the first climbing record into one that still counts as on the ground, with
            // its 88 ft kept only as the height read. The stream ends there, so no later record
            // confirms the climb.
            if (c.climbUnconfirmed) {
                qdr::StreamEntry& candidate = stream.back();
                candidate.altitudeReadFt = candidate.altitudeFt;
                candidate.altitudeFt = 0.0;
                candidate.airborne = false;
                candidate.liftOffCandidate = true;
                break;
            }
        }
        qdr::LiveAc& ac = activeAc(stream);
        ac.posBlock.altitude = 75.0;
        ac.motion.agl = 75.0;
        ac.motion.approach = true;
        qdr::setAirSegment(ac);
        // The decision is written into the stream itself: the ground record becomes an airborne
        // one, and the approach ends with it. In the other cases both stay as they were.
        EXPECT_EQ(ac.posStream[1].airborne, c.goesAround);
        EXPECT_EQ(ac.motion.approach, !c.goesAround);
        if (c.goesAround) {
            EXPECT_DOUBLE_EQ(ac.posStream[1].altitudeFt, field + 24.6);
        } else {
            EXPECT_LT(ac.motion.altRate, 0.0);  // down to the field
        }
    }
}

TEST_F(FlightPhasesTest, ATakeOffWhoseDataLeadDownAgainOrLevelOffEndsInFlight) {
    struct Case {
        double secondFt;  // the aircraft is at 300 ft
        int32_t countdown;
        bool ends;
    };
    // The countdown runs on below zero after the rotation. With -50 a drop of 20 ft is still
    // tolerated while one of 50 ft ends the take-off; with -350 data that stay level end it, but a
    // gain of 10 ft keeps it going.
    const std::vector<Case> cases{
        {400.0, -50, false}, {280.0, -50, false}, {250.0, -50, true}, {0.0, -50, true},
        {300.0, -350, true}, {310.0, -350, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.secondFt << " ft, countdown " << c.countdown);
        qdr::gf_resetTrafficLists();
        qdr::LiveAc& ac = towards(1500.0, 1000);
        ac.posStream[1].altitudeFt = c.secondFt;
        // The record was built in the air at its default altitude, so the flag has to follow the
        // new altitude by hand; 0 ft stands for a record on the ground.
        ac.posStream[1].airborne = c.secondFt > 0.0;
        ac.posBlock.altitude = 300.0;
        ac.motion.agl = 300.0;
        ac.setMoveState(qdr::MoveState::take_off);
        ac.motion.takeOffCountdown = c.countdown;
        qdr::setAirSegment(ac);
        EXPECT_EQ(ac.moveState, c.ends ? qdr::MoveState::flying : qdr::MoveState::take_off);
        // A take-off that ends also gives up its negative countdown, which goes to 1; one that
        // goes on keeps its count untouched.
        EXPECT_EQ(ac.motion.takeOffCountdown, c.ends ? 1 : c.countdown);
    }
}

// On the ground in taxi, at the start of a segment toward data every 3 s along the runway: the
// take-off run starts where its data show a departure, never from a landing's roll-out or
// turn-off, and ends where its data stop.
TEST_F(FlightPhasesTest, ATakeOffRunStartsOnlyFromDataThatShowADeparture) {
    struct Point {
        double speedKt;
        double altitudeFt = 0.0;  // above 0: in the air
        double verticalRateFpm = 0.0;
    };
    // The same speeds of 45, 50 and 60 kt start a run for an aircraft in taxi but not for one that
    // has just landed, so arriving alone decides there. An arriving aircraft departs again from a
    // standstill or where its data climb away. In the third case the speed falls only at the
    // fourth record, so the decision has to look past the next one.
    struct Case {
        const char* name;
        bool arriving;  // touched down from the air
        bool departing;
        std::vector<Point> points;  // the first is where the aircraft is
        bool departingAfter;
    };
    const std::vector<Case> cases{
        {"speeds that grow", false, false, {{45.0}, {50.0}, {60.0}}, true},
        {"a roll-out", false, false, {{100.0}, {90.0}, {80.0}}, false},
        {"a run that slows down ahead", false, false, {{45.0}, {50.0}, {52.0}, {40.0}}, false},
        {"a fast turn-off after a landing", true, false, {{45.0}, {50.0}, {60.0}}, false},
        {"data still on their way down after a landing", true, false, {{125.0, 30.0, -640.0}, {120.0, 10.0, -640.0}}, false},
        {"a touch-and-go after a landing", true, false, {{120.0}, {130.0, 100.0, 1500.0}}, true},
        {"a departure after standing", true, false, {{0.0}, {45.0}, {50.0}, {60.0}}, true},
        {"a take-off run whose data stop", false, true, {{20.0}, {10.0}, {0.0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        std::vector<qdr::StreamEntry> stream;
        LatLon at{52.3, 4.76};
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            const Point& p = c.points[i];
            stream.push_back(entryOf({.latitude = at.lat, .longitude = at.lon, .altitudeFt = p.altitudeFt, .speedKt = p.speedKt,
                                      .playTick = static_cast<int64_t>(300 * i), .verticalRateFpm = p.verticalRateFpm,
                                      .trackDeg = 270.0}));
            // At least 1 kt is assumed, so that a standing record and the one after it do not
            // share a position and the track between them stays defined.
            at = travel(at, 270.0, std::max(p.speedKt, 1.0) * 3.0 / 3600.0);
        }
        // Speed 0 alone does not mark a record as standing; the flag is set here for the case that
        // starts from a stand.
        stream.front().stationary = c.points.front().speedKt == 0.0;
        qdr::LiveAc& ac = activeAc(stream);
        ac.onGround = true;
        ac.setMoveState(qdr::MoveState::taxi);
        ac.motion.arriving = c.arriving;
        ac.motion.departing = c.departing;
        qdr::gf_decideTakeOff(ac, 300.0);
        EXPECT_EQ(ac.motion.departing, c.departingAfter);
        if (!c.departingAfter) {
            EXPECT_NE(ac.moveState, qdr::MoveState::take_off);
        }
    }
}

TEST_F(FlightPhasesTest, TheBankOfTheDataIsHeldToTheCategorysLimit) {
    qdr::LiveAc& ac = towards(0.0, 1000);
    ac.posStream[1].bankRad = -60.0 * degree;
    // The start lies beyond the limit on one side and the data beyond it on the other, so the bank
    // has to come back from 35 and stop at -30 degrees.
    ac.posBlock.bank = 35.0 * degree;  // as spawned from data that banked further
    // 200 ticks more than the segment lasts, so a rate that is not stopped at the limit would
    // carry the bank past it.
    motionTicks(1200);
    EXPECT_NEAR(ac.posBlock.bank, -30.0 * degree, 1e-9);

    // A bank rate that runs on past its segment's end stops at the limit in every airborne phase.
    enum class Phase { flying, climbOut, flare };
    for (const Phase phase : {Phase::flying, Phase::climbOut, Phase::flare}) {
        SCOPED_TRACE(static_cast<int>(phase));
        qdr::gf_resetTrafficLists();
        qdr::LiveAc& banking = towards(0.0, 100000);
        banking.posBlock.bank = 0.0;
        // Set by hand in place of a rate from setAirSegment. Unchecked, 400 ticks would add 4
        // radians; the limit of 30 degrees (0.52 radians) is reached after 53 ticks and must then
        // hold.
        banking.motion.bankRate = 0.01;
        if (phase == Phase::climbOut) {
            banking.setMoveState(qdr::MoveState::take_off);
            // Well past the rotation, so the aircraft is climbing out and no longer held on the
            // runway.
            banking.motion.takeOffCountdown = -500;
        }
        if (phase == Phase::flare) {
            banking.motion.approach = true;
            banking.motion.flareStage = 4;
        }
        for (int i = 0; i < 400; ++i) qdr::moveOneTick(banking);
        EXPECT_NEAR(banking.posBlock.bank, 30.0 * degree, 1e-9);
    }
}

TEST_F(FlightPhasesTest, ASegmentStartInTheFlareKeepsTheFlaresPitchAndTheGroundShowsNoSink) {
    qdr::LiveAc& ac = towards(-700.0, 1000);
    ac.motion.approach = true;
    ac.motion.flareStage = 2;
    ac.motion.pitchRate = -0.0002;
    qdr::setAirSegment(ac);
    // Exact equality: the segment start must leave the flare's rate alone, not compute a similar
    // one from the data.
    EXPECT_EQ(ac.motion.pitchRate, -0.0002);
    // The sink shown is that of the second flare stage, not the -700 ft/min of the data.
    EXPECT_EQ(ac.motion.segmentVerticalRateFpm, -450.0);

    // Touched down: the roll-out shows no vertical speed.
    ac.onGround = true;
    ac.motion.landingRoll = true;
    ac.posStream[0].altitudeFt = 0.0;
    ac.posStream[1].altitudeFt = 0.0;
    // Both ends of the segment must be on the ground, or the aircraft would still have a record in
    // the air to follow.
    ac.posStream[0].airborne = ac.posStream[1].airborne = false;
    ac.posStream[0].playTick = 0;
    motionTicks(2);
    EXPECT_EQ(ac.posBlock.verticalSpeed, 0.0);
}

// Each stage begins at a height above cgHeightFt, the altitude of the aircraft when it stands on a
// field at 0 ft. With 10 ft the stages begin near 40, 30, 20 and 13 ft.
TEST_F(FlightPhasesTest, TheFlareGoesThroughItsFourStagesOnceWithIdleThrottleAtTheThird) {
    qdr::parkAirport.set({"EBBR", 50.0, 5.0, 0.0});
    qdr::LiveAc& ac = towards(-700.0, 100000);
    // The data reach the ground.
    ac.posStream[1].altitudeFt = 0.0;
    ac.posStream[1].airborne = false;
    ac.cgHeightFt = 10.0;
    ac.posBlock.altitude = 60.0;
    ac.posBlock.pitch = -1.0 * degree;
    ac.motion.approach = true;
    ac.motion.altRate = -0.2;
    ac.throttleLevel = 1;
    std::vector<std::pair<int32_t, double>> stages;  // stage, altitude at which it began
    for (int i = 0; i < 3000 && !ac.onGround; ++i) {
        // The stage before the tick is compared with the one after it, so a stage that is repeated
        // or begins twice would add an entry and fail the count of four.
        const int32_t stage = ac.motion.flareStage;
        qdr::moveOneTick(ac);
        if (ac.motion.flareStage != stage) {
            stages.emplace_back(ac.motion.flareStage, ac.posBlock.altitude);
            if (ac.motion.flareStage == 3) {
                const auto events = takeEvents();
                // The loop takes no events before this point, so the count of one also covers the
                // first two stages: the idle throttle is not sent early and again here.
                EXPECT_EQ(lf_count(events, qdr::eventThrottleSet, 0), 1);
            }
        }
        EXPECT_GE(ac.posBlock.pitch, -4.0 * degree - 1e-12);
        // No simulator runs in the test, so the touchdown is set by hand half a foot above the
        // standing height. It also ends the loop; 3000 ticks are only a bound against a flare that
        // never comes down.
        if (ac.posBlock.altitude <= 10.5) ac.onGround = true;  // the simulator's touchdown
    }
    ASSERT_EQ(stages.size(), 4u);
    const std::vector<double> margins{30.0, 20.0, 10.0, 3.0};
    const std::vector<double> shown{-601.0, -450.0, -300.0, -150.0};
    for (std::size_t i = 0; i < stages.size(); ++i) {
        EXPECT_EQ(stages[i].first, static_cast<int32_t>(i + 1));
        // A stage is noticed after the tick that crosses its height. At 0.2 ft per tick the
        // altitude is then up to 0.2 ft lower, which the tolerance allows for.
        EXPECT_NEAR(stages[i].second, 10.0 + margins[i], 0.21);
    }
    // The flare overwrites the rate of the front record. It agrees with the motion: -0.025 ft per
    // tick times 6000 ticks a minute is -150 ft/min.
    EXPECT_DOUBLE_EQ(ac.posStream.front().verticalRateFpm, -150.0);
    EXPECT_DOUBLE_EQ(ac.motion.altRate, -0.025);
    EXPECT_EQ(ac.throttleLevel, 0);
}

TEST_F(FlightPhasesTest, TheGearGoesUp300TicksAfterTheRotationAndTheClimbEndsAt800Ft) {
    const LatLon second = travel({50.0, 5.0}, 90.0, 0.5);
    qdr::LiveAc& ac = activeAc({entryOf({.altitudeFt = 0.0, .speedKt = 150.0}),
                                entryOf({.latitude = second.lat, .longitude = second.lon, .altitudeFt = 300.0,
                                         .speedKt = 160.0, .playTick = 1100, .verticalRateFpm = 1500.0})});
    ac.posBlock.altitude = 10.0;
    ac.motion.agl = 10.0;
    qdr::startTakeOff(ac);
    // Set after startTakeOff so that the climb has a known full rate for the sum below.
    ac.motion.altRate = 0.3;
    // Empties the queue of what the start of the take-off sent, so the loop sees only events of
    // the ticks themselves.
    takeEvents();
    const int32_t rotateTicks = static_cast<int32_t>(ac.rotateTicks);
    int gearUpAt = 0;
    // Of the 401 ticks after the rotation one adds no height and 400 climb: 0.3 * 180.9 = 54.27
    // ft, from 10 ft up to 64.27 ft.
    for (int tick = 1; tick <= rotateTicks + 401; ++tick) {
        qdr::moveOneTick(ac);
        if (tick == rotateTicks) {
            EXPECT_DOUBLE_EQ(ac.posBlock.pitch, ac.rotatePitch);
            EXPECT_DOUBLE_EQ(ac.posBlock.altitude, 10.0);  // rotating on the runway
        }
        if (lf_count(takeEvents(), qdr::eventGearSet, 0) == 1) gearUpAt = tick;
    }
    EXPECT_EQ(gearUpAt, rotateTicks + 301);  // the countdown ends (0) one tick after the rotation
    EXPECT_FALSE(ac.onGround);
    EXPECT_EQ(ac.moveState, qdr::MoveState::take_off);
    // 99 ticks at a tenth of the rate, 100 at a fifth, 100 at a half, then the full rate.
    EXPECT_NEAR(ac.posBlock.altitude, 10.0 + 0.3 * (9.9 + 20.0 + 50.0 + 101.0), 1e-9);
    // The height is set by hand instead of flown; a single tick is enough to end the climb and to
    // change the throttle.
    ac.motion.agl = 800.0;
    qdr::moveOneTick(ac);
    EXPECT_EQ(ac.moveState, qdr::MoveState::flying);
    EXPECT_EQ(ac.throttleLevel, 3);
}

TEST_F(FlightPhasesTest, RotorcraftGetNoFlapsGearOrSpoilerEvents) {
    // The park airport lies ahead, where the data lead.
    qdr::parkAirport.set({"EBBR", 50.0, 5.08, 0.0});
    qdr::LiveAc& ac = towards(-700.0, 2000, "EC35");
    ASSERT_EQ(ac.category, qdr::acRotorcraft);
    ac.posBlock.altitude = 1500.0;
    ac.posStream[0].altitudeFt = 1500.0;
    ac.posStream[0].verticalRateFpm = -700.0;
    ac.posStream[1].altitudeFt = 1400.0;
    ac.motion.agl = 500.0;
    qdr::setAirSegment(ac);  // approach configuration
    // Without the approach its configuration events would not be due, and the checks for missing
    // flaps and gear events would prove nothing.
    ASSERT_TRUE(ac.motion.approach);
    ac.onGround = true;
    ac.motion.landingRoll = true;
    ac.posStream[0].groundSpeedKt = 40.0;
    qdr::setGroundSegment(ac);
    // A heading away from that of the touchdown is what makes the next ground segment count as off
    // the runway.
    ac.motion.touchdownHeading = ac.posBlock.heading + 0.5;
    qdr::setGroundSegment(ac);  // the runway is vacated
    qdr::startTakeOff(ac);
    for (int i = 0; i < 400; ++i) qdr::moveOneTick(ac);
    // The events are taken once, at the end, so the checks cover the approach, the roll-out, the
    // turn-off and the take-off together.
    const auto ids = lf_eventIds(takeEvents());
    EXPECT_THAT(ids, ::testing::Not(::testing::Contains(qdr::eventFlapsSet)));
    EXPECT_THAT(ids, ::testing::Not(::testing::Contains(qdr::eventGearSet)));
    EXPECT_THAT(ids, ::testing::Not(::testing::Contains(qdr::eventSpoilersSet)));
    // Shows that events were sent at all; an empty queue would pass the three checks above.
    EXPECT_THAT(ids, ::testing::Contains(qdr::eventThrottleSet));
}

TEST_F(FlightPhasesTest, ConfigurationEventsAreSentOnlyWhenTheConfigurationChanges) {
    struct Case {
        const char* name;
        double altitudeFt;
        double agl;
        // The expected events in their order of sending. The cruise case has a throttle event that
        // the lower case lacks.
        std::vector<uint32_t> firstSegment;
    };
    const std::vector<Case> cases{
        {"cruise", 20000.0, 2500.0,
         {qdr::eventNavLightsSet, qdr::eventBeaconLightsSet, qdr::eventLandingLightsSet, qdr::eventTaxiLightsSet,
          qdr::eventStrobesSet, qdr::eventLogoLightsSet, qdr::eventCabinLightsSet, qdr::eventThrottleSet,
          qdr::eventGearSet, qdr::eventFlapsSet}},
        {"low and high above the ground", 5000.0, 3000.0,
         {qdr::eventNavLightsSet, qdr::eventBeaconLightsSet, qdr::eventLandingLightsSet, qdr::eventTaxiLightsSet,
          qdr::eventStrobesSet, qdr::eventLogoLightsSet, qdr::eventCabinLightsSet, qdr::eventGearSet,
          qdr::eventFlapsSet}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        std::vector<qdr::StreamEntry> stream;
        LatLon position{50.0, 5.0};
        // Twelve records 1000 ticks apart reach to tick 11000, so the 10001 ticks played do not
        // run out of data.
        for (int i = 0; i < 12; ++i) {
            stream.push_back(entryOf({.latitude = position.lat, .longitude = position.lon, .altitudeFt = c.altitudeFt,
                                      .playTick = 1000 * i}));
            position = travel(position, 90.0, 300.0 * 10.0 / 3600.0);
        }
        qdr::LiveAc& ac = activeAc(stream);
        ac.motion.agl = c.agl;
        // One tick starts the first segment, which sends the full configuration because none has
        // been sent yet.
        motionTicks(1);
        EXPECT_EQ(lf_eventIds(takeEvents()), c.firstSegment);
        // Passes through many segment starts with an unchanged configuration; an event repeated at
        // any of them would remain in the queue.
        motionTicks(10000);
        EXPECT_THAT(takeEvents(), ::testing::IsEmpty());
    }
}

}  // namespace
}  // namespace hmor::test
