#pragma once
// The world a ground or flying case plays in at a QNH (the park airport at its elevation, the
// case's other airports and its stand), and one run of the case in it.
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

class CasePlayTest : public TruthPlayTest {
protected:
    // One run of the case: its world at the run's QNH, its receiver with the run's seed, played
    // on after its data as long as the case asks.
    TruthRun playCase(const GroundCase& c, int run) {
        setWorld(gf_caseWorld(c, gf_runQnh(c, run)));
        return play(c.truth, gf_runReceiver(c, run), c.identity, c.playAfterS);
    }
};

}  // namespace hmor::test
