#pragma once
// The cases of the truth benchmark (bench/ai_traffic_truth.cpp): each a truth track, the receiver
// that samples it, the aircraft and the world it plays in. The ground cases the motion's tests
// play too (tests/ai_traffic/ground_cases.h) become rows of their own.
#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "airports/airports_db.h"
#include "airports/stands.h"
#include "core/geometry.h"
#include "tests/ai_traffic/flying_cases.h"
#include "tests/ai_traffic/ground_cases.h"
#include "tests/ai_traffic/phase_cases.h"
#include "tools/truth_tracks.h"

namespace hmor::bench {

namespace ht = hmor::tools;
using qdr::LatLon;

inline constexpr LatLon park{52.3086, 4.7639};
inline constexpr double fieldFt = -11.0;  // the emulated world's ground, unless a case has its own
inline constexpr double metresPerNm = 1852.0;

inline const ht::Runway parkRunway{ht::gf_travel(park, 90.0, 1.0), 270.0, fieldFt};
// An airport 25 nm from the park airport, in the airports database but without a park file.
inline const LatLon remoteField = ht::gf_travel(park, 200.0, 25.0);
inline const ht::Runway remoteRunway{ht::gf_travel(remoteField, 60.0, 0.8), 240.0, fieldFt};
inline const LatLon standAt = ht::gf_travel(park, 0.0, 0.5);
// An airport 6 nm from the park airport; the park airport lies 174 ft higher in its case.
inline const LatLon nearField = ht::gf_travel(park, 200.0, 6.0);
inline const ht::Runway nearRunway{ht::gf_travel(nearField, 60.0, 0.8), 240.0, fieldFt};

struct Case {
    Case(std::string name_, std::string covers_, ht::TrackIdentity identity_, ht::ReceiverOptions receiver_)
        : name(std::move(name_)), covers(std::move(covers_)), identity(std::move(identity_)),
          receiver(std::move(receiver_)) {}

    std::string name;
    std::string covers;  // what the row shows
    ht::TrackIdentity identity;
    ht::TruthTrack truth;
    ht::ReceiverOptions receiver;
    std::optional<ht::Runway> runway;     // a landing: its touchdown is compared
    std::optional<qdr::Stand> stand;      // the park airport's stand the aircraft stands on
    double parkFieldFt = fieldFt;         // the park airport's elevation (the ground lies at groundFt)
    double groundFt = fieldFt;            // the emulated world's ground
    std::vector<qdr::AirportData> airports;  // further airports of the airports database
    double qnh = 1013.0;
    std::vector<int32_t> qnhs;            // when given, the runs' QNHs in turn
    int bufferedSnapshots = 0;            // the first snapshots, 10 s apart, as a buffered reply
    int runs = 3;                         // each with its own seed of the receiver
    // The truth stands or taxis throughout, or it lifts off: its targets (printed with the row).
    bool staysOnGround = false;
    bool liftsOff = false;
    bool phases = false;  // a phase case: held to the phases' targets too
};

inline ht::TrackIdentity lf_airliner(const std::string& type = "A320") {
    ht::TrackIdentity id;
    id.hexId = 0x3c6752;
    id.type = type;
    id.callsign = type == "A320" ? "DLH4RT" : (type == "B744" ? "KLM685" : "KLM1701");
    id.registration = type == "A320" ? "D-AITR" : (type == "B744" ? "PH-BTR" : "PH-BTX");
    id.emitterCategory = type == "B744" ? "A5" : "A3";
    return id;
}

// A final approach of an airliner from `nm` out on the runway's centreline at the glide height.
inline ht::TruthTrack lf_approach(const ht::Runway& runway, double nm, double exitKt = 25.0) {
    const LatLon start = ht::gf_travel(runway.threshold, runway.headingDeg + 180.0, nm);
    const double altitude = runway.elevationFt + (nm * metresPerNm + runway.touchdownM) * 0.05240777928 * 3.2808;
    ht::TruthBuilder b(start, runway.headingDeg, 160.0, altitude, false);
    b.land(runway, 140.0, exitKt);
    return b.track();
}

// The time at which the truth is `nm` before the runway's threshold.
inline double lf_timeAtDistance(const ht::TruthTrack& truth, const ht::Runway& runway, double nm) {
    for (const auto& s : truth.samples)
        if (qdr::gf_distanceNM(s.position, runway.threshold) <= nm) return s.time;
    return truth.duration();
}

inline ht::ReceiverOptions lf_adsb(uint32_t seed, double noiseM, bool trueHeading = true) {
    ht::ReceiverOptions r;
    r.seed = seed;
    r.noiseAirM = noiseM;
    r.noiseGroundM = std::min(noiseM, 6.0);
    r.trueHeading = trueHeading;
    r.missingRateChance = 0.03;
    return r;
}

inline Case lf_helicopter() {
    Case c{"heli 500 ft", "low level flight", {}, lf_adsb(11, 8.0, false)};
    c.identity = {0x484f10, "PHHLC", "EC35", "PH-HLC", "EHAM", "EHAM", "A7"};
    ht::TruthBuilder b(ht::gf_travel(park, 180.0, 4.0), 90.0, 100.0, fieldFt + 500.0, false, ht::gf_lightLimits());
    b.fly(60.0).turnTo(0.0).fly(30.0, 3.0).fly(60.0).fly(60.0, -2.0).fly(90.0).fly(45.0, 2.0).fly(60.0);
    c.truth = b.track();
    return c;
}

inline Case lf_circuit() {
    Case c{"C172 circuit", "low approach, landing", {}, lf_adsb(12, 8.0, false)};
    c.identity = {0x484f11, "PHTRU", "C172", "PH-TRU", "EHAM", "EHAM", "A1"};
    // Downwind north of the runway, eastbound at 1000 ft, the base turn and a descending base
    // leg, then the final to the west.
    const LatLon start = ht::gf_travel(ht::gf_travel(parkRunway.threshold, 270.0, 1.2), 0.0, 1.3);
    ht::TruthBuilder b(start, 90.0, 90.0, fieldFt + 1000.0, false, ht::gf_lightLimits());
    b.fly(90.0).turnTo(180.0).fly(20.0, 0.0, -700.0, 75.0);
    b.land(parkRunway, 70.0, 15.0);
    c.truth = b.track();
    c.runway = parkRunway;
    return c;
}

inline Case lf_remoteLanding() {
    Case c{"A320 lands 25 nm away", "approach away from the park airport", lf_airliner(), lf_adsb(13, 10.0)};
    c.truth = lf_approach(remoteRunway, 10.0);
    c.runway = remoteRunway;
    return c;
}

inline Case lf_ils(const std::string& name, const std::string& covers, ht::ReceiverOptions receiver, double qnh = 1013.0) {
    Case c{name, covers, lf_airliner(), std::move(receiver)};
    c.truth = lf_approach(parkRunway, 10.0);
    c.runway = parkRunway;
    c.qnh = qnh;
    c.receiver.qnh = qnh;
    return c;
}

inline Case lf_ilsAdsb15() { return lf_ils("A320 ILS ADS-B 15 m", "noisy approach", lf_adsb(14, 15.0)); }

inline Case lf_ilsMlat() {
    ht::ReceiverOptions r;
    r.seed = 15;
    r.source = ht::DataSource::mlat;
    r.noiseAirM = 30.0;
    r.noiseGroundM = 20.0;
    r.missingRateChance = 0.1;
    return lf_ils("A320 ILS MLAT 30 m", "noisy approach (MLAT)", r);
}

inline Case lf_ilsNoAltitude(double nm) {
    Case c = lf_ils(fmt::format("A320 no altitude at {:.1f} nm", nm), "record without altitude on final", lf_adsb(16, 10.0));
    c.receiver.missingAltitudeAt = {lf_timeAtDistance(c.truth, parkRunway, nm)};
    return c;
}

inline Case lf_ilsSpikes() {
    Case c = lf_ils("A320 altitude spikes", "single-record altitude spikes", lf_adsb(17, 10.0));
    c.receiver.minIntervalS = 6.0;  // far enough apart that no spike is thinned out as adding nothing
    // A spike of thousands of feet on final (the approach has begun), smaller ones before and after.
    c.receiver.spikeAt = {{lf_timeAtDistance(c.truth, parkRunway, 7.0), 300.0},
                          {lf_timeAtDistance(c.truth, parkRunway, 5.0), 25700.0},
                          {lf_timeAtDistance(c.truth, parkRunway, 3.0), 300.0}};
    return c;
}

inline Case lf_ils100(double qnh) {
    ht::ReceiverOptions r = lf_adsb(18, 10.0);
    r.altitudeStepFt = 100.0;
    return lf_ils(fmt::format("A320 100 ft steps QNH {:.0f}", qnh), "equal altitudes on final", r, qnh);
}

inline Case lf_holding() {
    Case c{"B744 holding, roll data", "bank limit, real turns", lf_airliner("B744"), lf_adsb(19, 10.0)};
    c.receiver.roll = true;
    ht::TruthBuilder b(ht::gf_travel(park, 270.0, 15.0), 90.0, 230.0, 8000.0, false);
    for (int lap = 0; lap < 2; ++lap) b.fly(60.0).turnTo(270.0).fly(60.0).turnTo(90.0);
    c.truth = b.track();
    return c;
}

inline Case lf_taxi() {
    Case c{"B738 taxi 90° corners, 8 m", "taxi corners, ground jitter", lf_airliner("B738"), lf_adsb(20, 8.0, false)};
    c.receiver.noiseGroundM = 8.0;
    const LatLon start = ht::gf_travel(park, 45.0, 0.8);
    ht::TruthBuilder b(start, 0.0, 0.0, fieldFt, true);
    b.stand(5.0).taxi({ht::gf_offsetMetres(start, 0.0, 400.0), ht::gf_offsetMetres(start, 300.0, 400.0),
                       ht::gf_offsetMetres(start, 300.0, 100.0), ht::gf_offsetMetres(start, 700.0, 100.0)},
                      15.0, 25.0);
    b.stand(20.0);
    c.truth = b.track();
    return c;
}

inline Case lf_taxiGaps() {
    Case c{"B738 taxi, 65 s gap, frozen fixes", "ground gaps, catch-up hops", lf_airliner("B738"), lf_adsb(21, 5.0, false)};
    c.receiver.freezeChance = 0.12;
    const LatLon start = ht::gf_travel(park, 135.0, 0.8);
    ht::TruthBuilder b(start, 0.0, 0.0, fieldFt, true);
    b.stand(5.0).taxi({ht::gf_offsetMetres(start, 0.0, 900.0), ht::gf_offsetMetres(start, 600.0, 900.0)}, 15.0, 30.0);
    b.stand(20.0);
    c.truth = b.track();
    c.receiver.silences = {{60.0, 125.0}};
    return c;
}

inline qdr::Stand lf_stand(double radiusM) {
    return qdr::Stand("S1", {}, standAt, 0.0, radiusM, false, false, false);
}

inline Case lf_parked(const std::string& name, const std::string& covers, ht::ReceiverOptions receiver) {
    Case c{name, covers, lf_airliner("B738"), std::move(receiver)};
    ht::TruthBuilder b(standAt, 0.0, 0.0, fieldFt, true);
    b.stand(15.0 * 60.0);
    c.truth = b.track();
    c.stand = lf_stand(24.0);
    c.runs = 8;  // whether noise moves it off its stand is a matter of chance
    return c;
}

inline Case lf_parkedNoise(double noiseM) {
    ht::ReceiverOptions r = lf_adsb(22 + static_cast<uint32_t>(noiseM), noiseM);
    r.noiseGroundM = noiseM;
    return lf_parked(fmt::format("B738 parked 15 min, {:.0f} m", noiseM), "parked noise", r);
}

inline Case lf_parkedMlat() {
    ht::ReceiverOptions r;
    r.seed = 40;
    r.source = ht::DataSource::mlat;
    r.noiseGroundM = 20.0;
    r.groundJumpChance = 0.3;
    return lf_parked("B738 parked 15 min, MLAT jumps", "parked MLAT noise", r);
}

inline Case lf_pushBack() {
    Case c{"B738 push-back, course only", "push-back side", lf_airliner("B738"), lf_adsb(41, 3.0, false)};
    c.receiver.noiseGroundM = 3.0;
    c.receiver.maxIntervalS = 5.0;
    ht::TruthBuilder b(standAt, 0.0, 0.0, fieldFt, true);
    // Tail first 40 m south, then the tail swung to the south-east (the nose to the north-west).
    b.stand(120.0).taxi({ht::gf_offsetMetres(standAt, 0.0, -40.0), ht::gf_offsetMetres(standAt, 40.0, -80.0)}, 3.0, 35.0, true);
    b.stand(30.0);
    const LatLon pushed = b.last().position;
    b.taxi({ht::gf_offsetMetres(pushed, -30.0, 30.0), ht::gf_offsetMetres(pushed, -330.0, 30.0)}, 12.0, 30.0);
    c.truth = b.track();
    c.stand = lf_stand(24.0);
    return c;
}

inline Case lf_buffered(int snapshots) {
    Case c{fmt::format("B738 buffered start {} x 10 s", snapshots), "buffered start spacing", lf_airliner("B738"),
           lf_adsb(42, 10.0)};
    ht::TruthBuilder b(ht::gf_travel(park, 250.0, 20.0), 60.0, 300.0, 6000.0, false);
    b.fly(180.0);
    c.truth = b.track();
    c.bufferedSnapshots = snapshots;
    return c;
}

// The same approach at three QNHs: the touchdowns must agree.
inline Case lf_ilsQnh(double qnh) {
    return lf_ils(fmt::format("A320 ILS QNH {:.0f}", qnh), "every altitude corrected for the QNH", lf_adsb(43, 10.0), qnh);
}

inline Case lf_slowHelicopterGap() {
    Case c{"heli 30 kt at 500 ft, 60 s gap", "slow low flight, gap", {}, lf_adsb(44, 8.0, false)};
    c.identity = {0x484f12, "PHHLD", "EC35", "PH-HLD", "EHAM", "EHAM", "A7"};
    ht::TruthBuilder b(ht::gf_travel(park, 180.0, 1.5), 90.0, 30.0, fieldFt + 500.0, false, ht::gf_lightLimits());
    b.fly(60.0, 3.0).fly(180.0).fly(30.0, -3.0);
    c.truth = b.track();
    c.receiver.silences = {{95.0, 150.0}};
    return c;
}

inline Case lf_levelGap() {
    Case c{"A320 level at 1500 ft, 50 s gap", "approach ends when level", lf_airliner(), lf_adsb(45, 10.0)};
    ht::TruthBuilder b(ht::gf_travel(park, 90.0, 9.0), 270.0, 180.0, 2500.0, false);
    b.fly(60.0, 0.0, -1000.0).fly(120.0);
    c.truth = b.track();
    c.receiver.silences = {{80.0, 130.0}};
    return c;
}

inline Case lf_lowerFieldNearby() {
    Case c{"A320 lands 6 nm away, 174 ft lower", "landing field the data lead to", lf_airliner(), lf_adsb(46, 10.0)};
    c.truth = lf_approach(nearRunway, 6.0);
    c.runway = nearRunway;
    c.parkFieldFt = fieldFt + 174.0;
    return c;
}

inline Case lf_goAround() {
    Case c{"A320 go-around at 40 ft", "go-around from the flare", lf_airliner(), lf_adsb(47, 10.0)};
    ht::TruthLimits limits;
    limits.verticalAccelFpmS = 150.0;
    ht::TruthBuilder b(ht::gf_travel(parkRunway.threshold, 90.0, 3.0), 270.0, 140.0, fieldFt + 1002.0, false, limits);
    b.fly(78.0, 0.0, -740.0).fly(60.0, 0.0, 1500.0);
    c.truth = b.track();
    return c;
}

inline Case lf_touchAndGo() {
    Case c{"C172 touch-and-go", "climb after a touch-and-go", {}, lf_adsb(48, 8.0, false)};
    c.identity = {0x484f13, "PHTRV", "C172", "PH-TRV", "EHAM", "EHAM", "A1"};
    ht::TruthBuilder b(ht::gf_travel(parkRunway.threshold, 90.0, 1.5), 270.0, 70.0, fieldFt + 480.0, false,
                       ht::gf_lightLimits());
    b.land(parkRunway, 70.0, 55.0, 3.0).fly(90.0, 0.0, 700.0, 75.0);
    c.truth = b.track();
    return c;
}

inline Case lf_departure() {
    Case c{"B738 departure, fixes 5-10 s", "take-off roll with its data", lf_airliner("B738"), lf_adsb(49, 5.0, false)};
    c.receiver.minIntervalS = 5.0;
    c.receiver.pairChance = 0.0;
    const LatLon start = ht::gf_travel(park, 90.0, 0.6);
    ht::TruthBuilder b(start, 0.0, 0.0, fieldFt, true);
    b.stand(10.0).taxi({ht::gf_offsetMetres(start, 0.0, 300.0), ht::gf_offsetMetres(start, -100.0, 300.0)}, 15.0, 30.0);
    b.stand(20.0).takeOff(150.0, 2000.0).fly(90.0, 0.0, 2000.0);
    c.truth = b.track();
    return c;
}

// A ground or flying case of the motion's tests as a row: its runs go through its QNHs; one that
// lifts off (or flies) must be in the air with its truth, every other one stays on the ground.
inline Case lf_groundRow(const hmor::test::GroundCase& g) {
    Case c{g.name, g.covers, g.identity, g.receiver};
    c.truth = g.truth;
    c.qnhs = g.qnhs;
    c.qnh = g.qnhs.front();
    c.runs = g.benchRuns;
    c.groundFt = g.simGroundFt;
    c.parkFieldFt = g.parkFieldFt;
    c.airports = g.airports;
    c.stand = hmor::test::gf_caseStand(g);
    c.liftsOff = g.liftsOff;
    c.staysOnGround = !g.liftsOff;
    c.runway = g.runway;
    return c;
}

// Every row: its benchmark's name and how its case is made.
inline std::vector<std::pair<std::string, std::function<Case()>>> gf_truthCases() {
    std::vector<std::pair<std::string, std::function<Case()>>> cases{
        {"Heli500ft", lf_helicopter},
        {"C172Circuit", lf_circuit},
        {"A320Remote25nm", lf_remoteLanding},
        {"A320IlsAdsb15m", lf_ilsAdsb15},
        {"A320IlsMlat30m", lf_ilsMlat},
        {"A320NoAltitudeOnFinal", [] { return lf_ilsNoAltitude(1.5); }},
        {"A320AltitudeSpikes", lf_ilsSpikes},
        {"A320Steps100ftQnh1013", [] { return lf_ils100(1013.0); }},
        {"A320Steps100ftQnh1020", [] { return lf_ils100(1020.0); }},
        {"B744Holding", lf_holding},
        {"B738TaxiCorners8m", lf_taxi},
        {"B738TaxiGaps", lf_taxiGaps},
        {"B738Parked6m", [] { return lf_parkedNoise(6.0); }},
        {"B738Parked10m", [] { return lf_parkedNoise(10.0); }},
        {"B738ParkedMlat", lf_parkedMlat},
        {"B738PushBackCourseOnly", lf_pushBack},
        {"B738BufferedStart", [] { return lf_buffered(4); }},
        {"B738BufferedStart40s", [] { return lf_buffered(5); }},
        {"A320IlsQnh1000", [] { return lf_ilsQnh(1000.0); }},
        {"A320IlsQnh1013", [] { return lf_ilsQnh(1013.0); }},
        {"A320IlsQnh1030", [] { return lf_ilsQnh(1030.0); }},
        {"A320NoAltitude05nm", [] { return lf_ilsNoAltitude(0.5); }},
        {"Heli30ktGap", lf_slowHelicopterGap},
        {"A320LevelGap", lf_levelGap},
        {"A320LowerFieldNearby", lf_lowerFieldNearby},
        {"A320GoAround40ft", lf_goAround},
        {"C172TouchAndGo", lf_touchAndGo},
        {"B738Departure", lf_departure},
    };
    for (const hmor::test::GroundCase& g : hmor::test::gf_groundCases())
        cases.emplace_back(g.name, [g] { return lf_groundRow(g); });
    for (const hmor::test::GroundCase& g : hmor::test::gf_flyingCases())
        cases.emplace_back(g.name, [g] { return lf_groundRow(g); });
    for (const hmor::test::GroundCase& g : hmor::test::gf_phaseCases()) {
        cases.emplace_back(g.name, [g] {
            Case c = lf_groundRow(g);
            c.phases = true;
            return c;
        });
    }
    return cases;
}

}  // namespace hmor::bench
