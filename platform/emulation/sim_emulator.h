#pragma once
// The emulated simulator behind the SimConnect calls of platform/emulation/simconnect.h, in this
// process. It keeps a user aircraft and AI objects, records every call and what the client
// registered, answers data requests by packing the client's definition rows from its state, and
// queues messages that SimConnect_CallDispatch delivers outside the emulator's lock (handlers
// may call back).
// Tests drive it: identity, running state, frames, seconds, flights, QUIT, exceptions,
// foreign aircraft, failing creations and calls, held frames. An AI object that the client
// moves reports its height above the ground from its altitude, and the ground once its CG is
// within a foot of its static height. Time only moves when told, unless the real-time clock is
// switched on (for running the whole program against it); the positions the AI objects receive
// can be written to a track file.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulation/simconnect.h"

namespace qdr::platform {

// One aircraft as the emulator holds it: the user aircraft or an AI object.
struct SimAircraftState {
    std::string title;
    std::string atcModel;
    std::string atcId;
    double latitude = 0.0;        // degrees
    double longitude = 0.0;       // degrees
    double pitch = 0.0;           // radians
    double bank = 0.0;            // radians
    double heading = 0.0;         // radians, true
    double altitude = 0.0;        // feet
    double altAboveGround = 0.0;  // feet
    double groundAltitude = 0.0;  // feet
    double groundVelocity = 0.0;  // knots
    double verticalSpeed = 0.0;   // feet per second
    double airspeedTrue = 0.0;    // knots
    bool onGround = false;
    int64_t lightStates = 0;
    double staticCgToGround = 6.5;  // feet
    double staticPitch = 0.0;       // radians
    double spoilersHandle = 0.0;    // percent
    double throttle1 = 0.0;         // percent
    double throttle2 = 0.0;         // percent
};

// The simulator's zulu date and time.
struct SimZuluClock {
    int64_t zuluTime = 43200;  // seconds of the day
    int64_t dayOfYear = 1;     // 1-based
    int64_t year = 2024;
};

struct SimReceivedEvent {
    uint32_t eventId = 0;
    std::string simEvent;  // the mapped name
    uint32_t data = 0;
};

// One block written with SetDataOnSimObject: its numeric fields in row order.
struct SimDataSet {
    uint32_t defineId = 0;
    std::vector<double> values;
};

// The data sets an object keeps unless a test asks for more (SimEmulator::setKeptDataSets).
inline constexpr std::size_t defaultKeptDataSets = 4;

struct SimAiObject {
    uint32_t objectId = 0;
    SimAircraftState state;
    bool createdByClient = false;
    std::deque<SimDataSet> dataSets;
    std::vector<SimReceivedEvent> events;
    int releaseCount = 0;
    bool frozenLatLon = false;
    bool frozenAltitude = false;
    bool frozenAttitude = false;
    std::string flightPlan;
};

// One call of the client, successful or not.
struct SimCall {
    std::string_view function;  // "SimConnect_TransmitClientEvent", ...
    uint32_t objectId = 0;
    uint32_t id = 0;     // the event, request, definition or group id the call names
    uint32_t data = 0;   // event data, priority, radius, period or datum type
    std::string text;    // names, titles, tail numbers, paths
    uint32_t packetId = 0;
    bool succeeded = true;
};

struct SimDefinitionRow {
    std::string datumName;
    std::string unitsName;
    SIMCONNECT_DATATYPE datumType = SIMCONNECT_DATATYPE_FLOAT64;
    float epsilon = 0.0F;
    uint32_t datumId = 0;
};

struct SimNamedId {
    uint32_t id = 0;
    std::string name;
};

struct SimGroupMember {
    uint32_t groupId = 0;
    uint32_t eventId = 0;
    bool maskable = false;
};

enum class SimCreateOutcome {
    created,    // the object appears (ASSIGNED_OBJECT_ID, then ObjectAdded)
    failAtOnce, // the call itself fails
    failLater,  // the call succeeds; an exception 22 names its packet id
    silent,     // the call succeeds and nothing ever follows
};

class SimEmulator {
public:
    SimEmulator();
    ~SimEmulator();
    SimEmulator(const SimEmulator&) = delete;
    SimEmulator& operator=(const SimEmulator&) = delete;

    // Back to a simulator that is not started, with no connection and empty records.
    void reset();

    // --- the simulator process
    // While false, SimConnect_Open fails.
    void setAcceptingConnections(bool accepting);
    // The application name and version sent in the OPEN message.
    void setIdentity(std::string applicationName, uint32_t versionMajor, uint32_t versionMinor,
                     uint32_t buildMajor, uint32_t buildMinor);
    // The "Sim" system event: 1 while a flight runs.
    void setRunning(bool running);
    // A flight file is loaded: EVENT_FILENAME to the "FlightLoaded" subscription.
    void loadFlight(std::string_view fileName);
    // The simulator closes: QUIT, then every call on the connection fails.
    void quit();
    void advanceFrames(int count = 1);
    // Moves the zulu clock by whole seconds and answers the periodic requests once each.
    void advanceSeconds(int count = 1);
    // Frames while held are kept back and counted; releasing queues them.
    void holdFrames(bool hold);
    void releaseHeldFrames(int count = 1);
    int heldFrames() const;
    // Frames at `frameRate` per second and seconds from the steady clock, made while the
    // client dispatches.
    void setRealTime(bool on, double frameRate = 30.0);

    // --- messages on demand
    void sendException(uint32_t exception, uint32_t sendId, uint32_t index = 0);
    // A message of only a head with this id (and a size of 12 bytes).
    void sendBareMessage(uint32_t id);
    // Any bytes, delivered as they are.
    void sendRawMessage(std::vector<std::byte> bytes);

    // --- aircraft
    void setUserAircraft(const SimAircraftState& state);
    SimAircraftState userAircraft() const;
    void setUserObjectId(uint32_t objectId);
    uint32_t userObjectIdInSim() const;
    void setZuluClock(const SimZuluClock& clock);
    // An aircraft that another program or the simulator itself created: announced with ObjectAdded.
    uint32_t addForeignAircraft(const SimAircraftState& state);
    // The simulator removes an object: announced with ObjectRemoved.
    void removeObject(uint32_t objectId);
    std::optional<SimAiObject> aiObject(uint32_t objectId) const;
    std::vector<uint32_t> aiObjectIds() const;
    // The next `count` creations end this way; later ones are created again.
    void setCreateOutcome(SimCreateOutcome outcome, int count = 1);
    // The next `count` calls of this function ("SimConnect_...") fail.
    void failNextCalls(std::string_view function, int count = 1);

    // --- the track file (platform/sim_track_file.h): a CSV line for each position an AI
    // object receives, at its creation and whenever the client moves it. Replaces the file;
    // false when it cannot be written. `minInterval` thins each object's lines.
    bool startTrackFile(const std::filesystem::path& path, std::chrono::milliseconds minInterval);
    void stopTrackFile();

    // --- what the client did
    bool connected() const;
    int openAttempts() const;
    int closeCount() const;
    std::vector<SimCall> calls() const;
    std::vector<SimCall> callsOf(std::string_view function) const;
    void clearCalls();
    // Keeps only the newest `limit` calls (0: keep all).
    void setRecordLimit(std::size_t limit);
    // Each object keeps its newest `count` data sets (0: all); a reset sets the default, a few,
    // so that hours of positions do not pile up. Tests that read more ask for them.
    void setKeptDataSets(std::size_t count);
    std::vector<SimNamedId> subscriptions() const;
    std::vector<SimNamedId> mappedEvents() const;
    std::vector<SimGroupMember> groupMembers() const;
    std::optional<uint32_t> groupPriority(uint32_t groupId) const;
    std::vector<SimDefinitionRow> definition(uint32_t defineId) const;
    std::vector<uint32_t> definitionIds() const;
    std::vector<SimReceivedEvent> userEvents() const;

    // --- delivery
    std::size_t pendingMessages() const;
    uint64_t deliveredCount(uint32_t messageId) const;
    // Waits until every queued message has been delivered and its handler has returned;
    // false on timeout.
    bool waitUntilDelivered(std::chrono::milliseconds timeout);

    // The SimConnect calls land here (platform/emulation/simconnect.cpp).
    HRESULT open(HANDLE* handle, const char* name);
    HRESULT close(HANDLE handle);
    HRESULT callDispatch(HANDLE handle, DispatchProc proc, void* context);
    HRESULT addToDataDefinition(HANDLE handle, uint32_t defineId, const char* datumName, const char* unitsName,
                                SIMCONNECT_DATATYPE datumType, float epsilon, uint32_t datumId);
    HRESULT requestDataOnSimObject(HANDLE handle, uint32_t requestId, uint32_t defineId, uint32_t objectId,
                                   SIMCONNECT_PERIOD period);
    HRESULT requestDataOnSimObjectType(HANDLE handle, uint32_t requestId, uint32_t defineId, uint32_t radiusMeters,
                                       SIMCONNECT_SIMOBJECT_TYPE objectType);
    HRESULT setDataOnSimObject(HANDLE handle, uint32_t defineId, uint32_t objectId, uint32_t unitSize,
                               const void* data);
    HRESULT subscribeToSystemEvent(HANDLE handle, uint32_t eventId, const char* name);
    HRESULT mapClientEventToSimEvent(HANDLE handle, uint32_t eventId, const char* name);
    HRESULT addClientEventToNotificationGroup(HANDLE handle, uint32_t groupId, uint32_t eventId, bool maskable);
    HRESULT setNotificationGroupPriority(HANDLE handle, uint32_t groupId, uint32_t priority);
    HRESULT transmitClientEvent(HANDLE handle, uint32_t objectId, uint32_t eventId, uint32_t data, uint32_t groupId);
    HRESULT aiCreateNonAtcAircraft(HANDLE handle, const char* title, const char* tailNumber,
                                   const SIMCONNECT_DATA_INITPOSITION& position, uint32_t requestId);
    HRESULT aiRemoveObject(HANDLE handle, uint32_t objectId, uint32_t requestId);
    HRESULT aiReleaseControl(HANDLE handle, uint32_t objectId, uint32_t requestId);
    HRESULT aiSetAircraftFlightPlan(HANDLE handle, uint32_t objectId, const char* path, uint32_t requestId);
    HRESULT getLastSentPacketId(HANDLE handle, DWORD* packetId);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The one emulated simulator of this process.
SimEmulator& gf_simEmulator();

}  // namespace qdr::platform
