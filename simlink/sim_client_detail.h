#pragma once
// Inside the simulator link: the connection handle, the lists only the SimConnect thread
// touches, and the steps of the thread that tests drive one by one.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/simconnect.h"

namespace qdr {

// The open connection; written and read under simQueueMutex (the SimConnect thread reads its
// own copy). Cleared before the connection is closed.
extern HANDLE hSimConnect;
void gf_setSimConnection(HANDLE handle);

// A creation sent and not yet identified.
struct PendingCreation {
    uint32_t packetId = 0;
    uint32_t recordId = 0;
    std::string callsign;
    int64_t sentAtMs = 0;
};
// An object the simulator announced and the by-type reply has not shown yet.
struct AddedObject {
    uint32_t objectId = 0;
    int64_t addedAtMs = 0;
};
// A creation that aged out: its object is removed should it still show up.
struct ExpiredCreation {
    std::string callsign;
    int64_t expiredAtMs = 0;
};

// How long a creation waits to be identified; and how long an announced object that was not
// identified, or the callsign of a creation that aged out, is remembered.
inline constexpr int64_t creationTimeoutMs = 30000;
inline constexpr int64_t unidentifiedMemoryMs = 300000;

// SimConnect thread only.
extern std::vector<PendingCreation> pendingCreationList;
extern std::vector<AddedObject> addedObjectIds;
extern std::vector<ExpiredCreation> expiredCreations;
extern bool asGenLogged;

// Milliseconds of a steady clock; tests may replace it (an empty function restores it).
int64_t gf_simLinkMs();
void gf_setSimLinkClockForTests(std::function<int64_t()> clock);

void gf_setupSimConnect(HANDLE handle);
// The dispatch callback given to SimConnect_CallDispatch.
void CALLBACK gf_simDispatchProc(SIMCONNECT_RECV* pData, DWORD cbData, void* pContext);
// The frame handler: sends the queues in the order positions, events, creations, removals.
void gf_flushSimQueues();
// Turns creations and announced objects that waited too long into failed creations.
void gf_ageSimCreations();
// The simulator is gone: once per run, SIM WAS CLOSED unless a stop was requested before.
void gf_onSimDisconnected();
void gf_resetSimDisconnected();
void gf_updateParkAirportFromUser();
void gf_releaseAndFreezeAc(uint32_t objectId);
void gf_onUserModel(std::string_view model);
// The jump test compares with nothing until the next user data.
void gf_resetJumpReference();

}  // namespace qdr
