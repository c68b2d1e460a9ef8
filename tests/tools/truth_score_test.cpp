// The scoring of a played path against its truth: whether the played aircraft stood on the ground
// while its truth flew is judged by the time each tick shows, not by the nearest point of the
// truth's path, which above a pad is the same for the ground and the air.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "tools/truth_score.h"
#include "tools/truth_tracks.h"

namespace hmor::test {
namespace {

namespace ht = hmor::tools;
using qdr::LatLon;

constexpr LatLon scorePad{52.3086, 4.7639};
constexpr double scoreFieldFt = -11.0;

// A helicopter slowing from the north-west to a hover 80 ft over its pad, a vertical set-down, a
// minute on the pad, a vertical climb to 60 ft and away to the south-east.
ht::TruthTrack lf_padTruth() {
    ht::TruthBuilder b(ht::gf_travel(scorePad, 315.0, 0.125), 135.0, 30.0, scoreFieldFt + 80.0, false,
                       ht::gf_lightLimits());
    b.fly(30.0, 0.0, 0.0, 0.0).fly(5.0, 0.0, 0.0, 0.0);
    b.setDown(scoreFieldFt, 200.0).stand(60.0);
    while (b.last().altitudeFt < scoreFieldFt + 60.0) b.fly(0.2, 0.0, 500.0, 0.0);
    b.fly(40.0, 0.0, 500.0, 40.0);
    return b.track();
}

// The truth played tick by tick at its own time, standing 3 m toward its way out while it is on
// the ground (its data's noise) and leaving the ground the seconds after the truth does.
std::vector<ht::PlayedSample> lf_playedPad(const ht::TruthTrack& truth, double liftOffLateS) {
    double liftOff = 0.0;
    for (std::size_t i = 1; i < truth.samples.size() && liftOff == 0.0; ++i)
        if (truth.samples[i - 1].onGround && !truth.samples[i].onGround) liftOff = truth.samples[i].time;
    std::vector<ht::PlayedSample> played;
    for (int64_t tick = 0; tick <= static_cast<int64_t>(truth.duration() * 100.0); ++tick) {
        ht::PlayedSample p;
        p.tick = tick;
        p.time = static_cast<double>(tick) / 100.0;
        p.objectId = 1;
        const bool held = p.time >= liftOff && p.time < liftOff + liftOffLateS;
        const ht::TruthSample then = truth.at(held ? liftOff - truth.step : p.time);
        p.onGround = then.onGround;
        p.altitudeFt = then.altitudeFt;
        p.position = p.onGround ? ht::gf_travel(then.position, 135.0, 3.0 / 1852.0) : then.position;
        played.push_back(p);
    }
    return played;
}

TEST(TruthScore, GroundWhileFlyingIsJudgedAtTheTimeTheTickShows) {
    const ht::TruthTrack truth = lf_padTruth();
    // The seconds from the truth's lift-off until it is 50 ft up, at 500 ft/min less the time it
    // takes to reach that rate.
    struct Row {
        std::string name;
        double liftOffLateS;
        double expectMinS;
        double expectMaxS;
    };
    for (const Row& row : {Row{"on time", 0.0, 0.0, 0.0}, Row{"lifts off 20 s late", 20.0, 11.0, 16.0}}) {
        SCOPED_TRACE(row.name);
        ht::ScoreCase scoreCase;
        scoreCase.truth = &truth;
        scoreCase.groundFt = scoreFieldFt;
        ht::TruthScore score(scoreCase);
        const std::vector<ht::PlayedSample> played = lf_playedPad(truth, row.liftOffLateS);
        score.addRun(played, {}, played.back().tick, 1);
        const ht::TruthFigures f = score.figures();
        EXPECT_GE(f.groundWhileFlyingS, row.expectMinS);
        EXPECT_LE(f.groundWhileFlyingS, row.expectMaxS);
        EXPECT_EQ(f.airWhileGroundS, 0.0);
    }
}

}  // namespace
}  // namespace hmor::test
