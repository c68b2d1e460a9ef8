#pragma once
// Inside the simulator link: the connection handle, the lists only the SimConnect thread
// touches, and the steps of the thread that tests drive one by one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/clock.h"
#include "platform/simconnect.h"

namespace qdr {

// The open connection; written and read under simQueueMutex (the SimConnect thread reads its
// own copy). Cleared before the connection is closed.
extern HANDLE hSimConnect;
void gf_setSimConnection(HANDLE handle);

// Waits are counted in requests for the objects around the user (request 101): a created object
// can only be found in their replies, and the engine sends them only while it ticks (every 20
// ticks), so a paused flight ages nothing. Counted when sent, by any thread.
extern std::atomic<uint64_t> objectSearchCount;

// A creation sent and not yet identified.
struct PendingCreation {
    uint32_t packetId = 0;
    uint32_t recordId = 0;
    std::string callsign;
    uint64_t sentAtSearch = 0;
    uint32_t requestId = 0;  // its own (sim_ids.h)
    uint32_t objectId = 0;   // the object the simulator made for it, once it has said so
    SteadyTime sentAt{};     // on the program's clock: how long the simulator has been at it
};
// A creation given up (aged out) before the simulator named its object: the object may still
// come, and is then removed; the close waits for it within its bound.
struct UnmadeCreation {
    uint32_t requestId = 0;
    std::string callsign;
    SteadyTime sentAt{};
};
// Whether the simulator names the objects of this connection's creations (ASSIGNED_OBJECT_ID):
// not known until it named one, or until a creation aged out without any named on the
// connection. Only for a simulator that names none is an object taken by its ATC id alone.
enum class SimObjectNaming { unknown, names, namesNone };
// An object the simulator announced and the by-type reply has not shown yet.
struct AddedObject {
    uint32_t objectId = 0;
    uint64_t addedAtSearch = 0;
};

// How many searches a creation waits to be identified (30 s of ticks), and how many an announced
// object that was not identified is remembered (5 minutes of ticks).
inline constexpr uint64_t creationTimeoutSearches = 150;
inline constexpr uint64_t unidentifiedMemorySearches = 1500;
// The callsigns of the run's creations that aged out are kept this many at most.
inline constexpr std::size_t expiredCreationsKept = 1000;

// SimConnect thread only.
extern std::vector<PendingCreation> pendingCreationList;
// Publishes the size of pendingCreationList for gf_unidentifiedCreations, and the creations
// whose object the simulator has not named yet (pending or aged out) for gf_creationsNotYetMade;
// called after each change of these lists, once the outcome of a creation that left them is on
// the new-object list.
void gf_notePendingCreations();
extern std::vector<AddedObject> addedObjectIds;
// Creations that aged out before their object was named, oldest first (at most
// expiredCreationsKept): named later, their object is removed.
extern std::vector<UnmadeCreation> unmadeCreations;
extern SimObjectNaming simObjectNaming;
// Callsigns of the run's creations that aged out, oldest first: an object that shows up under
// one of them later, whenever that is, is a late object of this run and is removed.
extern std::vector<std::string> expiredCreations;
// The objects of this run the link has accounted for (identified, or removed as late), until
// the simulator reports them removed.
extern std::unordered_set<uint32_t> runObjectIds;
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
// Turns creations that waited too long into failed creations (the objects the simulator made for
// them are removed), and forgets announced objects that were never shown.
void gf_ageSimCreations();
// An object of this connection that the link gives up on: removed with the next frame, once.
// False when it was accounted for already.
bool gf_removeGivenUpObject(uint32_t objectId);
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
