/*
 * Gathers the phase cases of every group into one list and holds the helpers the groups build on.
 * A group flies a truth track, often begun on final, pairs it with a receiver and wraps both in a
 * case, whose defaults it may then override.
 */
#include "tests/ai_traffic/phase_cases.h"

#include <utility>

namespace hmor::test {

std::vector<GroundCase> gf_phaseCases() {
    std::vector<GroundCase> cases = gf_landingPhaseCases();
    // Each returned vector lives until its loop ends, so its cases can be moved out instead of
    // copied.
    for (GroundCase& c : gf_takeOffPhaseCases()) cases.push_back(std::move(c));
    for (GroundCase& c : gf_slowPhaseCases()) cases.push_back(std::move(c));
    for (GroundCase& c : gf_rotorPhaseCases()) cases.push_back(std::move(c));
    for (GroundCase& c : gf_stopAndGoPhaseCases()) cases.push_back(std::move(c));
    for (GroundCase& c : gf_goAroundPhaseCases()) cases.push_back(std::move(c));
    return cases;
}

GroundCase gf_phaseCase(std::string name, std::string covers, ht::TrackIdentity identity, ht::TruthTrack truth,
                        ht::ReceiverOptions receiver) {
    GroundCase c = gf_groundCase(std::move(name), std::move(covers), std::move(identity), std::move(truth),
                                 std::move(receiver));
    // A case that replaces this list must reset benchRuns too: two QNHs go with 4 runs.
    c.qnhs = phaseCaseQnhs;
    c.benchRuns = 6;  // two seeds at each QNH
    c.liftsOff = true;
    return c;
}

ht::ReceiverOptions gf_phaseReceiver(uint32_t seed) {
    ht::ReceiverOptions r;
    r.seed = seed;
    r.noiseGroundM = 5.0;
    r.noiseAirM = 8.0;
    return r;
}

ht::ReceiverOptions gf_phaseReceiver(uint32_t seed, double minIntervalS, double maxIntervalS) {
    ht::ReceiverOptions r = gf_phaseReceiver(seed);
    r.minIntervalS = minIntervalS;
    r.maxIntervalS = maxIntervalS;
    r.pairChance = 0.0;
    return r;
}

ht::TruthBuilder gf_onFinal(double nm, double speedKt, const ht::TruthLimits& limits) {
    const qdr::LatLon start = ht::gf_travel(phaseRunway.threshold, 90.0, nm);
    // The path rises at the tangent of 3 degrees from the touchdown point, not the threshold, so
    // touchdownM counts as distance; each nautical mile adds about 318 ft.
    const double glideFt = (nm * 1852.0 + phaseRunway.touchdownM) * 0.05240777928 * 3.2808;
    return ht::TruthBuilder(start, 270.0, speedKt, phaseFieldFt + glideFt, false, limits);
}

double gf_timeAtRollSpeed(const ht::TruthTrack& truth, double speedKt) {
    // Airborne samples are passed over however fast, so a final's speed never matches.
    for (const ht::TruthSample& s : truth.samples)
        if (s.onGround && s.speedKt >= speedKt) return s.time;
    return truth.duration();
}

}  // namespace hmor::test
