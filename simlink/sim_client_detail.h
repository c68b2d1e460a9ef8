#pragma once
// Inside the simulator link: the connection handle, the lists only the SimConnect thread
// touches, and the steps of the thread that tests drive one by one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "platform/simconnect.h"
#include "simlink/creations.h"

namespace qdr {

// The open connection; written and read under simQueueMutex (the SimConnect thread reads its
// own copy). Cleared before the connection is closed.
extern HANDLE hSimConnect;
void gf_setSimConnection(HANDLE handle);

// Waits are counted in requests for the objects around the user (request 101): a created object
// can only be found in their replies, and the engine sends them only while it ticks (every 20
// ticks), so a paused flight ages nothing. Counted when sent, by any thread.
extern std::atomic<uint64_t> objectSearchCount;

// An object the simulator announced and the by-type reply has not shown yet.
struct AddedObject {
    uint32_t objectId = 0;
    uint64_t addedAtSearch = 0;
};

// How many searches an announced object that was not identified is remembered: longer than a
// creation waits for its answer, so that another's aircraft that waited for a creation still
// loading under its ATC id is still named as another's when that creation ends.
inline constexpr uint64_t unidentifiedMemorySearches = unansweredCreationSearches + 300;

// SimConnect thread only.
extern std::vector<AddedObject> addedObjectIds;
extern bool asGenLogged;
// The "Sim" event has reported the simulator running on this connection: a flight loaded
// before that is the first one.
extern bool simSeenRunning;

// Subscribes, defines, maps and groups; each call's packet id is kept to name the call when the
// simulator refuses a name of it.
void gf_setupSimConnect(HANDLE handle);
// 0,0: the simulator has given the user aircraft no position yet.
bool gf_nearZeroPosition(double latitude, double longitude);
// The set-up call a packet id belongs to, as "the system event 'Frame'"; empty when none.
std::string gf_setupCallOfPacket(uint32_t packetId);
// One poll of the connection: SimConnect_CallDispatch with the link's handlers, called again
// until a call brings no message (or a few hundred were handled, the rest waiting for the next
// poll). The handlers let no exception out: the failure of a handler, if any, is thrown once
// the library's call has returned. A dispatch that fails (the simulator is gone without QUIT)
// ends the run as QUIT does. Gives the number of messages handled.
std::size_t gf_dispatchSimMessages(HANDLE handle);
// An exception of the simulator: named in the log, and the creation whose packet it names
// ended at once (sim_exceptions.cpp).
void gf_onSimException(const SIMCONNECT_RECV_EXCEPTION& exception);
// Refused flight plans are reported afresh (a new run).
void gf_resetFlightPlanReports();
// The frame handler: sends the queues in the order positions, events, creations, removals.
void gf_flushSimQueues();
// Gives up creations that waited too long (creations.h) and forgets announced objects that were
// never shown.
void gf_ageSimCreations();
// An object of this connection that the link gives up on: removed with the next frame, once.
void gf_removeGivenUpObject(uint32_t objectId);
// The simulator is gone: once per run, SIM WAS CLOSED unless a stop was requested before.
void gf_onSimDisconnected();
// It was handled in this run.
bool gf_simDisconnectHandled();
void gf_resetSimDisconnected();
void gf_updateParkAirportFromUser();
void gf_onUserModel(std::string_view model);
// The jump test compares with nothing until the next user data.
void gf_resetJumpReference();

}  // namespace qdr
