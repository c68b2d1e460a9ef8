/*
 * Feeds an aircraft already flying in the simulator a second record whose callsign, registration
 * or route differs, and checks what it takes over, whether it must be respawned and whether the
 * record's position is applied. Each test places one aircraft through flying(), alters a copy of
 * the record and sends it through receive(), which runs the real intake. The results are read from
 * the aircraft itself and from the global removal queue, livery memory and log. Since the tests
 * share these globals and the settings, the lists are reset between aircraft and the changed
 * setting is restored after each test.
 */
#include "ai_traffic/identity_changes.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/traffic_intake.h"
#include "core/dbase.h"
#include "core/settings_keys.h"
#include "tests/ai_traffic/engine_fixture.h"

namespace hmor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using qdr::MoveState;
using qdr::SimStatus;

// A record added to the aircraft database for one test.
class ScopedDbaseRecord {
public:
    // reg_ is copied in the initialiser list, before the body moves the record away, so the place
    // is looked up from reg_ and not from the moved-from record. Inserting at the lower bound
    // keeps the database sorted by registration, and puts this record ahead of one that has the
    // same registration.
    explicit ScopedDbaseRecord(qdr::DbaseRec record) : reg_(record.reg) {
        auto& records = qdr::dbaseRecords;
        records.insert(lf_place(reg_), std::move(record));
    }
    // The lower bound finds the first record with this registration, which is the one inserted
    // here even if the database had one already. The added record must still be there when the
    // object goes out of scope.
    ~ScopedDbaseRecord() { qdr::dbaseRecords.erase(lf_place(reg_)); }
    // A copy would erase a second record when it is destroyed.
    ScopedDbaseRecord(const ScopedDbaseRecord&) = delete;
    ScopedDbaseRecord& operator=(const ScopedDbaseRecord&) = delete;

private:
    // The binary search relies on dbaseRecords being sorted by registration. It returns the first
    // record not less than the key, or the end when there is none.
    static std::vector<qdr::DbaseRec>::iterator lf_place(const std::string& reg) {
        return std::lower_bound(qdr::dbaseRecords.begin(), qdr::dbaseRecords.end(), reg,
                                [](const qdr::DbaseRec& r, const std::string& key) { return r.reg < key; });
    }
    std::string reg_;
};

class IdentityChangesTest : public EngineTest {
protected:
    void TearDown() override {
        // One test switches respawns off, and the setting is global, so it would carry over into
        // the next test.
        qdr::GUID_CHANGES.value = qdr::GUID_CHANGES.defaultValue;
        EngineTest::TearDown();
    }

    // A DLH A320 flying in the simulator, its first record received.
    static qdr::LiveAc& flying(RecordSpec spec) {
        qdr::LiveAc& ac = addLive(spec);
        ac.simStatus = SimStatus::active;
        ac.objectId = 77;
        ac.setMoveState(MoveState::flying);
        ac.liveryTitle = "Lufthansa A320";
        // The livery is held both by the aircraft and in the memory under its id, so that a test
        // can see whether a change of identity clears the two together.
        qdr::liveryMemory[ac.trafficId] = ac.liveryTitle;
        ac.origin = "FRA";
        ac.destination = "AMS";
        return ac;
    }
    // The next record of the same aircraft, 5 s later; true when its position was applied.
    static bool receive(RecordSpec spec, const std::string& origin = "FRA",
                               const std::string& destination = "AMS") {
        // The spec is a copy, so the caller's time does not advance. The result compares the time
        // of the front aircraft with that of the record, so the list must hold just the aircraft
        // under test.
        spec.dataTime += 5.0;
        qdr::TrafficRecord record = trafficRecord(spec);
        record.origin = origin;
        record.destination = destination;
        qdr::lf_applyTrafficRecord(record);
        return qdr::liveAcList.front().lastDataTime == spec.dataTime;
    }
};

TEST_F(IdentityChangesTest, ANewCallsignInFlightRespawnsWithoutApplyingThePosition) {
    RecordSpec spec;
    qdr::LiveAc& ac = flying(spec);
    spec.callsign = "DLH9AB";
    EXPECT_FALSE(receive(spec));
    EXPECT_EQ(ac.callsign, "DLH9AB");
    EXPECT_EQ(ac.origCallsign, "DLH9AB");
    EXPECT_EQ(ac.simStatus, SimStatus::liveryrespawn);
    // The object id set in flying() is queued once for removal.
    EXPECT_THAT(qdr::removeDeque, ElementsAre(77U));
    // Same livery: the aircraft keeps its motion state.
    EXPECT_EQ(ac.liveryTitle, "Lufthansa A320");
    EXPECT_EQ(ac.moveState, MoveState::flying);
    EXPECT_THAT(logText(), HasSubstr("          DLH9AB            FRA->AMS respawns"));
}

TEST_F(IdentityChangesTest, WhatChangesTheIdentityAndWhatRespawns) {
    struct Case {
        const char* what;
        std::string callsign;
        std::string registration;  // of the record; the aircraft has D-AIBA
        std::string origin;
        std::string destination;
        bool respawns;
        std::string expectedCallsign;
        std::string expectedRegistration;
        std::string expectedAirlineType;
    };
    // One end of the route may change without a respawn, but FRA-AMS becoming MUC-LHR changes both
    // and forces one. A registration of the same airline is taken over silently, while G-EUPA
    // changes the airline to BAW and respawns. The last case has no type in the database, and the
    // aircraft must end with A319 and not with an empty type.
    const Case cases[] = {
        {"the same", "DLH123", "D-AIBA", "FRA", "AMS", false, "DLH123", "D-AIBA", "DLH A319"},
        {"only the destination changed", "DLH123", "D-AIBA", "FRA", "MUC", false, "DLH123", "D-AIBA", "DLH A319"},
        {"a new route", "DLH123", "D-AIBA", "MUC", "LHR", true, "DLH123", "D-AIBA", "DLH A319"},
        {"a registration of the same airline", "DLH123", "D-AINA", "FRA", "AMS", false, "DLH123", "D-AINA", "DLH A319"},
        {"a registration of another airline", "BAW12", "G-EUPA", "FRA", "AMS", true, "BAW12", "G-EUPA", "BAW A319"},
        {"a ghost of the live flight", "DLH123_", "D-AIBA", "FRA", "AMS", false, "DLH123", "D-AIBA", "DLH A319"},
        {"no callsign at all", "@@@@@@@@", "D-AIBA", "FRA", "AMS", false, "DLH123", "D-AIBA", "DLH A319"},
        {"another airline's registration without a type", "BAW12", "G-NOTY", "FRA", "AMS", true, "BAW12", "G-NOTY",
         "BAW A319"},
    };
    // A registration the database lists without its type.
    const ScopedDbaseRecord noType({"G-NOTY", "BAW", "", "BAW", false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset, receive() would look at the aircraft of an earlier case at the front
        // of the list.
        qdr::gf_resetTrafficLists();
        RecordSpec spec;
        spec.registration = "D-AIBA";
        qdr::LiveAc& ac = flying(spec);
        ac.airline = "DLH";
        spec.callsign = c.callsign;
        spec.registration = c.registration;
        const bool applied = receive(spec, c.origin, c.destination);
        EXPECT_EQ(ac.simStatus == SimStatus::liveryrespawn, c.respawns);
        // The position of a ghost's record is never applied; others only when there is no respawn.
        EXPECT_EQ(applied, !c.respawns && c.callsign != "DLH123_");
        EXPECT_EQ(ac.callsign, c.expectedCallsign);
        EXPECT_EQ(ac.registration, c.expectedRegistration);
        EXPECT_EQ(ac.airline + " " + ac.acType, c.expectedAirlineType);
    }
}

// In contrast to a new callsign of the same airline, the old livery no longer fits, so the title
// and its memory entry both go. The motion state returns to birth, with the earlier state kept in
// prevMoveState.
TEST_F(IdentityChangesTest, AnotherAirlineResetsTheLiveryAndChoosesTheFirstMotionStateAnew) {
    RecordSpec spec;
    spec.registration = "D-AIBA";
    qdr::LiveAc& ac = flying(spec);
    spec.callsign = "BAW12";
    spec.registration = "G-EUPA";
    receive(spec);
    EXPECT_EQ(ac.simStatus, SimStatus::liveryrespawn);
    EXPECT_TRUE(ac.liveryTitle.empty());
    EXPECT_EQ(qdr::liveryMemory.count(ac.trafficId), 0U);
    EXPECT_EQ(ac.moveState, MoveState::birth);
    EXPECT_EQ(ac.prevMoveState, MoveState::flying);
}

TEST_F(IdentityChangesTest, WithoutRespawnsTheIdentityIsTakenAndThePositionApplied) {
    // With the setting off, the same change from DLH to BAW leads to neither a respawn nor a
    // removal.
    qdr::GUID_CHANGES.value = false;
    RecordSpec spec;
    spec.registration = "D-AIBA";
    qdr::LiveAc& ac = flying(spec);
    spec.callsign = "BAW12";
    spec.registration = "G-EUPA";
    EXPECT_TRUE(receive(spec));
    EXPECT_EQ(ac.callsign, "BAW12");
    EXPECT_EQ(ac.airline, "BAW");
    EXPECT_EQ(ac.simStatus, SimStatus::active);
    // The object keeps its livery and motion.
    EXPECT_EQ(ac.liveryTitle, "Lufthansa A320");
    EXPECT_EQ(qdr::liveryMemory[ac.trafficId], "Lufthansa A320");
    EXPECT_EQ(ac.moveState, MoveState::flying);
    EXPECT_TRUE(qdr::removeDeque.empty());
}

TEST_F(IdentityChangesTest, NothingIsTakenOverWhileDepartingOrOnApproachAndABufferedAircraftTakesAll) {
    RecordSpec spec;
    qdr::LiveAc& ac = flying(spec);
    // The approach flag alone holds back the new callsign, yet the position still counts, so the
    // aircraft goes on following its data.
    ac.motion.approach = true;
    RecordSpec renamed = spec;
    renamed.callsign = "DLH9AB";
    EXPECT_TRUE(receive(renamed));
    EXPECT_EQ(ac.callsign, "DLH123");

    // The aircraft above belongs to the list cleared here, so its reference is not used again.
    qdr::gf_resetTrafficLists();
    qdr::LiveAc& buffered = addLive(spec);
    renamed.registration = "D-AINA";
    qdr::TrafficRecord record = trafficRecord(renamed);
    record.origin = "FRA";
    // The check is called directly on an aircraft that was never made active. It takes callsign,
    // registration and origin together, and returns true because no respawn stands in the way of
    // the position.
    EXPECT_TRUE(qdr::lf_checkIdentityChanges(buffered, record));
    EXPECT_EQ(buffered.callsign, "DLH9AB");
    EXPECT_EQ(buffered.registration, "D-AINA");
    EXPECT_EQ(buffered.origin, "FRA");
}

}  // namespace
}  // namespace hmor::test
