#pragma once
// The simulator connection as this program uses it: the SimConnect calls with their
// arguments, the layouts of the messages that CallDispatch delivers and the constants they
// carry. On this platform every call reaches the in-process emulated simulator
// (platform/sim_emulator.h); the program includes only this header.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace qdr::platform {

// A call's result: 0 or more on success, negative on failure.
using SimResult = int32_t;
inline constexpr SimResult simOk = 0;
inline constexpr SimResult simFailed = -1;
inline bool gf_simSucceeded(SimResult result) { return result >= 0; }

// An open connection; null while there is none.
struct SimConnection;
using SimHandle = SimConnection*;

// The object id that names the user aircraft in requests.
inline constexpr uint32_t simUserObjectId = 0;
// The datum id for rows that carry none.
inline constexpr uint32_t simUnusedDatumId = 0xFFFFFFFFu;
// The highest priority of a notification group.
inline constexpr uint32_t simHighestGroupPriority = 1;

enum class SimDatumType : uint32_t {
    float64 = 1,  // 8-byte double
    int64 = 2,    // 8-byte signed integer
    string32 = 3, // 32 bytes, NUL-terminated when shorter
    stringV = 4,  // NUL-terminated text of variable length
};

enum class SimPeriod : uint32_t {
    never = 0,  // ends a periodic request
    once = 1,
    second = 2,
};

// Object types of the by-type request and of the add/remove events.
inline constexpr uint32_t simObjectTypeAircraft = 2;

// Ids of the received messages.
enum SimRecvId : uint32_t {
    simRecvNull = 0,
    simRecvException = 1,
    simRecvOpen = 2,
    simRecvQuit = 3,
    simRecvEvent = 4,
    simRecvEventObjectAddRemove = 5,
    simRecvEventFilename = 6,
    simRecvEventFrame = 7,
    simRecvSimObjectData = 8,
    simRecvSimObjectDataByType = 9,
    simRecvAssignedObjectId = 12,
};

// Exception numbers of an EXCEPTION message.
enum SimException : uint32_t {
    simExceptionUnrecognizedId = 3,
    simExceptionVersionMismatch = 5,
    simExceptionTooManyObjects = 11,
    simExceptionInvalidDataSize = 19,
    simExceptionCreateObjectFailed = 22,
    simExceptionLoadFlightPlanFailed = 23,
    simExceptionOperationInvalidForObjectType = 24,
};

// Every message starts with this head; `size` counts the whole message in bytes.
struct SimRecv {
    uint32_t size;
    uint32_t version;
    uint32_t id;
};

struct SimRecvException {
    SimRecv head;
    uint32_t exception;
    uint32_t sendId;  // packet id of the call that failed
    uint32_t index;   // argument index, when known
};

struct SimRecvOpen {
    SimRecv head;
    char applicationName[256];
    uint32_t applicationVersionMajor;
    uint32_t applicationVersionMinor;
    uint32_t applicationBuildMajor;
    uint32_t applicationBuildMinor;
    uint32_t interfaceVersionMajor;
    uint32_t interfaceVersionMinor;
};

struct SimRecvEvent {
    SimRecv head;
    uint32_t groupId;
    uint32_t eventId;
    uint32_t data;
};

struct SimRecvEventObjectAddRemove {
    SimRecvEvent event;
    uint32_t objectType;  // the object id is event.data
};

struct SimRecvEventFilename {
    SimRecvEvent event;
    char fileName[260];
    uint32_t flags;
};

struct SimRecvEventFrame {
    SimRecvEvent event;
    float frameRate;
    float simSpeed;
};

// SIMOBJECT_DATA and SIMOBJECT_DATA_BYTYPE: the packed block of the definition follows the
// fixed part directly, up to `head.size`.
struct SimRecvSimObjectData {
    SimRecv head;
    uint32_t requestId;
    uint32_t objectId;
    uint32_t defineId;
    uint32_t flags;
    uint32_t entryNumber;  // 1-based number of this reply in a by-type answer
    uint32_t outOf;        // replies in the whole by-type answer
    uint32_t defineCount;
};

struct SimRecvAssignedObjectId {
    SimRecv head;
    uint32_t requestId;
    uint32_t objectId;
};

// The fixed part of a message of type T, copied out only when the message is long enough.
template <typename T>
std::optional<T> gf_simMessageAs(const SimRecv* message) {
    if (message == nullptr || message->size < sizeof(T)) return std::nullopt;
    T copy;
    std::memcpy(&copy, message, sizeof(T));
    return copy;
}

// The data block behind the fixed part of a data message, bounded by the message's size.
inline std::span<const std::byte> gf_simObjectDataBlock(const SimRecv* message) {
    if (message == nullptr || message->size <= sizeof(SimRecvSimObjectData)) return {};
    const auto* bytes = reinterpret_cast<const std::byte*>(message);
    return {bytes + sizeof(SimRecvSimObjectData), message->size - sizeof(SimRecvSimObjectData)};
}

// The start position of a created aircraft.
struct SimInitPosition {
    double latitude = 0.0;   // degrees
    double longitude = 0.0;  // degrees
    double altitude = 0.0;   // feet
    double pitch = 0.0;      // degrees
    double bank = 0.0;       // degrees
    double heading = 0.0;    // degrees
    uint32_t onGround = 0;
    uint32_t airspeed = 0;  // knots
};

using SimDispatchProc = void (*)(const SimRecv* message, uint32_t size, void* context);

SimResult SimConnect_Open(SimHandle* handle, const char* name, void* window, uint32_t userEventWin32,
                          void* eventHandle, uint32_t configIndex);
SimResult SimConnect_Close(SimHandle handle);
// Delivers the messages received so far to `proc` on the calling thread.
SimResult SimConnect_CallDispatch(SimHandle handle, SimDispatchProc proc, void* context);

SimResult SimConnect_AddToDataDefinition(SimHandle handle, uint32_t defineId, const char* datumName,
                                         const char* unitsName, SimDatumType datumType, float epsilon,
                                         uint32_t datumId);
SimResult SimConnect_RequestDataOnSimObject(SimHandle handle, uint32_t requestId, uint32_t defineId,
                                            uint32_t objectId, SimPeriod period, uint32_t flags = 0,
                                            uint32_t origin = 0, uint32_t interval = 0, uint32_t limit = 0);
SimResult SimConnect_RequestDataOnSimObjectType(SimHandle handle, uint32_t requestId, uint32_t defineId,
                                                uint32_t radiusMeters, uint32_t objectType);
SimResult SimConnect_SetDataOnSimObject(SimHandle handle, uint32_t defineId, uint32_t objectId, uint32_t flags,
                                        uint32_t arrayCount, uint32_t unitSize, const void* data);

SimResult SimConnect_SubscribeToSystemEvent(SimHandle handle, uint32_t eventId, const char* systemEventName);
SimResult SimConnect_MapClientEventToSimEvent(SimHandle handle, uint32_t eventId, const char* simEventName);
SimResult SimConnect_AddClientEventToNotificationGroup(SimHandle handle, uint32_t groupId, uint32_t eventId,
                                                       bool maskable);
SimResult SimConnect_SetNotificationGroupPriority(SimHandle handle, uint32_t groupId, uint32_t priority);
SimResult SimConnect_TransmitClientEvent(SimHandle handle, uint32_t objectId, uint32_t eventId, uint32_t data,
                                         uint32_t groupId, uint32_t flags);

SimResult SimConnect_AICreateNonATCAircraft(SimHandle handle, const char* containerTitle, const char* tailNumber,
                                            const SimInitPosition& position, uint32_t requestId);
SimResult SimConnect_AIRemoveObject(SimHandle handle, uint32_t objectId, uint32_t requestId);
SimResult SimConnect_AIReleaseControl(SimHandle handle, uint32_t objectId, uint32_t requestId);
SimResult SimConnect_AISetAircraftFlightPlan(SimHandle handle, uint32_t objectId, const char* flightPlanPath,
                                             uint32_t requestId);
// The packet id of the last call sent on this connection.
SimResult SimConnect_GetLastSentPacketID(SimHandle handle, uint32_t* packetId);

}  // namespace qdr::platform
