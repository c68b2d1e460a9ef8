#include "ai_traffic/landing_field.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ai_traffic/flight_motion.h"
#include "airports/airports_db.h"
#include "traffic_service/reader_inputs.h"

namespace qdr {

namespace {

// The data lead towards an airport when the newest received position lies nearer to it than
// the aircraft does now, by at least this much.
constexpr double approachingByNm = 0.1;
// A descent of the data at least this steep (feet per second) is carried on to the ground.
constexpr double descendingFtPerS = 2.0;
// The final: the field within this angle of the nose, the path down to it within these slopes;
// over the last of it, where the field's reference point may lie off the runway, the field within
// the wider angle, this near and this low.
constexpr double finalBearingRad = 30.0 * degToRad;
constexpr double finalSlopeMinRad = 1.5 * degToRad;
constexpr double finalSlopeMaxRad = 7.0 * degToRad;
constexpr double shortFinalBearingRad = 60.0 * degToRad;
constexpr double shortFinalNm = 1.5;
constexpr double shortFinalHeightFt = 400.0;

LatLon lf_present(const LiveAc& ac) { return {ac.posBlock.latitude, ac.posBlock.longitude}; }

// The airfields within range of the aircraft: the park airport (its elevation as the engine
// knows it) and the airports of the database.
std::vector<LandingField> lf_fieldsInRange(const LiveAc& ac) {
    std::vector<LandingField> fields;
    const LatLon here = lf_present(ac);
    const ParkAirportRecord park = parkAirport.get();
    if (park.isSet() && gf_distanceNM(here, {park.latitude, park.longitude}) <= landingFieldRangeNm)
        fields.push_back({{park.latitude, park.longitude}, park.elevationFt});
    for (const FieldElevation& field : gf_airportFieldsNear(here, landingFieldRangeNm))
        fields.push_back({field.position, field.elevationFt});
    return fields;
}

// Where the data's descent reaches the field's elevation, carried on from the newest airborne
// position along its course at its speed; the newest position itself when the data do not
// descend.
LatLon lf_reachesTheGround(const LiveAc& ac, const StreamEntry& newest, double elevationFt) {
    const LatLon at{newest.latitude, newest.longitude};
    const int64_t ticks = newest.playTick - gf_tickNow();
    const double seconds = static_cast<double>(std::max<int64_t>(ticks, 1)) / 100.0;
    const double sinkFtPerS = (ac.posBlock.altitude - newest.altitudeFt) / seconds;
    if (sinkFtPerS < descendingFtPerS) return at;
    const double toGoFt = std::max(newest.altitudeFt - elevationFt, 0.0);
    const double distanceFeet = toGoFt / sinkFtPerS * newest.groundSpeedKt * feetPerNm / 3600.0;
    return gf_destination(at, newest.trackDeg * degToRad, distanceFeet);
}

const StreamEntry* lf_newestAirborne(const LiveAc& ac) {
    for (auto it = ac.posStream.rbegin(); it != ac.posStream.rend(); ++it)
        if (it->airborne) return &*it;
    return nullptr;
}

}  // namespace

std::optional<LandingField> gf_landingFieldAhead(const LiveAc& ac) {
    const StreamEntry* newest = lf_newestAirborne(ac);
    if (newest == nullptr) return std::nullopt;
    const LatLon here = lf_present(ac);
    const LatLon ahead{newest->latitude, newest->longitude};
    std::optional<LandingField> best;
    double bestMissNm = 0.0;
    for (const LandingField& field : lf_fieldsInRange(ac)) {
        const double nowNm = gf_distanceNM(here, field.position);
        if (gf_distanceNM(ahead, field.position) > nowNm - approachingByNm) continue;
        const double missNm = gf_distanceNM(lf_reachesTheGround(ac, *newest, field.elevationFt), field.position);
        if (!best || missNm < bestMissNm) {
            best = field;
            bestMissNm = missNm;
        }
    }
    return best;
}

bool gf_onFinal(const LiveAc& ac) {
    const MotionState& m = ac.motion;
    if (!m.approach || !m.fieldKnown) return false;
    const LatLon here = lf_present(ac);
    const LatLon field{m.fieldLat, m.fieldLon};
    const double offNose = std::fabs(gf_normAngle(gf_bearing(here, field) - ac.posBlock.heading));
    const double distanceNm = gf_distanceNM(here, field);
    const double heightFt = ac.posBlock.altitude - m.fieldElevationFt;
    if (distanceNm <= shortFinalNm && heightFt <= shortFinalHeightFt && offNose <= shortFinalBearingRad) return true;
    const double slope = std::atan2(heightFt, std::max(distanceNm * feetPerNm, 1.0));
    return offNose <= finalBearingRad && slope >= finalSlopeMinRad && slope <= finalSlopeMaxRad;
}

}  // namespace qdr
