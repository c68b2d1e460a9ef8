#pragma once
// The world a ground or flying case plays in at a QNH: the park airport at its elevation, the
// case's other airports and its stand.
#include "tests/ai_traffic/ground_cases.h"
#include "tests/ai_traffic/truth_play.h"

namespace hmor::test {

inline TruthWorld gf_caseWorld(const GroundCase& c, int32_t qnh) {
    TruthWorld world;
    world.park = groundCasePark;
    world.fieldFt = c.simGroundFt;
    world.parkFieldFt = c.parkFieldFt;
    world.qnh = qnh;
    world.airports = c.airports;
    if (const auto stand = gf_caseStand(c)) world.stands = {*stand};
    return world;
}

}  // namespace hmor::test
