#include "tests/ai_traffic/ground_cases.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace hmor::test {

namespace {

using qdr::LatLon;

const LatLon park = groundCasePark;
const LatLon standAt = ht::gf_travel(park, 0.0, 0.5);
// The surface positions' fields, and the QNHs each is played at.
constexpr double surfaceFields[] = {-11.0, 83.0, 147.0, 1416.0, 5400.0};
const std::vector<int32_t> surfaceQnhs{980, 1000, 1013, 1022, 1035};
const std::vector<int32_t> lowAndHighQnhs{990, 1013, 1030};

ht::TrackIdentity lf_b738() { return {0x484c21, "KLM1893", "B738", "PH-GRD", "EHAM", "LEMD", "A3"}; }
ht::TrackIdentity lf_c172() { return {0x484f21, "PHGRC", "C172", "PH-GRC", "EHAM", "EHAM", "A1"}; }
ht::TrackIdentity lf_ec35() { return {0x484f22, "PHGRH", "EC35", "PH-GRH", "EHAM", "EHAM", "A7"}; }

ht::ReceiverOptions lf_receiver(uint32_t seed, ht::GroundShape shape, double groundNoiseM = 5.0) {
    ht::ReceiverOptions r;
    r.seed = seed;
    r.groundShape = shape;
    r.noiseGroundM = groundNoiseM;
    r.noiseAirM = std::max(groundNoiseM, 8.0);
    return r;
}

// Standing on the stand for the seconds, at the field's elevation.
ht::TruthTrack lf_standing(double fieldFt, double seconds) {
    ht::TruthBuilder b(standAt, 0.0, 0.0, fieldFt, true);
    b.stand(seconds);
    return b.track();
}

// From an apron north-east of the park airport along two legs with a corner, at the speed, and
// a stop at the end.
ht::TruthTrack lf_taxiing(double fieldFt, double speedKt, LatLon start = ht::gf_travel(park, 45.0, 0.6)) {
    ht::TruthBuilder b(start, 0.0, 0.0, fieldFt, true);
    b.stand(5.0).taxi({ht::gf_offsetMetres(start, 0.0, 300.0), ht::gf_offsetMetres(start, 250.0, 300.0)}, speedKt, 30.0);
    b.stand(15.0);
    return b.track();
}

// Climbs at the rate to the height above the field, then holds it for the seconds.
void lf_hover(ht::TruthBuilder& b, double fieldFt, double heightFt, double rateFpm, double seconds) {
    while (b.last().altitudeFt < fieldFt + heightFt - 0.5 * rateFpm / 60.0) b.fly(0.2, 0.0, rateFpm, 0.0);
    b.fly(seconds, 0.0, 0.0, 0.0);
}

void lf_addSurfaceCases(std::vector<GroundCase>& cases) {
    for (const double fieldFt : surfaceFields) {
        const auto feet = static_cast<int>(fieldFt);
        const std::string field = feet < 0 ? fmt::format("Minus{}", -feet) : fmt::format("{}", feet);
        GroundCase taxi = gf_groundCase(fmt::format("SurfaceTaxiAt{}ft", field), "surface positions, taxiing", lf_b738(),
                        lf_taxiing(fieldFt, 15.0), lf_receiver(3, ht::GroundShape::surfaceFlag));
        GroundCase parked = gf_groundCase(fmt::format("SurfaceParkedAt{}ft", field), "surface positions, parked", lf_b738(),
                          lf_standing(fieldFt, 150.0), lf_receiver(4, ht::GroundShape::surfaceFlag));
        for (GroundCase* c : {&taxi, &parked}) {
            c->qnhs = surfaceQnhs;
            c->benchRuns = static_cast<int>(surfaceQnhs.size());
            c->simGroundFt = c->parkFieldFt = fieldFt;
        }
        parked.stand = standAt;
        cases.push_back(std::move(taxi));
        cases.push_back(std::move(parked));
    }
}

// Barometric altitudes without the surface flag: a standing helicopter's noise, light aircraft
// whose altitudes come in 100 ft steps.
void lf_addBarometricCases(std::vector<GroundCase>& cases) {
    GroundCase heli = gf_groundCase("HelicopterStanding", "helicopter standing on its stand, barometric noise", lf_ec35(),
                    lf_standing(-11.0, 300.0), lf_receiver(5, ht::GroundShape::barometric));
    heli.qnhs = {980, 990, 1013, 1030};
    heli.benchRuns = 8;
    GroundCase pad = heli;
    heli.name = "HelicopterStandingOnItsStandWithNoise";
    heli.stand = standAt;
    heli.heliStand = true;
    cases.push_back(std::move(heli));
    // Where no stand is, it is created as its positions scatter, and stands there all the same.
    pad.name = "HelicopterStandingOnAPadWithNoise";
    pad.covers = "helicopter standing on a pad, barometric noise";
    pad.receiver.seed = 13;
    cases.push_back(std::move(pad));
    for (const double fieldFt : {40.0, 140.0}) {
        ht::ReceiverOptions coded = lf_receiver(6, ht::GroundShape::barometric);
        coded.altitudeStepFt = 100.0;
        // Standing four minutes where no stand is, then taxiing away.
        const LatLon apron = ht::gf_travel(park, 45.0, 0.6);
        ht::TruthBuilder b(apron, 0.0, 0.0, fieldFt, true);
        b.stand(240.0).taxi({ht::gf_offsetMetres(apron, 0.0, 300.0)}, 12.0);
        GroundCase standing = gf_groundCase(fmt::format("LightStanding100ftStepsAt{}ft", fieldFt),
                                      "100 ft steps, standing, then taxiing", lf_c172(), b.track(), coded);
        GroundCase taxiing = gf_groundCase(fmt::format("LightTaxiing100ftStepsAt{}ft", fieldFt), "100 ft steps, taxiing at 12 kt",
                           lf_c172(), lf_taxiing(fieldFt, 12.0), coded);
        for (GroundCase* c : {&standing, &taxiing}) {
            c->qnhs = lowAndHighQnhs;
            c->simGroundFt = c->parkFieldFt = fieldFt;
        }
        cases.push_back(std::move(standing));
        cases.push_back(std::move(taxiing));
    }
}

// Fields the airports database lacks, or a lower one nearer than the park airport.
void lf_addFieldCases(std::vector<GroundCase>& cases) {
    for (const double nm : {3.0, 8.0}) {
        // A strip 300 ft high: the aircraft stands a minute, then taxis along it.
        const LatLon strip = ht::gf_travel(park, 250.0, nm);
        ht::TruthBuilder b(strip, 0.0, 0.0, 300.0, true);
        b.stand(60.0).taxi({ht::gf_offsetMetres(strip, 0.0, 250.0), ht::gf_offsetMetres(strip, 150.0, 300.0)}, 12.0, 30.0);
        b.stand(15.0);
        GroundCase c = gf_groundCase(fmt::format("LightOnAStripNotInTheDatabase{:.0f}nmOut", nm), "strip the database lacks", lf_c172(),
                     b.track(), lf_receiver(7, ht::GroundShape::barometric));
        c.qnhs = lowAndHighQnhs;
        cases.push_back(std::move(c));
    }
    // Parked 0.9 nm from the park airport, 0.7 nm from a field 150 ft lower.
    const LatLon stand = ht::gf_travel(park, 0.0, 0.9);
    ht::TruthBuilder b(stand, 0.0, 0.0, 139.0, true);
    b.stand(150.0);
    GroundCase c = gf_groundCase("AirlinerParkedNearALowerField", "parked near a lower field", lf_b738(), b.track(),
                 lf_receiver(8, ht::GroundShape::barometric));
    const LatLon lower = ht::gf_travel(stand, 0.0, 0.7);
    c.airports = {{"EHLF", "", lower.lat, lower.lon, -11.0, 1}};
    c.qnhs = lowAndHighQnhs;
    c.simGroundFt = c.parkFieldFt = 139.0;
    c.stand = stand;
    cases.push_back(std::move(c));
}

// FLARM's records as captured: no surface flag, and an altitude of their own that lies off the
// field's elevation.
void lf_addFlarmCases(std::vector<GroundCase>& cases) {
    ht::ReceiverOptions taxiRx = lf_receiver(9, ht::GroundShape::barometric);
    taxiRx.source = ht::DataSource::flarm;
    taxiRx.altitudeStepFt = 1.0;
    taxiRx.flarmAltitudeOffsetFt = 105.0;
    GroundCase taxi = gf_groundCase("FlarmTaxiingAboveItsField", "FLARM taxiing 87-123 ft above its field", lf_c172(),
                    lf_taxiing(424.0, 14.0), taxiRx);
    taxi.qnhs = {990, 1030};
    taxi.simGroundFt = taxi.parkFieldFt = 424.0;
    cases.push_back(std::move(taxi));
    ht::ReceiverOptions standRx = taxiRx;
    standRx.seed = 10;
    standRx.flarmAltitudeOffsetFt = 0.0;
    GroundCase standing = gf_groundCase("FlarmStandingAtItsField", "FLARM standing at its field's height", lf_c172(),
                        lf_standing(141.0, 180.0), standRx);
    standing.qnhs = {990, 1030};
    standing.simGroundFt = standing.parkFieldFt = 141.0;
    standing.stand = standAt;
    cases.push_back(std::move(standing));
}

// Helicopters that leave the ground slowly: a vertical lift-off climbing at 240 ft/min while it
// speeds up to 40 kt, and a hover at 15 ft, then at 40 ft, then the climb to 600 ft.
void lf_addLiftOffCases(std::vector<GroundCase>& cases) {
    const LatLon pad = ht::gf_travel(park, 135.0, 0.5);
    ht::TruthBuilder vertical(pad, 90.0, 0.0, -11.0, true, ht::gf_lightLimits());
    vertical.stand(60.0).fly(130.0, 0.0, 240.0, 40.0).fly(30.0, 0.0, 0.0);
    ht::TruthBuilder hover(pad, 90.0, 0.0, -11.0, true, ht::gf_lightLimits());
    hover.stand(60.0);
    lf_hover(hover, -11.0, 15.0, 250.0, 20.0);
    lf_hover(hover, -11.0, 40.0, 250.0, 20.0);
    hover.fly(75.0, 0.0, 500.0, 40.0).fly(30.0, 0.0, 0.0);
    for (const auto shape : {ht::GroundShape::barometric, ht::GroundShape::surfaceFlag}) {
        const char* shapeName = shape == ht::GroundShape::barometric ? "Barometric" : "SurfaceFlag";
        GroundCase up = gf_groundCase(fmt::format("HelicopterLiftsOffSlowly{}", shapeName), "helicopter lift-off at 240 ft/min",
                      lf_ec35(), vertical.track(), lf_receiver(11, shape));
        GroundCase hovers = gf_groundCase(fmt::format("HelicopterHoversThenClimbs{}", shapeName), "helicopter hover, then climb",
                          lf_ec35(), hover.track(), lf_receiver(12, shape));
        for (GroundCase* c : {&up, &hovers}) {
            c->qnhs = lowAndHighQnhs;
            c->liftsOff = true;
        }
        cases.push_back(std::move(up));
        cases.push_back(std::move(hovers));
    }
}

}  // namespace

GroundCase gf_groundCase(std::string name, std::string covers, ht::TrackIdentity identity, ht::TruthTrack truth,
                         ht::ReceiverOptions receiver) {
    GroundCase c;
    c.name = std::move(name);
    c.covers = std::move(covers);
    c.identity = std::move(identity);
    c.truth = std::move(truth);
    c.receiver = std::move(receiver);
    return c;
}

std::vector<GroundCase> gf_groundCases() {
    std::vector<GroundCase> cases;
    lf_addSurfaceCases(cases);
    lf_addBarometricCases(cases);
    lf_addFieldCases(cases);
    lf_addFlarmCases(cases);
    lf_addLiftOffCases(cases);
    return cases;
}

void PrintTo(const GroundCase& c, std::ostream* os) { *os << c.name; }

std::optional<qdr::Stand> gf_caseStand(const GroundCase& c) {
    if (!c.stand) return std::nullopt;
    return qdr::Stand("S1", {}, *c.stand, 0.0, 24.0, false, false, c.heliStand);
}

int32_t gf_runQnh(const GroundCase& c, int run) {
    return c.qnhs[static_cast<std::size_t>(run) % c.qnhs.size()];
}

ht::ReceiverOptions gf_runReceiver(const GroundCase& c, int run) {
    ht::ReceiverOptions r = c.receiver;
    r.qnh = gf_runQnh(c, run);
    r.seed = c.receiver.seed + 1000u * static_cast<uint32_t>(run);
    return r;
}

}  // namespace hmor::test
