#pragma once
// What the AI traffic manager (ai_traffic/) shares with the subsystems below it: the common part
// of its aircraft records (the head that the livery matcher reads and writes, the simulator part
// that the simulator link reads and writes), the creation and removal deques, the new-object
// list, the engine's copy of the user aircraft data and the QNH of the aircraft motion.
// The engine owns all of it; it stands here so that lower subsystems reach it without
// including the engine.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/guarded.h"

namespace qdr {

// Live traffic ids are above this; ids up to it belong to static aircraft.
inline constexpr uint32_t maxStaticTrafficId = 10000;

inline bool gf_isLiveTrafficId(uint32_t trafficId) { return trafficId > maxStaticTrafficId; }

enum class SimStatus : uint32_t {
    buffer = 0,           // not in the simulator, no creation requested
    adding2sim = 1,       // livery chosen; creation waiting on the adding stack or requested
    active = 2,           // the object exists and the engine drives it
    liveryrespawn = 3,    // the object goes so that the aircraft can be created again
    removingfromsim = 4,  // removal requested; the record goes when the object is reported removed
};

// A week slot: day 1..7 (Monday 1) and half hour 0..47 of the UTC day.
struct WeekSlot {
    uint32_t day = 0;
    uint32_t halfHour = 0;
    bool operator==(const WeekSlot&) const = default;
};

// The traffic aircraft record: who the aircraft is and the per-category constants of its motion.
// The common head of the live and the static records.
struct TrafficAc {
    std::string airline;
    std::string acType;
    std::string origin;
    std::string destination;
    std::string callsign;      // also the ATC id under which the object is created and found again
    std::string origCallsign;  // as received when the record was made, and after a callsign change
    std::string altCallsign;   // a second callsign of the flight (static parking)
    std::string registration;
    bool rememberedFlightChecked = false;
    double sizeNm = 0.0;       // half the wingspan; separations are sums of sizes times a factor
    double cgHeightFt = 0.0;   // from the simulator's StaticCG answer; 0 until known
    double groundPitch = 0.0;  // radians, from the StaticCG answer
    double rotatePitch = 0.0;  // radians, nose up negative
    double climbPitch = 0.0;   // radians
    double turnRateMax = 0.0;  // radians per tick
    double turnRate = 0.0;
    double maxAltRate = 0.0;
    double taxiSpeedKt = 0.0;
    uint32_t trafficId = 0;  // live: the service's id (above 10000); static: below
    int32_t category = 0;    // AcCategory
    std::string liveryTitle;  // a copy owned by the record; empty = no livery chosen
    uint32_t flareTicks = 0;
    uint32_t onGroundSlots = 0;
    uint32_t rotateTicks = 0;
    uint32_t climbTicks = 0;
    bool isCargo = false;
    bool isFsltlLivery = false;  // the title contains "FSLTL_"

    // Log labels.
    std::string csLabel() const;           // "{:8}" callsign
    std::string airlineTypeLabel() const;  // "{:3} {:4}" airline, type
    std::string routeLabel() const;        // "{:3}->{:3}" origin, destination; 8 blanks without both
    std::string csRegRouteLabel() const;   // "{} {:8} {}" csLabel, registration, routeLabel
    std::string longLabel() const;         // "{} {}" csRegRouteLabel, airlineTypeLabel
    std::string shortLabel() const;        // "{} {} {}" csLabel, registration, airlineTypeLabel
    std::string noMatchLabel() const;      // airlineTypeLabel, a blank, registration

    bool sameAirlineType(const TrafficAc& other) const { return airline == other.airline && acType == other.acType; }
    // Not empty, not "@@@@@@@@" and fewer than 9 characters.
    bool hasValidCs() const;
};

// The head and the simulator part that live and static aircraft share.
struct SimAc : TrafficAc {
    uint32_t objectId = 0;  // 0 while the aircraft is not in the simulator
    double standLat = 0.0;  // degrees; 0, 0 for no stand
    double standLon = 0.0;
    double standHeading = 0.0;  // radians
    WeekSlot parkSlot;          // week slot in which the aircraft took its stand
    uint32_t twinTrafficId = 0;  // static showing a live flight: that aircraft's traffic id
    uint32_t standId = 0;        // 0 for none
    SimStatus simStatus = SimStatus::buffer;
    int32_t throttleLevel = 5;  // last sent; 5 = none sent yet
    int32_t flapsIndex = 4;     // last sent
    bool cargoStand = false;    // the stand taken is a cargo stand
    uint32_t parkOrigin = 1;    // static parking: 0 shows the flight of twinTrafficId
    bool cancelPending = false;   // creation already with the simulator: remove the object once found
    bool eraseNow = false;        // erase the record at the end of this tick
    bool eraseCancelled = false;  // erase the record: its creation request was taken back

    bool isLive() const { return gf_isLiveTrafficId(trafficId); }
};

// Where a created aircraft starts: the fields of the simulator's initial position.
struct AiInitPosition {
    double latitude = 0.0;   // degrees
    double longitude = 0.0;  // degrees
    double altitude = 0.0;   // feet
    double pitch = 0.0;      // degrees
    double bank = 0.0;       // degrees
    double heading = 0.0;    // degrees
    uint32_t onGround = 0;   // 1 on the ground
    uint32_t airspeed = 0;   // knots
};

// One creation request. It owns its livery title: the livery tables may be rebuilt while it
// waits in a queue.
struct AiCreateCmd {
    AiInitPosition position;
    std::string callsign;   // the ATC id, by which the created object is found again
    std::string title;      // the livery's container title
    uint32_t recordId = 0;  // traffic id (live, above 10000) or static id
};

// Creation requests waiting for their pacing slot, and object ids waiting for removal
// (engine thread only).
extern std::deque<AiCreateCmd> liveCreateDeque;
extern std::deque<AiCreateCmd> staticCreateDeque;
extern std::deque<uint32_t> removeDeque;

// --- the new-object list: what the simulator link and the record parser hand to the engine

enum class NewObjectKind : uint32_t {
    liveCreated = 0,      // record id above 10000; second value: altitude above ground (ft)
    staticCreated = 1,    // record id 10000 or less
    objectRemoved = 2,
    objectReport = 3,     // record id field: on ground; values: ground altitude, altitude above ground
    staticCgReport = 4,   // values: static CG to ground (ft), static pitch (rad)
    blockedCallsign = 5,  // object id 0, the blocked live aircraft's traffic id as record id
    createFailed = 6,     // object id 0, the record id of the failed creation; first value: CreateFailure
};

// Why a creation failed (the first value of a createFailed entry). Only a refusal of its model
// by the simulator says something about the livery.
enum class CreateFailure : uint32_t {
    refusedBySim = 0,       // the simulator's "object creation failed", or its model's container
    duplicateCallsign = 1,  // another creation with this callsign was still pending
    notIdentified = 2,      // the object never showed up in time
    refusedOther = 3,       // the simulator refused it for another cause (a place, a limit, its state)
};

struct NewObjectEntry {
    uint32_t objectId = 0;
    uint32_t recordId = 0;
    uint32_t reserved = 0;  // 0 when queued; the activation counter in the engine's activation list
    NewObjectKind kind = NewObjectKind::liveCreated;
    double value1 = 0.0;
    double value2 = 0.0;
    bool operator==(const NewObjectEntry&) const = default;
};
static_assert(sizeof(NewObjectEntry) == 32);

extern std::mutex newObjectMutex;
extern std::vector<NewObjectEntry> newObjectList;  // guarded by newObjectMutex
// Appends a copy of the entry under newObjectMutex.
void gf_queueNewObjectId(const NewObjectEntry& entry);
void gf_queueCreateFailed(uint32_t recordId, CreateFailure reason);

// --- the user aircraft

// The block of the user data definition (403) as received.
struct UserAcData {
    double latitude = 0.0;        // degrees
    double longitude = 0.0;       // degrees
    double pitch = 0.0;           // radians
    double bank = 0.0;            // radians
    double heading = 0.0;         // radians, true
    double altitude = 0.0;        // feet, never negative
    double altAboveGround = 0.0;  // feet
    double groundVelocity = 0.0;  // knots
    int64_t zuluTime = 0;         // seconds of the day
    int64_t zuluDayOfYear = 0;    // 1-based
    int64_t zuluYear = 0;
    int64_t lightStates = 0;
};
static_assert(sizeof(UserAcData) == 96);

// The engine's copy of the user data, taken once a second; other threads read whole copies.
extern Guarded<UserAcData> engineUserAcData;

// --- the aircraft motion

// The QNH in hPa that the aircraft motion uses (1013 after the reset of a run).
extern std::atomic<int32_t> motionQnh;

}  // namespace qdr
