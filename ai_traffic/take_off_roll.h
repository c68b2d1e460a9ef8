#pragma once
// The take-off roll and the take-off: the start of the roll from the data's speeds on the runway
// (never from a landing, nor from data that slow down), a touch-and-go out of the landing roll,
// the place of the rotation on the roll, and the moment the aircraft leaves the ground. Whether a
// record shows the ground or the air is ai_traffic/lift_off.h.
#include <cstdint>

#include "ai_traffic/traffic_ac.h"

namespace qdr {

// The take-off's countdown counts down no further than this.
inline constexpr int32_t countdownFloor = -1000;

// Before the entry joins the stream: its data start a take-off roll, or a touch-and-go out of
// the landing roll.
void gf_checkDeparture(LiveAc& ac, const StreamEntry& entry);
// At the start of a ground segment, before it is timed: the data ahead start a fixed-wing
// aircraft's take-off roll, so that the segment is driven as the roll, and a segment that ends
// at the data's first position off the ground ends where they left it (by its height and
// climb), so that the aircraft rotates there.
void gf_planTakeOffRoll(LiveAc& ac);
// At the start of a ground segment: whether the aircraft leaves the ground now. A fixed-wing
// aircraft on its take-off roll rotates by its data's speeds and climb; a rotorcraft lifts off
// when its next position is in the air.
void gf_decideTakeOff(LiveAc& ac, double ticks);
void startTakeOffRoll(LiveAc& ac);
void startTakeOff(LiveAc& ac);
// Every entry after the front at least at the category's rotation speed.
bool aboveRotateSpeed(const LiveAc& ac);
// The share of the altitude rate a take-off climbs by at a countdown value, and the ticks of
// full climb it makes over the next ticks (its rotation and first climb rise slowly).
double gf_takeOffClimbShare(int32_t countdown);
double gf_takeOffClimbTicks(int32_t countdown, double ticks);

}  // namespace qdr
