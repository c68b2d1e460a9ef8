#pragma once
// The lift-off decision. Whether a received record shows its aircraft on the ground or in the air
// is judged with the aircraft's history: standing still is the strongest evidence there is, and
// data on the ground leave it only on consistent evidence (a surface flag that clears, a height
// sustained above the aircraft's own readings on the ground, a climb, a speed), never on one
// record. A fixed-wing aircraft at a taxiing speed near a field, or standing still, is on the
// ground whatever its altitude says; slower than it flies but faster than it taxis (into a
// headwind) only where its height agrees with the ground. The 100 ft coding is known from the
// aircraft's last altitudes. A confirmed lift-off is placed back where its data began to rise. The
// take-off roll that leads to a lift-off is ai_traffic/take_off_roll.h.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "ai_traffic/traffic_ac.h"
#include "traffic_service/traffic_records.h"

namespace qdr {

// The data's last state: on the ground or in the air (without data, the aircraft's own).
bool gf_dataOnGround(const LiveAc& ac);
// What the judgement of a record found beyond its state: it is a lift-off candidate (it shows the
// aircraft leaving the ground, which the next record must confirm; until then it counts as on the
// ground), or a rotorcraft's reading within a step of its field, held in the air until the next
// record confirms the set-down.
struct RecordJudgement {
    bool liftOffCandidate = false;
    bool setDownHeld = false;
};
// The intake's judgement of a record of the aircraft (none: a new one of the category): sets
// the record's airborne and altitude.
RecordJudgement gf_judgeRecord(LiveAc* ac, int32_t category, TrafficSample& sample);
// A new aircraft's first record joins what its data have shown on the ground.
void gf_noteFirstRecord(LiveAc& ac, const TrafficSample& sample);
// Before the entry joins the stream: a lift-off candidate that continues the one before it
// confirms the lift-off, and the entries from where the data began to rise go into the air.
void gf_confirmLiftOff(LiveAc& ac, StreamEntry& entry);

// Slower than this an aircraft stands.
inline constexpr double standingKt = 1.0;
// The data leave the ground at least this long (two seconds) before their first position off it.
inline constexpr int64_t leastLiftOffTicks = 200;

// Every category but the rotorcraft.
bool gf_fixedWing(int32_t category);
// The lowest ground speed at which an aircraft of the category can be flying, a headwind counted.
double gf_lowestFlyingKt(int32_t category);
// The tick the data left the ground, shortly before their first position off it.
int64_t gf_dataLiftOffTick(const LiveAc& ac, const StreamEntry& firstOff);
// Where the lift-off tick lies more than `leastTicks` after the last position on the ground
// (`stood`): a position there, before the stream's entry at `at`, ends the ground segment.
void gf_insertLiftOffPoint(std::deque<StreamEntry>& stream, std::size_t at, const StreamEntry& stood,
                           const StreamEntry& firstOff, int64_t liftOffTick, int64_t leastTicks);

}  // namespace qdr
