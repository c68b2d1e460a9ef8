#include "ai_traffic/engine_tick.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "ai_traffic/created_objects.h"
#include "ai_traffic/creation_handover.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/live_update.h"
#include "ai_traffic/parking_run.h"
#include "ai_traffic/static_parking.h"
#include "ai_traffic/traffic_intake.h"
#include "core/clock.h"
#include "core/geometry.h"
#include "core/log.h"
#include "simlink/ai_commands.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"

namespace qdr {

namespace {

void lf_updateLiveAircraft() {
    bool anyErased = false;
    for (std::size_t i = 0; i < liveAcList.size(); ++i) anyErased = updateLiveAc(liveAcList[i]) || anyErased;
    if (anyErased) gf_eraseFlaggedLiveAc();
}

bool lf_onAddingStack(uint32_t trafficId) {
    return std::find(addingStack.begin(), addingStack.end(), trafficId) != addingStack.end();
}

// Another live aircraft under this callsign is in the simulator or its creation is requested:
// a second object with the same ATC id could not be told apart.
bool lf_callsignTaken(const LiveAc& ac) {
    return std::any_of(liveAcList.begin(), liveAcList.end(), [&](const LiveAc& other) {
        if (other.trafficId == ac.trafficId || other.callsign != ac.callsign) return false;
        switch (other.simStatus) {
            case SimStatus::active:
            case SimStatus::liveryrespawn:
                return true;
            case SimStatus::adding2sim:
                return !lf_onAddingStack(other.trafficId);
            default:
                return false;
        }
    });
}

AiCreateCmd lf_creationOf(const LiveAc& ac) {
    AiCreateCmd command;
    command.position = gf_initPositionOf(ac.posBlock);
    command.callsign = ac.callsign;
    command.title = ac.liveryTitle;
    command.recordId = ac.trafficId;
    return command;
}

// Last in, first out: the aircraft spawned last is requested first.
void lf_requestCreationFromStack() {
    if (addingStack.empty()) return;
    const uint32_t trafficId = addingStack.back();
    addingStack.pop_back();
    LiveAc* ac = gf_findLiveAc(trafficId);
    if (ac == nullptr) return;
    if (ac->cancelPending) {
        // Its removal came while it waited here: nothing was sent, so nothing is created.
        ac->cancelPending = false;
        ac->eraseCancelled = true;
        return;
    }
    if (ac->callsign.empty()) {
        gf_logWarning(fmt::format("{} {} objectid = 0?", "lf_handleAddingStack", ac->longLabel()));
        ac->eraseNow = true;
    } else if (lf_callsignTaken(*ac)) {
        gf_logWarning(fmt::format("{} callsign {} already live or pending, not created, hexid:{:x}",
                                  "lf_handleAddingStack", ac->callsign, ac->trafficId));
        ac->eraseNow = true;
    } else if (!gf_withinCreationReach({ac->posBlock.latitude, ac->posBlock.longitude})) {
        // The user moved away while it waited here.
        gf_withdrawCreationOutOfReach(*ac);
    } else {
        liveCreateDeque.push_back(lf_creationOf(*ac));
    }
}

// The first live creation whose position (where the aircraft is when its object is expected)
// lies within the object search's reach; those beyond it, before it, are withdrawn. False when
// none was sent.
bool lf_sendLiveCreation() {
    while (!liveCreateDeque.empty()) {
        AiCreateCmd creation = std::move(liveCreateDeque.front());
        liveCreateDeque.pop_front();
        LiveAc* ac = gf_findLiveAc(creation.recordId);
        if (ac != nullptr) {
            gf_sendingCreation(*ac, creation);
            if (!gf_withinCreationReach({creation.position.latitude, creation.position.longitude})) {
                gf_withdrawCreationOutOfReach(*ac);
                continue;
            }
        }
        gf_queueAcCreation(creation);
        return true;
    }
    return false;
}

void lf_requestObjectsAroundUser() {
    gf_reportRequestFailure(gf_requestObjectsAroundUser(objectSearchRadius.load()),
                            "SimConnect request ac within range fails");
}

}  // namespace

void lf_paceSimRequests() {
    const int64_t tick = tickCounter.load();
    if (tick % 10 == 0 && !removeDeque.empty()) {
        gf_queueAcRemoval(removeDeque.front());
        removeDeque.pop_front();
    }
    if (tick % 50 != 0) return;
    if (lf_sendLiveCreation()) return;
    if (!staticCreateDeque.empty()) {
        gf_queueAcCreation(staticCreateDeque.front());
        staticCreateDeque.pop_front();
    }
    if (!parkActionList.empty()) lf_detcs();
}

void lf_handleAddingStack() {
    const SteadyTime tickStart = gf_steadyNow();
    gf_handleNewObjectIds();
    lf_updateLiveAircraft();
    gf_swapPositionBuffers();
    lf_paceSimRequests();
    gf_continueParkingRun();
    gf_takeQueuedTraffic(tickStart);
    lf_requestCreationFromStack();
    const int64_t tick = tickCounter.load();
    if (tick % 20 == 0) lf_requestObjectsAroundUser();
    if (tick % 100 == 0) engineUserAcData.set(gf_requestUserAcPosition());
    ++tickCounter;
}

}  // namespace qdr
