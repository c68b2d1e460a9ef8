#pragma once
// The approach of a live aircraft: the field its data lead it down to, the start and end of the
// approach (a descent near a field starts it; a climb, the field left behind or a level stretch
// ends it), a go-around in its data, and the final descent it flies near the ground: the line its
// data's altitudes follow there, which the steps of 25 or 100 ft of single altitudes (and where
// the QNH's correction puts them) would otherwise decide. Engine thread only.
#include <cstdint>
#include <optional>

#include "ai_traffic/traffic_ac.h"

namespace qdr {

// Below the category's approach height: the approach configuration, started, kept or ended by
// the data (the front entry's vertical rate, the field ahead, a level stretch).
void setApproachConfig(LiveAc& ac);
// The go-around: full throttle, gear and flaps up, no flare, no approach.
void gf_goAround(LiveAc& ac);
// A go-around in the data: before they reach the ground they climb away from where the aircraft
// is, or from the lowest of them. A fixed-wing aircraft's lone reading within a step of the field
// at a flying speed, with no surface flag set, counts as their lowest, not as the ground.
bool gf_dataGoAround(const LiveAc& ac);
// On an approach whose data go around low over the field (in the flare, at any height): such lone
// readings before the climb are flown over at their height, and the aircraft goes around once its
// next position is the data's lowest (in the flare at once). True when it went around.
bool gf_followDataGoAround(LiveAc& ac);
// The elevation a landing descends to: of the airfield the data's first position on the ground
// was measured against, else of the approach's field, else of the park airport.
std::optional<double> gf_landingElevation(const LiveAc& ac);
// On an approach near the ground: the altitude of the data's final descent at a play tick (the
// line through their airborne positions above its last 50 ft); nothing where none is known, the
// data go around or the aircraft is still higher than 300 ft above the field.
std::optional<double> gf_finalDescentAltitude(LiveAc& ac, int64_t playTick);
// A segment starts on an approach: the position reached counts for the final descent.
void gf_noteDescentPoint(LiveAc& ac);

}  // namespace qdr
