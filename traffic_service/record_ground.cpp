#include "traffic_service/record_ground.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>

#include "core/altimeter.h"

namespace qdr {

namespace {

// Where an aircraft stands on the ground by its barometric altitude: within reach of an
// airfield's reference point, no higher above the field than the resolution of the altitudes
// sent (25 ft, or 50 ft where they come in 100 ft steps), and with no climb or sink in its data
// (vertical rates come in 64 ft/min steps, and on the ground one or two steps are noise). A
// record without an altitude is taken to be on the ground near an airfield up to a taxiing
// speed, until the aircraft's other records tell.
constexpr double fineResolutionFt = 25.0;
constexpr double coarseResolutionFt = 50.0;
constexpr double verticalMotionFpm = 200.0;
constexpr double missingAltitudeGroundKt = 35.0;

std::optional<double> lf_numberAt(const nlohmann::json& line, std::size_t index) {
    if (line.size() <= index || !line[index].is_number()) return std::nullopt;
    return line[index].get<double>();
}

// Index 14: 1 (or true) on the ground, 0 (or false) in the air; anything else is no flag.
SurfaceFlag lf_surfaceFlag(const nlohmann::json& line) {
    if (line.size() <= 14) return SurfaceFlag::absent;
    const auto& value = line[14];
    if (value.is_boolean()) return value.get<bool>() ? SurfaceFlag::set : SurfaceFlag::clear;
    if (!value.is_number()) return SurfaceFlag::absent;
    const double flag = value.get<double>();
    if (flag == 1.0) return SurfaceFlag::set;
    if (flag == 0.0) return SurfaceFlag::clear;
    return SurfaceFlag::absent;
}

// The park airport's elevation as its airport file gives it, else as the park airport record does.
double lf_parkFieldElevation(const LiveParseContext& context) {
    return context.referenceElevation > -1000.0 ? context.referenceElevation : context.parkAirportElevation;
}

// The airfield nearest to the position within reach: the park airport, or another of the
// airports database that lies nearer.
std::optional<FieldElevation> lf_nearestField(const LiveParseContext& context, const LatLon& position) {
    std::optional<FieldElevation> best;
    double bestNm = fieldReachNm;
    const DistanceProbe probe(position);
    if (context.parkAirportSet && probe.within(context.parkAirportPosition, bestNm)) {
        best = FieldElevation{context.parkAirportPosition, lf_parkFieldElevation(context)};
        bestNm = gf_distanceNM(position, context.parkAirportPosition);
    }
    for (const FieldElevation& field : context.fields) {
        if (!probe.within(field.position, bestNm)) continue;
        const double nm = gf_distanceNM(position, field.position);
        if (best && nm >= bestNm) continue;
        best = field;
        bestNm = nm;
    }
    return best;
}

// The service's surface position: the flag set (by any source, FLARM's too), or where the record
// has no flag, an altitude of exactly 0, which for FLARM is an altitude of its own.
bool lf_surfacePosition(const TrafficSample& s, const std::optional<double>& reported) {
    if (s.surfaceFlag == SurfaceFlag::set) return true;
    return s.surfaceFlag == SurfaceFlag::absent && !s.flarm && reported && *reported == 0.0;
}

}  // namespace

double gf_groundToleranceFt(bool coarseCoding) { return coarseCoding ? coarseResolutionFt : fineResolutionFt; }

bool gf_groundByHeight(double correctedFt, double fieldFt, bool coarseCoding, std::optional<double> verticalRateFpm) {
    const bool climbsOrSinks = verticalRateFpm && std::fabs(*verticalRateFpm) > verticalMotionFpm;
    return correctedFt - fieldFt <= gf_groundToleranceFt(coarseCoding) && !climbsOrSinks;
}

void gf_readAltitude(const nlohmann::json& line, const LiveParseContext& context, TrafficSample& s) {
    const LatLon position{s.latitude, s.longitude};
    const std::optional<double> reported = lf_numberAt(line, 4);
    s.surfaceFlag = lf_surfaceFlag(line);
    const std::optional<double> verticalRate = lf_numberAt(line, 15);
    s.verticalRateMissing = !verticalRate;
    if (lf_surfacePosition(s, reported)) {
        if (const auto field = lf_nearestField(context, position)) s.fieldElevationFt = field->elevationFt;
        s.airborne = false;
        s.altitudeFt = 0.0;
        return;
    }
    // A barometric altitude is the pressure altitude: the true one by the standard atmosphere at
    // the day's QNH. FLARM's own stands as it came.
    double corrected = 0.0;
    if (reported) corrected = s.flarm ? *reported : gf_trueAltitudeFt(*reported, context.qnh);
    const std::optional<FieldElevation> field =
        !reported || corrected < highestFieldFt ? lf_nearestField(context, position) : std::nullopt;
    if (field) s.fieldElevationFt = field->elevationFt;
    if (!reported) {
        s.altitudeMissing = true;
        s.airborne = !(field && s.groundSpeedKt <= missingAltitudeGroundKt);
        s.altitudeFt = 0.0;
        return;
    }
    s.altitudeReadFt = corrected;
    s.coarseAltitude = std::fmod(*reported, 100.0) == 0.0;
    // One value tells no more than that it may be 100 ft coded; the aircraft's others tell more.
    s.airborne = !(field && gf_groundByHeight(corrected, field->elevationFt, s.coarseAltitude, verticalRate));
    s.altitudeFt = s.airborne ? corrected : 0.0;
}

}  // namespace qdr
