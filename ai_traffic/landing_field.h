#pragma once
// The field an aircraft on its way down lands on: the park airport when it lies within 10 nm,
// else the nearest airport of the airports database within 10 nm that the aircraft's received
// positions lead towards. Engine thread; the airports database is only read.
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

}  // namespace qdr
