#pragma once
// The take-off and lift-off decisions. Whether a received record shows its aircraft on the
// ground or in the air is judged with the aircraft's history: standing still is the strongest
// evidence there is, and data on the ground leave it only on consistent evidence (a surface flag
// that clears, a height sustained above the aircraft's own readings on the ground, a climb, a
// speed), never on one record. A fixed-wing aircraft at a taxiing speed near a field, or standing
// still, is on the ground whatever its altitude says; slower than it flies but faster than it taxis
// (into a headwind) only where its height agrees with the ground. The 100 ft coding is known from
// the aircraft's last altitudes. A confirmed lift-off is placed back where its data began to rise.
// On the motion's side: the start of the take-off roll, a touch-and-go out of the landing roll,
// and the moment the aircraft leaves the ground.
#include <cstdint>

#include "ai_traffic/traffic_ac.h"
#include "traffic_service/traffic_records.h"

namespace qdr {

// The data's last state: on the ground or in the air (without data, the aircraft's own).
bool gf_dataOnGround(const LiveAc& ac);
// The intake's judgement of a record of the aircraft (none: a new one of the category): sets
// the record's airborne and altitude. True when the record is a lift-off candidate: it shows
// the aircraft leaving the ground, which the next record must confirm; until then it counts as
// on the ground.
bool gf_judgeRecord(LiveAc* ac, int32_t category, TrafficSample& sample);
// A new aircraft's first record joins what its data have shown on the ground.
void gf_noteFirstRecord(LiveAc& ac, const TrafficSample& sample);
// Before the entry joins the stream: a lift-off candidate that continues the one before it
// confirms the lift-off, and the entries from where the data began to rise go into the air.
void gf_confirmLiftOff(LiveAc& ac, StreamEntry& entry);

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
