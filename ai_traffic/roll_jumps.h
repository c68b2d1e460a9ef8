#pragma once
// Positions that jump on a runway roll (multilateration on the ground makes positions 50-300 m
// off now and then, and its speeds from them): the roll's speed from the run of the entries ahead,
// and a position that jumps off the roll's line and back taken out of the stream.
#include <deque>

#include "ai_traffic/traffic_ac.h"

namespace qdr {

// A position on the ground by multilateration: it may have jumped.
bool gf_jumpyGroundEntry(const StreamEntry& e);
// The median of the ground speeds of the next entries (up to five): a jumped position makes one
// or two of them, not the run they belong to.
double gf_medianSpeedAheadKt(const std::deque<StreamEntry>& stream);
// Whether the aircraft rolls along the runway: its take-off run, its landing roll, or positions
// that jump whose run ahead goes at a take-off run's speed (the jumps may hide the run's start).
bool gf_onRunwayRoll(const LiveAc& ac);
// At the start of a ground segment, on a runway roll: an entry ahead that lies far off the line of
// the entries on either side of it along the roll is dropped, and the entry after it gets the
// speed of the way from the one before. A segment's end whose speed shows a jump, with no entry
// after it yet, is put where the aircraft would be driving on.
void gf_dropRollJumps(LiveAc& ac);

}  // namespace qdr
