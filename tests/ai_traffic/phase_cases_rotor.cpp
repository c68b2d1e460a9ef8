#include <fmt/format.h>

#include <algorithm>

#include "tests/ai_traffic/phase_cases.h"

namespace hmor::test {

namespace {

using qdr::LatLon;

ht::TrackIdentity lf_rotorEc35() { return {0x484f51, "PHPAD", "EC35", "PH-PAD", "EHAM", "EHAM", "A7"}; }

constexpr double padApproachKt = 60.0;

// A helicopter's approach from the north-west at 600 ft over a field at the elevation: descending
// at 60 kt, then slowing to a hover the height over its pad and a vertical set-down at the rate.
// The pad lies the distance from the park airport's reference point.
ht::TruthBuilder lf_padApproach(double padNm, double hoverFt = 40.0, double setDownFpm = 150.0,
                                double fieldFt = phaseFieldFt) {
    const LatLon pad = ht::gf_travel(groundCasePark, 135.0, padNm);
    // 40 s at 60 kt, then 60 s slowing by a knot a second: 1.17 nm to the hover.
    const LatLon start = ht::gf_travel(pad, 315.0, 40.0 * padApproachKt / 3600.0 + 0.5);
    ht::TruthBuilder b(start, 135.0, padApproachKt, fieldFt + 600.0, false, ht::gf_lightLimits());
    b.fly(40.0, 0.0, -450.0);
    while (b.last().altitudeFt > fieldFt + hoverFt + 5.0 && b.last().speedKt > 0.0) b.fly(0.2, 0.0, -300.0, 0.0);
    b.fly(std::max(0.2, b.last().speedKt), 0.0, 0.0, 0.0);  // to a stop, level
    b.fly(5.0, 0.0, 0.0, 0.0);
    b.setDown(fieldFt, setDownFpm);
    return b;
}

// The receiver of the rotor rows: records 1-5 s apart, low near the field.
ht::ReceiverOptions lf_rotorReceiver(uint32_t seed, ht::GroundShape shape) {
    ht::ReceiverOptions r = gf_phaseReceiver(seed);
    r.groundShape = shape;
    r.maxIntervalS = 5.0;
    return r;
}

const char* lf_shapeName(ht::GroundShape shape) {
    return shape == ht::GroundShape::barometric ? "Barometric" : "SurfaceFlag";
}

// A helicopter that lands at the field as an aeroplane would: its approach sinks on to its
// reference point at 15 kt and it stops there, standing until its records end.
void lf_addFieldLandings(std::vector<GroundCase>& cases) {
    for (const auto shape : {ht::GroundShape::surfaceFlag, ht::GroundShape::barometric}) {
        const LatLon start = ht::gf_travel(groundCasePark, 315.0, 1.2);
        ht::TruthBuilder b(start, 135.0, padApproachKt, phaseFieldFt + 600.0, false, ht::gf_lightLimits());
        b.fly(40.0, 0.0, -450.0);
        while (b.last().altitudeFt > phaseFieldFt + 10.0) b.fly(0.2, 0.0, -300.0, 15.0);
        b.setDown(phaseFieldFt, 150.0).stand(60.0);
        GroundCase c = gf_phaseCase(fmt::format("HelicopterLandsAtTheField{}", lf_shapeName(shape)),
                                    "helicopter lands at the field at 15 kt and stands", lf_rotorEc35(), b.track(),
                                    lf_rotorReceiver(91, shape));
        c.playAfterS = 40.0;
        cases.push_back(std::move(c));
    }
}

// A set-down on a pad 0.6 nm from the reference point, a minute's stand and a vertical lift-off
// to 60 ft before it speeds up and climbs away.
void lf_addPadStands(std::vector<GroundCase>& cases) {
    for (const auto shape : {ht::GroundShape::surfaceFlag, ht::GroundShape::barometric}) {
        ht::TruthBuilder b = lf_padApproach(0.6);
        b.stand(60.0);
        while (b.last().altitudeFt < phaseFieldFt + 60.0) b.fly(0.2, 0.0, 300.0, 0.0);
        b.fly(60.0, 0.0, 600.0, padApproachKt).fly(30.0, 0.0, 0.0);
        cases.push_back(gf_phaseCase(fmt::format("HelicopterStandsOnAPad{}", lf_shapeName(shape)),
                                     "helicopter pad: vertical set-down, a minute's stand, vertical lift-off",
                                     lf_rotorEc35(), b.track(), lf_rotorReceiver(92, shape)));
        // A further receiver whose first records of the lift-off clear the flag while their
        // altitude still reads the pad's: they stand where the aircraft stood, and the lift-off
        // is theirs, not that of the first record a step up.
        if (shape == ht::GroundShape::surfaceFlag) {
            cases.push_back(gf_phaseCase("HelicopterStandsOnAPadFlagClearsOnThePad",
                                         "helicopter pad lift-off whose flag clears before its altitude rises",
                                         lf_rotorEc35(), b.track(), lf_rotorReceiver(99, shape)));
        }
    }
}

// A pad landing as many are flown: a hover 45 ft over the pad, a set-down at 200 ft/min and a
// stand until the records end, at the QNHs whose readings of the hover and the set-down lie
// clear of the field's (at 1035 a reading of 40 ft lies within a step of it).
void lf_addPadLandings(std::vector<GroundCase>& cases) {
    for (const auto shape : {ht::GroundShape::surfaceFlag, ht::GroundShape::barometric}) {
        ht::TruthBuilder b = lf_padApproach(0.6, 45.0, 200.0);
        b.stand(60.0);
        GroundCase c = gf_phaseCase(fmt::format("HelicopterPadLanding{}", lf_shapeName(shape)),
                                    "helicopter pad landing: 45 ft hover, set-down at 200 ft/min, stands",
                                    lf_rotorEc35(), b.track(), lf_rotorReceiver(93, shape));
        c.qnhs = {985, 1013};
        c.benchRuns = 4;
        c.playAfterS = 40.0;
        cases.push_back(std::move(c));
    }
}

// A running landing: a final at 30 kt down the glide path on to the runway, sinking at some
// 160 ft/min, a touchdown at 30 kt and a slide of 66 m to a stop, then a stand until the records
// end. A helicopter sinking that slowly a few tens of feet up is still flying.
void lf_addRunningLandings(std::vector<GroundCase>& cases) {
    for (const auto shape : {ht::GroundShape::surfaceFlag, ht::GroundShape::barometric}) {
        ht::TruthBuilder b = gf_onFinal(0.5, 30.0, ht::gf_lightLimits());
        b.land(phaseRunway, 30.0, 0.0, 0.0).stand(60.0);
        GroundCase c = gf_phaseCase(fmt::format("HelicopterRunningLanding{}", lf_shapeName(shape)),
                                    "helicopter running landing at 30 kt, sinking 160 ft/min, slides 66 m",
                                    lf_rotorEc35(), b.track(),
                                    lf_rotorReceiver(shape == ht::GroundShape::barometric ? 9 : 1, shape));
        c.runway = phaseRunway;
        c.playAfterS = 40.0;
        cases.push_back(std::move(c));
    }
}

// A pad landing at a field 748 ft up, where the 45 ft hover reads 800 ft at QNH 1013 and 200 ft
// at 1035 again and again (45 and 38 ft above the field): readings that repeat one multiple of
// 100 show no 100 ft coding, and a hover read so is no stand.
void lf_addPadLandingsOnAHundred(std::vector<GroundCase>& cases) {
    constexpr double fieldFt = 748.0;
    for (const auto shape : {ht::GroundShape::surfaceFlag, ht::GroundShape::barometric}) {
        ht::TruthBuilder b = lf_padApproach(0.6, 45.0, 200.0, fieldFt);
        b.stand(60.0);
        GroundCase c = gf_phaseCase(fmt::format("HelicopterPadLandingReadingsOnAHundred{}", lf_shapeName(shape)),
                                    "helicopter pad landing whose hover reads one multiple of 100 ft",
                                    lf_rotorEc35(), b.track(), lf_rotorReceiver(95, shape));
        c.simGroundFt = c.parkFieldFt = fieldFt;
        c.playAfterS = 40.0;
        cases.push_back(std::move(c));
    }
}

}  // namespace

std::vector<GroundCase> gf_rotorPhaseCases() {
    std::vector<GroundCase> cases;
    lf_addFieldLandings(cases);
    lf_addPadStands(cases);
    lf_addPadLandings(cases);
    lf_addRunningLandings(cases);
    lf_addPadLandingsOnAHundred(cases);
    return cases;
}

}  // namespace hmor::test
