/*
 * Checks the rules by which live and static aircraft leave the simulator, are created anew or make
 * way for others. The tests put records straight into the global lists in the state a rule needs,
 * call the rule and read the outcome from those same lists. An aircraft that is in the simulator
 * is marked as being removed and its record stays for the time being; one that is still waiting or
 * being created is erased or cancelled instead. Lists, settings, clock and tick counter are shared
 * by the process, so they have to be set before a rule runs and put back after the test.
 */
#include "ai_traffic/removal_rules.h"

#include <gmock/gmock.h>

#include <numbers>

#include "ai_traffic/created_objects.h"
#include "ai_traffic/engine_lists.h"
#include "core/geometry.h"
#include "core/settings_keys.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "tests/ai_traffic/parking_fixture.h"

namespace hmor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using qdr::MoveState;
using qdr::SimStatus;

// The helpers return references into the global lists, so a reference is good only until its
// record is erased or the lists are reset.
class RemovalRulesTest : public ParkingTest {
protected:
    void SetUp() override {
        ParkingTest::SetUp();
        // Adding a stand beyond the capacity would move the stands and leave earlier references
        // dangling. A test that needs more than 16 stands has to raise this number.
        qdr::standList.reserve(16);  // the tests hold stands by reference
    }
    void TearDown() override {
        // Single tests change these globals. They are put back here and not in the tests, because
        // TearDown also runs when an ASSERT ends a test early.
        qdr::INITIAL_LOAD_ONLY.value = qdr::INITIAL_LOAD_ONLY.defaultValue;
        qdr::gf_setSystemClockForTests({});
        qdr::gf_windowGlobals().averageFitLive = -1.0F;
        ParkingTest::TearDown();
    }

    // An active live aircraft in the simulator with object id = its index + 100.
    static qdr::LiveAc& active(const std::string& callsign, const std::string& type, MoveState state) {
        // Address and object id both come from the size of the list before the record is added:
        // the first aircraft gets 0x4ca000 and 100, the second 0x4ca001 and 101. They stay unique
        // as long as no record is erased in between.
        qdr::LiveAc ac = liveAc(callsign, type, 0x4ca000 + static_cast<uint32_t>(qdr::liveAcList.size()));
        ac.simStatus = SimStatus::active;
        ac.objectId = 100 + static_cast<uint32_t>(qdr::liveAcList.size());
        ac.moveState = state;
        // Every state but flying counts as on the ground, including birth. A test that needs
        // another combination sets onGround itself.
        ac.onGround = state != MoveState::flying;
        qdr::liveAcList.push_back(ac);
        return qdr::liveAcList.back();
    }
    // Links the aircraft to the stand and puts it exactly there, but does not mark the stand as
    // occupied; a test that depends on that calls gf_setStandOccupied.
    static qdr::LiveAc& parkedOn(const qdr::Stand& stand, const std::string& callsign, const std::string& type) {
        qdr::LiveAc& ac = active(callsign, type, MoveState::parked);
        ac.standId = static_cast<uint32_t>(stand.standId);
        ac.posBlock.latitude = stand.latitude;
        ac.posBlock.longitude = stand.longitude;
        return ac;
    }
    static qdr::StaticAc& activeStatic(const std::string& callsign, const qdr::Stand& stand) {
        qdr::StaticAc s = staticAc(callsign, "A320", static_cast<uint32_t>(qdr::staticAcList.size()) + 1, stand);
        s.simStatus = SimStatus::active;
        // The first static aircraft has trafficId 1 and object id 501, well apart from the live
        // ones, which count up from 100.
        s.objectId = 500 + s.trafficId;
        qdr::staticAcList.push_back(s);
        return qdr::staticAcList.back();
    }
    // Tells about aircraft that were in the simulator. Those stopped earlier show it in eraseNow,
    // eraseCancelled or cancelPending and not in this status.
    static bool removed(const qdr::SimAc& ac) { return ac.simStatus == SimStatus::removingfromsim; }
};

// The user flies north at 5000 ft; the aircraft flies ahead of it.
TEST_F(RemovalRulesTest, AnAircraftTheUserFollowsCloselyIsRemoved) {
    struct Case {
        const char* what;
        double ahead;       // nm north of the user (negative: behind)
        double offLineFt;   // east of the user's track line
        double heading;     // of the aircraft, radians
        double altitudeFt;  // of the aircraft
        int limitSet;
        bool removed;
    };
    // The rows bracket the limits of each set. With set 0 an aircraft goes at 600 ft off the line
    // but not at 800, and at 3 nm but not at 5; set 1 reaches further in both. The last three rows
    // use the wider set, so it is the direction that keeps those aircraft.
    const Case cases[] = {
        {"3 nm ahead, 600 ft off the line, set 0", 3.0, 600.0, 0.0, 5500.0, 0, true},
        {"800 ft off the line, set 0", 3.0, 800.0, 0.0, 5500.0, 0, false},
        {"800 ft off the line, set 1", 3.0, 800.0, 0.0, 5500.0, 1, true},
        {"1000 ft apart in altitude, set 0", 3.0, 0.0, 0.0, 6000.0, 0, false},
        {"5 nm ahead, set 0", 5.0, 0.0, 0.0, 5000.0, 0, false},
        {"5 nm ahead, set 1", 5.0, 0.0, 0.0, 5000.0, 1, true},
        {"behind the user", -3.0, 0.0, 0.0, 5000.0, 1, false},
        {"beside the user", 0.0, 3.0 * qdr::feetPerNm, 0.0, 5000.0, 1, false},
        {"coming towards the user", 3.0, 0.0, std::numbers::pi, 5000.0, 1, false},
    };
    qdr::UserAcData user;
    user.latitude = base.lat;
    user.longitude = base.lon;
    user.altitude = 5000.0;
    qdr::engineUserAcData.set(user);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetLists();
        qdr::LiveAc& ac = active("DLH123", "A320", MoveState::flying);
        // A negative distance becomes a positive one on the opposite bearing: -3 means 3 nm due
        // south of the user. The offset to the east is then added from that point.
        const qdr::LatLon onLine = qdr::gf_destination(base, c.ahead >= 0.0 ? 0.0 : std::numbers::pi, std::fabs(c.ahead) * qdr::feetPerNm);
        const qdr::LatLon position = qdr::gf_destination(onLine, std::numbers::pi / 2.0, c.offLineFt);
        ac.posBlock.latitude = position.lat;
        ac.posBlock.longitude = position.lon;
        ac.posBlock.heading = c.heading;
        ac.posBlock.altitude = c.altitudeFt;
        // The return value and the status have to agree, since a caller may go by either.
        EXPECT_EQ(qdr::lf_removeIfAheadOfUser(ac, c.limitSet), c.removed);
        EXPECT_EQ(removed(ac), c.removed);
    }
}

TEST_F(RemovalRulesTest, ARespawnKeepsTheRecordAndQueuesOneRemoval) {
    qdr::tickCounter = 1000;
    qdr::LiveAc& ac = active("DLH123", "A320", MoveState::flying);
    ac.posBlock = {52.31, 4.77, 0.0, 0.05, 1.0, 3000.0, 0.0, 250.0};
    // The one position still to be flown, 500 ticks ahead of the counter. It must survive the
    // respawn as the second entry.
    qdr::StreamEntry ahead;
    ahead.latitude = 52.35;
    ahead.longitude = 4.80;
    ahead.playTick = 1500;
    ac.posStream = {ahead};
    // Copied because the record loses its object id when the removal is reported, while the queue
    // and the report still go by the old one.
    const uint32_t objectId = ac.objectId;

    qdr::liveryRespawn(ac);
    EXPECT_EQ(ac.simStatus, SimStatus::liveryrespawn);
    EXPECT_THAT(qdr::removeDeque, ElementsAre(objectId));
    ASSERT_EQ(ac.posStream.size(), 2U);
    // Created again where it is now, then on along its data.
    EXPECT_DOUBLE_EQ(ac.posStream[0].latitude, 52.31);
    EXPECT_DOUBLE_EQ(ac.posStream[0].altitudeFt, 3000.0);
    // The new front is due one tick after the counter, 1000 + 1, and so still before the kept
    // entry at 1500.
    EXPECT_EQ(ac.posStream[0].playTick, 1001);
    EXPECT_DOUBLE_EQ(ac.posStream[0].bankRad.value_or(0.0), 0.05);
    EXPECT_FALSE(ac.posStream[1].stationary);
    EXPECT_DOUBLE_EQ(ac.motion.storedHeading.value_or(0.0), 1.0);

    // The removal report of its object puts it back into the buffer.
    qdr::gf_removeFlightPlan(objectId);
    // An ordinary removal would end the record; the status liveryrespawn keeps it, now without an
    // object, to be created again.
    ASSERT_EQ(qdr::liveAcList.size(), 1U);
    EXPECT_EQ(qdr::liveAcList[0].simStatus, SimStatus::buffer);
    EXPECT_EQ(qdr::liveAcList[0].objectId, 0U);
    // The queue holds the id just once: the report did not ask for a second removal.
    EXPECT_THAT(qdr::removeDeque, ElementsAre(objectId));
}

TEST_F(RemovalRulesTest, AParkedAircraftRespawnsStandingOnItsStand) {
    const qdr::Stand& stand = addStand("A1", base, 30.0);
    qdr::LiveAc& ac = parkedOn(stand, "DLH123", "A320");
    ac.posBlock.heading = 2.0;
    qdr::StreamEntry here;
    here.latitude = stand.latitude;
    here.longitude = stand.longitude;
    // Three equal entries show that the old stream is replaced by two standing ones and not merely
    // extended.
    ac.posStream = {here, here, here};
    qdr::gf_setStandOccupied(stand.standId, true);
    qdr::liveryRespawn(ac);
    ASSERT_EQ(ac.posStream.size(), 2U);
    EXPECT_TRUE(ac.posStream[0].stationary);
    EXPECT_TRUE(ac.posStream[1].stationary);
    // The block has its heading in radians and the stream its track in degrees, so 2.0 becomes
    // about 114.6.
    EXPECT_NEAR(ac.posStream[1].trackDeg, 2.0 * qdr::radToDeg, 1e-9);
    // With its livery it keeps its stand; one that chooses its livery anew finds its stand free.
    EXPECT_TRUE(qdr::standList[0].occupied);
    qdr::LiveAc& renamed = parkedOn(stand, "BAW1", "A320");
    // The state birth is what makes the difference: the stand marked as occupied above is given
    // free for this aircraft, while the parked one kept it.
    renamed.setMoveState(MoveState::birth);
    qdr::liveryRespawn(renamed);
    EXPECT_FALSE(qdr::standList[0].occupied);
}

TEST_F(RemovalRulesTest, AGhostGivesWayToItsFlight) {
    qdr::LiveAc& ghost = active("DLH123_", "A320", MoveState::taxi);
    qdr::LiveAc& other = active("DLH1234", "A320", MoveState::taxi);
    // A ghost has the callsign of its flight with an underscore at the end. DLH1234_ is live
    // because DLH1234 flies; DLH12_ is not, although two callsigns begin with DLH12, so the whole
    // callsign has to match.
    EXPECT_FALSE(qdr::isCallsignLive("DLH12_"));
    EXPECT_TRUE(qdr::isCallsignLive("DLH1234_"));

    // The start of a callsign must not be enough here either, or DLH12 would take the ghost of
    // DLH123 with it.
    qdr::removeGhost("DLH12");
    EXPECT_FALSE(removed(ghost));
    qdr::removeGhost("DLH123");
    EXPECT_TRUE(removed(ghost));
    EXPECT_FALSE(removed(other));
    EXPECT_THAT(qdr::ghostCallsigns, ElementsAre("DLH123_"));
    EXPECT_THAT(log(), HasSubstr("DLH123_  is a ghost and will be removed, continue with DLH123"));
    // An aircraft being removed flies no more.
    EXPECT_FALSE(qdr::isCallsignLive("DLH123__"));
}

TEST_F(RemovalRulesTest, ParkedAircraftLeaveAfterTheirTimeUnlessHeldOrOnlyLoadedOnce) {
    const int64_t now = 1'718'000'000;
    // With a fixed clock the minutes parked come out exactly, so one minute on either side of a
    // limit can be tested.
    qdr::gf_setSystemClockForTests([=] { return now; });
    // The clock gives seconds, while parkedSince counts in units of 100 ns, hence the factor of
    // 10,000,000. For 91 minutes the start lies 5460 s before now.
    const auto since = [&](int64_t minutes) { return (now - minutes * 60) * 10'000'000; };
    const qdr::Stand& stand = addStand("A1", base, 40.0);
    struct Case {
        const char* callsign;
        const char* type;
        int64_t minutes;
        bool held;
    };
    const Case cases[] = {
        {"DLH1", "B748", 181, false},  // Heavy beyond 180
        {"DLH2", "B748", 179, false},
        {"DLH3", "A320", 91, false},   // others beyond 90
        {"DLH4", "A320", 89, false},
        {"DLH5", "A320", 500, true},   // its data still holds it at the stand
    };
    for (const auto& c : cases) {
        qdr::LiveAc& ac = parkedOn(stand, c.callsign, c.type);
        ac.parkedSince = since(c.minutes);
        ac.standHeld = c.held;
    }
    qdr::listParkedLiveAc();
    std::vector<std::pair<std::string, int32_t>> listed;
    for (const auto& e : qdr::parkedLiveList) listed.emplace_back(e.callsign, e.minutesParked);
    // Those just removed are missing from the list. The held aircraft shows 0 minutes and not 500,
    // so its time does not count while its data hold it, and the shortest stay comes first.
    EXPECT_THAT(listed, ElementsAre(std::pair<std::string, int32_t>{"DLH5", 0}, std::pair<std::string, int32_t>{"DLH4", 89},
                                    std::pair<std::string, int32_t>{"DLH2", 179}));
    EXPECT_TRUE(removed(qdr::liveAcList[0]));
    EXPECT_TRUE(removed(qdr::liveAcList[2]));
    // Said once a minute for the rule, with the count of the others when it is said next.
    EXPECT_THAT(log(), ::testing::HasSubstr("A1      : DLH1 removed: parked 181 minutes, longer than the 180 allowed"));
    EXPECT_THAT(log(), ::testing::Not(::testing::HasSubstr("DLH3 removed")));
    // 6000 ticks are one minute, after which the rule may log again. The removal of DLH3, held
    // back before, is then counted in the line for DLH6 as one more like it.
    qdr::tickCounter += 6000;
    parkedOn(stand, "DLH6", "A320").parkedSince = since(95);
    qdr::listParkedLiveAc();
    EXPECT_THAT(log(),
                ::testing::HasSubstr("DLH6 removed: parked 95 minutes, longer than the 90 allowed (1 more like it"));

    resetLists();
    // With this setting the limits do not apply: 600 minutes are far beyond the 180 for this type,
    // yet the aircraft stays and is listed with its full time.
    qdr::INITIAL_LOAD_ONLY.value = true;
    parkedOn(addStand("A1", base, 40.0), "DLH1", "B748").parkedSince = since(600);
    qdr::listParkedLiveAc();
    ASSERT_EQ(qdr::parkedLiveList.size(), 1U);
    EXPECT_EQ(qdr::parkedLiveList[0].minutesParked, 600);
    EXPECT_FALSE(removed(qdr::liveAcList[0]));
}

TEST_F(RemovalRulesTest, TheMeanTimeParkedCountsAStayFromSundayOnMonday) {
    const qdr::Stand& stand = addStand("A1", base, 40.0);
    // A slot is the day of the week and the half hour of that day, 48 to a day. From Sunday 46 to
    // Monday 1 it is 48 - 46 + 1 = 3 slots, which comes out right only if the count wraps at the
    // end of the week.
    qdr::weekSlotNow = qdr::WeekSlot{1, 1};                             // Monday 00:30
    parkedOn(stand, "DLH1", "A320").parkSlot = qdr::WeekSlot{7, 46};   // Sunday 23:00
    parkedOn(stand, "DLH2", "A320").parkSlot = qdr::WeekSlot{1, 0};    // Monday 00:00
    active("DLH3", "A320", MoveState::taxi);
    // The count leaves out the taxiing aircraft, and the call also stores the mean: 4 slots over 2
    // aircraft are 2 slots or 1.0 hour, and with the half hour added 1.5.
    EXPECT_EQ(qdr::gf_countParkedLiveAc(true), 2);
    // (3 + 1) half hours over two aircraft, plus the half hour begun.
    EXPECT_FLOAT_EQ(qdr::gf_windowGlobals().averageFitLive.load(), 1.5F);
}

TEST_F(RemovalRulesTest, AnAircraftParkedOnAnAdjacentStandMakesWayOnlyWhenTheyWouldTouch) {
    // Two A320 (about 17.9 m half span each) need some 39 m between the stands.
    qdr::Stand& chosen = addStand("A1", base, 20.0);
    addStand("A2", north(30.0), 20.0);
    addStand("A3", north(-60.0), 20.0);
    qdr::LiveAc& parking = active("DLH1", "A320", MoveState::taxi);
    // One still driving to A2 does not hide the aircraft that stands there.
    active("KLM4", "A320", MoveState::parking).standId = 2;
    qdr::LiveAc& onNear = parkedOn(qdr::standList[1], "BAW2", "A320");
    qdr::LiveAc& onFar = parkedOn(qdr::standList[2], "BAW3", "A320");

    // A2 is 30 m away, less than the 39 m needed, and A3 is 60 m away. Id 0 belongs to none of the
    // three stands, so nothing there can be in the way.
    EXPECT_FALSE(qdr::canParkAt(2, parking, chosen));
    EXPECT_TRUE(qdr::canParkAt(3, parking, chosen));
    EXPECT_TRUE(qdr::canParkAt(0, parking, chosen));
    EXPECT_TRUE(qdr::canParkAt(2, active("BAW2", "A320", MoveState::taxi), chosen));  // its own flight

    // Removal follows the same distance rule as canParkAt: a neighbour that would not be touched
    // stays where it is.
    qdr::removeAdjacentParked(3, parking, chosen);
    EXPECT_FALSE(removed(onFar));
    qdr::removeAdjacentParked(2, parking, chosen);
    EXPECT_TRUE(removed(onNear));
    EXPECT_THAT(log(), HasSubstr("A2      : BAW2     removed by parking DLH1 at adjacent and possibly colliding stand A1"));
}

TEST_F(RemovalRulesTest, StaticAircraftThatShowALiveFlightAreRemovedOneAtATime) {
    const qdr::Stand& a = addStand("A1", base, 20.0);
    const qdr::Stand& b = addStand("A2", north(50.0), 20.0);
    // Each of the two matches the ghost in one way: this one by its original callsign, which is
    // that of the ghost without the underscore, the other by its registration alone.
    qdr::StaticAc& byCallsign = activeStatic("DLH123*", a);
    byCallsign.origCallsign = "DLH123";
    qdr::StaticAc& byRegistration = activeStatic("BAW9*", b);
    byRegistration.registration = "D-AINA";

    qdr::LiveAc& ghost = active("DLH123_", "A320", MoveState::taxi);
    ghost.registration = "D-AINA";
    qdr::gf_removeStaticTwins(ghost);
    // Comparing the two results with != demands that exactly one has gone and leaves open which of
    // them is first.
    EXPECT_TRUE(removed(byCallsign) != removed(byRegistration));  // one per call
    qdr::gf_removeStaticTwins(ghost);
    EXPECT_TRUE(removed(byCallsign) && removed(byRegistration));

    resetLists();
    const qdr::Stand& c = addStand("A1", base, 20.0);
    qdr::StaticAc& duplicate = activeStatic("DLH123*", c);
    qdr::LiveAc& flying = active("DLH123", "A320", MoveState::flying);
    qdr::gf_removeStaticDuplicates();
    EXPECT_FALSE(removed(duplicate));  // only aircraft on the ground have duplicates
    // Nothing but onGround changes between the two calls, so this flag and not the move state
    // decides whether a live aircraft has a duplicate.
    flying.onGround = true;
    qdr::gf_removeStaticDuplicates();
    EXPECT_TRUE(removed(duplicate));
}

TEST_F(RemovalRulesTest, ClearingAStandAndAllStaticAircraft) {
    const qdr::Stand& a = addStand("A1", base, 20.0);
    const qdr::Stand& b = addStand("A2", north(50.0), 20.0);
    qdr::LiveAc& live = parkedOn(a, "DLH1", "A320");
    // It shares the stand with the live aircraft. One call clears one aircraft, the static one
    // first, so the live one goes with the second call.
    qdr::StaticAc& onA = activeStatic("BAW1*", a);
    qdr::gf_clearStand("A1");
    EXPECT_TRUE(removed(onA));
    EXPECT_FALSE(removed(live));
    qdr::gf_clearStand("A1");
    EXPECT_TRUE(removed(live));
    // An unknown and an empty name have nothing to clear; the calls merely have to return.
    qdr::gf_clearStand("none");
    qdr::gf_clearStand("");

    // Queued creations are taken back, sent ones cancelled once their object shows up.
    qdr::StaticAc& queued = activeStatic("BAW2*", b);
    queued.simStatus = SimStatus::adding2sim;
    // The creation request is tied to its record by trafficId, and through this both can be taken
    // back together.
    qdr::staticCreateDeque.push_back({{}, "BAW2*", "title", queued.trafficId});
    qdr::StaticAc& sent = activeStatic("BAW3*", b);
    sent.simStatus = SimStatus::adding2sim;
    // Copied before the call, which erases the queued record and so may move or invalidate the
    // references into the list.
    const uint32_t sentId = sent.trafficId;
    qdr::gf_removeAllStaticAc();
    EXPECT_TRUE(qdr::staticCreateDeque.empty());
    // Of three records the queued one is gone. The first is the aircraft removed from A1 above;
    // the second is the one already sent, which has to stay until its object appears and can be
    // removed.
    ASSERT_EQ(qdr::staticAcList.size(), 2U);
    EXPECT_TRUE(removed(qdr::staticAcList[0]));
    EXPECT_EQ(qdr::staticAcList[1].trafficId, sentId);
    EXPECT_TRUE(qdr::staticAcList[1].cancelPending);
}

TEST_F(RemovalRulesTest, ABlockedCallsignLeavesWhateverItsState) {
    qdr::LiveAc& buffered = active("DLH1", "A320", MoveState::birth);
    buffered.simStatus = SimStatus::buffer;
    qdr::LiveAc& queued = active("DLH2", "A320", MoveState::flying);
    queued.simStatus = SimStatus::adding2sim;
    qdr::liveCreateDeque.push_back({{}, "DLH2", "title", queued.trafficId});
    qdr::LiveAc& flying = active("DLH3", "A320", MoveState::flying);

    // Runs over a copy, so that the loop does not depend on what removeBlockedAc does to the list,
    // and passes the trafficId by which the call finds the real record.
    for (const auto& ac : std::vector<qdr::LiveAc>(qdr::liveAcList)) qdr::removeBlockedAc(ac.trafficId);
    EXPECT_TRUE(buffered.eraseNow);
    EXPECT_TRUE(queued.eraseCancelled);
    EXPECT_TRUE(qdr::liveCreateDeque.empty());
    EXPECT_TRUE(removed(flying));
    // Just one object is queued for removal, since the other two aircraft had none in the
    // simulator yet.
    EXPECT_THAT(qdr::removeDeque, ElementsAre(flying.objectId));
    EXPECT_THAT(log(), HasSubstr("will be removed from buffer while blocked"));
}

}  // namespace
}  // namespace hmor::test
