// Received positions of a known live aircraft: near-duplicates, positions behind an aircraft
// that lands, the start of a take-off roll, a touch-and-go and the limit of the stream.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/rate_limited_log.h"
#include "ai_traffic/received_positions.h"
#include "core/settings_keys.h"
#include "simlink/sim_ids.h"
#include "tests/ai_traffic/motion_fixture.h"

namespace hmor::test {
namespace {

using qdr::LatLon;

// Each test feeds new positions to an active aircraft through checkNearPos or decodeExisting and
// reads back its posStream, motion flags and status. Play ticks run at 100 a second here, so a
// playTick of 500 lies 5 s after tick 0.
class ReceivedPositionsTest : public MotionTest {
protected:
    // On approach towards the east at 300 kt: positions in the stream every 10 s.
    static qdr::LiveAc& onApproach(int entries) {
        std::vector<qdr::StreamEntry> stream;
        LatLon position{50.0, 5.0};
        for (int i = 0; i < entries; ++i) {
            stream.push_back(entryOf({.latitude = position.lat, .longitude = position.lon, .altitudeFt = 2000.0 - 100.0 * i,
                                      .speedKt = 150.0, .playTick = 1000 * i, .verticalRateFpm = -700.0}));
            // At 150 kt, 10 s carry the aircraft 150 * 10 / 3600 = 0.417 nm, so entry i lies 0.417
            // * i nm east of the start at tick 1000 * i. Distance, speed and time agree, and a
            // test can work out on which side of an entry a new position falls.
            position = travel(position, 90.0, 150.0 * 10.0 / 3600.0);
        }
        qdr::LiveAc& ac = activeAc(stream);
        // The block holds radians while travel takes degrees. The heading must point along the
        // stream, so that a position to the west is one behind the aircraft.
        ac.posBlock.heading = 90.0 * qdr::degToRad;
        ac.motion.approach = true;
        return ac;
    }
};

// One new position set against the last one in the stream. A row that expects a refusal leaves
// standing at false, because the entry is not looked at after a refusal.
struct NearCase {
    const char* name;
    double northMetres;
    double altitudeFt;     // of the new position
    double speedKt;        // of the new position
    double lastSpeedKt;
    bool accepted;
    bool standing = false;  // accepted as a standing copy of the last position
    bool departing = false;
    bool inTheAir = false;  // the aircraft is active and airborne
    const char* type = "A320";
};

TEST_F(ReceivedPositionsTest, NearPositionsBecomeStandingEntriesOnlyOnTheGround) {
    // Pairs of rows bracket each limit for a departing aircraft. On the same spot a last speed of
    // 30 kt gets the new position refused and 29 kt gets it accepted as a standing copy; 50 m away
    // with a new speed of 0, the limit lies between 50 and 49 kt.
    const std::vector<NearCase> cases{
        {"the same place on the ground", 0.0, 0.0, 3.0, 3.0, true, true},
        {"the same place in the air", 0.0, 3000.0, 200.0, 200.0, false},
        {"the same place while the aircraft flies", 0.0, 0.0, 0.0, 0.0, false, false, false, true},
        {"the same place departing at 30 kt", 0.0, 0.0, 35.0, 30.0, false, false, true},
        {"the same place departing at 29 kt", 0.0, 0.0, 35.0, 29.0, true, true, true},
        {"10 m away on the ground", 10.0, 0.0, 4.0, 4.0, true, true},
        {"10 m away departing at 50 kt", 10.0, 0.0, 55.0, 50.0, false, false, true},
        {"10 m away in the air", 10.0, 3000.0, 200.0, 200.0, false},
        {"a rotorcraft hovers", 0.0, 500.0, 0.0, 0.0, true, true, false, true, "EC35"},
        {"50 m away", 50.0, 0.0, 20.0, 20.0, true},
        {"50 m away standing after 50 kt while departing", 50.0, 0.0, 0.0, 50.0, false, false, true},
        {"50 m away standing after 49 kt while departing", 50.0, 0.0, 0.0, 49.0, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        // An aircraft that is to be airborne gets a last position at 500 ft even where the new one
        // reports 0 ft, so the row tests the state of the aircraft and not that of the new data.
        // The other rows keep both at one altitude.
        const double lastAltitude = c.inTheAir ? 500.0 : c.altitudeFt;
        qdr::LiveAc& ac = activeAc({entryOf({.altitudeFt = lastAltitude, .speedKt = c.lastSpeedKt})}, c.type);
        ac.motion.departing = c.departing;
        // Bearing 0 is north, and travel takes nautical miles: 10 m become 10 / 1852 = 0.0054 nm.
        const LatLon there = travel({50.0, 5.0}, 0.0, c.northMetres / 1852.0);
        auto entry = entryOf({.latitude = there.lat, .longitude = there.lon, .altitudeFt = c.altitudeFt,
                              .speedKt = c.speedKt, .playTick = 500});
        // The entry is passed as a named variable because checkNearPos also rewrites it; the
        // checks below read those changes.
        EXPECT_EQ(qdr::checkNearPos(ac, entry), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(entry.stationary, c.standing);
        // The name is compared as a std::string, since comparing two char pointers would test
        // addresses and not text. The hovering rotorcraft is left out of the checks on the
        // rewritten fields.
        if (c.standing && c.type == std::string("A320")) {
            // A standing copy takes the place of the last position and a speed of 0 but keeps its
            // own time. For the row 10 m away, 4 kt becomes 0 and the latitude goes back to
            // exactly 50.0, while playTick stays at 500.
            EXPECT_EQ(entry.groundSpeedKt, 0.0);
            EXPECT_EQ(entry.latitude, 50.0);
            EXPECT_EQ(entry.playTick, 500);
        }
    }
}

TEST_F(ReceivedPositionsTest, OnApproachPositionsBehindTheAircraftRemoveUpToTwoEntries) {
    qdr::LiveAc& ac = onApproach(4);
    // This refers to an entry that the next decodeExisting removes, so the position behind it has
    // to be worked out before that call and last must not be read afterwards.
    const qdr::StreamEntry& last = ac.posStream.back();
    // Behind the last two entries: both go, the front stays; the new entry is appended.
    const LatLon behind = travel({last.latitude, last.longitude}, 270.0, 0.9);
    qdr::decodeExisting(ac, entryOf({.latitude = behind.lat, .longitude = behind.lon, .altitudeFt = 1500.0,
                                     .speedKt = 150.0, .playTick = 4000}));
    // The entries lie at 0, 0.417, 0.833 and 1.25 nm and the new position at 1.25 - 0.9 = 0.35 nm.
    // The entries at 1.25 and 0.833 go, which uses up the limit of two, so the one at 0.417 with
    // tick 1000 stays: 4 - 2 + 1 = 3.
    ASSERT_EQ(ac.posStream.size(), 3u);
    EXPECT_EQ(ac.posStream[2].latitude, behind.lat);
    EXPECT_EQ(ac.posStream[1].playTick, 1000);

    // With only the front left, a position behind is refused.
    qdr::gf_resetTrafficLists();
    qdr::LiveAc& alone = onApproach(1);
    const LatLon back = travel({50.0, 5.0}, 270.0, 0.5);
    qdr::decodeExisting(alone, entryOf({.latitude = back.lat, .longitude = back.lon, .altitudeFt = 1500.0,
                                        .speedKt = 150.0, .playTick = 4000}));
    EXPECT_EQ(alone.posStream.size(), 1u);

    // A faster position ahead keeps the speed of the last one.
    const LatLon ahead = travel({50.0, 5.0}, 90.0, 0.5);
    // The refused position left the stream as it was, so this one is again compared with the
    // single entry at 150 kt. It is 0.5 nm further on and reports 180 kt, which is cut to 150.
    qdr::decodeExisting(alone, entryOf({.latitude = ahead.lat, .longitude = ahead.lon, .altitudeFt = 1500.0,
                                        .speedKt = 180.0, .playTick = 4000}));
    ASSERT_EQ(alone.posStream.size(), 2u);
    EXPECT_EQ(alone.posStream[1].groundSpeedKt, 150.0);
}

TEST_F(ReceivedPositionsTest, TheDataStartsATakeOffRollAndTurnsALandingRollIntoATouchAndGo) {
    // Two positions at 43 kt or more while taxiing start the take-off roll. Positions that jump
    // (multilateration makes its speeds from them) must show three in a row along a line and as far
    // apart as their speeds carry the aircraft.
    struct Leg {
        double bearingDeg;
        double nm;  // in 5 s
    };
    struct RunCase {
        const char* what;
        bool jumping;
        std::vector<Leg> legs;
        bool rolls;
    };
    // At 60 kt an aircraft covers 0.083 nm in 5 s, so a leg of 0.1 nm passes, while 0.4 nm is far
    // too long and 0.02 nm far too short. The leg at 150 degrees has a fitting length, so its turn
    // of 60 degrees alone is what refuses it; a turn of 2 degrees passes.
    const RunCase runs[] = {
        {"two of ADS-B", false, {{90.0, 0.1}}, true},
        {"three jumping ones along a line", true, {{90.0, 0.1}, {92.0, 0.1}}, true},
        {"only two jumping ones", true, {{90.0, 0.1}}, false},
        {"jumping off the line", true, {{90.0, 0.1}, {150.0, 0.1}}, false},
        {"jumping farther than their speeds carry", true, {{90.0, 0.1}, {90.0, 0.4}}, false},
        {"jumping nearer than their speeds carry", true, {{90.0, 0.1}, {90.0, 0.02}}, false},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        qdr::gf_resetTrafficLists();
        LatLon at{50.0, 5.0};
        qdr::StreamEntry first = entryOf({.altitudeFt = 0.0, .speedKt = 45.0});
        // The first position carries the flag too, because it counts as one of the three in a row:
        // two legs make three positions.
        first.mlat = run.jumping;
        qdr::LiveAc& ac = activeAc({first});
        // The roll can start only from taxiing, so a setup that gave another state would make the
        // rows expecting no roll pass for the wrong reason.
        ASSERT_EQ(ac.moveState, qdr::MoveState::taxi);
        int64_t tick = 0;
        for (const Leg& leg : run.legs) {
            at = travel(at, leg.bearingDeg, leg.nm);
            tick += 500;
            qdr::StreamEntry entry =
                entryOf({.latitude = at.lat, .longitude = at.lon, .altitudeFt = 0.0, .speedKt = 60.0, .playTick = tick});
            entry.mlat = run.jumping;
            qdr::decodeExisting(ac, entry);
        }
        EXPECT_EQ(ac.motion.departing, run.rolls);
        if (!run.rolls) continue;
        EXPECT_EQ(ac.motion.leadTicks, 5000);
        // A roll out of taxiing begins with throttle level 0, unlike the touch-and-go below, which
        // goes straight to level 3.
        EXPECT_EQ(ac.throttleLevel, 0);
        EXPECT_EQ(ac.flapsIndex, 1);
    }

    // Two airborne positions in the landing roll: a touch-and-go.
    qdr::gf_resetTrafficLists();
    const LatLon next = travel({50.0, 5.0}, 90.0, 0.1);
    // The position at 200 ft already in the stream is the first of the two airborne ones; the next
    // at 300 ft is the second and shows a climb. The flags set below then put the aircraft on the
    // runway although its data are in the air.
    qdr::LiveAc& rolling = activeAc({entryOf({.altitudeFt = 200.0, .speedKt = 130.0})});
    rolling.onGround = true;
    rolling.setMoveState(qdr::MoveState::flying);
    rolling.motion.landingRoll = true;
    rolling.motion.landed = true;
    // The result is dropped on purpose: events queued during the setup must not be mistaken for
    // those that the touch-and-go sends.
    takeEvents();
    qdr::decodeExisting(rolling, entryOf({.latitude = next.lat, .longitude = next.lon, .altitudeFt = 300.0,
                                          .speedKt = 140.0, .playTick = 500}));
    EXPECT_EQ(rolling.moveState, qdr::MoveState::taxi);
    EXPECT_TRUE(rolling.motion.departing);
    EXPECT_FALSE(rolling.motion.landed);
    EXPECT_EQ(rolling.throttleLevel, 3);
    EXPECT_EQ(rolling.motion.lagTicks, 3000);
    EXPECT_EQ(rolling.motion.leadTicks, 5000);
    const auto events = takeEvents();
    EXPECT_THAT(events, ::testing::Contains(qdr::AiEventCmd{rolling.objectId, qdr::eventSpoilersSet, 0}));
    EXPECT_THAT(events, ::testing::Contains(qdr::AiEventCmd{rolling.objectId, qdr::eventCabinLightsSet, 0}));
    EXPECT_EQ(rolling.posStream.size(), 2u);

    // Airborne data still on their way down: the aircraft touched down before them and rolls on.
    qdr::gf_resetTrafficLists();
    // This differs from the touch-and-go in the trend of the data: 200 ft is followed by 150 ft at
    // -640 fpm. Two airborne positions alone are therefore not enough to end a landing roll.
    qdr::LiveAc& early = activeAc({entryOf({.altitudeFt = 200.0, .speedKt = 130.0})});
    early.onGround = true;
    early.motion.landingRoll = true;
    qdr::decodeExisting(early, entryOf({.latitude = next.lat, .longitude = next.lon, .altitudeFt = 150.0,
                                        .speedKt = 130.0, .playTick = 500, .verticalRateFpm = -640.0}));
    EXPECT_TRUE(early.motion.landingRoll);
    EXPECT_FALSE(early.motion.departing);
}

TEST_F(ReceivedPositionsTest, ALoneRecordOnTheGroundBetweenAirborneOnesIsAnAirborneOneWithoutItsAltitude) {
    struct Case {
        const char* name;
        double afterFt;  // the airborne record after the one on the ground
        double afterRateFpm;
        bool repaired;
    };
    const std::vector<Case> cases{
        {"on the way down", 50.0, -700.0, true},
        {"climbing away: a touch-and-go", 250.0, 700.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        qdr::LiveAc& ac = onApproach(2);
        // The helper starts at 2000 ft; the last two positions are brought down to 300 and 150 ft,
        // so that a record on the ground is plausible as the next one.
        ac.posStream[0].altitudeFt = 300.0;
        ac.posStream[1].altitudeFt = 150.0;
        // Continues the spacing of onApproach. Indexes 0 and 1 are in the stream already, so the
        // new records are at(2) and at(3), 0.833 and 1.25 nm from the start.
        const auto at = [&](int i) { return travel({50.0, 5.0}, 90.0, 150.0 * 10.0 * i / 3600.0); };
        qdr::decodeExisting(ac, entryOf({.latitude = at(2).lat, .longitude = at(2).lon, .altitudeFt = 0.0,
                                         .speedKt = 150.0, .playTick = 2000}));
        qdr::decodeExisting(ac, entryOf({.latitude = at(3).lat, .longitude = at(3).lon, .altitudeFt = c.afterFt,
                                         .speedKt = 150.0, .playTick = 3000, .verticalRateFpm = c.afterRateFpm}));
        ASSERT_EQ(ac.posStream.size(), 4u);
        // Taken after both calls, because the record is judged only once its successor is known
        // and because adding to the stream may move its entries.
        const qdr::StreamEntry& lone = ac.posStream[2];
        EXPECT_EQ(lone.airborne, c.repaired);
        if (c.repaired) {
            // The repaired altitude is the mean of its neighbours: (150 + 50) / 2 = 100 ft.
            EXPECT_DOUBLE_EQ(lone.altitudeFt, (150.0 + c.afterFt) / 2.0);
        }
    }
}

TEST_F(ReceivedPositionsTest, PlayTicksStrictlyIncreaseAndARunawayStreamEndsTheAircraft) {
    // The message checked at the end is limited in rate, so a line logged by an earlier test could
    // otherwise hold it back.
    qdr::gf_resetRuleLog();
    qdr::LiveAc& ac = activeAc({entryOf({.playTick = 1000})});
    LatLon position{50.0, 5.0};
    for (int i = 1; i <= 200; ++i) {
        // Steps of 0.5 nm keep the positions from being taken for near-duplicates, so each of the
        // 200 is added.
        position = travel(position, 90.0, 0.5);
        qdr::decodeExisting(ac, entryOf({.latitude = position.lat, .longitude = position.lon, .playTick = 1000}));
    }
    ASSERT_EQ(ac.posStream.size(), 201u);
    EXPECT_EQ(ac.simStatus, qdr::SimStatus::active);
    // Every new position asks for tick 1000, yet each is stored one tick after its predecessor:
    // 1000, 1001 and so on up to 1200.
    for (std::size_t i = 1; i < ac.posStream.size(); ++i)
        EXPECT_EQ(ac.posStream[i].playTick, ac.posStream[i - 1].playTick + 1);
    // The stream holds its front and 200 waiting positions, which is still allowed. One more is
    // not stored but ends the aircraft, whatever its tick.
    position = travel(position, 90.0, 0.5);
    qdr::decodeExisting(ac, entryOf({.latitude = position.lat, .longitude = position.lon, .playTick = 9000}));
    EXPECT_EQ(ac.simStatus, qdr::SimStatus::removingfromsim);
    EXPECT_EQ(ac.posStream.size(), 201u);
    EXPECT_THAT(logText(), ::testing::HasSubstr("removed: more than 200 positions waiting"));
}

TEST_F(ReceivedPositionsTest, APositionForAnEmptyStreamIsRefusedWithAWarning) {
    qdr::LiveAc& reckoning = activeAc({entryOf({})});
    // The two aircraft reach different checks, one through its missCount and the other through its
    // approach flag. Each check has to cope with an empty stream and writes a message of its own.
    reckoning.missCount = 2;
    reckoning.posStream.clear();
    qdr::LiveAc& landing = activeAc({entryOf({})}, "A320", 0x4ca7b6);
    landing.motion.approach = true;
    landing.posStream.clear();
    for (qdr::LiveAc* ac : {&reckoning, &landing}) {
        qdr::decodeExisting(*ac, entryOf({.latitude = 50.01, .playTick = 500}));
        EXPECT_TRUE(ac->posStream.empty());
    }
    const std::string log = logText();
    EXPECT_THAT(log, ::testing::HasSubstr("==> checkExtendingSituations empty sz?\n"));
    EXPECT_THAT(log, ::testing::HasSubstr("==> checkNewPosDuringLanding empty sz?\n"));
}

TEST_F(ReceivedPositionsTest, AWaitingAircraftIsRemovedOnlyWhenItsDataJumpsFartherThanItCanHaveTaxied) {
    // The reach is 50 m plus speed times time. After 8 s at 15.4 m/s that is 173 m, so 240 m is
    // too far; after 65 s it is about 1050 m, so 300 m is fine. At 140 kt (72 m/s) it is about
    // 1850 m after 25 s but 1130 m after 15 s, so 1500 m passes in the first case and not in the
    // second. A position in the air removes the aircraft although the distance would do.
    struct Case {
        const char* what;
        double metres;   // east of where it waits
        double seconds;  // since it began to wait
        double altitudeFt;
        bool removed;
        double speedKt = 12.0;
    };
    // Up to 30 kt (15.4 m/s), or the speed its data show, and 50 m of noise beyond the holding
    // threshold of 100 m.
    const Case cases[] = {
        {"within the threshold", 90.0, 5.0, 0.0, false},
        {"farther than it can have taxied", 240.0, 8.0, 0.0, true},
        {"300 m on after a minute's gap", 300.0, 65.0, 0.0, false},
        {"in the air after a minute's gap", 300.0, 65.0, 800.0, true},
        {"on its take-off run at 140 kt, 1.5 km on after 25 s", 1500.0, 25.0, 0.0, false, 140.0},
        {"at 140 kt, farther than that speed carries it", 1500.0, 15.0, 0.0, true, 140.0},
    };
    qdr::HOLDING_THRESHOLD_METERS.value = 100;
    // Reset once before the loop and not in each round, so the first removal, the one at 240 m, is
    // the one that gets its line in the log.
    qdr::gf_resetRuleLog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qdr::gf_resetTrafficLists();
        qdr::LiveAc& ac = activeAc({entryOf({.altitudeFt = 0.0, .speedKt = 0.0})});
        ac.holding = true;
        // The wait starts at tick 0, so the playTick of the new position is itself the time
        // waited: 8 s give 800 ticks.
        ac.holdStartTick = 0;
        const LatLon there = travel({50.0, 5.0}, 90.0, c.metres / 1852.0);
        qdr::decodeExisting(ac, entryOf({.latitude = there.lat, .longitude = there.lon, .altitudeFt = c.altitudeFt,
                                         .speedKt = c.speedKt, .playTick = std::llround(c.seconds * 100.0)}));
        EXPECT_EQ(ac.simStatus == qdr::SimStatus::removingfromsim, c.removed);
        if (c.removed) {
            EXPECT_FALSE(ac.holding);
        }
    }
    // Why it vanished, once a minute however many go.
    EXPECT_THAT(logText(), ::testing::HasSubstr("removed: its data resumed 240 m away, too far to drive to"));
    // The setting is shared by the whole process. The checks above are EXPECTs, which do not leave
    // the test, so a failed one does not skip this line.
    qdr::HOLDING_THRESHOLD_METERS.value = qdr::HOLDING_THRESHOLD_METERS.defaultValue;
}

}  // namespace
}  // namespace hmor::test
