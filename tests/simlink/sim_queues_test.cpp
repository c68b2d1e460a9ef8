/*
 * Checks how queued simulator commands are sent on a frame, and what becomes of them when the
 * queue lock is busy, a request has failed or no connection is open. The fixture connects, reports
 * a user position and creates two aircraft, then clears the recorded calls so that a test sees
 * just its own. A test fills the queues, runs frame() and compares the calls that the emulated
 * simulator recorded. Positions need a further step: they are collected in a fill buffer, which
 * has to be swapped before a frame can send them.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "simlink/ai_commands.h"
#include "simlink/sim_ids.h"
#include "tests/simlink/simlink_fixture.h"

namespace qp = qdr::platform;
using hmor::test::callNames;
using hmor::test::logText;
using hmor::test::SimLinkTest;
using hmor::test::statusText;

namespace {

class FlushTest : public SimLinkTest {
protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        connect();
        userDataAt(50.0, 8.0);  // the user object id becomes 1
        sim.installTitles({"Livery"});
        first = created("OBJ1");
        second = created("OBJ2");
        pump();
        // Comes last, after pump() has handled the replies, because the tests compare exact call
        // lists and counts that the set-up calls would spoil.
        sim.clearCalls();
    }
    // An object of this connection, taken from the simulator's AI as the link does it.
    uint32_t created(const char* atcId) {
        EXPECT_GE(SimConnect_AICreateNonATCAircraft(handle, "Livery", atcId, {50.0, 8.0, 1000.0, 0, 0, 0, 0, 0},
                                                    qdr::requestCreateAc),
                  0);
        // The create call returns a result code and not the object's id, so the last id in the
        // simulator's list is taken as the new one. That holds as long as nothing else creates an
        // object in between.
        const uint32_t id = sim.aiObjectIds().back();
        qdr::gf_releaseAndFreezeAc(id);
        return id;
    }
    // Writes to the fill buffer without taking simQueueMutex, which the removal queue needs. The
    // entry is not sent until gf_swapPositionBuffers has succeeded.
    void queuePosition(uint32_t objectId, double latitude) {
        qdr::AiPositionCmd command;
        command.objectId = objectId;
        command.block.latitude = latitude;
        command.block.altitude = 1500.0;
        qdr::positionFillBuffer->push_back(command);
    }
    static qdr::AiCreateCmd creation(const std::string& callsign, uint32_t recordId) {
        qdr::AiCreateCmd command;
        command.callsign = callsign;
        command.title = "Livery";
        command.recordId = recordId;
        return command;
    }
    static void queueRemoval(uint32_t objectId) {
        std::lock_guard lock(qdr::simQueueMutex);
        qdr::removeQueue.push_back(objectId);
    }
    // Looks at the send buffer and not the fill buffer, so a position that has not been swapped
    // yet does not count.
    static bool queuesEmpty() {
        std::lock_guard lock(qdr::simQueueMutex);
        return qdr::positionSendBuffer->empty() && qdr::eventQueue.empty() && qdr::createQueue.empty() &&
               qdr::removeQueue.empty();
    }

    uint32_t first = 0;
    uint32_t second = 0;
};

TEST_F(FlushTest, FrameSendsPositionsEventsCreationsRemovalsInThatOrder) {
    qdr::SimAc aircraft;
    aircraft.objectId = first;
    queuePosition(first, 51.25);
    queuePosition(qdr::userObjectId.load(), 1.0);  // never sent to the user aircraft or below
    ASSERT_TRUE(qdr::gf_swapPositionBuffers());
    queueRemoval(second);
    // Object id 0 is only logged: the one SimConnect_AIRemoveObject expected below belongs to
    // second.
    queueRemoval(0);
    qdr::gf_queueAcCreation(creation("DLH1", 20001));
    qdr::gf_setNavLights(first, 1);
    qdr::gf_setFlaps(aircraft, 2);
    frame();

    using V = std::vector<std::string_view>;
    // The removals were queued before the creation and the events, so this order comes from the
    // flush and not from the queueing. The first event is the nav lights one, sent without a
    // release; the flaps event has a release of control on either side. The packet id is queried
    // right after the creation, while that is still the last packet sent.
    EXPECT_EQ(callNames(sim.calls()),
              (V{"SimConnect_SetDataOnSimObject", "SimConnect_TransmitClientEvent", "SimConnect_AIReleaseControl",
                 "SimConnect_TransmitClientEvent", "SimConnect_AIReleaseControl", "SimConnect_AICreateNonATCAircraft",
                 "SimConnect_GetLastSentPacketID", "SimConnect_AIRemoveObject"}));
    const auto calls = sim.calls();
    EXPECT_EQ(calls[0].objectId, first);
    EXPECT_EQ(calls[0].id, qdr::defineAiPosition);
    EXPECT_EQ(calls[0].data, 64u);
    EXPECT_EQ(calls[3].id, qdr::eventFlapsSet);
    EXPECT_EQ(calls[3].data, 10240u);
    EXPECT_EQ(calls[7].objectId, second);
    EXPECT_EQ(sim.aiObject(first)->dataSets.at(0).values.at(0), 51.25);
    EXPECT_EQ(sim.aiObject(first)->state.altitude, 1500.0);
    EXPECT_NE(logText().find("==> SimConnect call to remove ac with objectid 0"), std::string::npos);
    ASSERT_EQ(qdr::pendingCreationList.size(), 1u);
    EXPECT_EQ(qdr::pendingCreationList[0].packetId, calls[5].packetId);
    EXPECT_TRUE(queuesEmpty());

    // A failing FLAPS_SET is preceded by one release only; the failure is shown, not an error.
    sim.clearCalls();
    sim.failNextCalls("SimConnect_TransmitClientEvent");
    qdr::gf_setFlaps(aircraft, 3);
    frame();
    EXPECT_EQ(callNames(sim.calls()), (V{"SimConnect_AIReleaseControl", "SimConnect_TransmitClientEvent"}));
    EXPECT_EQ(statusText(), "SimConnect TransmitClientEvent: 217 fails");
    EXPECT_FALSE(qdr::simRequestError.load());
}

TEST_F(FlushTest, BusyQueueLockSkipsTheFrameAndDropsTheTicksPositions) {
    qdr::gf_setNavLights(first, 1);
    // One promise reports that the lock is held, the other lets the holder go. Without waiting for
    // the first, frame() could run before the lock is taken and send the event.
    std::promise<void> locked;
    std::promise<void> release;
    std::jthread holder([&] {
        std::lock_guard lock(qdr::simQueueMutex);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    frame();
    EXPECT_TRUE(sim.calls().empty());
    queuePosition(first, 1.0);
    // The swap fails while the lock is held but empties the fill buffer all the same. The position
    // is lost and not late: the next frame sends just the event.
    EXPECT_FALSE(qdr::gf_swapPositionBuffers());
    EXPECT_TRUE(qdr::positionFillBuffer->empty());
    release.set_value();
    // Setting the promise does not mean the mutex is free yet; joining the holder does, so the
    // next frame cannot miss the lock again.
    holder.join();

    frame();  // the kept event goes out with the next frame
    ASSERT_EQ(sim.calls().size(), 1u);
    EXPECT_EQ(sim.calls()[0].id, qdr::eventNavLightsSet);
}

TEST_F(FlushTest, FailedRequestDiscardsTheQueuesUntilTheRunRestarts) {
    sim.failNextCalls("SimConnect_AICreateNonATCAircraft");
    qdr::gf_queueAcCreation(creation("DLH1", 20001));
    qdr::gf_queueAcCreation(creation("DLH2", 20002));
    queueRemoval(second);
    frame();
    // The rest of that frame is still sent.
    EXPECT_EQ(sim.callsOf("SimConnect_AICreateNonATCAircraft").size(), 2u);
    EXPECT_EQ(sim.callsOf("SimConnect_AIRemoveObject").size(), 1u);
    EXPECT_NE(logText().find("==> ! Simcon call to create ac in sim failed, hexid:20001, liv: 'Livery', callsign: DLH1)"),
              std::string::npos);
    EXPECT_EQ(statusText(), "SimConnect request error");
    EXPECT_TRUE(qdr::simRequestError.load());
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::simconnectError);
    EXPECT_EQ(qdr::exitDelay.load(), 9);

    sim.clearCalls();
    qdr::gf_setNavLights(first, 1);
    qdr::gf_queueAcCreation(creation("DLH3", 20003));
    queuePosition(first, 1.0);
    // The swap's result is not checked, as the point is what follows: with the error flag set,
    // frame() sends nothing and still leaves the queues empty, and the user position request is
    // held back too.
    qdr::gf_swapPositionBuffers();
    qdr::gf_requestUserAcPosition();
    frame();
    EXPECT_TRUE(sim.calls().empty());
    EXPECT_TRUE(queuesEmpty());

    qdr::gf_resetSimConnectQueues();  // the next run
    // Queued anew after the reset, because the earlier event was discarded and not kept. One call
    // is therefore expected and not two.
    qdr::gf_setNavLights(first, 1);
    frame();
    EXPECT_EQ(sim.calls().size(), 1u);
}

TEST_F(FlushTest, RequestsFromOtherThreadsNeedAnOpenConnection) {
    sim.failNextCalls("SimConnect_RequestDataOnSimObject");
    qdr::gf_requestUserAcTitleAndModel();  // the model request goes out although the title's failed
    const auto requests = sim.callsOf("SimConnect_RequestDataOnSimObject");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].id, qdr::requestUserModel);
    EXPECT_NE(logText().find("==> SimConnect request user ac title fails"), std::string::npos);
    EXPECT_TRUE(qdr::simRequestError.load());

    qdr::gf_resetSimConnectQueues();
    qdr::gf_setSimConnection(nullptr);
    sim.clearCalls();
    // The function passed in would succeed if its result counted, so false comes from the missing
    // connection.
    EXPECT_FALSE(qdr::gf_sendSimRequest([](HANDLE) { return S_OK; }));
    // Without a connection the last known position is still returned, here the latitude 50.0
    // reported in SetUp. A missing connection is not treated as a request error either, so the
    // flag stays clear below.
    EXPECT_EQ(qdr::gf_requestUserAcPosition().latitude, 50.0);
    qdr::gf_requestUserAcTitleAndModel();
    EXPECT_TRUE(sim.calls().empty());
    EXPECT_FALSE(qdr::simRequestError.load());
}

}  // namespace
