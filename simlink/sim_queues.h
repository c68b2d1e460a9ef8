#pragma once
// The outgoing SimConnect queues that the engine fills and the SimConnect thread sends once per
// simulator frame: the position double buffer, client events, creations and removals, all
// under simQueueMutex; and the request-error state that stops all sending until the next run.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/engine_shared.h"

namespace qdr {

// Eight doubles in the order of the AI position definition (402).
struct AiPositionBlock {
    double latitude = 0.0;       // degrees
    double longitude = 0.0;      // degrees
    double pitch = 0.0;          // radians
    double bank = 0.0;           // radians
    double heading = 0.0;        // radians, true
    double altitude = 0.0;       // feet
    double verticalSpeed = 0.0;  // feet per second
    double airspeedTrue = 0.0;   // knots
};
static_assert(sizeof(AiPositionBlock) == 64);

struct AiPositionCmd {
    AiPositionBlock block;
    uint32_t objectId = 0;
};

struct AiEventCmd {
    uint32_t objectId = 0;
    uint32_t event = 0;  // client event id 206..222
    uint32_t data = 0;
    bool operator==(const AiEventCmd&) const = default;
};

// Guards the four queues, the send buffer and every request sent from a thread other than the
// SimConnect thread. The engine's buffer swap and the frame flush only try-lock it.
extern std::mutex simQueueMutex;
extern std::array<std::vector<AiPositionCmd>, 2> positionBuffers;
extern std::vector<AiPositionCmd>* positionFillBuffer;  // the engine's alone, filled without a lock
extern std::vector<AiPositionCmd>* positionSendBuffer;  // under simQueueMutex
extern std::vector<AiEventCmd> eventQueue;
extern std::vector<AiCreateCmd> createQueue;
extern std::vector<uint32_t> removeQueue;
extern std::atomic<bool> simRequestError;

// Before each run: room for 256 entries in the buffers and lists, the request error cleared,
// and the jump test starts afresh.
void gf_resetSimConnectQueues();
void gf_queueAcCreation(const AiCreateCmd& command);
// Takes a creation of this record back that still waits in the queue (the simulator holds
// creations back until it names objects): true when one was taken.
bool gf_withdrawQueuedCreation(uint32_t recordId);
void gf_queueAcRemoval(uint32_t objectId);
// The engine's per-tick exchange of the two position buffers; when the lock is busy the fill
// buffer is emptied and false returned.
bool gf_swapPositionBuffers();
// Sends the removals queued for the next frame and these objects' at once, without waiting for
// a frame (none comes while the simulator is paused): the number of removals sent.
int gf_removeObjectsNow(const std::vector<uint32_t>& objectIds);
// Sends at once the removal of every object the simulator made for this connection's creations
// that no removal was sent for yet, identified or not: at the close of a run none stays behind.
// The number of removals sent.
int gf_removeOwnObjectsNow();
// A request failed: status and log, queues discarded from now on, and the run ends with
// SIMCONNECT ERROR (restart after 9 s) unless a stop was requested before.
void gf_simConnectRequestError();
// The creations sent to the simulator and not yet identified, refused or given up; their
// outcome is on the new-object list by the time they no longer count. Any thread.
std::size_t gf_unidentifiedCreations();
// A creation sent whose object the simulator has not named yet.
struct CreationNotMade {
    std::string atcId;
    SteadyTime sentAt{};  // on the program's clock
};
// The creations the simulator has not yet named an object for, those given up included, oldest
// first: only these may still bring an object that no removal reaches. Any thread.
std::vector<CreationNotMade> gf_creationsNotYetMade();
std::size_t gf_creationsAwaitingObject();

}  // namespace qdr
