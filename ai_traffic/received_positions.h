#pragma once
// A received position of a known live aircraft into its position stream: by motion state,
// near-duplicates become standing entries, positions behind an aircraft on approach or in its
// landing roll are dropped, the first fitting position after dead reckoning re-synchronises the
// aircraft, a lift-off its records confirm goes into the air, and the data starts a take-off roll
// or turns a landing roll into a touch-and-go (ai_traffic/lift_off.h).
#include "ai_traffic/traffic_ac.h"

namespace qdr {

void decodeExisting(LiveAc& ac, const StreamEntry& entry);
// Whether the entry is to be appended (it may be changed).
bool checkExtendingSituations(LiveAc& ac, StreamEntry& entry);
bool checkNewPosDuringLanding(LiveAc& ac, StreamEntry& entry);
// The near-duplicate test against the last entry; may turn the entry into a standing copy.
bool checkNearPos(LiveAc& ac, StreamEntry& entry);

}  // namespace qdr
