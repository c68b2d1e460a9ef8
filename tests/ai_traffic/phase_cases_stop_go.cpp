#include <string>
#include <utility>

#include "tests/ai_traffic/phase_cases.h"

namespace hmor::test {

namespace {

using qdr::LatLon;

ht::TrackIdentity lf_stopGoC172() { return {0x484f61, "PHSTG", "C172", "PH-STG", "EHAM", "EHAM", "A1"}; }

GroundCase lf_stopGoCase(std::string name, std::string covers, ht::TruthTrack truth, ht::ReceiverOptions receiver) {
    GroundCase c = gf_phaseCase(std::move(name), std::move(covers), lf_stopGoC172(), std::move(truth),
                                std::move(receiver));
    c.runway = phaseRunway;
    return c;
}

// Lands at 65 kt, brakes to a stop on the centre line, stands, then takes off straight ahead
// from there and climbs away.
ht::TruthTrack lf_landStandAndGo(double standS) {
    ht::TruthBuilder b = gf_onFinal(1.5, 65.0, ht::gf_lightLimits());
    b.land(phaseRunway, 65.0, 0.0, 0.0).stand(standS).takeOff(55.0, 700.0, 1.5).fly(90.0, 0.0, 700.0);
    return b.track();
}

// Touches down at 62 kt, rolls 8 s at 50 kt and climbs away at 700 ft/min.
ht::TruthTrack lf_touchAndGo62kt() {
    ht::TruthBuilder b = gf_onFinal(1.5, 62.0, ht::gf_lightLimits());
    b.land(phaseRunway, 62.0, 50.0, 8.0).fly(90.0, 0.0, 700.0, 65.0);
    return b.track();
}

// Enters the runway half-way, backtracks to its threshold at 15 kt, turns round on the turning
// pad and takes off without stopping.
ht::TruthTrack lf_backtrackRollingTakeOff() {
    const LatLon threshold = phaseRunway.threshold;
    ht::TruthBuilder b(ht::gf_travel(threshold, 270.0, 0.4), 90.0, 10.0, phaseFieldFt, true, ht::gf_lightLimits());
    const LatLon pad = ht::gf_offsetMetres(threshold, 0.0, 30.0);
    b.taxi({threshold, pad, ht::gf_travel(pad, 270.0, 0.1)}, 15.0, 15.0, false, 15.0);
    b.takeOff(55.0, 700.0, 1.5).fly(90.0, 0.0, 700.0);
    return b.track();
}

// A light aircraft whose landing goes on into a take-off: a touch-and-go with a record every
// second and with records 8-12 s apart (the take-off must wait for the data to leave the ground,
// not start at the last record on it); a take-off after a backtrack on the runway; a landing that
// stops on the runway and goes again after 10 s, and after 60 s.
void lf_addStopAndGo(std::vector<GroundCase>& cases) {
    cases.push_back(lf_stopGoCase("TouchAndGoRecordsEverySecond", "touch-and-go at 62 kt, a record every second",
                                  lf_touchAndGo62kt(), gf_phaseReceiver(71, 1.0, 1.0)));
    cases.push_back(lf_stopGoCase("SparseTouchAndGo", "touch-and-go at 62 kt, records 8-12 s apart",
                                  lf_touchAndGo62kt(), gf_phaseReceiver(72, 8.0, 12.0)));
    GroundCase backtrack = lf_stopGoCase("BacktrackRollingTakeOff", "backtrack, turn round, rolling take-off",
                                         lf_backtrackRollingTakeOff(), gf_phaseReceiver(73, 1.0, 5.0));
    backtrack.runway.reset();  // no landing to measure
    cases.push_back(std::move(backtrack));
    cases.push_back(lf_stopGoCase("StopAndGo", "landing, stands 10 s on the runway, takes off straight ahead",
                                  lf_landStandAndGo(10.0), gf_phaseReceiver(74, 1.0, 5.0)));
    cases.push_back(lf_stopGoCase("StopOnTheRunway60sThenTakeOff", "landing, stands 60 s on the runway, takes off",
                                  lf_landStandAndGo(60.0), gf_phaseReceiver(75, 1.0, 5.0)));
    // The stops again at further receivers, two at each QNH: whether the standing records survive
    // the fitting of the roll-out depends on the noise, and the take-off after the stand must not.
    for (GroundCase c : {lf_stopGoCase("StopAndGoMoreSeeds", "stop-and-go of 10 s, six further receivers",
                                       lf_landStandAndGo(10.0), gf_phaseReceiver(1500, 1.0, 5.0)),
                         lf_stopGoCase("StopOnTheRunway60sMoreSeeds", "stop of 60 s on the runway, six further receivers",
                                       lf_landStandAndGo(60.0), gf_phaseReceiver(3500, 1.0, 5.0))}) {
        c.qnhs = {985, 1013, 1035, 985, 1013, 1035};
        cases.push_back(std::move(c));
    }
}

}  // namespace

std::vector<GroundCase> gf_stopAndGoPhaseCases() {
    std::vector<GroundCase> cases;
    lf_addStopAndGo(cases);
    return cases;
}

}  // namespace hmor::test
