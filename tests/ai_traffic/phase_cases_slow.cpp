#include <fmt/format.h>

#include "tests/ai_traffic/phase_cases.h"

namespace hmor::test {

namespace {

using qdr::LatLon;

ht::TrackIdentity lf_c172() { return {0x484f41, "PHSLW", "C172", "PH-SLW", "EHAM", "EHAM", "A1"}; }
ht::TrackIdentity lf_ec35() { return {0x484f42, "PHHVR", "EC35", "PH-HVR", "EHAM", "EHAM", "A7"}; }
ht::TrackIdentity lf_b744() { return {0x484f43, "KLM867", "B744", "PH-BFS", "RJAA", "EHAM", "A5"}; }

ht::ReceiverOptions lf_receiver(uint32_t seed, ht::GroundShape shape, ht::DataSource source = ht::DataSource::adsb) {
    ht::ReceiverOptions r = gf_phaseReceiver(seed);
    r.groundShape = shape;
    r.source = source;
    r.maxIntervalS = 5.0;  // low near the field the receivers hear it well
    if (source == ht::DataSource::flarm) r.altitudeStepFt = 1.0;
    return r;
}

// A light aircraft's final flown at the speed over the ground (into a headwind) from 1.5 nm out,
// its roll-out to 10 kt, a turn-off and a stop where its records go on a while.
GroundCase lf_slowLanding(std::string name, double speedKt, ht::ReceiverOptions receiver) {
    ht::TruthBuilder b = gf_onFinal(1.5, speedKt, ht::gf_lightLimits());
    b.land(phaseRunway, speedKt, 10.0, 3.0);
    const LatLon off = b.last().position;
    b.taxi({ht::gf_travel(off, 270.0, 0.02), ht::gf_travel(off, 0.0, 0.05)}, 10.0).stand(20.0);
    GroundCase c = gf_phaseCase(std::move(name), fmt::format("light landing at {:.0f} kt over the ground", speedKt),
                                lf_c172(), b.track(), std::move(receiver));
    c.runway = phaseRunway;
    c.playAfterS = 40.0;
    return c;
}

// Slow finals into a headwind, their records 50-75 ft up at 25-27 kt: barometric altitudes in
// 25 ft steps without the surface flag (the landing today's rule keeps), and with it at 25 kt;
// FLARM's own altitudes, with and without the flag.
void lf_addSlowLandings(std::vector<GroundCase>& cases) {
    cases.push_back(lf_slowLanding("LightLands27ktBarometric", 27.0, lf_receiver(73, ht::GroundShape::barometric)));
    cases.push_back(lf_slowLanding("LightLands25ktSurfaceFlag", 25.0, lf_receiver(71, ht::GroundShape::surfaceFlag)));
    cases.push_back(lf_slowLanding("LightLands27ktFlarm", 27.0,
                                   lf_receiver(84, ht::GroundShape::barometric, ht::DataSource::flarm)));
    cases.push_back(lf_slowLanding("LightLands27ktFlarmSurfaceFlag", 27.0,
                                   lf_receiver(95, ht::GroundShape::surfaceFlag, ht::DataSource::flarm)));
}

// Off a pad in front of the park airport, a hover-taxi at the speed 3-10 ft above the field for
// a minute and a half, a set-down and a stand.
ht::TruthTrack lf_hoverTaxi(double speedKt) {
    const LatLon pad = ht::gf_travel(groundCasePark, 135.0, 0.5);
    ht::TruthBuilder b(pad, 0.0, 0.0, phaseFieldFt, true, ht::gf_lightLimits());
    b.stand(30.0);
    while (b.last().altitudeFt < phaseFieldFt + 5.0) b.fly(0.2, 0.0, 150.0, 0.0);
    b.fly(4.0, 0.0, 0.0, 0.0);
    // Up and down between 3 and 10 ft while it speeds up, turns and slows.
    b.fly(15.0, 0.0, 20.0, speedKt).fly(20.0, 0.0, -15.0).fly(15.0, 3.0, 10.0).fly(20.0, 0.0, -10.0);
    b.fly(15.0, 0.0, 10.0).fly(10.0, 0.0, 0.0, 0.0);
    b.setDown(phaseFieldFt, 120.0).stand(30.0);
    return b.track();
}

// A helicopter hover-taxiing at 15 kt: its surface flag set as it stands, clear while it hovers;
// or its barometric altitudes only.
void lf_addHoverTaxis(std::vector<GroundCase>& cases) {
    for (const auto shape : {ht::GroundShape::surfaceFlag, ht::GroundShape::barometric}) {
        const char* shapeName = shape == ht::GroundShape::barometric ? "Barometric" : "SurfaceFlag";
        GroundCase c = gf_phaseCase(fmt::format("HelicopterHoverTaxi{}", shapeName),
                                    "helicopter hover-taxi 3-10 ft up at 15 kt", lf_ec35(), lf_hoverTaxi(15.0),
                                    lf_receiver(74, shape));
        c.receiver.maxIntervalS = 3.0;
        cases.push_back(std::move(c));
    }
}

// A heavy at 11,000 ft descending at the rate for two minutes, then level at what it reached.
GroundCase lf_steepDescent(std::string name, double rateFpm, uint32_t seed) {
    ht::TruthBuilder b(ht::gf_travel(groundCasePark, 90.0, 10.0), 270.0, 250.0, 11000.0, false);
    b.fly(30.0).fly(120.0, 0.0, -rateFpm).fly(90.0, 0.0, 0.0);
    ht::ReceiverOptions receiver;
    receiver.seed = seed;
    GroundCase c = gf_phaseCase(std::move(name), fmt::format("heavy descending at {:.0f} ft/min, then level", rateFpm),
                                lf_b744(), b.track(), receiver);
    c.altitudeOffMaxFt = 300.0;
    return c;
}

// Within the category's bound, and a real descent steeper than it.
void lf_addDescents(std::vector<GroundCase>& cases) {
    cases.push_back(lf_steepDescent("HeavyDescends2500fpm", 2500.0, 75));
    cases.push_back(lf_steepDescent("HeavyDescends4500fpm", 4500.0, 76));
}

}  // namespace

std::vector<GroundCase> gf_slowPhaseCases() {
    std::vector<GroundCase> cases;
    lf_addSlowLandings(cases);
    lf_addHoverTaxis(cases);
    lf_addDescents(cases);
    return cases;
}

}  // namespace hmor::test
