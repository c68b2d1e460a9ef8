#pragma once
// Traffic data against a known truth, for the motion's tests and benchmarks. A truth track is a
// smooth path flown at limited turn, roll, climb and speed rates, or driven on the ground along
// straight lines joined by arcs. The receiver samples it as the live traffic service delivers
// real data: fixes 1-10 s apart with pairs within a second and silences, positions with the
// noise of ADS-B or multilateration, altitudes in 25 ft (or 100 ft) steps, vertical rates in
// 64 ft/min steps, values missing, single-record altitude spikes, altitudes that swing about the
// truth, parked positions that wander or jump, and ground positions that stand still and then
// jump. On the ground the records carry the service's surface flag with an altitude of 0, or only
// their barometric altitude (as data without the flag do), or FLARM's own altitude. Everything is
// seeded: the same options give the same data.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/altimeter.h"
#include "core/geometry.h"

namespace hmor::tools {

// ---------------------------------------------------------------- the truth

struct TruthSample {
    double time = 0.0;  // seconds from the track's start
    qdr::LatLon position;
    double altitudeFt = 0.0;  // true altitude; the field's elevation on the ground
    double speedKt = 0.0;     // ground speed
    double trackDeg = 0.0;    // direction of motion
    double headingDeg = 0.0;  // where the nose points
    double verticalRateFpm = 0.0;
    double bankDeg = 0.0;       // right wing down positive
    double turnRateDegS = 0.0;  // of the track, right positive
    bool onGround = false;
};

struct TruthTrack {
    double step = 0.2;  // seconds between two samples
    std::vector<TruthSample> samples;

    double duration() const { return samples.empty() ? 0.0 : samples.back().time; }
    // The truth at a time between two samples (held at the ends).
    TruthSample at(double time) const;
    // The first sample on the ground after one in the air; none when the track never lands.
    std::optional<TruthSample> touchdown() const;
};

// East and north metres of a position from an origin, on a flat earth.
struct EastNorth {
    double east = 0.0;
    double north = 0.0;
};
EastNorth gf_eastNorth(const qdr::LatLon& origin, const qdr::LatLon& p);

// A runway end for a landing: the threshold, the direction of landing and the field's elevation.
struct Runway {
    qdr::LatLon threshold;
    double headingDeg = 0.0;
    double elevationFt = 0.0;
    double touchdownM = 300.0;  // the aiming point beyond the threshold
};

// How fast the flown or driven aircraft may change its motion.
struct TruthLimits {
    double maxBankDeg = 25.0;
    double rollRateDegS2 = 1.0;       // change of the turn rate per second
    double verticalAccelFpmS = 300.0; // change of the vertical rate per second
    double groundAccelMS2 = 0.5;
    double groundDecelMS2 = 0.8;
    double lateralAccelMS2 = 1.0;     // in ground turns
};

// Light aircraft and helicopters bank steeper and roll faster than airliners.
inline TruthLimits gf_lightLimits() {
    TruthLimits limits;
    limits.maxBankDeg = 30.0;
    limits.rollRateDegS2 = 3.0;
    return limits;
}

class TruthBuilder {
public:
    TruthBuilder(qdr::LatLon start, double headingDeg, double speedKt, double altitudeFt, bool onGround,
                 TruthLimits limits = {}, double step = 0.2);

    // Flies for the seconds, turning at the rate (right positive) and climbing or descending at
    // the vertical rate, the speed moving toward the one given by a knot a second.
    TruthBuilder& fly(double seconds, double turnRateDegS = 0.0, double verticalRateFpm = 0.0,
                      std::optional<double> toSpeedKt = std::nullopt);
    // Turns the shorter way onto the heading at the rate, level, and rolls out.
    TruthBuilder& turnTo(double headingDeg, double rateDegS = 3.0);
    // The final approach: onto the runway's centreline, down a 3-degree path to the aiming point,
    // the flare, the touchdown and the roll-out, braking to exitKt; ends `rollOnS` after that.
    TruthBuilder& land(const Runway& runway, double approachKt, double exitKt, double rollOnS = 5.0);
    // Along the points from where the aircraft is (its position is the start), the corners
    // rounded with the radius; at most speedKt, slower in the corners, stopping at the last point
    // unless an end speed is given. Reverse: tail first (a push-back), the nose opposite the motion.
    TruthBuilder& taxi(const std::vector<qdr::LatLon>& points, double speedKt, double cornerRadiusM = 30.0,
                       bool reverse = false, double endKt = 0.0);
    TruthBuilder& stand(double seconds);
    // A rotorcraft's set-down: slowing to a stop while it sinks at the rate onto the ground below
    // it, which lies at the elevation; it then stands there.
    TruthBuilder& setDown(double elevationFt, double rateFpm);
    // The take-off run along the present track, accelerating from the present speed to the
    // rotation speed, then the lift-off into a climb at the vertical rate.
    TruthBuilder& takeOff(double rotateKt, double climbFpm, double accelMS2 = 2.0);

    const TruthSample& last() const { return track_.samples.back(); }
    const TruthTrack& track() const { return track_; }

private:
    TruthSample& next();
    // One step in the air toward the wanted turn rate, vertical rate and speed.
    void airStep(double wantedTurnDegS, double wantedRateFpm, double wantedKt, double accelKtPerS);

    TruthLimits limits_;
    TruthTrack track_;
};

// ---------------------------------------------------------------- the receiver

enum class DataSource { adsb, mlat, flarm };

// How the records tell the ground. The service's own shape: on the ground an altitude of 0 and
// the surface flag set, in the air the barometric altitude and the flag clear. Or barometric:
// the pressure altitude on the ground too, and the flag never set (data without the flag).
// FLARM records carry an altitude of their own (see ReceiverOptions), and on the ground in the
// service's shape its 0 with the flag set, as other sources do.
enum class GroundShape { surfaceFlag, barometric };

struct ReceiverOptions {
    uint32_t seed = 1;
    DataSource source = DataSource::adsb;
    double noiseAirM = 10.0;     // standard deviation per axis
    double noiseGroundM = 6.0;   // standard deviation per axis, also of a parked aircraft
    // The ground noise wanders: each position lies near the one before, with this correlation
    // time (seconds); 0: white noise.
    double groundWanderS = 0.0;
    // Multilateration on the ground: the chance that a position lands 50-300 m off.
    double groundJumpChance = 0.0;
    bool trueHeading = false;  // ADS-B records carry the nose heading
    bool roll = false;         // ADS-B records carry the bank
    double minIntervalS = 1.0;
    double maxIntervalS = 10.0;
    double pairChance = 0.08;  // the next fix within a second
    // Where set (above 0), the seconds between fixes while the truth is on the ground (a receiver
    // that hears the aircraft well only once it flies); the pairs and gaps are as in the air.
    double groundMinIntervalS = 0.0;
    double groundMaxIntervalS = 0.0;
    double gapChance = 0.0;    // a silence of 20-60 s before the next fix
    double altitudeStepFt = 25.0;
    double coarseAltitudeChance = 0.0;  // a record in 100 ft steps
    double missingAltitudeChance = 0.0; // in the air
    double missingRateChance = 0.0;
    double spikeChance = 0.0;  // a single record thousands of feet off
    // On the ground while moving: the chance that the position stands for 10-25 s, then jumps.
    double freezeChance = 0.0;
    double qnh = 1013.0;
    GroundShape groundShape = GroundShape::surfaceFlag;
    // FLARM's altitudes are not barometric: the true altitude, off by this much (its receivers
    // measure their height by satellite) and the noise, whatever the QNH.
    double flarmAltitudeOffsetFt = 0.0;
    // Fixed events at track times: no altitude, an altitude off by the feet, no data at all.
    std::vector<double> missingAltitudeAt;
    std::vector<std::pair<double, double>> spikeAt;
    std::vector<std::pair<double, double>> silences;
    // A record without its vertical rate at the time; the surface flag clear on the ground for
    // that many records from the time (its altitude then the barometric one).
    std::vector<double> missingRateAt;
    std::vector<std::pair<double, int>> surfaceFlagClearAt;
    // Altitudes in the air that swing: this much above the truth, then as much below it, each
    // for the period (seconds); 0: none.
    double altitudeSwingFt = 0.0;
    double altitudeSwingPeriodS = 0.0;
};

// One record as received, before the service's array is made of it.
struct ReceivedFix {
    double time = 0.0;  // data time, seconds from the track's start
    qdr::LatLon position;
    std::optional<double> pressureAltitudeFt;  // none: null
    double groundSpeedKt = 0.0;
    double trackDeg = 0.0;  // course over ground; 0 while standing
    std::optional<double> verticalRateFpm;
    std::optional<double> trueHeadingDeg;
    std::optional<double> rollDeg;  // right wing down positive
    std::optional<double> trueAirspeedKt;
    bool onGround = false;  // the truth's
    bool surfaceFlag = false;  // as sent (index 14)
    bool mlat = false;
    bool flarm = false;
};

std::vector<ReceivedFix> gf_receive(const TruthTrack& truth, const ReceiverOptions& options);

// Who the records belong to.
struct TrackIdentity {
    uint32_t hexId = 0x484b46;
    std::string callsign = "KLM1701";
    std::string type = "B738";
    std::string registration = "PH-BXE";
    std::string origin = "EHAM";
    std::string destination = "LEMD";
    std::string emitterCategory = "A3";
};

// The service's 48-value record of a fix; its data time is epoch0 + the fix's time.
nlohmann::json gf_serviceRecord(const TrackIdentity& identity, const ReceivedFix& fix, double epoch0);

// Positions a distance (nm) along a bearing (degrees), and metres east and north of an origin.
qdr::LatLon gf_travel(const qdr::LatLon& from, double bearingDeg, double distanceNm);
qdr::LatLon gf_offsetMetres(const qdr::LatLon& origin, double eastM, double northM);

}  // namespace hmor::tools
