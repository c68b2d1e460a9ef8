/*
 * Carries commands for the simulator's aircraft from the code that queues them to SimConnect.
 * Positions are filled into one buffer and swapped to the sending side, while events, creations
 * and removals wait in queues; gf_flushSimQueues sends them in that order under simQueueMutex.
 * Creations that are not sent are reported to their records only after the mutex is released.
 * Removals and single requests can also go out at once, under the same mutex. A failed creation or
 * removal call raises simRequestError, after which a flush discards the queues instead of sending
 * them.
 */
#include "simlink/sim_queues.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/app_shell.h"
#include "core/guarded.h"
#include "core/log.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/time_version.h"
#include "simlink/creations.h"
#include "simlink/own_objects.h"
#include "simlink/sim_client.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_request.h"
#include "simlink/user_aircraft.h"

namespace qdr {

// Guards the queues, the swap of the position buffers and the connection handle. It is not
// recursive, so nothing called while it is held may lock it again.
std::mutex simQueueMutex;
// One buffer is filled while the other waits to be sent; a swap exchanges only the two pointers,
// so no command is copied.
std::array<std::vector<AiPositionCmd>, 2> positionBuffers;
std::vector<AiPositionCmd>* positionFillBuffer = &positionBuffers[0];
std::vector<AiPositionCmd>* positionSendBuffer = &positionBuffers[1];
std::vector<AiEventCmd> eventQueue;
std::vector<AiCreateCmd> createQueue;
std::vector<uint32_t> removeQueue;
// Set by gf_simConnectRequestError and cleared by gf_resetSimConnectQueues.
std::atomic<bool> simRequestError{false};

HANDLE hSimConnect = nullptr;
std::vector<AddedObject> addedObjectIds;
std::atomic<uint64_t> objectSearchCount{0};

namespace {

// The request id of the next creation (SimConnect thread only).
uint32_t nextCreationRequest = 0;

constexpr std::size_t queueReserve = 256;
// The simulator keeps this much of a tail number (the ATC id by which a creation is found).
constexpr std::size_t atcIdLength = 12;

template <typename T>
void lf_reserve(std::vector<T>& list) {
    // clear() keeps the capacity, so a list that is only cleared need not allocate again until it
    // passes 256 entries.
    if (list.capacity() < queueReserve) list.reserve(queueReserve);
}

void lf_discardQueues() {
    // Only the sending side is emptied; the fill buffer is left to the code that fills it.
    positionSendBuffer->clear();
    eventQueue.clear();
    createQueue.clear();
    removeQueue.clear();
}

void lf_sendPositions(HANDLE handle) {
    for (auto& command : *positionSendBuffer) {
        if (gf_isUserObjectId(command.objectId)) continue;
        // The block goes out as raw bytes, so the layout of AiPositionBlock must match the data
        // definition registered as defineAiPosition.
        SimConnect_SetDataOnSimObject(handle, defineAiPosition, command.objectId, 0, 0, sizeof(AiPositionBlock),
                                      &command.block);
    }
    positionSendBuffer->clear();
}

void lf_sendEvents(HANDLE handle) {
    for (const auto& command : eventQueue) {
        const bool flaps = command.event == eventFlapsSet;
        // Flaps are sent between two releases of the simulator's AI control: eventFlapsSet makes
        // three calls, eventGearSet just one. The second release is left out when the event fails.
        // A failed event sets only the status message, not simRequestError.
        if (flaps) SimConnect_AIReleaseControl(handle, command.objectId, requestReleaseControl);
        const HRESULT result =
            SimConnect_TransmitClientEvent(handle, command.objectId, command.event, command.data, simEventGroup, 0);
        if (FAILED(result))
            gf_setStatusMessage(fmt::format("SimConnect TransmitClientEvent: {} fails", command.event), true);
        else if (flaps)
            SimConnect_AIReleaseControl(handle, command.objectId, requestReleaseControl);
    }
    eventQueue.clear();
}

// The simulator's initial position of a creation request.
SIMCONNECT_DATA_INITPOSITION lf_initPosition(const AiInitPosition& position) {
    SIMCONNECT_DATA_INITPOSITION init{};
    init.Latitude = position.latitude;
    init.Longitude = position.longitude;
    init.Altitude = position.altitude;
    init.Pitch = position.pitch;
    init.Bank = position.bank;
    init.Heading = position.heading;
    init.OnGround = position.onGround;
    init.Airspeed = position.airspeed;
    return init;
}

// Sends one creation and remembers it under the ATC id the simulator gives the object: the
// callsign, cut to what the simulator keeps. A second creation with the ATC id of one still
// loading or not yet shown is refused: the engine keeps one aircraft an ATC id.
void lf_createAcInSim(HANDLE handle, const AiCreateCmd& command, std::vector<uint32_t>& refused) {
    // Callsigns that differ only after the 12th character count as the same: ABCDEFGHIJKL1 and
    // ABCDEFGHIJKL2 both become ABCDEFGHIJKL, and the second is refused while the first is
    // pending.
    const std::string atcId = command.callsign.substr(0, atcIdLength);
    if (gf_atcIdBeingCreated(atcId)) {
        gf_logWarning(fmt::format("! creation refused, callsign {} is still being created, hexid:{}", atcId,
                                  command.recordId));
        // A record id of 0 means there is no record to tell.
        if (command.recordId != 0) refused.push_back(command.recordId);
        return;
    }
    const uint32_t requestId = firstCreationRequestId + nextCreationRequest;
    // Ids run from 0x10000 to 0x100FFFF and then start again, which keeps them inside the range
    // gf_isCreationRequestId accepts.
    nextCreationRequest = (nextCreationRequest + 1) % creationRequestIdCount;
    const HRESULT result = SimConnect_AICreateNonATCAircraft(handle, command.title.c_str(), atcId.c_str(),
                                                             lf_initPosition(command.position), requestId);
    if (FAILED(result)) {
        gf_logWarning(fmt::format("! Simcon call to create ac in sim failed, hexid:{}, liv: '{}', callsign: {})",
                                  command.recordId, command.title, command.callsign));
        gf_simConnectRequestError();
        return;
    }
    DWORD packetId = 0;
    // Must directly follow the creation call, as any other call on the handle would have a packet
    // id of its own. A later exception names the refused creation by this id. If it cannot be
    // read, the creation is still noted, with packet 0, under its ATC id and request id.
    if (FAILED(SimConnect_GetLastSentPacketID(handle, &packetId))) {
        gf_logWarning("GetLastSentPacketID");
        packetId = 0;
    }
    gf_noteCreationSent(packetId, command.recordId, atcId, requestId);
}

// Sends the queued creations the gate lets out, in order; those it holds stay queued in order.
// A simulator that named no object within a creation's bound is sent none: each is ended.
void lf_sendCreations(HANDLE handle, std::vector<uint32_t>& refused, std::vector<uint32_t>& unsent) {
    std::vector<AiCreateCmd> held;
    for (auto& command : createQueue) {
        // The gate is asked again for each command, so one flush may send some creations and hold
        // others.
        switch (gf_creationGate()) {
            case CreationGate::send:
                lf_createAcInSim(handle, command, refused);
                break;
            case CreationGate::hold:
                held.push_back(std::move(command));
                break;
            case CreationGate::refuse:
                if (command.recordId != 0) unsent.push_back(command.recordId);
                break;
        }
    }
    createQueue.swap(held);
}

// Sends one removal; false when nothing was sent. An own object is removed once: a second
// removal (the close-down's, of an object the link removed a moment before) is not sent.
bool lf_removeAcFromSim(HANDLE handle, uint32_t objectId) {
    if (gf_simGone()) return false;
    if (gf_isUserObjectId(objectId)) {
        gf_logWarning(fmt::format("SimConnect call to remove ac with objectid {}", gf_objectId2Str(objectId)));
        return false;
    }
    // Claimed last, so that a removal turned away by the checks above does not use up the object's
    // single claim.
    if (!gf_claimRemoval(objectId)) return false;
    if (FAILED(SimConnect_AIRemoveObject(handle, objectId, requestRemoveAc))) {
        gf_logWarning(fmt::format("{} !SimConnect call to remove AI ac from sim failed, id {}?", gf_timeNowHHMMSS(),
                                  gf_objectId2Str(objectId)));
        gf_simConnectRequestError();
        return false;
    }
    return true;
}

void lf_queueFailedCreations(const std::vector<uint32_t>& recordIds, CreateFailure reason) {
    for (uint32_t recordId : recordIds) gf_queueCreateFailed(recordId, reason);
}

}  // namespace

// Empties no queue: it raises capacities and clears the error flag, so that flushes send again.
void gf_resetSimConnectQueues() {
    {
        std::lock_guard lock(simQueueMutex);
        for (auto& buffer : positionBuffers) lf_reserve(buffer);
        lf_reserve(createQueue);
        lf_reserve(removeQueue);
        lf_reserve(pendingCreationList);
        lf_reserve(addedObjectIds);
    }
    simRequestError = false;
    gf_resetJumpReference();
}

void gf_queueAcCreation(const AiCreateCmd& command) {
    std::lock_guard lock(simQueueMutex);
    createQueue.push_back(command);
}

void gf_queueAcRemoval(uint32_t objectId) {
    std::lock_guard lock(simQueueMutex);
    removeQueue.push_back(objectId);
}

bool gf_swapPositionBuffers() {
    // The caller never waits for a flush in progress: if the mutex is taken, this batch of
    // positions is dropped and false returned. Two swaps without a flush between them discard the
    // older batch, so only the newest positions are sent.
    std::unique_lock lock(simQueueMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        positionFillBuffer->clear();
        return false;
    }
    std::swap(positionFillBuffer, positionSendBuffer);
    positionFillBuffer->clear();
    return true;
}

int gf_removeObjectsNow(const std::vector<uint32_t>& objectIds) {
    std::lock_guard lock(simQueueMutex);
    if (hSimConnect == nullptr) return 0;
    int sent = 0;
    // Queued removals go first, then the caller's. as_const gives both pointers the same type,
    // which the braced list needs. Unlike a flush, this waits for the mutex and sends even after a
    // request error. The result counts requests sent, not objects confirmed as gone.
    for (const std::vector<uint32_t>* ids : {&std::as_const(removeQueue), &objectIds})
        for (uint32_t objectId : *ids)
            if (lf_removeAcFromSim(hSimConnect, objectId)) ++sent;
    removeQueue.clear();
    return sent;
}

int gf_removeOwnObjectsNow() {
    std::lock_guard lock(simQueueMutex);
    if (hSimConnect == nullptr) return 0;
    int sent = 0;
    for (uint32_t objectId : gf_ownObjectsNotRemoved())
        if (lf_removeAcFromSim(hSimConnect, objectId)) ++sent;
    return sent;
}

// Called with simQueueMutex held by the creation and removal senders, so it must not lock it. The
// flush under way goes on; the flag takes effect at the next one.
void gf_simConnectRequestError() {
    gf_setStatusMessage("SimConnect request error", true);
    simRequestError = true;
    gf_requestExit(ExitReason::simconnectError, 9);
}

// The request runs with the mutex held, so it must not call the queueing functions here, which
// would deadlock. An empty result means nothing was sent, as opposed to a failed HRESULT.
std::optional<HRESULT> gf_sendSimRequest(const std::function<HRESULT(HANDLE)>& request) {
    std::lock_guard lock(simQueueMutex);
    // Nothing goes to a simulator that is gone: every call would fail.
    if (hSimConnect == nullptr || gf_simGone()) return std::nullopt;
    return request(hSimConnect);
}

void gf_setSimConnection(HANDLE handle) {
    std::lock_guard lock(simQueueMutex);
    // The mutex ensures that no send here is halfway through with the old handle; after nullptr is
    // set, the senders here do nothing.
    hSimConnect = handle;
}

void gf_flushSimQueues() {
    std::vector<uint32_t> refused;
    std::vector<uint32_t> unsent;
    {
        std::unique_lock lock(simQueueMutex, std::try_to_lock);
        // When the mutex is busy or there is no connection, everything stays queued for a later
        // flush.
        if (!lock.owns_lock() || hSimConnect == nullptr) return;
        if (simRequestError.load()) {
            lf_discardQueues();
            return;
        }
        const HANDLE handle = hSimConnect;
        lf_sendPositions(handle);
        lf_sendEvents(handle);
        lf_sendCreations(handle, refused, unsent);
        for (uint32_t objectId : removeQueue) lf_removeAcFromSim(handle, objectId);
        // Removals that were turned away or failed are dropped as well, not tried again.
        removeQueue.clear();
    }
    // The engine takes newObjectMutex before simQueueMutex: never the other way round.
    lf_queueFailedCreations(refused, CreateFailure::duplicateCallsign);
    lf_queueFailedCreations(unsent, CreateFailure::notIdentified);
}

void gf_ageSimCreations() {
    gf_ageCreations();
    const uint64_t now = objectSearchCount.load();
    // Age is counted in object searches, not in time: added at search 37 with the count now 40, an
    // entry is 3 old. The subtraction is unsigned, so addedAtSearch must not be greater than the
    // count, or the entry would go at once.
    std::erase_if(addedObjectIds,
                  [&](const AddedObject& a) { return now - a.addedAtSearch >= unidentifiedMemorySearches; });
}

// Takes simQueueMutex through the queue, so it must not be called with it held; the removal goes
// out with a later flush.
void gf_removeGivenUpObject(uint32_t objectId) { gf_queueAcRemoval(objectId); }

bool gf_withdrawQueuedCreation(uint32_t recordId) {
    std::lock_guard lock(simQueueMutex);
    // True means the creation was still waiting, held ones included, and will not be sent. False
    // means it has left the queue or was never in it. An id of 0 would withdraw every queued
    // creation without a record.
    return std::erase_if(createQueue, [&](const AiCreateCmd& c) { return c.recordId == recordId; }) > 0;
}

}  // namespace qdr
