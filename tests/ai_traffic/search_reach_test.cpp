// The engine and the simulator link against the emulated simulator, which keeps every object it
// made whether a search reaches it or not: creations are sent only where the search for the
// objects around the user finds them, an object the link gives up on is removed, and the close
// of a run leaves no object of the link's own behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"
#include "tests/ai_traffic/engine_fixture.h"

namespace hmor::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The sample world's search: a range of 40 nm and 10 km beyond it (45.4 nm).
constexpr uint32_t searchRadiusMetres = 40 * 1852 + 10000;
constexpr qdr::LatLon userAt{52.30, 4.76};

class SearchReachTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        qdr::objectSearchRadius = searchRadiusMetres;
        connect();
        // The engine learns where the user is (its copy is taken once a second).
        run(101);
        ASSERT_NE(qdr::engineUserAcData.get().latitude, 0.0);
    }
    void TearDown() override {
        qdr::objectSearchRadius = 40 * 1852;
        EngineTest::TearDown();
    }
    void run(int count) {
        for (int i = 0; i < count; ++i) tickAndFrame();
    }
    // A flying aircraft whose creation waits in the queue, `nm` from the user.
    qdr::LiveAc& waiting(uint32_t id, const std::string& callsign, double bearingDeg, double nm) {
        const qdr::LatLon at = travel(userAt, bearingDeg, nm);
        return readyToCreate({.id = id, .callsign = callsign, .altitudeFt = 30000, .latitude = at.lat,
                              .longitude = at.lon},
                             qdr::MoveState::flying);
    }
    // Runs until the next creation has gone to the simulator (before a search could find it).
    void runUntilSent() {
        const std::size_t before = sim.callsOf("SimConnect_AICreateNonATCAircraft").size();
        for (int i = 0; i < 100 && sim.callsOf("SimConnect_AICreateNonATCAircraft").size() == before; ++i)
            tickAndFrame();
        ASSERT_EQ(sim.callsOf("SimConnect_AICreateNonATCAircraft").size(), before + 1);
    }
    std::vector<std::string> createdCallsigns() {
        std::vector<std::string> callsigns;
        for (const auto& call : sim.callsOf("SimConnect_AICreateNonATCAircraft"))
            callsigns.push_back(call.text.substr(call.text.find('|') + 1));
        return callsigns;
    }
    // Ends the run as the close-down does: every object the link created goes.
    void close() {
        qdr::gf_removeOwnObjectsNow();
        pump();
    }
    // A search and the searches the link waits for a creation to be identified, and a little.
    static constexpr int timeoutTicks = static_cast<int>(qdr::creationTimeoutSearches) * 20 + 200;
};

// Aircraft whose turn in the creation queue comes when they lie beyond the search's reach are
// not created: one in the air waits again, one on the ground is dropped, and no object is left
// in the simulator that nothing moves.
TEST_F(SearchReachTest, AircraftOutOfReachWhenTheirCreationIsDueAreNotCreated) {
    enum class Outcome { created, waits, dropped };
    const struct {
        uint32_t id;
        const char* callsign;
        double bearingDeg;
        double nm;
        bool onGround;
        Outcome outcome;
    } cases[] = {
        {0x100001, "DLH1", 0.0, 10.0, false, Outcome::created},
        {0x100002, "DLH2", 0.0, 46.0, false, Outcome::waits},   // beyond the radius
        {0x100003, "DLH3", 90.0, 48.6, false, Outcome::waits},  // far beyond it
        {0x100004, "DLH4", 180.0, 44.0, false, Outcome::created},  // near the edge, within it
        {0x100005, "DLH5", 270.0, 40.3, false, Outcome::created},  // beyond the range, within the search
        {0x100006, "DLH6", 45.0, 46.0, true, Outcome::dropped},    // taxiing at a far airfield
    };
    for (const auto& c : cases) {
        if (!c.onGround) {
            waiting(c.id, c.callsign, c.bearingDeg, c.nm);
            continue;
        }
        const qdr::LatLon at = travel(userAt, c.bearingDeg, c.nm);
        readyToCreate({.id = c.id, .callsign = c.callsign, .altitudeFt = 0, .speedKt = 12, .latitude = at.lat,
                       .longitude = at.lon},
                      qdr::MoveState::taxi);
    }
    sim.clearCalls();
    run(timeoutTicks);

    std::vector<uint32_t> expectedObjects;
    std::vector<std::string> expectedCreations;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callsign);
        const qdr::LiveAc* ac = qdr::gf_findLiveAc(c.id);
        if (c.outcome == Outcome::dropped) {
            EXPECT_EQ(ac, nullptr);
            continue;
        }
        ASSERT_NE(ac, nullptr);
        if (c.outcome == Outcome::created) {
            EXPECT_NE(ac->objectId, 0u);
            expectedObjects.push_back(ac->objectId);
            expectedCreations.push_back(c.callsign);
        } else {
            // Waiting for a position within reach.
            EXPECT_EQ(ac->simStatus, qdr::SimStatus::buffer);
            EXPECT_EQ(ac->objectId, 0u);
        }
    }
    std::sort(expectedObjects.begin(), expectedObjects.end());
    EXPECT_EQ(sim.aiObjectIds(), expectedObjects);
    std::vector<std::string> created = createdCallsigns();
    std::sort(created.begin(), created.end());
    EXPECT_EQ(created, expectedCreations);
    const std::string log = logText();
    EXPECT_THAT(log, Not(HasSubstr("not identified within")));
    EXPECT_THAT(log, Not(HasSubstr("never showed up")));
    EXPECT_THAT(log, HasSubstr("not created: it would lie beyond the reach of the object search"));

    close();
    EXPECT_TRUE(sim.aiObjectIds().empty());
}

// An aircraft waiting in the buffer is not created while its positions lie beyond the search's
// reach (each is used up in turn); it is created once they come within it.
TEST_F(SearchReachTest, AWaitingAircraftIsCreatedOnlyOnceItsPositionsComeWithinReach) {
    useLiveries({{"DLH", "A320", "Livery DLH A320", "", 0, false}});
    qdr::LiveAc& ac = addLive({.id = 0x100001});
    const qdr::StreamEntry first = ac.posStream.front();
    ac.posStream.clear();
    const int64_t now = qdr::tickCounter.load();
    const auto at = [&](double nm, int64_t playTick) {
        qdr::StreamEntry e = first;
        const qdr::LatLon position = travel(userAt, 0.0, nm);
        e.latitude = position.lat;
        e.longitude = position.lon;
        e.playTick = playTick;
        ac.posStream.push_back(e);
    };
    for (int i = 0; i < 4; ++i) at(47.0 - 0.1 * i, now + 200 + 100 * i);
    at(30.0, now + 700);
    at(30.0, now + 100000);
    sim.clearCalls();
    run(timeoutTicks);

    const qdr::LiveAc* created = qdr::gf_findLiveAc(0x100001);
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(sim.callsOf("SimConnect_AICreateNonATCAircraft").size(), 1u);
    ASSERT_NE(created->objectId, 0u);
    EXPECT_EQ(sim.aiObjectIds(), std::vector<uint32_t>{created->objectId});
    const auto object = sim.aiObject(created->objectId);
    EXPECT_LT(qdr::gf_distanceNM(userAt, {object->state.latitude, object->state.longitude}), 40.0);
    EXPECT_THAT(logText(), Not(HasSubstr("not identified within")));
}

// A creation sent within reach whose object the search still never identifies (its ATC id never
// shows, or the range shrank below it meanwhile): the link gives up on it and removes its object;
// the aircraft waits before it is made again, and nothing of it is left after the close.
TEST_F(SearchReachTest, AnObjectNeverIdentifiedIsRemovedAndNothingIsLeftAfterTheClose) {
    const struct {
        const char* name;
        bool lateAtcId;
        uint32_t radiusAfterSending;
    } cases[] = {
        {"its ATC id never shows", true, searchRadiusMetres},
        {"the range shrank below it", false, 10 * 1852 + 10000},
    };
    uint32_t id = 0x100001;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartLog();
        sim.setLateAtcIds(c.lateAtcId ? 1'000'000 : 0);
        qdr::objectSearchRadius = searchRadiusMetres;
        waiting(id, "DLH" + std::to_string(id), 90.0, 30.0);
        sim.clearCalls();
        runUntilSent();
        ASSERT_EQ(sim.aiObjectIds().size(), 1u);
        const uint32_t object = sim.aiObjectIds()[0];
        qdr::objectSearchRadius = c.radiusAfterSending;
        run(timeoutTicks);

        EXPECT_FALSE(sim.aiObject(object));
        EXPECT_TRUE(sim.aiObjectIds().empty());
        EXPECT_EQ(qdr::gf_findLiveAc(id), nullptr);
        EXPECT_EQ(qdr::gf_unidentifiedCreations(), 0u);
        const std::string log = logText();
        EXPECT_THAT(log, HasSubstr("not identified within 150 searches"));
        EXPECT_THAT(log, HasSubstr("never showed up in the simulator, not created again for 2 minutes"));
        ASSERT_EQ(sim.callsOf("SimConnect_AIRemoveObject").size(), 1u);
        EXPECT_EQ(sim.callsOf("SimConnect_AIRemoveObject")[0].objectId, object);

        close();
        EXPECT_TRUE(sim.aiObjectIds().empty());
        EXPECT_EQ(sim.callsOf("SimConnect_AIRemoveObject").size(), 1u);  // not removed twice
        ++id;
    }
}

// The close removes every object the link created, also one whose creation is still waiting to
// be identified: created where no search reaches (the range shrank after it was sent), it would
// never be found, and the close must not leave it there.
TEST_F(SearchReachTest, TheCloseRemovesObjectsOfCreationsNotYetIdentified) {
    waiting(0x100001, "DLH1", 0.0, 10.0);
    run(100);
    ASSERT_NE(qdr::gf_findLiveAc(0x100001)->objectId, 0u);
    waiting(0x100002, "DLH2", 90.0, 30.0);
    runUntilSent();
    qdr::objectSearchRadius = 10 * 1852 + 10000;
    run(100);
    ASSERT_EQ(sim.aiObjectIds().size(), 2u);
    ASSERT_EQ(qdr::gf_unidentifiedCreations(), 1u);
    EXPECT_EQ(qdr::gf_creationsAwaitingObject(), 0u);

    close();
    EXPECT_TRUE(sim.aiObjectIds().empty());
}

}  // namespace
}  // namespace hmor::test
