// Ground motion: taxi turns as curves or in place, push-back and pull-out from a stand, the data
// that makes a parked aircraft leave, and a stopped aircraft driven onto a free stand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/ground_motion.h"
#include "ai_traffic/stand_arrival.h"
#include "ai_traffic/received_positions.h"
#include "ai_traffic/stand_departure.h"
#include "ai_traffic/stand_search.h"
#include "airports/park_airport.h"
#include "airports/stands.h"
#include "core/settings_keys.h"
#include "core/window_globals.h"
#include "tests/ai_traffic/motion_fixture.h"

namespace hmor::test {
namespace {

using ::testing::HasSubstr;
using qdr::LatLon;
using qdr::MoveState;

constexpr double metre = 1.0 / 1852.0;  // nm

double lf_metresBetween(const LatLon& a, const LatLon& b) { return qdr::gf_distanceNM(a, b) * 1852.0; }
LatLon lf_positionOf(const qdr::LiveAc& ac) { return {ac.posBlock.latitude, ac.posBlock.longitude}; }
double lf_headingDeg(const qdr::LiveAc& ac) { return ac.posBlock.heading * qdr::radToDeg; }
// The difference of two headings in degrees, 0..180.
double lf_offDeg(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

qdr::StreamEntry lf_ground(const LatLon& at, double speedKt, int64_t playTick, bool standing = false) {
    qdr::StreamEntry e = entryOf({.latitude = at.lat, .longitude = at.lon, .altitudeFt = 0.0, .speedKt = speedKt,
                                  .playTick = playTick});
    e.stationary = standing;
    if (standing) e.groundSpeedKt = 0.0;
    return e;
}

class GroundMotionTest : public MotionTest {
protected:
    void SetUp() override {
        MotionTest::SetUp();
        qdr::gf_clearStands();
        qdr::standList.reserve(16);  // the tests hold stands by reference
        qdr::parkAirportLoaded = true;
        qdr::gf_windowGlobals().reservedStandName.set({});
        restartLog();
    }
    void TearDown() override {
        qdr::parkAirportLoaded = false;
        qdr::STRAIGHT_PBS_ONLY.value = qdr::STRAIGHT_PBS_ONLY.defaultValue;
        qdr::gf_clearStands();
        MotionTest::TearDown();
    }

    const LatLon base{50.0, 5.0};

    static qdr::Stand& addStand(const std::string& name, const LatLon& at, double headingDeg, double radiusMetres) {
        qdr::Stand stand(name, {}, at, headingDeg * qdr::degToRad, radiusMetres, false, false, false);
        stand.standId = static_cast<int32_t>(qdr::standList.size()) + 1;
        qdr::standList.push_back(std::move(stand));
        return qdr::standList.back();
    }
    // A taxiing aircraft on the ground.
    static qdr::LiveAc& taxiing(const std::vector<qdr::StreamEntry>& stream, uint32_t id = 0x4ca7b5) {
        qdr::LiveAc& ac = activeAc(stream, "A320", id);
        ac.motion.targetHeading = ac.posBlock.heading;
        return ac;
    }
    // An aircraft that has stood on the stand for a while, its data run out.
    static qdr::LiveAc& parkedOn(const qdr::Stand& stand) {
        qdr::LiveAc& ac = activeAc({lf_ground({stand.latitude, stand.longitude}, 0.0, qdr::gf_tickNow(), true)});
        ac.setMoveState(MoveState::parked);
        ac.posBlock.heading = stand.heading;
        ac.standLat = stand.latitude;
        ac.standLon = stand.longitude;
        ac.standHeading = stand.heading;
        ac.standId = static_cast<uint32_t>(stand.standId);
        qdr::gf_setStandOccupied(stand.standId, true);
        motionTicks(2);  // the data runs out: it stands for a week
        return ac;
    }
    static void receive(qdr::LiveAc& ac, const LatLon& at, double trackDeg = 0.0, int64_t later = 0) {
        qdr::StreamEntry e = lf_ground(at, 4.0, qdr::gf_tickNow() + 300 + later);
        e.trackDeg = trackDeg;
        qdr::decodeExisting(ac, e);
    }
    // The data of a parked aircraft: standing on its stand, then moving away from it along the
    // bearing, 3 s from one position to the next, until it is `metres` off.
    static void receiveDeparture(qdr::LiveAc& ac, double bearingDeg, double metres = 100.0) {
        const LatLon stand{ac.standLat, ac.standLon};
        int64_t later = 0;
        for (double off : {0.0, 0.0, 0.0, 0.4 * metres, 0.7 * metres, metres}) {
            receive(ac, travel(stand, bearingDeg, off * metre), 0.0, later);
            later += 300;
        }
    }
    // Runs until the aircraft is in the state (at most `limit` ticks); false when it never was.
    static bool runUntil(const qdr::LiveAc& ac, MoveState state, int limit = 20000) {
        for (int i = 0; i < limit && ac.moveState != state; ++i) motionTicks(1);
        return ac.moveState == state;
    }
    // The data of receiveDeparture sets off after its last position on the stand and before its
    // first one away: the aircraft leaves between the two, not earlier.
    static void leavesWithItsData(const qdr::LiveAc& ac, MoveState state) {
        const int64_t received = qdr::gf_tickNow();
        ASSERT_TRUE(runUntil(ac, state, 2000));
        EXPECT_GE(qdr::gf_tickNow(), received + 300 + 600);
        EXPECT_LE(qdr::gf_tickNow(), received + 300 + 900);
    }
};

// A corner: 40 m north, then 40 m (100 m for "far ahead") along the turned bearing.
TEST_F(GroundMotionTest, TaxiTurnsBecomeCurvesUpTo160DegreesAndAreTurnedInPlaceBeyond) {
    struct Case {
        double turnDeg;
        double legMetres;
        bool curve;
        bool midPoint;
        bool turnInPlaceAtCorner;
    };
    const Case cases[] = {
        {2.5, 40.0, false, false, false},   // straight on
        {3.5, 40.0, true, false, false},
        {44.0, 100.0, true, false, false},  // not sharp: a curve even far ahead
        {46.0, 100.0, false, true, false},  // sharp and far ahead: straight on to halfway first
        {46.0, 40.0, true, false, false},
        {159.0, 40.0, true, false, false},
        {161.0, 40.0, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.turnDeg << " degrees, " << c.legMetres << " m");
        qdr::gf_resetTrafficLists();
        qdr::tickCounter = 0;
        const LatLon corner = travel(base, 0.0, c.legMetres * metre);
        const LatLon beyond = travel(corner, c.turnDeg, 40.0 * metre);
        const int64_t legTicks = std::llround(c.legMetres / (10.0 * 1852.0 / 3600.0) * 100.0);
        qdr::LiveAc& ac = taxiing({lf_ground(base, 10.0, 0), lf_ground(corner, 10.0, legTicks),
                                   lf_ground(beyond, 10.0, legTicks + 800)});
        motionTicks(1);
        EXPECT_EQ(ac.motion.hasCurve(), c.curve);
        if (c.curve) {
            EXPECT_NEAR(ac.motion.curveAngleDeg, c.turnDeg, 0.1);
        }
        // The curve replaces the corner; a mid point comes before it.
        EXPECT_EQ(ac.posStream.size(), c.curve ? 1U : c.midPoint ? 3U : 2U);
        if (c.curve) continue;
        // Straight on to the corner (or the mid point), then the turn.
        while (ac.posStream.size() > 1 && !ac.motion.turnInPlace) motionTicks(1);
        EXPECT_EQ(ac.motion.turnInPlace, c.turnInPlaceAtCorner);
    }
}

TEST_F(GroundMotionTest, ACurveFollowsItsBezierAndCutsTheCornerByTheTheoreticalAmount) {
    // 150 m north, then 150 m east at 10 kt: straight on to mid points first, then the curve.
    const LatLon corner = travel(base, 0.0, 150.0 * metre);
    const LatLon end = travel(corner, 90.0, 150.0 * metre);
    qdr::LiveAc& ac = taxiing({lf_ground(base, 10.0, 0), lf_ground(corner, 10.0, 2916), lf_ground(end, 10.0, 5832)});
    for (int i = 0; i < 3000 && !ac.motion.hasCurve(); ++i) motionTicks(1);
    ASSERT_TRUE(ac.motion.hasCurve());
    const qdr::MotionState curve = ac.motion;
    const LatLon start{curve.curveStartLat, curve.curveStartLon};
    const auto bezier = [&](double u) {
        const double n = 2.0 * (1.0 - u) * u * curve.curveNorth + u * u * curve.curveEndNorth;
        const double e = 2.0 * (1.0 - u) * u * curve.curveEast + u * u * curve.curveEndEast;
        return LatLon{start.lat + n / qdr::metresPerDegree,
                      start.lon + e / (std::cos(start.lat * qdr::degToRad) * qdr::metresPerDegree)};
    };
    EXPECT_LT(lf_metresBetween(bezier(1.0), end), 0.01);
    double farthestOff = 0.0;
    double cut = 1e9;
    double lastOffTangent = 0.0;
    for (int tick = 0; tick < 7000 && ac.motion.hasCurve() && ac.motion.curveParam < 0.999; ++tick) {
        motionTicks(1);
        const LatLon here = lf_positionOf(ac);
        if (tick % 10 == 0) {
            double off = 1e9;
            for (int i = 0; i <= 2000; ++i) off = std::min(off, lf_metresBetween(here, bezier(i / 2000.0)));
            farthestOff = std::max(farthestOff, off);
        }
        cut = std::min(cut, lf_metresBetween(here, corner));
        const double u = ac.motion.curveParam;
        const double tangent = std::atan2((curve.curveEndEast - curve.curveEast) * 2.0 * u + curve.curveEast * 2.0 * (1.0 - u),
                                          (curve.curveEndNorth - curve.curveNorth) * 2.0 * u +
                                              curve.curveNorth * 2.0 * (1.0 - u)) *
                               qdr::radToDeg;
        lastOffTangent = lf_offDeg(lf_headingDeg(ac), tangent);
    }
    EXPECT_LT(farthestOff, 0.1);
    // The corner is cut as much as the curve cuts it, no more.
    double theoretical = 1e9;
    for (int i = 0; i <= 20000; ++i) theoretical = std::min(theoretical, lf_metresBetween(corner, bezier(i / 20000.0)));
    EXPECT_NEAR(cut, theoretical, 0.1);
    EXPECT_LT(lastOffTangent, 1.0);
}

TEST_F(GroundMotionTest, APushBackEndsStraightOrTurnsToTheSideTheDataShows) {
    struct Case {
        const char* what;
        bool straightOnly;
        // Of the position received while pushed back: its true heading (-1: none) and its
        // course over the ground (0: none), which points where the tail goes.
        double trueHeadingDeg;
        double courseDeg;
        double sideDeg;     // where the push-back ends, seen from 2.5 radii behind the stand
        double headingDeg;  // heading at the end
    };
    const Case cases[] = {
        {"straight only", true, 30.0, 0.0, -1.0, 0.0},
        {"no data: straight", false, -1.0, 0.0, -1.0, 0.0},
        {"true heading turning right", false, 30.0, 0.0, 270.0, 90.0},
        {"true heading turning left", false, 330.0, 0.0, 90.0, 270.0},
        {"the course only, the tail going left", false, -1.0, 210.0, 270.0, 90.0},
        {"the course only, the tail going right", false, -1.0, 150.0, 90.0, 270.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qdr::gf_resetTrafficLists();
        qdr::tickCounter = 0;
        qdr::STRAIGHT_PBS_ONLY.value = c.straightOnly;
        const qdr::Stand& stand = addStand("A1", base, 0.0, 20.0);
        qdr::LiveAc& ac = parkedOn(stand);
        receiveDeparture(ac, 180.0);  // the data goes behind the stand
        EXPECT_TRUE(ac.motion.departurePending);
        EXPECT_FALSE(qdr::standList[0].occupied);
        leavesWithItsData(ac, MoveState::pushing_back);
        const LatLon pushed = travel(base, 180.0, 30.0 * metre);
        qdr::StreamEntry e = lf_ground(pushed, 2.0, qdr::gf_tickNow() + 300);
        e.trackDeg = c.courseDeg;
        if (c.trueHeadingDeg >= 0.0) e.trueHeadingRad = c.trueHeadingDeg * qdr::degToRad;
        qdr::decodeExisting(ac, e);
        EXPECT_EQ(ac.posStream.size(), 3U);  // positions never enter the stream while pushed
        ASSERT_TRUE(runUntil(ac, MoveState::pushed_back));
        const LatLon behind = travel(base, 180.0, 2.5 * 20.0 * metre);
        const LatLon expected = c.sideDeg < 0.0 ? behind : travel(behind, c.sideDeg, ac.sizeNm);
        EXPECT_LT(lf_metresBetween(lf_positionOf(ac), expected), 1.0);
        EXPECT_LT(lf_offDeg(lf_headingDeg(ac), c.headingDeg), 10.0);
        EXPECT_FALSE(ac.motion.departurePending);
        qdr::gf_clearStands();
    }
}

TEST_F(GroundMotionTest, AnAircraftPullsOutForwardsAndTaxisOnOnlyWhenItsDataMovesAway) {
    const qdr::Stand& stand = addStand("B7", base, 90.0, 20.0);
    qdr::LiveAc& ac = parkedOn(stand);
    // Without a taxi speed of its own it pulls out at its category's.
    ac.taxiSpeedKt = 0.0;
    receiveDeparture(ac, 80.0);  // ahead of the stand
    leavesWithItsData(ac, MoveState::taxi);
    EXPECT_EQ(ac.standId, 0U);
    EXPECT_THAT(logText(), HasSubstr("B7      : T1       pulling out"));
    const LatLon out = travel(base, 90.0, 2.0 * ac.sizeNm);
    for (int i = 0; i < 3000 && lf_metresBetween(lf_positionOf(ac), out) > 0.5; ++i) motionTicks(1);
    EXPECT_LT(lf_metresBetween(lf_positionOf(ac), out), 0.5);
    EXPECT_LT(lf_offDeg(lf_headingDeg(ac), 90.0), 0.6);
}

TEST_F(GroundMotionTest, APushedBackAircraftTaxisWhenItsDataShowsItMovingAway) {
    const qdr::Stand& stand = addStand("A1", base, 0.0, 20.0);
    qdr::LiveAc& ac = parkedOn(stand);
    receiveDeparture(ac, 180.0);
    ASSERT_TRUE(runUntil(ac, MoveState::pushed_back));
    const LatLon here = lf_positionOf(ac);
    const double size = ac.sizeNm;
    struct Step {
        double sizesAway;
        bool taxis;
    };
    // Farther than 2.75 sizes counts only while the distance grows; beyond 6 sizes always.
    const Step steps[] = {{3.0, false}, {2.9, false}, {3.1, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.sizesAway);
        qdr::StreamEntry e = lf_ground(travel(here, 270.0, s.sizesAway * size), 6.0, qdr::gf_tickNow() + 300);
        EXPECT_EQ(qdr::checkPositionAtStand(ac, e), s.taxis);
        EXPECT_EQ(ac.holding, !s.taxis);
    }
    EXPECT_EQ(ac.moveState, MoveState::taxi);
    EXPECT_EQ(ac.standId, 0U);

    qdr::gf_resetTrafficLists();
    qdr::gf_clearStands();
    qdr::LiveAc& other = parkedOn(addStand("A1", base, 0.0, 20.0));
    receiveDeparture(other, 180.0);
    ASSERT_TRUE(runUntil(other, MoveState::pushed_back));
    qdr::StreamEntry farFix = lf_ground(travel(lf_positionOf(other), 270.0, 6.1 * size), 6.0, qdr::gf_tickNow() + 300);
    EXPECT_TRUE(qdr::checkPositionAtStand(other, farFix));
}

TEST_F(GroundMotionTest, AParkedAircraftLeavesOnlyWhenItsDataMovesAwayInARunItCanDrive) {
    struct Fix {
        double metres;  // from the stand
        double bearingDeg;
        double speedKt = 2.0;
        double altitudeFt = 0.0;
    };
    struct Case {
        const char* what;
        std::vector<Fix> fixes;  // 3 s apart
        int leavesAt;            // index of the position that starts the departure; -1: none
        bool removed = false;
    };
    // An A320's size is about 17.9 m; its first three positions show where it stands.
    const std::vector<Fix> standing{{2.0, 0.0}, {3.0, 120.0}, {2.0, 240.0}};
    const auto after = [&](std::vector<Fix> more) {
        std::vector<Fix> all = standing;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        {"noise within 15 m around the stand",
         after({{12.0, 180.0}, {14.0, 190.0}, {13.0, 170.0}, {10.0, 20.0}, {14.0, 300.0}, {12.0, 175.0}}), -1},
        {"a sustained move away", after({{12.0, 180.0}, {22.0, 180.0}, {32.0, 182.0}, {42.0, 181.0}}), 6},
        {"not yet far off", after({{17.0, 180.0}, {22.0, 180.0}, {27.0, 182.0}}), -1},
        {"jumps far off that come back", after({{90.0, 180.0}, {3.0, 0.0}, {95.0, 180.0}, {4.0, 0.0}}), -1},
        {"jumps to all sides", after({{40.0, 0.0}, {45.0, 120.0}, {50.0, 240.0}, {55.0, 0.0}}), -1},
        {"jumps farther than it drives", after({{40.0, 180.0}, {120.0, 180.0}, {200.0, 180.0}}), -1},
        {"a single jump beyond 200 m", after({{250.0, 180.0}, {3.0, 0.0}}), -1},
        {"a run beyond 200 m", after({{205.0, 180.0}, {215.0, 180.0}, {225.0, 180.0}}), -1, true},
        {"data resuming far off in the air",
         after({{3000.0, 90.0, 250.0, 3000.0}, {3385.0, 90.0, 250.0, 3100.0}, {3770.0, 90.0, 250.0, 3200.0}}), -1,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qdr::gf_resetTrafficLists();
        qdr::gf_clearStands();
        qdr::LiveAc& ac = parkedOn(addStand("A1", base, 0.0, 20.0));
        int leftAt = -1;
        for (std::size_t i = 0; i < c.fixes.size() && leftAt < 0; ++i) {
            const LatLon at = travel(base, c.fixes[i].bearingDeg, c.fixes[i].metres * metre);
            qdr::StreamEntry e = entryOf({.latitude = at.lat,
                                          .longitude = at.lon,
                                          .altitudeFt = c.fixes[i].altitudeFt,
                                          .speedKt = c.fixes[i].speedKt,
                                          .playTick = qdr::gf_tickNow() + 300 * static_cast<int64_t>(i + 1)});
            if (qdr::checkPositionAtStand(ac, e)) leftAt = static_cast<int>(i);
        }
        EXPECT_EQ(leftAt, c.leavesAt);
        EXPECT_EQ(ac.motion.departurePending, c.leavesAt >= 0);
        EXPECT_EQ(ac.simStatus == qdr::SimStatus::removingfromsim, c.removed);
        EXPECT_TRUE(ac.standHeld || c.removed);
    }
}

// The stopped aircraft's data ends 10 m short of the stand.
TEST_F(GroundMotionTest, AStoppedAircraftDrivesOntoAFreeStandAndParksThere) {
    qdr::Stand& stand = addStand("C3", travel(base, 0.0, 40.0 * metre), 0.0, 20.0);
    stand.cargo = true;
    const LatLon stop = travel(base, 0.0, 30.0 * metre);
    const int32_t changes = qdr::standChangeCount.load();
    qdr::LiveAc& ac = taxiing({lf_ground(base, 8.0, 0), lf_ground(stop, 3.0, 700), lf_ground(stop, 0.0, 900, true)});
    motionTicks(1);
    ASSERT_EQ(ac.moveState, MoveState::parking);
    EXPECT_EQ(ac.standId, 1U);
    // Taken, but not yet stood on.
    EXPECT_FALSE(stand.occupied);
    ASSERT_TRUE(runUntil(ac, MoveState::parked));
    EXPECT_LT(lf_metresBetween(lf_positionOf(ac), {stand.latitude, stand.longitude}), 2.0);
    EXPECT_TRUE(stand.occupied);
    EXPECT_TRUE(ac.posStream.front().stationary);
    EXPECT_THAT(logText(), HasSubstr("C3      : T1       arrived at stand"));
    EXPECT_THAT(qdr::twinCheckQueue, ::testing::Contains(ac.trafficId));
    // A passenger aircraft on a cargo stand: the stand is no cargo stand.
    EXPECT_FALSE(stand.cargo);
    EXPECT_TRUE(stand.cargoChanged);
    EXPECT_EQ(qdr::standChangeCount.load(), changes + 1);
    // Parked, it stays on its stand: the stand stays occupied while its data is gone.
    motionTicks(500);
    EXPECT_EQ(ac.moveState, MoveState::parked);
    EXPECT_TRUE(stand.occupied);
}

TEST_F(GroundMotionTest, AnAircraftWhoseDataDrivesOnWhileItParksTaxisOnWithoutTheStand) {
    const qdr::Stand& stand = addStand("C4", travel(base, 0.0, 40.0 * metre), 0.0, 20.0);
    const LatLon stop = travel(base, 0.0, 30.0 * metre);
    qdr::LiveAc& ac = taxiing({lf_ground(base, 8.0, 0), lf_ground(stop, 3.0, 700), lf_ground(stop, 0.0, 900, true)});
    motionTicks(1);
    ASSERT_EQ(ac.moveState, MoveState::parking);
    // Within 85 m of the stand the data only confirms it; beyond, the aircraft taxis on.
    qdr::StreamEntry nearFix = lf_ground(travel(stop, 90.0, 60.0 * metre), 8.0, 2000);
    EXPECT_FALSE(qdr::checkPositionAtStand(ac, nearFix));
    EXPECT_EQ(ac.moveState, MoveState::parking);
    qdr::StreamEntry away = lf_ground(travel(stop, 90.0, 150.0 * metre), 8.0, 2000);
    EXPECT_TRUE(qdr::checkPositionAtStand(ac, away));
    EXPECT_EQ(ac.moveState, MoveState::taxi);
    EXPECT_EQ(ac.standId, 0U);
    EXPECT_FALSE(stand.occupied);
}

TEST_F(GroundMotionTest, AStandIsSearchedNearTheEndOfTheDataOnlyWhereTheAircraftMayPark) {
    struct Case {
        const char* what;
        double standMetres;  // beyond the end of the data
        bool landed;         // the data has run out
        MoveState before;    // the state before taxiing
        bool towed;
        bool reserved;
        bool parks;
    };
    const Case cases[] = {
        {"a stand 15 m away", 15.0, false, MoveState::flying, false, false, true},
        {"a stand 30 m away", 30.0, false, MoveState::flying, false, false, false},
        {"a stand 30 m away after the data ran out", 30.0, true, MoveState::flying, false, false, true},
        {"a stand 60 m away after the data ran out", 60.0, true, MoveState::flying, false, false, false},
        {"just pushed back", 15.0, false, MoveState::pushed_back, false, false, false},
        {"just pulled out", 15.0, false, MoveState::parked, false, false, false},
        {"towed from its stand", 15.0, false, MoveState::parked, true, false, true},
        {"the reserved stand", 15.0, false, MoveState::flying, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qdr::gf_resetTrafficLists();
        qdr::gf_clearStands();
        qdr::tickCounter = 0;
        const LatLon stop = travel(base, 0.0, 30.0 * metre);
        // Within 20 m a stand a little too small: taken, it is widened; refused, it stays as it is.
        const double radius = c.standMetres <= 20.0 ? 15.0 : 20.0;
        qdr::Stand& stand = addStand("D4", travel(stop, 90.0, c.standMetres * metre), 0.0, radius);
        qdr::gf_windowGlobals().reservedStandName.set(c.reserved ? "D4" : "");
        qdr::LiveAc& ac = taxiing({lf_ground(base, 8.0, 0), lf_ground(stop, 3.0, 700), lf_ground(stop, 0.0, 900, true)});
        ac.prevMoveState = c.before;
        ac.motion.towed = c.towed;
        ac.missCount = c.landed ? 3 : 0;
        motionTicks(1);
        EXPECT_EQ(ac.moveState == MoveState::parking, c.parks);
        EXPECT_EQ(stand.radiusChanged, c.parks && c.standMetres <= 20.0);
    }
    qdr::gf_windowGlobals().reservedStandName.set({});
}

TEST_F(GroundMotionTest, OfTwoAircraftDrivingToOneStandOnlyTheFirstToArriveParks) {
    qdr::Stand& stand = addStand("E5", travel(base, 0.0, 40.0 * metre), 0.0, 20.0);
    const LatLon nearStop = travel(base, 0.0, 30.0 * metre);
    qdr::LiveAc& first =
        taxiing({lf_ground(base, 8.0, 0), lf_ground(nearStop, 3.0, 700), lf_ground(nearStop, 0.0, 900, true)}, 0x4ca001);
    const LatLon farStart = travel(base, 270.0, 200.0 * metre);
    const LatLon farStop = travel({stand.latitude, stand.longitude}, 270.0, 15.0 * metre);
    // The second one's data ran out far from the stand: it searches at once.
    qdr::LiveAc& second =
        taxiing({lf_ground(farStart, 8.0, 0), lf_ground(farStop, 3.0, 5000), lf_ground(farStop, 0.0, 5200, true)},
                0x4ca002);
    second.missCount = 2;
    motionTicks(1);
    ASSERT_EQ(first.moveState, MoveState::parking);
    ASSERT_EQ(second.moveState, MoveState::parking);
    ASSERT_TRUE(runUntil(first, MoveState::parked));
    // The second took the stand while the first drove there; it never parks on top of it.
    for (int i = 0; i < 15000 && second.simStatus == qdr::SimStatus::active && second.moveState != MoveState::parked; ++i)
        motionTicks(1);
    EXPECT_EQ(second.simStatus, qdr::SimStatus::removingfromsim);
    EXPECT_NE(second.moveState, MoveState::parked);
    EXPECT_EQ(first.moveState, MoveState::parked);
    EXPECT_TRUE(stand.occupied);
}

TEST_F(GroundMotionTest, WithoutAStreamNoStandIsTakenAndTheWarningNamesTheStep) {
    addStand("G7", base, 0.0, 20.0);
    qdr::LiveAc& ac = taxiing({lf_ground(base, 0.0, 0, true)});
    ac.posStream.clear();
    qdr::try2Park(ac, true);
    qdr::drive2Stand(ac, base.lat, base.lon);
    EXPECT_EQ(ac.moveState, MoveState::taxi);
    EXPECT_EQ(ac.standId, 0U);
    EXPECT_TRUE(ac.posStream.empty());
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("try2Park empty sz?"));
    EXPECT_THAT(log, HasSubstr("drive2Stand empty sz?"));
}

TEST_F(GroundMotionTest, AnAircraftWhoseStandListWasReplacedParksWithoutMarkingTheNewList) {
    const qdr::Stand& stand = addStand("F6", travel(base, 0.0, 40.0 * metre), 0.0, 20.0);
    const LatLon stop = travel(base, 0.0, 30.0 * metre);
    qdr::LiveAc& ac = taxiing({lf_ground(base, 8.0, 0), lf_ground(stop, 3.0, 700), lf_ground(stop, 0.0, 900, true)});
    motionTicks(1);
    ASSERT_EQ(ac.moveState, MoveState::parking);
    const LatLon target{stand.latitude, stand.longitude};
    // Another airport's stands, numbered from 1 again.
    qdr::gf_forgetStandReferences();
    qdr::gf_clearStands();
    qdr::Stand& other = addStand("Z1", travel(base, 90.0, 5.0), 0.0, 20.0);
    ASSERT_TRUE(runUntil(ac, MoveState::parked));
    EXPECT_LT(lf_metresBetween(lf_positionOf(ac), target), 2.0);
    EXPECT_FALSE(other.occupied);
    EXPECT_TRUE(other.options.empty());
}


TEST_F(GroundMotionTest, ACatchUpOnTheGroundIsDrivenNotHopped) {
    // The next positions lie 60 and 100 m ahead and should have been reached 25 s ago.
    qdr::tickCounter = 3000;
    const LatLon ahead = travel(base, 0.0, 60.0 * metre);
    qdr::LiveAc& ac = taxiing({lf_ground(base, 15.0, 3000), lf_ground(ahead, 15.0, 500),
                               lf_ground(travel(ahead, 0.0, 40.0 * metre), 15.0, 1000)});
    LatLon before = lf_positionOf(ac);
    double largest = 0.0;
    for (int i = 0; i < 1000; ++i) {
        motionTicks(1);
        largest = std::max(largest, lf_metresBetween(before, lf_positionOf(ac)));
        before = lf_positionOf(ac);
    }
    EXPECT_LT(lf_metresBetween(before, base), 100.0 + 0.5);
    EXPECT_GT(lf_metresBetween(before, base), 100.0 - 0.5);
    EXPECT_LT(largest, 30.0 * 1852.0 / 360000.0 * 1.05);
}

}  // namespace
}  // namespace hmor::test
