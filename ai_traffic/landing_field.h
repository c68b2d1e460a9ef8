#pragma once
// The field an aircraft on its way down lands on: of the park airport and the airports of the
// airports database within 10 nm that its received positions lead towards, the one where its
// descent, carried on along its data, reaches the ground; and whether the aircraft is on its
// final to that field. Engine thread; the airports database is only read.
#include <optional>

#include "ai_traffic/traffic_ac.h"
#include "core/geometry.h"

namespace qdr {

inline constexpr double landingFieldRangeNm = 10.0;

struct LandingField {
    LatLon position;
    double elevationFt = 0.0;
};

std::optional<LandingField> gf_landingFieldAhead(const LiveAc& ac);

// On the final of the approach's field: the field lies ahead of the nose and the aircraft
// descends towards it on a path of a landing (1.5 to 7 degrees); false without a known field.
bool gf_onFinal(const LiveAc& ac);

}  // namespace qdr
