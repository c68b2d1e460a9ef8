#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/geometry.h"
#include "core/time_version.h"
#include "simlink/ai_commands.h"
#include "simlink/sim_ids.h"
#include "tests/simlink/simlink_fixture.h"

namespace qp = qdr::platform;
using hmor::test::logText;
using hmor::test::occurrences;
using hmor::test::SimLinkTest;
using hmor::test::takeNewObjects;
using qdr::NewObjectEntry;
using qdr::NewObjectKind;

namespace {

using DispatchTest = SimLinkTest;

TEST_F(DispatchTest, UserDataIsStoredWithItsObjectIdAndZuluTime) {
    qdr::rtProfessional = 1;
    sim.setUserObjectId(9);
    sim.setZuluClock({3600, 32, 2024});
    auto user = sim.userAircraft();
    user.altitude = -20.0;
    user.groundVelocity = 140.0;
    user.lightStates = 5;
    sim.setUserAircraft(user);
    connect();
    userDataAt(50.0, 8.0);
    const auto data = qdr::userAcData.get();
    EXPECT_EQ(data.latitude, 50.0);
    EXPECT_EQ(data.altitude, 0.0);
    EXPECT_EQ(data.groundVelocity, 140.0);
    EXPECT_EQ(data.zuluDayOfYear, 32);
    EXPECT_EQ(data.lightStates, 5);
    EXPECT_EQ(qdr::userObjectId.load(), 9u);
    EXPECT_EQ(qdr::simZuluEpochTime.load(), 1706749200);  // 2024-02-01 01:00:00 UTC
    // A date no calendar holds leaves the time as it was.
    sim.setZuluClock({3600, std::numeric_limits<int64_t>::max(), 2024});
    userDataAt(50.0, 8.0);
    EXPECT_EQ(qdr::simZuluEpochTime.load(), 1706749200);
    // The one-second beat: on-ground known only once the position is.
    SimConnect_RequestDataOnSimObject(handle, qdr::requestUserOnGround, qdr::defineUserOnGround,
                                          SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND);
    user = sim.userAircraft();
    user.onGround = true;
    sim.setUserAircraft(user);
    sim.advanceSeconds(1);
    pump();
    EXPECT_TRUE(qdr::newUserData.load());
    EXPECT_TRUE(qdr::userOnGround.load());
    EXPECT_TRUE(qdr::userOnGroundKnown.load());
    qdr::rtProfessional = 0;
}

TEST_F(DispatchTest, JumpOfMoreThanTenNauticalMilesIsANewFlight) {
    const qdr::LatLon start{50.0, 8.0};
    const qdr::LatLon ten{50.0 + 10.0 / 60.0, 8.0};
    const qdr::LatLon more{ten.lat + 0.01 / 60.0, 8.0};
    ASSERT_LE(qdr::gf_distanceNM(start, ten), 10.0);
    ASSERT_GT(qdr::gf_distanceNM(start, more), 10.0);
    connect();
    userDataAt(0.0, 0.00005);  // (0, 0) is no position
    userDataAt(start.lat, start.lon);
    userDataAt(ten.lat, ten.lon);
    userDataAt(start.lat, start.lon);
    EXPECT_FALSE(qdr::exitRequested.load());
    userDataAt(more.lat, more.lon);
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::newFlight);
    EXPECT_EQ(qdr::exitDelay.load(), 45);
    EXPECT_NE(logText().find("Teleport"), std::string::npos);

    // A new run starts the comparison afresh.
    qdr::gf_resetExitState();
    qdr::gf_resetSimConnectQueues();
    userDataAt(start.lat, start.lon);
    EXPECT_FALSE(qdr::exitRequested.load());
}

TEST_F(DispatchTest, StandAtTheUserIsShownWhileOnTheGround) {
    qdr::standList = {qdr::Stand("A12", {}, {50.0, 8.0}, 0.0, 20.0, false, false, false)};
    qdr::gf_publishStands();
    connect();
    SimConnect_RequestDataOnSimObject(handle, qdr::requestUserOnGround, qdr::defineUserOnGround,
                                          SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND);
    userDataAt(50.0, 8.0, true);
    sim.advanceSeconds(1);  // on-ground becomes known
    pump();
    userDataAt(50.0001, 8.0, true);
    EXPECT_EQ(qdr::gf_windowGlobals().userStandText.get(), "A12");
    EXPECT_EQ(qdr::userStandName.get(), "A12");
    EXPECT_EQ(qdr::gf_standNameOfUserAc(), "A12");

    // A flight loaded while the user stands there hands the stand to the park airport.
    std::vector<std::string> reported;
    qdr::gf_setUserStandReporter([&](const std::string& stand) { reported.push_back(stand); });
    sim.setRunning(true);  // a flight ran before: this one is a new flight
    sim.loadFlight("flight.FLT");
    pump();
    EXPECT_EQ(reported, std::vector<std::string>{"A12"});

    userDataAt(50.01, 8.0, true);
    EXPECT_EQ(qdr::gf_windowGlobals().userStandText.get(), "");
    EXPECT_EQ(qdr::userStandName.get(), "");
    qdr::gf_updateParkAirportFromUser();
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(DispatchTest, TitleIsCutAndReadWithinTheMessage) {
    auto user = sim.userAircraft();
    user.title = std::string(60, 'x');
    user.atcModel = std::string(40, 'M');  // fills the 32-byte field without a NUL
    sim.setUserAircraft(user);
    connect();
    qdr::gf_requestUserAcTitleAndModel();
    pump();
    EXPECT_EQ(qdr::userTitle.get(), std::string(48, 'x'));
    // The model fills its 32 bytes without a NUL: it is read from those 32 bytes only.
    EXPECT_NE(logText().find("model raw: " + std::string(32, 'M') + "\n"), std::string::npos);
    EXPECT_EQ(qdr::gf_windowGlobals().userTitleText.get(), std::string(48, 'x'));
    EXPECT_NE(logText().find("          SimConnect: User aircraft title: " + std::string(48, 'x')), std::string::npos);

    // A reply whose block is shorter than its definition is logged and skipped.
    // (The block starts at the head's member dwData.)
    const std::size_t dataOffset = qp::gf_simObjectDataOffset();
    SIMCONNECT_RECV_SIMOBJECT_DATA head{};
    head.dwRequestID = qdr::requestUserData;
    head.dwObjectID = 1;
    std::vector<std::byte> bytes(dataOffset + 40);
    head.dwSize = static_cast<DWORD>(bytes.size());
    head.dwVersion = 1;
    head.dwID = SIMCONNECT_RECV_ID_SIMOBJECT_DATA;
    std::memcpy(bytes.data(), &head, dataOffset);
    sim.sendRawMessage(bytes);
    pump();
    EXPECT_NE(logText().find("! SimConnect data of request 109 too short: 40 bytes"), std::string::npos);
    EXPECT_EQ(qdr::userObjectId.load(), qdr::userObjectIdBeforeFirstReply);

    // A head that claims the whole user data block while only part of it arrived is not read.
    head.dwSize = static_cast<DWORD>(dataOffset + sizeof(qdr::UserAcData));
    std::memcpy(bytes.data(), &head, dataOffset);
    sim.sendRawMessage(bytes);
    sim.sendRawMessage(std::vector<std::byte>(6, std::byte{9}));  // not even a whole head
    pump();
    EXPECT_NE(logText().find(fmt::format("! SimConnect message of {} bytes is damaged", bytes.size())),
              std::string::npos);
    EXPECT_NE(logText().find("! SimConnect message of 6 bytes is damaged"), std::string::npos);
    EXPECT_EQ(qdr::userObjectId.load(), qdr::userObjectIdBeforeFirstReply);

    // A model reply shorter than its 32-byte field is skipped, not taken as "no model".
    head.dwRequestID = qdr::requestUserModel;
    std::vector<std::byte> model(dataOffset + 4);
    head.dwSize = static_cast<DWORD>(model.size());
    std::memcpy(model.data(), &head, dataOffset);
    std::memcpy(model.data() + dataOffset, "A32", 4);
    sim.sendRawMessage(model);
    pump();
    EXPECT_NE(logText().find("! SimConnect data of request 107 too short: 4 bytes"), std::string::npos);
    EXPECT_EQ(logText().find("model raw: A32\n"), std::string::npos);
}

}  // namespace
