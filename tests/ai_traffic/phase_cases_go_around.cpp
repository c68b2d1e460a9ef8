#include <string>
#include <utility>

#include "tests/ai_traffic/phase_cases.h"

namespace hmor::test {

namespace {

ht::TrackIdentity lf_a320() { return {0x3c6791, "DLH9GA", "A320", "D-AIGA", "EDDF", "EHAM", "A3"}; }

// An airliner down the glide path from 3 nm that goes around without touching the runway: it
// pulls up so that its descent ends the feet above the field, and climbs away at 1,500 ft/min.
ht::TruthTrack lf_goAround(double lowestFt) {
    ht::TruthBuilder b = gf_onFinal(3.0, 140.0);
    // Turning a 740 ft/min sink into a climb at 300 ft/min a second loses some 15 ft.
    while (b.last().altitudeFt > phaseFieldFt + lowestFt + 15.0) b.fly(0.2, 0.0, -740.0);
    b.fly(60.0, 0.0, 1500.0, 150.0);
    return b.track();
}

GroundCase lf_goAroundCase(std::string name, std::string covers, double lowestFt, ht::ReceiverOptions receiver) {
    GroundCase c = gf_phaseCase(std::move(name), std::move(covers), lf_a320(), lf_goAround(lowestFt), std::move(receiver));
    c.playAfterS = 30.0;
    return c;
}

// Go-arounds from the flare at 15 ft whose records are 8-12 s apart, with the surface flag and
// barometric only.
void lf_addSparseGoArounds(std::vector<GroundCase>& cases) {
    ht::ReceiverOptions barometric = gf_phaseReceiver(81, 8.0, 12.0);
    barometric.groundShape = ht::GroundShape::barometric;
    cases.push_back(lf_goAroundCase("GoAroundFrom15ftSparseSurfaceFlag", "go-around from 15 ft, records 8-12 s apart",
                                    15.0, gf_phaseReceiver(82, 8.0, 12.0)));
    cases.push_back(lf_goAroundCase("GoAroundFrom15ftSparseBarometric",
                                    "go-around from 15 ft, barometric records 8-12 s apart", 15.0, barometric));
}

// A go-around from 20 ft whose records, 5 s apart, read its lowest altitude as the field's: the
// aircraft flies on with its data, which climb away, and never touches the runway.
void lf_addGoAroundsReadAtTheField(std::vector<GroundCase>& cases) {
    ht::ReceiverOptions every5s = gf_phaseReceiver(48, 5.0, 5.0);
    every5s.groundShape = ht::GroundShape::barometric;
    cases.push_back(lf_goAroundCase("GoAroundFrom20ftLowestReadAtTheField",
                                    "go-around from 20 ft, records 5 s apart, the lowest reads the field", 20.0,
                                    every5s));
}

}  // namespace

std::vector<GroundCase> gf_goAroundPhaseCases() {
    std::vector<GroundCase> cases;
    lf_addSparseGoArounds(cases);
    lf_addGoAroundsReadAtTheField(cases);
    return cases;
}

}  // namespace hmor::test
