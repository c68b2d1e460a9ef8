#include <fmt/format.h>

#include "tests/ai_traffic/phase_cases.h"

namespace hmor::test {

namespace {

using qdr::LatLon;

constexpr double fieldFt = -11.0;
// The runway of the park airport, landing to the west.
const ht::Runway runway{ht::gf_travel(groundCasePark, 90.0, 1.0), 270.0, fieldFt};

ht::TrackIdentity lf_a320() { return {0x3c6771, "DLH4FD", "A320", "D-AIFD", "EDDF", "EHAM", "A3"}; }

ht::ReceiverOptions lf_receiver(uint32_t seed) {
    ht::ReceiverOptions r;
    r.seed = seed;
    r.noiseGroundM = 5.0;
    r.noiseAirM = 8.0;
    r.maxIntervalS = 5.0;
    return r;
}

GroundCase lf_case(std::string name, std::string covers, ht::TrackIdentity identity, ht::TruthTrack truth,
                   ht::ReceiverOptions receiver) {
    GroundCase c = gf_groundCase(std::move(name), std::move(covers), std::move(identity), std::move(truth),
                                 std::move(receiver));
    c.qnhs = phaseCaseQnhs;
    c.benchRuns = 6;  // two seeds at each QNH
    c.liftsOff = true;
    c.runway = runway;
    c.playAfterS = 40.0;  // an aircraft whose records end while it stands stays there
    return c;
}

// From `nm` out on the glide path to the runway, rolling out to the exit speed; then off the
// runway to the right along a turn-off of `exitDeg`, on to a stop, standing there `standS`
// with its records going on until they end.
ht::TruthTrack lf_landAndTurnOff(double nm, double approachKt, double exitKt, double exitDeg, double taxiKt,
                                 double standS) {
    const LatLon start = ht::gf_travel(runway.threshold, 90.0, nm);
    const double glideFt = (nm * 1852.0 + runway.touchdownM) * 0.05240777928 * 3.2808;
    ht::TruthBuilder b(start, 270.0, approachKt, fieldFt + glideFt, false);
    b.land(runway, approachKt, exitKt, 2.0);
    const LatLon off = b.last().position;
    const LatLon exitEnd = ht::gf_travel(off, 270.0 + exitDeg, 0.15);
    b.taxi({ht::gf_travel(off, 270.0, 0.02), exitEnd}, exitKt, 60.0, false, taxiKt);
    b.taxi({ht::gf_travel(exitEnd, 0.0, 0.1), ht::gf_travel(exitEnd, 0.0, 0.25)}, taxiKt);
    b.stand(standS);
    return b.track();
}

// An A320 that lands at 140 kt, turns off at 20 kt, taxis at 15 kt and stands 20 s until its
// records end: the landing the motion has always kept.
void lf_addTurnOffs(std::vector<GroundCase>& cases) {
    cases.push_back(lf_case("AirlinerLandsTurnsOffAndStands", "landing, turn-off at 20 kt, stands 20 s",
                            lf_a320(), lf_landAndTurnOff(3.0, 140.0, 20.0, 90.0, 15.0, 20.0), lf_receiver(51)));
}

}  // namespace

std::vector<GroundCase> gf_landingPhaseCases() {
    std::vector<GroundCase> cases;
    lf_addTurnOffs(cases);
    return cases;
}

}  // namespace hmor::test
