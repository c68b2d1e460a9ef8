#pragma once
// What the service client and the simulator link share with the AI traffic manager (the
// engine): the new-object list, the engine's copy of the user aircraft data and the QNH of the
// aircraft motion. The engine owns these; this unit holds only what others need of them.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/guarded.h"

namespace qdr {

// --- the new-object list: what the simulator link and the record parser hand to the engine

enum class NewObjectKind : uint32_t {
    liveCreated = 0,      // record id above 10000; second value: altitude above ground (ft)
    staticCreated = 1,    // record id 10000 or less
    objectRemoved = 2,
    objectReport = 3,     // record id field: on ground; values: ground altitude, altitude above ground
    staticCgReport = 4,   // values: static CG to ground (ft), static pitch (rad)
    blockedCallsign = 5,  // object id 0, the blocked live aircraft's traffic id as record id
    createFailed = 6,     // object id 0, the record id of the failed creation
};

struct NewObjectEntry {
    uint32_t objectId = 0;
    uint32_t recordId = 0;
    uint32_t reserved = 0;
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

// The engine's copy of the user data; other threads read it as a whole copy.
extern Guarded<UserAcData> engineUserAcData;

// --- the aircraft motion

// The QNH in hPa that the aircraft motion uses (1013 after the reset of a run).
extern std::atomic<int32_t> motionQnh;

}  // namespace qdr
