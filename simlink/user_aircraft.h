#pragma once
// The user aircraft as the simulator reports it, written on the SimConnect thread and read by
// others as whole copies; and the requests other threads send about it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/engine_shared.h"
#include "core/guarded.h"

namespace qdr {

// Until the first user data names it, only the user's proxy id 0 is taken as the user's.
inline constexpr uint32_t userObjectIdBeforeFirstReply = 0;

extern Guarded<UserAcData> userAcData;
// The user aircraft's object id. The simulator promises no order of ids (MSFS 2024 numbers the
// user's avatar too): AI objects may have lower and higher ones.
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

// The id names the user aircraft (its proxy id 0 or its own): no position, removal or
// identification is ever meant for it.
bool gf_isUserObjectId(uint32_t objectId);

// Asks for the user data (unless a request error is set) and returns the previous answer.
UserAcData gf_requestUserAcPosition();
// Asks for the user aircraft's title and model.
void gf_requestUserAcTitleAndModel();
// The stand of the park airport at the user's last position; empty when none.
std::string gf_standNameOfUserAc();
// Receives the stand the user aircraft stands on (slower than 2 kt) when a flight is loaded and
// when the connection ends: the park airport keeps it as its reserved stand. The engine installs
// it; without one the stand is not kept.
void gf_setUserStandReporter(std::function<void(const std::string& standName)> reporter);

}  // namespace qdr
