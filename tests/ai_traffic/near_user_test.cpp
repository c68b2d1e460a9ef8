/*
 * Checks which aircraft are taken out of the simulator because they are close to the user, on the
 * ground with gf_removeAcTooCloseToUser and in the air with gf_removeLiveAcAhead. The fixture
 * places an A320 user at base; a change to its user member reaches the engine only through
 * engineUserAcData.set. A removal shows as the status removingfromsim while the aircraft stays in
 * its list, so references and indexes remain usable for the next check. Repeated calls matter, as
 * one call removes one aircraft at most.
 */
#include "ai_traffic/near_user.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ai_traffic/engine_lists.h"
#include "core/dbase_lookup.h"
#include "core/geometry.h"
#include "simlink/user_aircraft.h"
#include "tests/ai_traffic/parking_fixture.h"

namespace hmor::test {
namespace {

using qdr::MoveState;
using qdr::SimStatus;

class NearUserTest : public ParkingTest {
protected:
    void SetUp() override {
        ParkingTest::SetUp();
        qdr::standList.reserve(16);  // the tests hold stands by reference
        qdr::userAcHalfSpan.set(qdr::gf_getWingspan("A320"));
        user.latitude = base.lat;
        user.longitude = base.lon;
        qdr::engineUserAcData.set(user);
    }
    void TearDown() override {
        // The span is a global that outlives the fixture, so it is emptied again for the tests
        // that follow.
        qdr::userAcHalfSpan.set(std::nullopt);
        ParkingTest::TearDown();
    }

    void moveUserTo(const qdr::LatLon& position) {
        user.latitude = position.lat;
        user.longitude = position.lon;
        qdr::engineUserAcData.set(user);
    }
    // Both ids come from the list size before the push, so the first aircraft gets object id 100
    // and the second 101; they stay distinct as long as a test takes nothing out of the list.
    static qdr::LiveAc& liveAt(const std::string& callsign, const qdr::LatLon& position, bool onGround) {
        qdr::LiveAc ac = liveAc(callsign, "A320", 0x4ca000 + static_cast<uint32_t>(qdr::liveAcList.size()));
        ac.simStatus = SimStatus::active;
        ac.objectId = 100 + static_cast<uint32_t>(qdr::liveAcList.size());
        ac.moveState = onGround ? MoveState::taxi : MoveState::flying;
        ac.onGround = onGround;
        ac.posBlock.latitude = position.lat;
        ac.posBlock.longitude = position.lon;
        ac.posBlock.altitude = onGround ? 0.0 : 3000.0;
        qdr::liveAcList.push_back(ac);
        return qdr::liveAcList.back();
    }
    static bool removed(const qdr::SimAc& ac) { return ac.simStatus == SimStatus::removingfromsim; }

    qdr::UserAcData user;
};

TEST_F(NearUserTest, OnTheGroundOneAircraftWithinReachGoesPerCall) {
    // Two A320 half spans with the margin reach some 41 m.
    qdr::LiveAc& first = liveAt("DLH1", north(30.0), true);
    qdr::LiveAc& second = liveAt("DLH2", north(-35.0), true);
    qdr::LiveAc& outside = liveAt("DLH3", north(60.0), true);
    qdr::LiveAc& above = liveAt("DLH4", north(5.0), false);
    qdr::gf_removeAcTooCloseToUser();
    EXPECT_TRUE(removed(first));
    EXPECT_FALSE(removed(second));
    qdr::gf_removeAcTooCloseToUser();
    EXPECT_TRUE(removed(second));
    // The third call has no candidate left: 60 lies beyond the reach, and DLH4, though only 5
    // away, is airborne at 3000 ft.
    qdr::gf_removeAcTooCloseToUser();
    EXPECT_FALSE(removed(outside));
    EXPECT_FALSE(removed(above));
}

TEST_F(NearUserTest, StaticAircraftAreCheckedAgainOnlyAfterTheUserMoved) {
    const qdr::Stand& stand = addStand("A1", north(100.0), 20.0);
    qdr::StaticAc s = staticAc("BAW1*", "A320", 1, stand);
    s.simStatus = SimStatus::active;
    s.objectId = 501;
    qdr::staticAcList.push_back(s);

    qdr::gf_removeAcTooCloseToUser();
    EXPECT_FALSE(removed(qdr::staticAcList[0]));
    // The static aircraft is created beside the standing user: no new check.
    qdr::staticAcList[0].standLat = north(20.0).lat;
    qdr::gf_removeAcTooCloseToUser();
    EXPECT_FALSE(removed(qdr::staticAcList[0]));
    // The step of 1 still leaves the aircraft 19 away, well within reach as before; it is the move
    // itself that brings the new check.
    moveUserTo(north(1.0));
    qdr::gf_removeAcTooCloseToUser();
    EXPECT_TRUE(removed(qdr::staticAcList[0]));

    // Two within reach: one goes per call, the other at the next call although the user has not
    // moved since (a check that removed one was no full check).
    s.trafficId = 2;
    s.objectId = 502;
    s.standLat = north(-20.0).lat;
    qdr::staticAcList.push_back(s);
    s.trafficId = 3;
    s.objectId = 503;
    s.standLat = north(25.0).lat;
    qdr::staticAcList.push_back(s);
    // From 2, the aircraft at -20 is 22 away and the one at 25 is 23 away, both within reach. The
    // first one, 18 away, is already being removed and must not use up the call.
    moveUserTo(north(2.0));
    qdr::gf_removeAcTooCloseToUser();
    EXPECT_TRUE(removed(qdr::staticAcList[1]));
    EXPECT_FALSE(removed(qdr::staticAcList[2]));
    qdr::gf_removeAcTooCloseToUser();
    EXPECT_TRUE(removed(qdr::staticAcList[2]));
}

TEST_F(NearUserTest, InTheAirAircraftOnTheHeadingLineGoOnlyWhileTheUserIsLow) {
    struct Case {
        double userAglFt;
        double sideFt;
        double aheadNm;
        bool removed;
    };
    // The limits are only bracketed: between 30 and 80 ft aside, 0.5 and 1.2 nm along the line,
    // and 400 and 600 ft above ground.
    const Case cases[] = {
        {400.0, 30.0, 0.5, true},
        {400.0, 80.0, 0.5, false},
        {400.0, 30.0, -0.5, true},  // behind the user on the same line
        {400.0, 30.0, 1.2, false},
        {600.0, 30.0, 0.5, false},
    };
    user.heading = 0.0;
    // The altitude stays at 400 in every case, so the 600 ft case can differ only through
    // altAboveGround.
    user.altitude = 400.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.userAglFt << " ft, " << c.sideFt << " ft aside, " << c.aheadNm << " nm");
        resetLists();
        user.altAboveGround = c.userAglFt;
        qdr::engineUserAcData.set(user);
        // Bearings are in radians: a negative aheadNm becomes a positive distance in the opposite
        // direction, so -0.5 gives half a mile at bearing pi. The second step, at pi / 2, is
        // square to the user's heading of 0 and puts the aircraft sideFt off the line.
        const qdr::LatLon onLine =
            qdr::gf_destination(base, c.aheadNm >= 0.0 ? 0.0 : std::numbers::pi, std::fabs(c.aheadNm) * qdr::feetPerNm);
        // Facing the user, so that the follow rule never applies.
        qdr::LiveAc& ac = liveAt("DLH1", qdr::gf_destination(onLine, std::numbers::pi / 2.0, c.sideFt), true);
        ac.posBlock.heading = c.aheadNm >= 0.0 ? std::numbers::pi : 0.0;
        qdr::gf_removeLiveAcAhead();
        EXPECT_EQ(removed(ac), c.removed);
    }
}

TEST_F(NearUserTest, InTheAirTheFollowRuleRemovesOneAircraftPerCall) {
    // At 3000 ft above ground the heading line rule of the previous test is out of play, as it
    // already fails at 600 ft, so both removals must come from the follow rule.
    user.altAboveGround = 3000.0;
    user.altitude = 3000.0;
    qdr::engineUserAcData.set(user);
    qdr::LiveAc& first = liveAt("DLH1", qdr::gf_destination(base, 0.0, 2.0 * qdr::feetPerNm), false);
    qdr::LiveAc& second = liveAt("DLH2", qdr::gf_destination(base, 0.0, 3.0 * qdr::feetPerNm), false);
    qdr::gf_removeLiveAcAhead();
    EXPECT_TRUE(removed(first));
    EXPECT_FALSE(removed(second));
    qdr::gf_removeLiveAcAhead();
    EXPECT_TRUE(removed(second));
}

}  // namespace
}  // namespace hmor::test
