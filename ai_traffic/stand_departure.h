#pragma once
// Received positions of a live aircraft at or leaving its stand: whether a position enters the
// stream while the aircraft parks, stands, is pushed back or waits after the push-back, and
// the start of its departure from the stand.
#include <optional>

#include "ai_traffic/traffic_ac.h"
#include "core/geometry.h"

namespace qdr {

// For the motion states parking, parked, pushing_back and pushed_back: true when the entry is
// to be appended (it may be changed).
bool checkPositionAtStand(LiveAc& ac, StreamEntry& entry);
// The data shows the aircraft leaving its stand; it sets off at the play tick the data began to
// move at, when that is known.
void leaveStand(LiveAc& ac, StreamEntry& entry, std::optional<int64_t> movedAtTick = std::nullopt);
// An aircraft not yet created whose positions lie around a stand: the watch of a parked aircraft
// that has taken in those positions, or nothing when they show it going away from there.
std::optional<StandWatch> gf_watchBeforeCreation(const LiveAc& ac, const LatLon& stand);
// Where those positions have it standing, the stand counted among them (a few jumps do not move
// it); nothing when they show it going away.
std::optional<LatLon> gf_standingBeforeCreation(const LiveAc& ac, const LatLon& stand);

}  // namespace qdr
