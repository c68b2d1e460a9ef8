#include "tests/ai_traffic/flying_cases.h"

#include <cstdint>
#include <string>
#include <utility>

namespace hmor::test {

namespace {

using qdr::LatLon;

const std::vector<int32_t> lowStandardHighQnhs{985, 1013, 1035};

ht::TrackIdentity lf_a320() { return {0x3c6761, "DLH7AS", "A320", "D-AIAS", "EDDF", "EHAM", "A3"}; }
ht::TrackIdentity lf_ec35() { return {0x484f31, "PHALT", "EC35", "PH-ALT", "EHAM", "EHAM", "A7"}; }

// A case played at a low, the standard and a high QNH.
GroundCase lf_case(std::string name, std::string covers, ht::TrackIdentity identity, const ht::TruthBuilder& b,
                   uint32_t seed) {
    GroundCase c;
    c.name = std::move(name);
    c.covers = std::move(covers);
    c.identity = std::move(identity);
    c.truth = b.track();
    c.receiver.seed = seed;
    c.qnhs = lowStandardHighQnhs;
    return c;
}

// A helicopter standing on its stand at a field 13,300 ft high, its barometric altitudes without
// the surface flag: where the QNH's correction is off by 50 ft it would lift off.
GroundCase lf_highFieldHelicopter() {
    constexpr double fieldFt = 13300.0;
    const LatLon stand = ht::gf_travel(groundCasePark, 0.0, 0.5);
    ht::TruthBuilder b(stand, 0.0, 0.0, fieldFt, true);
    b.stand(240.0);
    GroundCase c = lf_case("HelicopterStandingAt13300ftBarometric",
                           "helicopter standing at a 13,300 ft field, barometric altitudes", lf_ec35(), b, 61);
    c.receiver.groundShape = ht::GroundShape::barometric;
    c.receiver.noiseGroundM = 5.0;
    c.simGroundFt = c.parkFieldFt = fieldFt;
    c.stand = stand;
    c.heliStand = true;
    return c;
}

// A final approach from 6,000 ft whose altitudes swing 200 ft above and below the truth, three
// seconds each way: the aircraft follows the trend of its data down, not each swing.
GroundCase lf_swingingApproach() {
    const ht::Runway runway{ht::gf_travel(groundCasePark, 90.0, 1.0), 270.0, -11.0};
    ht::TruthBuilder b(ht::gf_travel(runway.threshold, 90.0, 18.0), 270.0, 160.0, 6000.0, false);
    b.land(runway, 140.0, 25.0);
    GroundCase c = lf_case("ApproachAltitudesSwing200ft", "approach whose altitudes swing 200 ft every 3 s", lf_a320(),
                           b, 62);
    c.receiver.noiseAirM = 10.0;
    c.receiver.noiseGroundM = 6.0;
    c.receiver.altitudeSwingFt = 200.0;
    c.receiver.altitudeSwingPeriodS = 3.0;
    c.liftsOff = true;  // it flies: measured as a flight
    return c;
}

}  // namespace

std::vector<GroundCase> gf_altitudeFlyingCases() { return {lf_highFieldHelicopter(), lf_swingingApproach()}; }

}  // namespace hmor::test
