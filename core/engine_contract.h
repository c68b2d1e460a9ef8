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

// One entry of the new-object list (32 bytes). Kinds: 0 live aircraft identified, 1 static
// aircraft identified, 2 object removed by the simulator, 3 another aircraft near the user,
// 4 static centre-of-gravity reply, 5 a blocked live aircraft, 6 creation failed.
struct NewObjectEntry {
    uint32_t objectId = 0;
    uint32_t recordId = 0;
    uint32_t reserved = 0;
    uint32_t kind = 0;
    double value1 = 0.0;
    double value2 = 0.0;
};
static_assert(sizeof(NewObjectEntry) == 32);

inline constexpr uint32_t newObjectKindBlockedLive = 5;

extern std::mutex newObjectMutex;
extern std::vector<NewObjectEntry> newObjectList;  // guarded by newObjectMutex

// Appends a copy of the entry under newObjectMutex.
void gf_queueNewObjectId(const NewObjectEntry& entry);

// The user aircraft's data block: eight doubles, then four 64-bit integers.
struct UserAcData {
    double latitude = 0.0;   // degrees
    double longitude = 0.0;  // degrees
    double pitch = 0.0;
    double bank = 0.0;
    double heading = 0.0;
    double altitude = 0.0;             // feet
    double altitudeAboveGround = 0.0;  // feet
    double groundVelocity = 0.0;       // knots
    int64_t zuluTime = 0;
    int64_t zuluDayOfYear = 0;
    int64_t zuluYear = 0;
    int64_t lightStates = 0;
};
static_assert(sizeof(UserAcData) == 96);

// The engine's copy of the user aircraft data; other threads read it as a whole copy.
extern Guarded<UserAcData> engineUserAcData;

// The QNH in hPa that the aircraft motion uses (1013 after the reset of a run).
extern std::atomic<int32_t> motionQnh;

}  // namespace qdr
