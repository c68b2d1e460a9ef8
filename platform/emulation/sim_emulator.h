#pragma once
// The emulated simulator behind the SimConnect calls of platform/simconnect.h. It keeps a user
// aircraft and AI objects, records every call and what the client registered, answers data
// requests by packing the client's definition rows from its state, and queues messages that
// SimConnect_CallDispatch delivers outside the emulator's lock (handlers may call back). It
// behaves as the SimConnect documentation says where the program could go wrong: a creation
// takes time and names a model (a title) that is installed, a helicopter is its own type of
// object, frames stop while paused, a client removes only its own objects and moves only those
// it released from the simulator's AI and froze, unknown variable names, units and event names
// are refused, a transmitted event names a notification group of the client, an ATC id keeps
// 12 characters, a flight plan is named without its extension and set on an object still under
// AI control. Tests drive it: identity, running state, pause, frames, seconds, flights, QUIT, a
// crash, exceptions, foreign aircraft, failing, refused and slow creations, late ATC ids, failing
// calls, held frames. An AI object that the
// client moves reports its height above the ground from its altitude, and the ground once its
// CG is within a foot of its static height. Time only moves when told, unless the real-time
// clock is switched on (for running the whole program against it); the positions the AI
// objects receive can be written to a track file.
//
// On Linux it is linked into the program. On Windows it is a SimConnect.dll of its own with the
// SimConnect calls as exports, plus "HmorEmulatedSimulator", which hands this interface to the
// program and the tests (platform/simconnect_library.h loads the library): every call crosses
// the library's boundary, as with the simulator's own.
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

#include "platform/simconnect.h"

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
    uint32_t groupId = 0;  // as transmitted: a notification group, or a priority with a flag
    uint32_t flags = 0;
};

// One block written with SetDataOnSimObject: its numeric fields in row order.
struct SimDataSet {
    uint32_t defineId = 0;
    std::vector<double> values;
};

// The data sets an object keeps unless a test asks for more (setKeptDataSets).
inline constexpr std::size_t defaultKeptDataSets = 4;

struct SimAiObject {
    uint32_t objectId = 0;
    SimAircraftState state;
    SIMCONNECT_SIMOBJECT_TYPE type = SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT;
    bool createdByClient = false;
    std::deque<SimDataSet> dataSets;
    std::vector<SimReceivedEvent> events;
    int releaseCount = 0;
    bool frozenLatLon = false;
    bool frozenAltitude = false;
    bool frozenAttitude = false;
    std::string flightPlan;  // the path as the client named it
    // Position blocks the simulator's AI overrode: set before the object was released and frozen.
    int foughtPositions = 0;
    // Data replies still to come in which its ATC id reads empty (setLateAtcIds).
    int atcIdHiddenReplies = 0;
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
    failLater,  // the call succeeds; an exception (22 unless told) names its packet id
    silent,     // the call succeeds and nothing ever follows
};

class SimEmulator {
public:
    SimEmulator() = default;
    SimEmulator(const SimEmulator&) = delete;
    SimEmulator& operator=(const SimEmulator&) = delete;

    // Back to a simulator that is not started, with no connection and empty records.
    virtual void reset() = 0;

    // --- the simulator process
    // While false, SimConnect_Open fails.
    virtual void setAcceptingConnections(bool accepting) = 0;
    // The application name and version sent in the OPEN message.
    virtual void setIdentity(std::string applicationName, uint32_t versionMajor, uint32_t versionMinor,
                     uint32_t buildMajor, uint32_t buildMinor) = 0;
    // The "Sim" system event: 1 while a flight runs.
    virtual void setRunning(bool running) = 0;
    // A flight file is loaded: EVENT_FILENAME to the "FlightLoaded" subscription.
    virtual void loadFlight(std::string_view fileName) = 0;
    // On the real-time clock: the flight loads (FlightLoaded, then "Sim" 1) this long after the
    // first client connected, as when the user starts a flight after starting the program.
    virtual void loadFlightAfterConnect(std::string fileName, std::chrono::milliseconds delay) = 0;
    // Paused, the simulator sends no "Frame" events but "PauseFrame" ones, and tells the
    // "Pause", "Paused" and "Unpaused" subscriptions.
    virtual void setPaused(bool paused) = 0;
    // The simulator closes: QUIT, then every call on the connection fails.
    virtual void quit() = 0;
    // The simulator ends without QUIT (it crashed): every call on the connection fails from now
    // on, SimConnect_CallDispatch too, and no connection is accepted.
    virtual void crash() = 0;
    virtual void advanceFrames(int count = 1) = 0;
    // Moves the zulu clock by whole seconds and answers the periodic requests once each.
    virtual void advanceSeconds(int count = 1) = 0;
    // Frames while held are kept back and counted; releasing queues them.
    virtual void holdFrames(bool hold) = 0;
    virtual void releaseHeldFrames(int count = 1) = 0;
    virtual int heldFrames() const = 0;
    // Frames at `frameRate` per second and seconds from the steady clock, made while the
    // client dispatches.
    virtual void setRealTime(bool on, double frameRate = 30.0) = 0;
    // SimConnect_CallDispatch "processes the next message": whether the simulator's library
    // delivers one message a call or all it has queued, the documentation leaves open. Off (the
    // default, and after a reset) each call delivers every message queued when it began; on, one.
    virtual void setOneMessagePerDispatch(bool on) = 0;

    // --- messages on demand
    virtual void sendException(uint32_t exception, uint32_t sendId, uint32_t index = 0) = 0;
    // A message of only a head with this id (and a size of 12 bytes).
    virtual void sendBareMessage(uint32_t id) = 0;
    // Any bytes, delivered as they are.
    virtual void sendRawMessage(std::vector<std::byte> bytes) = 0;

    // --- aircraft
    virtual void setUserAircraft(const SimAircraftState& state) = 0;
    virtual SimAircraftState userAircraft() const = 0;
    virtual void setUserObjectId(uint32_t objectId) = 0;
    virtual uint32_t userObjectIdInSim() const = 0;
    virtual void setZuluClock(const SimZuluClock& clock) = 0;
    // An aircraft that another program or the simulator itself created: announced with ObjectAdded.
    virtual uint32_t addForeignAircraft(const SimAircraftState& state,
                                        SIMCONNECT_SIMOBJECT_TYPE type = SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT) = 0;
    // The type of object a container title creates (an aircraft unless told).
    virtual void setModelType(std::string title, SIMCONNECT_SIMOBJECT_TYPE type) = 0;
    // Models the simulator has installed, by their container titles (as written, letter case and
    // all). A creation that names another is refused with CREATE_OBJECT_FAILED; a reset forgets
    // them all.
    virtual void installTitles(const std::vector<std::string>& titles) = 0;
    // The ATC id of each object created from now on reads empty in the first `replies` data
    // replies that carry it: the simulator sets it a moment after the object appeared.
    virtual void setLateAtcIds(int replies) = 0;
    // Off: the simulator names no created object to its creator (no ASSIGNED_OBJECT_ID), as a
    // simulator that does not keep to the documentation might; on until a reset.
    virtual void setNamesCreatedObjects(bool names) = 0;
    // The simulator removes an object: announced with ObjectRemoved.
    virtual void removeObject(uint32_t objectId) = 0;
    virtual std::optional<SimAiObject> aiObject(uint32_t objectId) const = 0;
    virtual std::vector<uint32_t> aiObjectIds() const = 0;
    // The next `count` creations end this way; later ones are created again. A failLater names
    // `exception` (one of SIMCONNECT_EXCEPTION).
    virtual void setCreateOutcome(SimCreateOutcome outcome, int count = 1,
                                  uint32_t exception = SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED) = 0;
    // A created object appears this many frames (each drawn from min to max with `seed`) after
    // its call, as the simulator loads its model; 0 and 0 (the default): at once.
    virtual void setCreationDelay(int minFrames, int maxFrames, uint32_t seed = 1) = 0;
    // On: the simulator loads one model at a time, so a creation's frames pass only once the
    // creations before it have appeared; off (the default, and after a reset): all at once.
    virtual void setSerialCreations(bool serial) = 0;
    // The next `count` calls of this function ("SimConnect_...") fail.
    virtual void failNextCalls(std::string_view function, int count = 1) = 0;

    // --- the track file (platform/sim_track_file.h): a CSV line for each position an AI
    // object receives, at its creation and whenever the client moves it. Replaces the file;
    // false when it cannot be written. `minInterval` thins each object's lines.
    virtual bool startTrackFile(const std::filesystem::path& path, std::chrono::milliseconds minInterval) = 0;
    virtual void stopTrackFile() = 0;

    // --- what the client did
    virtual bool connected() const = 0;
    virtual int openAttempts() const = 0;
    virtual int closeCount() const = 0;
    virtual std::vector<SimCall> calls() const = 0;
    virtual std::vector<SimCall> callsOf(std::string_view function) const = 0;
    virtual void clearCalls() = 0;
    // Keeps only the newest `limit` calls (0: keep all).
    virtual void setRecordLimit(std::size_t limit) = 0;
    // Each object keeps its newest `count` data sets (0: all); a reset sets the default, a few,
    // so that hours of positions do not pile up. Tests that read more ask for them.
    virtual void setKeptDataSets(std::size_t count) = 0;
    virtual std::vector<SimNamedId> subscriptions() const = 0;
    virtual std::vector<SimNamedId> mappedEvents() const = 0;
    virtual std::vector<SimGroupMember> groupMembers() const = 0;
    virtual std::optional<uint32_t> groupPriority(uint32_t groupId) const = 0;
    virtual std::vector<SimDefinitionRow> definition(uint32_t defineId) const = 0;
    virtual std::vector<uint32_t> definitionIds() const = 0;
    virtual std::vector<SimReceivedEvent> userEvents() const = 0;

    // --- delivery
    virtual std::size_t pendingMessages() const = 0;
    virtual uint64_t deliveredCount(uint32_t messageId) const = 0;
    // Waits until every queued message has been delivered and its handler has returned;
    // false on timeout.
    virtual bool waitUntilDelivered(std::chrono::milliseconds timeout) = 0;
    // Exceptions that left the client's dispatch callback: a fault of the client, since they
    // would cross the library's C frames. The dispatch ends there; later messages stay queued.
    virtual int dispatchFaults() const = 0;

protected:
    ~SimEmulator() = default;
};

// The emulated simulator the SimConnect calls reach: the one linked into this program, or on
// Windows the one of the SimConnect.dll loaded; null with the reason in `why` when the library
// loaded is not the emulated simulator or none can be loaded.
SimEmulator* gf_findSimEmulator(std::string* why = nullptr);
// The same for tests and tools, which cannot go on without it: throws std::runtime_error.
SimEmulator& gf_simEmulator();

}  // namespace qdr::platform
