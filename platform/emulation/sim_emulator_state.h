#pragma once
// Inside the emulated simulator: its state under one mutex, the connections of its clients and
// the helpers its parts share. The parts: sim_emulator.cpp (the simulator process and what the
// client did), sim_emulator_objects.cpp (objects and creation), sim_emulator_data.cpp (requests
// and data), sim_emulator_events.cpp (events and dispatch) and sim_emulator_motion.cpp (the
// sample world's motion: the real-time clock, the ground under the objects and the track file).
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulation/sim_emulator.h"
#include "platform/emulation/sim_track_file.h"
#include "platform/simconnect.h"

namespace qdr::platform {

using SimClock = std::chrono::steady_clock;

inline constexpr double simRadiansPerDegree = 0.017453292519943295;

inline std::string gf_simUpper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

inline std::string gf_simText(const char* text) { return text == nullptr ? std::string() : std::string(text); }

inline bool gf_simSameName(std::string_view a, std::string_view b) { return gf_simUpper(a) == gf_simUpper(b); }

// A message: the first `fixedSize` bytes of the fixed part with its head filled in, then the tail.
template <typename T>
std::vector<std::byte> gf_simMessage(const T& fixed, DWORD id, std::span<const std::byte> tail = {},
                                     std::size_t fixedSize = sizeof(T)) {
    static_assert(sizeof(T) >= sizeof(SIMCONNECT_RECV));
    const auto* start = reinterpret_cast<const std::byte*>(&fixed);
    std::vector<std::byte> bytes(start, start + std::clamp(fixedSize, sizeof(SIMCONNECT_RECV), sizeof(T)));
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const SIMCONNECT_RECV head{static_cast<DWORD>(bytes.size()), 1, id};
    std::memcpy(bytes.data(), &head, sizeof(head));
    return bytes;
}

// A simulation variable the emulator knows (sim_emulator_data.cpp).
struct SimVar;

// A definition row with its variable looked up and its conversion worked out once.
struct ResolvedRow {
    SIMCONNECT_DATATYPE datumType = SIMCONNECT_DATATYPE_FLOAT64;
    const SimVar* var = nullptr;      // null: unknown to the emulator
    std::optional<double> toRow;      // native units to row units; nothing when they do not convert
    std::optional<double> toNative;   // the way back
};

// An AI object moved by the client: its height above the ground follows its altitude, and it
// is on the ground once its centre of gravity is within a foot of its static height.
void gf_followGround(SimAircraftState& aircraft);

// The emulated simulator itself: the interface of sim_emulator.h, and the SimConnect calls that
// platform/emulation/simconnect.cpp hands to it.
class EmulatedSimulator final : public SimEmulator {
public:
    EmulatedSimulator();
    ~EmulatedSimulator();

    void reset() override;
    void setAcceptingConnections(bool accepting) override;
    void setIdentity(std::string applicationName, uint32_t versionMajor, uint32_t versionMinor, uint32_t buildMajor,
                     uint32_t buildMinor) override;
    void setRunning(bool running) override;
    void loadFlight(std::string_view fileName) override;
    void loadFlightAfterConnect(std::string fileName, std::chrono::milliseconds delay) override;
    void setPaused(bool paused) override;
    void quit() override;
    void crash() override;
    void advanceFrames(int count) override;
    void advanceSeconds(int count) override;
    void holdFrames(bool hold) override;
    void releaseHeldFrames(int count) override;
    int heldFrames() const override;
    void setRealTime(bool on, double frameRate) override;
    void setOneMessagePerDispatch(bool on) override;
    void sendException(uint32_t exception, uint32_t sendId, uint32_t index) override;
    void sendBareMessage(uint32_t id) override;
    void sendRawMessage(std::vector<std::byte> bytes) override;
    void setUserAircraft(const SimAircraftState& state) override;
    SimAircraftState userAircraft() const override;
    void setUserObjectId(uint32_t objectId) override;
    uint32_t userObjectIdInSim() const override;
    void setZuluClock(const SimZuluClock& clock) override;
    uint32_t addForeignAircraft(const SimAircraftState& state, SIMCONNECT_SIMOBJECT_TYPE type) override;
    void setModelType(std::string title, SIMCONNECT_SIMOBJECT_TYPE type) override;
    void installTitles(const std::vector<std::string>& titles) override;
    void setLateAtcIds(int replies) override;
    void removeObject(uint32_t objectId) override;
    std::optional<SimAiObject> aiObject(uint32_t objectId) const override;
    std::vector<uint32_t> aiObjectIds() const override;
    void setCreateOutcome(SimCreateOutcome outcome, int count, uint32_t exception) override;
    void setCreationDelay(int minFrames, int maxFrames, uint32_t seed) override;
    void setSerialCreations(bool serial) override;
    void setNamesCreatedObjects(bool names) override;
    void failNextCalls(std::string_view function, int count) override;
    bool startTrackFile(const std::filesystem::path& path, std::chrono::milliseconds minInterval) override;
    void stopTrackFile() override;
    bool connected() const override;
    int openAttempts() const override;
    int closeCount() const override;
    std::vector<SimCall> calls() const override;
    std::vector<SimCall> callsOf(std::string_view function) const override;
    void clearCalls() override;
    void setRecordLimit(std::size_t limit) override;
    void setKeptDataSets(std::size_t count) override;
    std::vector<SimNamedId> subscriptions() const override;
    std::vector<SimNamedId> mappedEvents() const override;
    std::vector<SimGroupMember> groupMembers() const override;
    std::optional<uint32_t> groupPriority(uint32_t groupId) const override;
    std::vector<SimDefinitionRow> definition(uint32_t defineId) const override;
    std::vector<uint32_t> definitionIds() const override;
    std::vector<SimReceivedEvent> userEvents() const override;
    std::size_t pendingMessages() const override;
    uint64_t deliveredCount(uint32_t messageId) const override;
    bool waitUntilDelivered(std::chrono::milliseconds timeout) override;
    int dispatchFaults() const override;

    // The SimConnect calls.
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
    HRESULT transmitClientEvent(HANDLE handle, uint32_t objectId, uint32_t eventId, uint32_t data, uint32_t groupId,
                                uint32_t flags);
    HRESULT aiCreateNonAtcAircraft(HANDLE handle, const char* title, const char* tailNumber,
                                   const SIMCONNECT_DATA_INITPOSITION& position, uint32_t requestId);
    HRESULT aiRemoveObject(HANDLE handle, uint32_t objectId, uint32_t requestId);
    HRESULT aiReleaseControl(HANDLE handle, uint32_t objectId, uint32_t requestId);
    HRESULT aiSetAircraftFlightPlan(HANDLE handle, uint32_t objectId, const char* path, uint32_t requestId);
    HRESULT getLastSentPacketId(HANDLE handle, DWORD* packetId);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The emulated simulator of this process (of this library, on Windows).
EmulatedSimulator& gf_emulatedSimulator();

// One client connection: its inbox and everything the client registered on it.
struct SimConnection {
    struct Periodic {
        uint32_t requestId = 0;
        uint32_t defineId = 0;
        uint32_t objectId = 0;
    };
    bool open = true;
    bool quitSent = false;
    bool broken = false;  // the simulator crashed: every call fails
    uint32_t lastPacketId = 0;
    std::deque<std::vector<std::byte>> inbox;
    std::vector<SimNamedId> subscriptions;
    std::vector<SimNamedId> mappedEvents;
    std::vector<SimGroupMember> groupMembers;
    std::map<uint32_t, uint32_t> groupPriorities;
    std::map<uint32_t, std::vector<SimDefinitionRow>> definitions;
    std::map<uint32_t, std::vector<ResolvedRow>> resolved;  // the same rows, resolved once
    std::vector<Periodic> periodic;
};

struct EmulatedSimulator::Impl {
    mutable std::mutex mutex;
    std::condition_variable deliveredSignal;

    bool accepting = false;
    std::string applicationName = "KittyHawk";
    std::array<uint32_t, 4> version{11, 0, 0, 0};
    bool running = false;

    std::vector<std::unique_ptr<SimConnection>> connections;  // kept alive: stale handles stay comparable
    SimConnection* current = nullptr;

    bool paused = false;
    // The flight that loads after the first connection (loadFlightAfterConnect).
    std::optional<std::string> flightAfterConnect;
    std::chrono::milliseconds flightDelay{0};
    std::optional<SimClock::time_point> firstConnected;

    SimAircraftState user;
    uint32_t userObjectId = 1;
    SimZuluClock clock;
    std::map<uint32_t, SimAiObject> aiObjects;
    std::map<uint32_t, const SimConnection*> creators;  // the connection that created an AI object
    uint32_t nextObjectId = 101;
    std::map<std::string, SIMCONNECT_SIMOBJECT_TYPE, std::less<>> modelTypes;
    std::set<std::string, std::less<>> installedTitles;
    int lateAtcIdReplies = 0;
    bool namesCreatedObjects = true;

    // A creation whose object appears when its frames have passed.
    struct Creation {
        SimConnection* connection = nullptr;
        uint32_t requestId = 0;
        int framesLeft = 0;
        SimAiObject object;
    };
    std::vector<Creation> creations;
    int creationDelayMin = 0;
    int creationDelayMax = 0;
    bool serialCreations = false;
    std::mt19937 creationRandom{1};

    struct ScriptedCreation {
        SimCreateOutcome outcome = SimCreateOutcome::created;
        uint32_t exception = SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED;
    };
    std::deque<ScriptedCreation> createOutcomes;
    std::map<std::string, int, std::less<>> failingCalls;
    int dispatchFaults = 0;

    std::deque<SimCall> calls;
    std::size_t recordLimit = 0;
    std::size_t keptDataSets = defaultKeptDataSets;
    std::vector<SimReceivedEvent> userEvents;
    int openAttempts = 0;
    int closeCount = 0;

    bool holding = false;
    int held = 0;
    bool realTime = false;
    double frameRate = 30.0;
    SimClock::time_point lastFrame;
    SimClock::time_point lastSecond;

    bool oneMessagePerDispatch = false;
    int delivering = 0;
    std::map<uint32_t, uint64_t> deliveredCounts;

    std::unique_ptr<SimTrackFile> track;

    // --- helpers, all called with the mutex held

    // sim_emulator.cpp: the handle, the failures a test asked for and the record of the calls.
    SimConnection* usable(HANDLE handle);
    bool takeFailure(std::string_view function);
    void record(SimCall call);
    HRESULT failed(SimCall call);
    // Checks the handle and the failures a test asked for; on success gives the call its packet.
    SimConnection* begin(HANDLE handle, SimCall& call);
    struct Accepted {
        SimConnection* connection = nullptr;
        uint32_t packet = 0;
    };
    // begin() and the record of the call in one step: a refused call is recorded as failed and
    // gives no connection; an accepted one gives its connection and packet id.
    Accepted accept(HANDLE handle, SimCall call);
    HRESULT done(SimCall call);

    // sim_emulator_events.cpp: messages into the inbox of a connection.
    void queue(SimConnection* connection, std::vector<std::byte> message);
    std::optional<uint32_t> subscriptionOf(const SimConnection* connection, std::string_view systemEvent) const;
    void queueEvent(std::string_view systemEvent, uint32_t data);
    void queueAddRemove(std::string_view systemEvent, uint32_t objectId, SIMCONNECT_SIMOBJECT_TYPE type);
    void queueFrame();
    void queueFlightLoaded(std::string_view fileName);
    void queueException(SimConnection* connection, uint32_t exception, uint32_t sendId, uint32_t index);
    void framesDue(int count);
    void secondsDue(int count);
    bool allDelivered() const { return delivering == 0 && (current == nullptr || current->inbox.empty()); }

    // sim_emulator_objects.cpp: which aircraft an object id names, and creations that finish.
    bool isUser(uint32_t objectId) const { return objectId == SIMCONNECT_OBJECT_ID_USER || objectId == userObjectId; }
    // The user aircraft or an AI object.
    SimAircraftState* aircraft(uint32_t objectId);
    // The object appears: ASSIGNED_OBJECT_ID to its creator, ObjectAdded to the current client.
    void appear(SimConnection* connection, uint32_t requestId, SimAiObject object);
    // One frame of the simulator has passed for the creations under way.
    void creationsFrame();

    // sim_emulator_data.cpp: a data reply packed from the aircraft's state.
    void queueData(SimConnection* connection, SIMCONNECT_RECV_ID messageId, uint32_t requestId, uint32_t defineId,
                   uint32_t objectId, uint32_t entry, uint32_t outOf);

    // sim_emulator_motion.cpp: frames and seconds of the real-time clock, and the track file.
    void realTimeDue();
    void trackPosition(uint32_t objectId, const SimAircraftState& state);
    void forgetTrack(uint32_t objectId);
};

}  // namespace qdr::platform
