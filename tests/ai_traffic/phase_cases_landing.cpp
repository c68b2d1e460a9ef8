#include <fmt/format.h>

#include <cmath>

#include "tests/ai_traffic/phase_cases.h"

namespace hmor::test {

namespace {

using qdr::LatLon;

ht::TrackIdentity lf_a320() { return {0x3c6771, "DLH4FD", "A320", "D-AIFD", "EDDF", "EHAM", "A3"}; }
ht::TrackIdentity lf_c172() { return {0x484f41, "PHLND", "C172", "PH-LND", "EHAM", "EHAM", "A1"}; }
ht::TrackIdentity lf_c56x() { return {0x484b51, "NJE812", "C56X", "CS-DXL", "LFPB", "EHAM", "A2"}; }

ht::ReceiverOptions lf_receiver(uint32_t seed) {
    ht::ReceiverOptions r = gf_phaseReceiver(seed);
    r.maxIntervalS = 5.0;
    return r;
}

GroundCase lf_case(std::string name, std::string covers, ht::TrackIdentity identity, ht::TruthTrack truth,
                   ht::ReceiverOptions receiver) {
    GroundCase c = gf_phaseCase(std::move(name), std::move(covers), std::move(identity), std::move(truth),
                                std::move(receiver));
    c.runway = phaseRunway;
    c.playAfterS = 40.0;  // an aircraft whose records end while it stands stays there
    return c;
}

// From `nm` out on the glide path to the runway, rolling out to the exit speed; then off the
// runway to the right along a turn-off of `exitDeg`, on to a stop, standing there `standS`
// with its records going on until they end.
ht::TruthTrack lf_landAndTurnOff(double nm, double approachKt, double exitKt, double exitDeg, double taxiKt,
                                 double standS) {
    ht::TruthBuilder b = gf_onFinal(nm, approachKt);
    b.land(phaseRunway, approachKt, exitKt, 2.0);
    const LatLon off = b.last().position;
    // A rapid exit leaves the runway at a slant, its turn as wide as its speed needs (1 m/s2 to
    // the side), and runs on along the slant, still fast, before the aircraft slows to taxi.
    const bool rapid = exitDeg < 45.0;
    const double exitMps = exitKt * 1852.0 / 3600.0;
    const double radiusM = rapid ? exitMps * exitMps : 60.0;
    const double leadNm = rapid ? 2.0 * radiusM * std::tan(exitDeg / 2.0 * qdr::degToRad) / 1852.0 + 0.01 : 0.02;
    const LatLon exitEnd = ht::gf_travel(ht::gf_travel(off, 270.0, leadNm), 270.0 + exitDeg, rapid ? 0.45 : 0.15);
    b.taxi({ht::gf_travel(off, 270.0, leadNm), exitEnd}, exitKt, radiusM, false, taxiKt);
    b.taxi({ht::gf_travel(exitEnd, 0.0, 0.1), ht::gf_travel(exitEnd, 0.0, 0.25)}, taxiKt);
    b.stand(standS);
    return b.track();
}

// An A320 that lands at 140 kt, turns off at 20 kt, taxis at 15 kt and stands 20 s until its
// records end: the landing the motion has always kept. Then the same landing leaving the runway
// on a rapid exit at up to 50 kt (30 degrees off the runway), at 18 kt on, the records going on
// 20 s at 0 kt and ending while it stands: the fast turn-off is no take-off run, nor is what its
// last records leave behind when they end.
void lf_addTurnOffs(std::vector<GroundCase>& cases) {
    cases.push_back(lf_case("AirlinerLandsTurnsOffAndStands", "landing, turn-off at 20 kt, stands 20 s",
                            lf_a320(), lf_landAndTurnOff(3.0, 140.0, 20.0, 90.0, 15.0, 20.0), lf_receiver(51)));
    cases.push_back(lf_case("AirlinerRapidExitStandsUntilRecordsEnd", "landing, rapid exit at 50 kt, stands 20 s",
                            lf_a320(), lf_landAndTurnOff(3.0, 140.0, 50.0, 30.0, 18.0, 20.0), lf_receiver(52)));
}

// Arrivals whose records carry no vertical rate at all, beside the same arrivals with their
// rates: the approach and the landing are told from the altitudes alone.
void lf_addArrivalsWithoutRates(std::vector<GroundCase>& cases) {
    struct Arrival {
        const char* name;
        ht::TrackIdentity identity;
        double nm, approachKt, exitKt, taxiKt;
        uint32_t seed;
    };
    const Arrival arrivals[] = {{"Airliner", lf_a320(), 3.0, 140.0, 20.0, 15.0, 53},
                                {"Light", lf_c172(), 1.5, 65.0, 12.0, 10.0, 54}};
    for (const Arrival& a : arrivals) {
        const ht::TruthTrack truth = lf_landAndTurnOff(a.nm, a.approachKt, a.exitKt, 90.0, a.taxiKt, 20.0);
        cases.push_back(lf_case(fmt::format("{}ArrivalWithRates", a.name), "arrival, every record with its rate",
                                a.identity, truth, lf_receiver(a.seed)));
        GroundCase none = lf_case(fmt::format("{}ArrivalWithoutAnyRate", a.name), "arrival, no record with its rate",
                                  a.identity, truth, lf_receiver(a.seed));
        none.receiver.missingRateChance = 1.0;
        cases.push_back(std::move(none));
    }
}

// A business jet first seen just before its touchdown (created on the runway), landing at 116 kt:
// it rolls out, turns off at 9 kt and stands with its transponder on, at a day's QNH and a high one.
void lf_addBusinessJetTurnOff(std::vector<GroundCase>& cases) {
    GroundCase c = lf_case("BusinessJetTurnsOffAt9ktAndStands", "business jet, turn-off at 9 kt, stands transmitting",
                           lf_c56x(), lf_landAndTurnOff(0.6, 116.0, 9.0, 90.0, 9.0, 90.0), lf_receiver(55));
    c.qnhs = {1013, 1031};
    c.benchRuns = 4;
    c.runway.reset();  // created on the ground: it has no touchdown of its own to measure
    cases.push_back(std::move(c));
}

// A light aircraft lining up and departing at 1,000 ft/min where its records, 1-10 s apart, carry
// no surface flag (barometric altitudes on the ground), with and without their vertical rates:
// without them the climb-out follows the altitudes, not the category's top rate.
void lf_addDeparturesWithoutRates(std::vector<GroundCase>& cases) {
    ht::TruthBuilder b(ht::gf_travel(phaseRunway.threshold, 270.0, 0.1), 270.0, 0.0, phaseFieldFt, true,
                       ht::gf_lightLimits());
    b.stand(60.0).takeOff(55.0, 1000.0, 1.5).fly(90.0, 0.0, 1000.0);
    ht::ReceiverOptions barometric = lf_receiver(57);
    barometric.groundShape = ht::GroundShape::barometric;
    barometric.maxIntervalS = 10.0;
    GroundCase rates = lf_case("LightDepartureBarometricWithRates", "departure without the surface flag, with its rates",
                               lf_c172(), b.track(), barometric);
    rates.runway.reset();
    GroundCase none = rates;
    none.name = "LightDepartureBarometricWithoutRates";
    none.covers = "departure without the surface flag nor vertical rates";
    none.receiver.missingRateChance = 1.0;
    cases.push_back(std::move(rates));
    cases.push_back(std::move(none));
}

}  // namespace

std::vector<GroundCase> gf_landingPhaseCases() {
    std::vector<GroundCase> cases;
    lf_addTurnOffs(cases);
    lf_addArrivalsWithoutRates(cases);
    lf_addBusinessJetTurnOff(cases);
    lf_addDeparturesWithoutRates(cases);
    return cases;
}

}  // namespace hmor::test
