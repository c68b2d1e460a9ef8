// Spawning live aircraft: when the checks before spawning let an aircraft go, how its identity
// is completed, its livery chosen, and its first attitude.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/received_positions.h"
#include "ai_traffic/spawning.h"
#include "core/settings_keys.h"
#include "core/window_globals.h"
#include "traffic_service/reader_inputs.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_driver.h"
#include "tests/ai_traffic/motion_fixture.h"
#include "tests/liveries/livery_tables_fixture.h"

namespace hmor::test {
namespace {

using qdr::LatLon;

constexpr double degree = qdr::degToRad;

// Fixture for the checks that take an aircraft out of the buffer. The livery tables hold a single
// livery, an A320 of DLH, so another type or airline finds a match only if a test gives the
// aircraft a title itself.
class SpawningTest : public MotionTest {
protected:
    void SetUp() override {
        MotionTest::SetUp();
        qdr::gf_markLiveryTablesInUse(false);
        qdr::gf_clearLiveryTables();
        qdr::gf_buildLiveryTables(sortedLiveries({livery("DLH", "A320", "DLH A320 One")}));
    }
    // The livery tables outlive a test, so they are emptied here before the base fixture takes
    // down the rest.
    void TearDown() override {
        qdr::gf_clearLiveryTables();
        MotionTest::TearDown();
    }
    // A new aircraft in the buffer whose positions follow each other every 10 s from tick 1000.
    static qdr::LiveAc& buffered(const std::vector<EntrySpec>& positions, RecordSpec spec = {}) {
        qdr::LiveAc& ac = addLive(spec);
        // addLive brings positions of its own. They go, so that the given ones alone decide when
        // the aircraft is due.
        ac.posStream.clear();
        for (const auto& position : positions) ac.posStream.push_back(entryOf(position));
        return ac;
    }
    // Positions 10 s apart along an eastward line, with play ticks 1000 apart, so 100 ticks make a
    // second. At 300 kt a step is 300 x 10 / 3600 = 0.83 nm. A speed of 0 still steps as if at 1
    // kt, so two positions do not fall on the same point unless a test makes them.
    static std::vector<EntrySpec> eastward(int count, double altitudeFt, double speedKt, int64_t firstTick = 1000) {
        std::vector<EntrySpec> positions;
        LatLon position{50.0, 5.0};
        for (int i = 0; i < count; ++i) {
            positions.push_back({.latitude = position.lat, .longitude = position.lon, .altitudeFt = altitudeFt,
                                 .speedKt = speedKt, .playTick = firstTick + 1000 * i});
            position = travel(position, 90.0, std::max(speedKt, 1.0) * 10.0 / 3600.0);
        }
        return positions;
    }
    // Ticks of the checks before spawning until the aircraft leaves the buffer or is dropped.
    static int64_t spawnTick(qdr::LiveAc& ac, int64_t limit = 5000) {
        // The tick moves on only while the aircraft is still waiting, so the returned value is the
        // tick of the check that decided. The limit ends the loop for an aircraft that would wait
        // for ever.
        while (ac.simStatus == qdr::SimStatus::buffer && !ac.eraseNow && qdr::tickCounter.load() < limit) {
            qdr::lf_checkBeforeSpawn(ac);
            if (ac.simStatus == qdr::SimStatus::buffer && !ac.eraseNow) ++qdr::tickCounter;
        }
        return qdr::tickCounter.load();
    }
};

// The lead depends on the state found from the front entry. That entry plays at tick 1000, so a
// taxiing aircraft goes at 1000 - 300 = 700 and a flying one at 1000 - 100 = 900.
TEST_F(SpawningTest, ATaxiingAircraftIsCreatedThreeSecondsAheadOthersOne) {
    struct Case {
        const char* name;
        double altitudeFt;
        double speedKt;
        int64_t expected;
        qdr::MoveState state;
    };
    const std::vector<Case> cases{
        {"taxiing", 0.0, 12.0, 700, qdr::MoveState::taxi},
        {"flying", 20000.0, 300.0, 900, qdr::MoveState::flying},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        qdr::LiveAc& ac = buffered(eastward(3, c.altitudeFt, c.speedKt));
        EXPECT_EQ(spawnTick(ac), c.expected);
        EXPECT_EQ(ac.simStatus, qdr::SimStatus::adding2sim);
        EXPECT_EQ(ac.moveState, c.state);
        EXPECT_EQ(ac.liveryTitle, "DLH A320 One");
        // The chosen title is also remembered under the traffic id, and the id goes on the adding
        // stack. Both belong to a successful spawn, beside the change of status.
        EXPECT_EQ(qdr::liveryMemory.at(ac.trafficId), "DLH A320 One");
        EXPECT_THAT(qdr::addingStack, ::testing::ElementsAre(ac.trafficId));
    }
}

// The entries play at 1000, 2000 (ground), 3000, 4000 and 5000 (airborne). The ground entries are
// used up at 700 and 1700, and the aircraft is created at 2900 from the first airborne one.
TEST_F(SpawningTest, ATakeOffInTheBufferedPositionsIsConsumedUntilOnlyFlyingRemains) {
    auto positions = eastward(5, 0.0, 140.0);
    positions[2].altitudeFt = 300.0;
    positions[3].altitudeFt = 700.0;
    positions[4].altitudeFt = 1100.0;
    qdr::LiveAc& ac = buffered(positions);
    // One front entry per check, each time waiting for the next front's play tick (the
    // second ground entry 3 s ahead, the first airborne one 1 s ahead).
    EXPECT_EQ(spawnTick(ac), 3000 - 100);
    EXPECT_EQ(ac.simStatus, qdr::SimStatus::adding2sim);
    EXPECT_EQ(ac.moveState, qdr::MoveState::flying);
    // Two of the five entries were consumed, so the stream starts with the airborne entry at 300
    // ft.
    EXPECT_EQ(ac.posStream.size(), 3u);

    // Down to a single entry the aircraft is dropped.
    qdr::gf_resetTrafficLists();
    // One ground and one airborne entry: using up the first leaves a single position, which is too
    // little to move between, so the aircraft is dropped instead of created.
    qdr::LiveAc& shortOne = buffered({positions[0], positions[2]});
    spawnTick(shortOne);
    EXPECT_TRUE(shortOne.eraseNow);
    EXPECT_THAT(logText(), ::testing::HasSubstr("not created: a single position when its play time came"));
}

// A callsign that is too long or made of filler gives way to the registration. The airline is
// still found: from the first letters of the callsign, or else by way of the registration. An
// aircraft with neither callsign nor registration is not created.
TEST_F(SpawningTest, AnUnusableCallsignIsReplacedByTheKnownRegistration) {
    struct Case {
        const char* name;
        std::string callsign;
        std::string registration;
        bool spawned;
        std::string callsignAfter;
        std::string airlineAfter;
    };
    const std::vector<Case> cases{
        {"nine characters", "DLH123456", "D-AIBA", true, "D-AIBA", "DLH"},
        {"no callsign", "@@@@@@@@", "D-AIBA", true, "D-AIBA", "DLH"},
        {"no registration either", "@@@@@@@@", "", false, "@@@@@@@@", "PVT"},
        {"the airline from the callsign", "DLH9X", "", true, "DLH9X", "DLH"},
        {"private without one", "N123AB", "", true, "N123AB", "PVT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        qdr::LiveAc& ac = buffered(eastward(3, 20000.0, 300.0), {.callsign = c.callsign, .registration = c.registration});
        // Emptied so that the airline compared below can only come from the checks before
        // spawning.
        ac.airline.clear();
        // With a title already present the missing livery does not stop the spawn: N123AB ends up
        // as PVT, for which the tables hold nothing.
        ac.liveryTitle = "a title chosen before";
        spawnTick(ac);
        EXPECT_EQ(ac.simStatus == qdr::SimStatus::adding2sim, c.spawned);
        EXPECT_EQ(ac.callsign, c.callsignAfter);
        if (c.spawned) {
            EXPECT_EQ(ac.airline, c.airlineAfter);
        }
    }
}

// A failed livery search leaves a label in noMatchSet, and a later aircraft with the same type and
// registration is dropped as well, although its traffic id differs.
TEST_F(SpawningTest, WithoutALiveryTheAircraftIsDroppedAndItsLikeNotSearchedAgain) {
    qdr::LiveAc& first = buffered(eastward(3, 20000.0, 300.0), {.id = 0x100001, .type = "B77W", .registration = "PH-BVA"});
    spawnTick(first);
    EXPECT_TRUE(first.eraseNow);
    EXPECT_THAT(qdr::noMatchSet, ::testing::ElementsAre(first.noMatchLabel()));
    // Only the aircraft list is emptied, not the other traffic lists, because the label left by
    // the first aircraft has to be there for the second.
    qdr::liveAcList.clear();
    // The first run moved the tick on. Back at 0, the second aircraft's positions lie ahead again
    // as the first one's did.
    qdr::tickCounter = 0;
    qdr::LiveAc& second = buffered(eastward(3, 20000.0, 300.0), {.id = 0x100002, .type = "B77W", .registration = "PH-BVA"});
    second.liveryTitle.clear();
    spawnTick(second);
    EXPECT_TRUE(second.eraseNow);
    EXPECT_TRUE(second.liveryTitle.empty());
}

// When the second entry stands, the front one is made to stand too, and the leading standing
// entries lose their reported 6 kt. The first moving entry, the fourth, keeps its speed.
TEST_F(SpawningTest, AStandingStartMakesTheFirstEntriesStand) {
    auto positions = eastward(4, 0.0, 6.0);
    positions[1].latitude = positions[0].latitude;
    positions[1].longitude = positions[0].longitude;
    qdr::LiveAc& ac = buffered(positions);
    ac.posStream[1].stationary = true;
    ac.posStream[2].stationary = true;
    ac.moveState = qdr::MoveState::taxi;  // a respawn keeps its state
    ac.liveryTitle = "DLH A320 One";
    // Called directly, without the wait for the play tick, so the state and the title set above
    // are what the spawn starts from.
    qdr::spawnLiveAc(ac);
    EXPECT_TRUE(ac.posStream[0].stationary);
    EXPECT_EQ(ac.posStream[0].groundSpeedKt, 0.0);
    EXPECT_EQ(ac.posStream[1].groundSpeedKt, 0.0);
    EXPECT_EQ(ac.posStream[2].groundSpeedKt, 0.0);
    EXPECT_EQ(ac.posStream[3].groundSpeedKt, 6.0);
    EXPECT_EQ(ac.simStatus, qdr::SimStatus::adding2sim);
    // The first two positions coincide, so there is no direction from one to the other and the
    // heading has to come from the track.
    EXPECT_NEAR(ac.posBlock.heading, 90.0 * degree, 1e-12);  // the front's track
}

TEST_F(SpawningTest, TheFirstAttitudeComesFromTheFrontEntry) {
    struct Case {
        const char* name;
        double altitudeFt;
        double verticalRateFpm;
        double pitchDeg;
        std::function<void(qdr::LiveAc&)> prepare = {};
        double headingDeg = 90.0;
        double bankDeg = 0.0;
    };
    // Angles in the table are degrees, while the aircraft's own are radians. A stored heading of
    // 7.0 rad is brought into one turn: 7.0 - 6.283 = 0.717 rad, about 41 degrees.
    const std::vector<Case> cases{
        {"level", 20000.0, 0.0, -3.0},
        {"climbing", 20000.0, 1200.0, -7.4},
        {"climbing steeply", 20000.0, 5000.0, -11.8},
        {"descending", 20000.0, -1200.0, -0.8},
        {"descending steeply", 20000.0, -5000.0, 2.5},
        {"on the ground", 0.0, 0.0, 0.6},
        {"with a bank", 20000.0, 0.0, -3.0, [](qdr::LiveAc& ac) { ac.posStream[0].bankRad = 0.2; }, 90.0,
         0.2 / degree},
        {"a stored heading", 20000.0, 0.0, -3.0, [](qdr::LiveAc& ac) { ac.motion.storedHeading = 7.0; },
         (7.0 - 2.0 * std::numbers::pi) / degree},
        {"parked", 0.0, 0.0, 0.6,
         [](qdr::LiveAc& ac) {
             // A parked aircraft faces as its stand does: 4.0 rad, about 229 degrees, and not the
             // 90 degrees of its positions.
             ac.moveState = qdr::MoveState::parked;
             ac.standHeading = 4.0;
         },
         4.0 / degree},
        {"a standing second entry: the front's track", 0.0, 0.0, 0.6,
         [](qdr::LiveAc& ac) {
             // The track differs from the 90 degrees between the positions on purpose, to show
             // which of the two is used when the second entry stands.
             ac.posStream[0].trackDeg = 33.0;
             ac.posStream[1].stationary = true;
         },
         33.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        auto positions = eastward(2, c.altitudeFt, 300.0);
        positions[0].verticalRateFpm = c.verticalRateFpm;
        qdr::LiveAc& ac = buffered(positions);
        // Most rows have nothing to prepare, and calling an empty std::function would throw.
        if (c.prepare) c.prepare(ac);
        qdr::lf_placeAtSpawn(ac);
        EXPECT_NEAR(ac.posBlock.pitch, c.pitchDeg * degree, 1e-12);
        EXPECT_NEAR(ac.posBlock.heading, c.headingDeg * degree, 1e-3);
        EXPECT_NEAR(ac.posBlock.bank, c.bankDeg * degree, 1e-12);
        EXPECT_EQ(ac.posBlock.altitude, c.altitudeFt);
        // The heading on the ground starts from the spawn heading only for an aircraft on the
        // ground; in the air it stays 0.
        EXPECT_EQ(ac.motion.groundHeading, c.altitudeFt > 0.0 ? 0.0 : ac.posBlock.heading);
        EXPECT_THAT(qdr::twinCheckQueue, ::testing::ElementsAre(ac.trafficId));
    }
}

// With the limit of 10 reached, a new aircraft at 20 nm takes the place of the farthest active one
// only if it is clearly nearer: a lead of 0.05 nm is not enough, one of 5 nm is.
TEST_F(SpawningTest, ANewAircraftReplacesTheFarthestOnlyWhenItIsNearerToTheUser) {
    qdr::MAX_LIVE_SEL.value = 10;
    qdr::engineUserAcData.set(qdr::UserAcData{50.0, 5.0, 0, 0, 0, 3000.0, 0, 0, 0, 0, 0, 0});
    for (const double farthestNm : {20.05, 25.0}) {
        SCOPED_TRACE(farthestNm);
        qdr::gf_resetTrafficLists();
        // 8 active aircraft, one waiting on the adding stack and one creation queued: 10.
        for (uint32_t i = 0; i < 8; ++i) {
            // Seven aircraft lie 5 to 11 nm from the user and the eighth at the distance under
            // test, so it is the only candidate to give way.
            const LatLon at = travel({50.0, 5.0}, 45.0 * i, i == 7 ? farthestNm : 5.0 + i);
            qdr::LiveAc& ac = activeAc({entryOf({.latitude = at.lat, .longitude = at.lon, .playTick = 100000})},
                                       "A320", 0x200000 + i);
            ac.posBlock.latitude = at.lat;
            ac.posBlock.longitude = at.lon;
        }
        // Neither this id nor the empty creation has an aircraft in the list. They only fill the
        // two places still missing to the limit, which shows that pending creations count.
        qdr::addingStack.push_back(0x300000);
        qdr::liveCreateDeque.push_back({});
        const LatLon newAt = travel({50.0, 5.0}, 180.0, 20.0);
        auto positions = eastward(3, 20000.0, 300.0);
        positions[0].latitude = newAt.lat;
        positions[0].longitude = newAt.lon;
        qdr::LiveAc& ac = buffered(positions, {.id = 0x400001, .callsign = "DLH9"});
        ac.liveryTitle = "DLH A320 One";
        spawnTick(ac);
        // The line lies between the two distances tried, 20.05 and 25 nm. One of the two aircraft
        // has to go: either the farthest is being removed or the new one is erased.
        const bool replaced = farthestNm > 20.1;
        EXPECT_EQ(ac.simStatus == qdr::SimStatus::adding2sim, replaced);
        EXPECT_EQ(ac.eraseNow, !replaced);
        EXPECT_EQ(qdr::gf_findLiveAc(0x200007)->simStatus,
                  replaced ? qdr::SimStatus::removingfromsim : qdr::SimStatus::active);
    }
}

// A standing aircraft close to a free stand is snapped onto it and parked. If the stand is
// reserved for the user, it is dropped when it would only stand there, but created as taxiing
// where it is when its positions show it moving off.
TEST_F(SpawningTest, AnAircraftStandingOnAStandIsCreatedParkedThereUnlessTheStandIsKeptForTheUser) {
    const LatLon standAt = travel({50.0, 5.0}, 0.0, 0.2);
    struct Case {
        const char* name;
        std::string reserved;
        bool movesLater;
        qdr::MoveState state;
        bool dropped;
    };
    // The dropped aircraft keeps the state birth, since it is given up before a state is chosen
    // for it.
    const std::vector<Case> cases{
        {"a free stand", "", false, qdr::MoveState::parked, false},
        {"the reserved stand, standing", "A1", false, qdr::MoveState::birth, true},
        {"the reserved stand, moving off", "A1", true, qdr::MoveState::taxi, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        qdr::gf_clearStands();
        qdr::standList.emplace_back("A1", std::vector<qdr::StandOption>{}, standAt, 1.0, 30.0, false, false, false);
        qdr::standList[0].standId = 1;
        qdr::gf_publishStands();
        qdr::parkAirport.set({"EHAM", 50.0, 5.0, 0.0});
        qdr::gf_windowGlobals().reservedStandName.set(c.reserved);
        // Standing 5 m from the stand's centre, three positions 10 s apart.
        const LatLon here = travel(standAt, 90.0, 5.0 / 1852.0);
        std::vector<EntrySpec> positions;
        for (int i = 0; i < 3; ++i)
            positions.push_back({.latitude = here.lat, .longitude = here.lon, .altitudeFt = 0.0, .speedKt = 0.0,
                                 .playTick = 1000 + 1000 * i});
        // The fourth position lies 0.02 nm, about 37 m, to the south and is the only one not
        // standing.
        if (c.movesLater) {
            const LatLon away = travel(here, 180.0, 0.02);
            positions.push_back({.latitude = away.lat, .longitude = away.lon, .altitudeFt = 0.0, .speedKt = 8.0,
                                 .playTick = 4000});
        }
        qdr::LiveAc& ac = buffered(positions);
        for (std::size_t i = 1; i < 3; ++i) ac.posStream[i].stationary = true;
        spawnTick(ac, 10000);
        EXPECT_EQ(ac.eraseNow, c.dropped);
        EXPECT_EQ(ac.moveState, c.state);
        if (c.state != qdr::MoveState::parked) continue;
        EXPECT_EQ(ac.standId, 1u);
        EXPECT_TRUE(qdr::standList[0].occupied);
        // The buffered positions are replaced by one at the stand's centre with the stand's
        // heading, 1.0 rad or 57.3 degrees. For a parked aircraft a single position is enough.
        ASSERT_EQ(ac.posStream.size(), 1u);
        EXPECT_EQ(ac.posStream[0].latitude, standAt.lat);
        EXPECT_NEAR(ac.posStream[0].trackDeg, 1.0 / degree, 1e-9);
        EXPECT_NEAR(ac.posBlock.heading, 1.0, 1e-12);
    }
    // The reserved name and the airport are global and would otherwise still apply to tests run
    // later.
    qdr::gf_windowGlobals().reservedStandName.set({});
    qdr::parkAirport.set({});
}

}  // namespace
}  // namespace hmor::test
