#include "ai_traffic/landing_field.h"

#include <algorithm>
#include <cmath>

#include "airports/airports_db.h"
#include "traffic_service/reader_inputs.h"

namespace qdr {

namespace {

// The data lead towards an airport when the newest received position lies nearer to it than
// the aircraft does now, by at least this much.
constexpr double approachingByNm = 0.1;

}  // namespace

std::optional<LandingField> gf_landingFieldAhead(const LiveAc& ac) {
    const LatLon here{ac.posBlock.latitude, ac.posBlock.longitude};
    const ParkAirportRecord park = parkAirport.get();
    if (park.isSet() && gf_distanceNM(here, {park.latitude, park.longitude}) <= landingFieldRangeNm)
        return LandingField{{park.latitude, park.longitude}, park.elevationFt};
    if (ac.posStream.empty()) return std::nullopt;
    const StreamEntry& newest = ac.posStream.back();
    const LatLon ahead{newest.latitude, newest.longitude};
    // A box around the range first: most airports of the world are told apart by two numbers.
    const double boxLat = landingFieldRangeNm / 60.0;
    const double boxLon = boxLat / std::max(std::cos(here.lat * degToRad), 0.01);
    const AirportData* best = nullptr;
    double bestAheadNm = 0.0;
    for (const AirportData& airport : airportTable) {
        if (std::fabs(airport.lat - here.lat) > boxLat) continue;
        const double dLon = std::fabs(std::remainder(airport.lon - here.lon, 360.0));
        if (dLon > boxLon) continue;
        const double nowNm = gf_distanceNM(here, {airport.lat, airport.lon});
        if (nowNm > landingFieldRangeNm) continue;
        const double aheadNm = gf_distanceNM(ahead, {airport.lat, airport.lon});
        if (aheadNm > nowNm - approachingByNm) continue;
        if (best == nullptr || aheadNm < bestAheadNm) {
            best = &airport;
            bestAheadNm = aheadNm;
        }
    }
    if (best == nullptr) return std::nullopt;
    return LandingField{{best->lat, best->lon}, best->alt};
}

}  // namespace qdr
