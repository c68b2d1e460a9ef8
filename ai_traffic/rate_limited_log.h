#pragma once
// Log lines that a fault or a rule may repeat on every tick, or for many aircraft at once: each
// kind is logged at most once per interval of engine ticks, and the next line logged says how
// many were left out. Engine thread (the reader thread while it applies the buffered history).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qdr {

// One kind of line.
class TickRateLimit {
public:
    // The line to log now, with the count of those left out before it ("... in the last
    // `period`"); nothing while the last one is more recent than the interval (it is counted).
    std::optional<std::string> admit(const std::string& text, int64_t intervalTicks, std::string_view period);

private:
    std::optional<int64_t> lastTick_;
    int64_t leftOut_ = 0;
};

// Why the engine dropped an aircraft before it was created, or removed one from the simulator,
// where no other line says so: one line a minute per rule, so that a user can find out why an
// aircraft is missing or gone.
enum class EngineRule : uint32_t {
    unknownType,     // the aircraft database does not know the type
    singlePosition,  // a single position when its play time came
    liveLimit,       // MAX_LIVE_SEL reached: the farthest goes
    aheadOfUser,     // close ahead of the user
    nearUser,        // the collision options near the user
    parkedTooLong,   // parked longer than its category allows
    leftBehind,      // its data moved on while the simulator stood still
    parkingTrimmed,  // the parking planner keeps fewer parked aircraft
    tooManyPositions,  // more positions waiting than the motion can work off
    holdingMovedAway,  // a waiting aircraft's data resumed too far away to drive to
    notExtendable,     // its positions ran out and could not be extended
    standTaken,        // it arrived at a stand another aircraft holds
    awayFromStand,     // a parked aircraft's data went far away from its stand
    beyondSearch,      // its creation would lie beyond the reach of the object search
    count
};
void gf_logRule(EngineRule rule, const std::string& text);
// A new run: every rule may be said at once again.
void gf_resetRuleLog();

}  // namespace qdr
