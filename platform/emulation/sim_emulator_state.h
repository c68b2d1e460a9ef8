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
    std::vector<std::byte> bytes(fixedSize + tail.size());
    std::memcpy(bytes.data(), static_cast<const void*>(&fixed), fixedSize);
    const SIMCONNECT_RECV head{static_cast<DWORD>(bytes.size()), 1, id};
    std::memcpy(bytes.data(), &head, sizeof(head));
    if (!tail.empty()) std::memcpy(bytes.data() + fixedSize, tail.data(), tail.size());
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

// One client connection: its inbox and everything the client registered on it.
struct SimConnection {
    struct Periodic {
        uint32_t requestId = 0;
        uint32_t defineId = 0;
        uint32_t objectId = 0;
    };
    bool open = true;
    bool quitSent = false;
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

struct SimEmulator::Impl {
    mutable std::mutex mutex;
    std::condition_variable deliveredSignal;

    bool accepting = false;
    std::string applicationName = "KittyHawk";
    std::array<uint32_t, 4> version{11, 0, 0, 0};
    bool running = false;

    std::vector<std::unique_ptr<SimConnection>> connections;  // kept alive: stale handles stay comparable
    SimConnection* current = nullptr;

    SimAircraftState user;
    uint32_t userObjectId = 1;
    SimZuluClock clock;
    std::map<uint32_t, SimAiObject> aiObjects;
    uint32_t nextObjectId = 101;

    std::deque<SimCreateOutcome> createOutcomes;
    std::map<std::string, int, std::less<>> failingCalls;

    std::deque<SimCall> calls;
    std::size_t recordLimit = 0;
    std::vector<SimReceivedEvent> userEvents;
    int openAttempts = 0;
    int closeCount = 0;

    bool holding = false;
    int held = 0;
    bool realTime = false;
    double frameRate = 30.0;
    SimClock::time_point lastFrame;
    SimClock::time_point lastSecond;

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
    void queueAddRemove(std::string_view systemEvent, uint32_t objectId);
    void queueFrame();
    void queueException(SimConnection* connection, uint32_t exception, uint32_t sendId, uint32_t index);
    void framesDue(int count);
    void secondsDue(int count);
    bool allDelivered() const { return delivering == 0 && (current == nullptr || current->inbox.empty()); }

    // sim_emulator_objects.cpp: which aircraft an object id names.
    bool isUser(uint32_t objectId) const { return objectId == SIMCONNECT_OBJECT_ID_USER || objectId == userObjectId; }
    // The user aircraft or an AI object.
    SimAircraftState* aircraft(uint32_t objectId);

    // sim_emulator_data.cpp: a data reply packed from the aircraft's state.
    void queueData(SimConnection* connection, SIMCONNECT_RECV_ID messageId, uint32_t requestId, uint32_t defineId,
                   uint32_t objectId, uint32_t entry, uint32_t outOf);

    // sim_emulator_motion.cpp: frames and seconds of the real-time clock, and the track file.
    void realTimeDue();
    void trackPosition(uint32_t objectId, const SimAircraftState& state);
    void forgetTrack(uint32_t objectId);
};

}  // namespace qdr::platform
