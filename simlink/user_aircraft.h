#pragma once
// The user aircraft as the simulator reports it, written on the SimConnect thread and read by
// others as whole copies; and the requests other threads send about it.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/guarded.h"

namespace qdr {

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

inline constexpr uint32_t userObjectIdBeforeFirstReply = 2;

extern Guarded<UserAcData> userAcData;
// Positions and removals are sent only to object ids above it.
extern std::atomic<uint32_t> userObjectId;
extern std::atomic<bool> userOnGround;
extern std::atomic<bool> userOnGroundKnown;
// The one-second beat; the main loop exchanges it back to false.
extern std::atomic<bool> newUserData;
// Zulu date and time of the simulator in epoch seconds, kept for professional service logins.
extern std::atomic<int64_t> simZuluEpochTime;
extern Guarded<std::string> userTitle;      // at most 48 characters
extern Guarded<std::string> userStandName;  // the stand at the user's last position
// Half the wingspan of the user aircraft in nautical miles, and its size category (Large
// until the model is known).
extern Guarded<std::optional<double>> userAcHalfSpan;
extern std::atomic<int32_t> userAcCategory;

// Asks for the user data (unless a request error is set) and returns the previous answer.
UserAcData gf_requestUserAcPosition();
// Asks for the user aircraft's title and model.
void gf_requestUserAcTitleAndModel();
// The stand of the park airport at the user's last position; empty when none.
std::string gf_standNameOfUserAc();

}  // namespace qdr
