#pragma once
// The world a ground or flying case plays in at a QNH (the park airport at its elevation, the
// case's other airports and its stand), and the runs of the case in it.
#include <cstddef>
#include <cstdint>
#include <optional>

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
    // Each run of the case, measured against its truth (its touchdown on the runway, where one is
    // given): the check gets the run's QNH and figures, under a trace that names the QNH.
    template <typename Check>
    void playEachRun(const GroundCase& c, const std::optional<ht::Runway>& runway, Check check) {
        for (std::size_t run = 0; run < c.qnhs.size(); ++run) {
            const int32_t qnh = gf_runQnh(c, static_cast<int>(run));
            SCOPED_TRACE(testing::Message() << "QNH " << qnh);
            const TruthRun played = playCase(c, static_cast<int>(run));
            check(qnh, measure({&c.truth, runway, c.stand, c.simGroundFt}, played));
        }
    }
};

}  // namespace hmor::test
