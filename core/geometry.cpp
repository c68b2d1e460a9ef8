#include "core/geometry.h"

#include <algorithm>
#include <cmath>

namespace qdr {

namespace {

constexpr double curvePi = 3.141592653589793;

}  // namespace

double gf_distanceNM(const LatLon& p1, const LatLon& p2) {
    const double phi2 = p2.lat * degToRad;
    const double phi1 = p1.lat * degToRad;
    const double a1 = std::sin((phi2 - phi1) * 0.5);
    const double a2 = std::sin((p2.lon * degToRad - p1.lon * degToRad) * 0.5);
    // Rounding can lift h one step above 1 for (nearly) antipodal points; sqrt(1 - h) would then be NaN.
    const double h = std::min(std::cos(phi2) * std::cos(phi1) * a2 * a2 + a1 * a1, 1.0);
    return std::atan2(std::sqrt(h), std::sqrt(1.0 - h)) * distanceFactorNm;
}

double gf_bearing(const LatLon& p1, const LatLon& p2) {
    const double phi2 = p2.lat * degToRad;
    const double deltaLon = (p2.lon - p1.lon) * degToRad;
    const double phi1 = p1.lat * degToRad;
    const double y = std::sin(deltaLon) * std::cos(phi2);
    const double x = std::sin(phi2) * std::cos(phi1) - std::sin(phi1) * std::cos(phi2) * std::cos(deltaLon);
    double theta = std::atan2(y, x);
    if (theta < 0.0) theta += fullCircle;
    return theta;
}

LatLon gf_destination(const LatLon& start, double bearingRad, double distanceFeet) {
    const double phi1 = start.lat * degToRad;
    const double delta = distanceFeet * feetToRadians;
    const double phi2 = std::asin(std::cos(bearingRad) * (std::sin(delta) * std::cos(phi1)) +
                                  std::cos(delta) * std::sin(phi1));
    const double lambda = std::atan2(std::sin(bearingRad) * std::sin(delta) * std::cos(phi1),
                                     std::cos(delta) - std::sin(phi2) * std::sin(phi1));
    return {phi2 * radToDeg, std::remainder(lambda + start.lon * degToRad, fullCircle) * radToDeg};
}

bool gf_bezierPoint(const BezierCurve& curve, LatLon& position, double& heading, double t) {
    const double originLat = curve[0];
    const double originLon = curve[1];
    const double startT = curve[2];
    const double endNorth = curve[3];
    const double endEast = curve[4];
    const double endT = curve[5];
    const double controlEast = curve[6];
    const double controlNorth = curve[7];

    if (std::isnan(controlEast) || std::isnan(controlNorth)) return false;
    // Written as "not inside" so that a NaN parameter is refused as well.
    if (!(t >= startT && t <= endT)) return false;
    // A curve whose start and end parameters are equal has no point to offer (0 / 0).
    if (endT == startT) return false;
    const double u = (t - startT) / (endT - startT);
    if (!(u >= 0.0 && u <= 1.0)) return false;
    const double s = 1.0 - u;

    const double dEast = (endEast - controlEast) * 2.0 * u + controlEast * 2.0 * s;
    const double dNorth = (endNorth - controlNorth) * 2.0 * u + controlNorth * 2.0 * s;
    double direction = std::atan2(dEast, dNorth);

    const double east = 2.0 * s * u * controlEast + u * u * endEast;
    const double north = 2.0 * s * u * controlNorth + u * u * endNorth;
    LatLon point{north, east};
    if (!std::isnan(east) && !std::isnan(north)) {
        const double referenceLat = originLat > 180.0 ? originLat - 360.0 : originLat;
        point.lat = north / metresPerDegree + originLat;
        point.lon = east / (std::cos(referenceLat * curvePi / 180.0) * metresPerDegree) + originLon;
    }

    if (direction < 0.0) {
        direction += fullCircle;
    } else if (direction > fullCircle) {
        direction -= fullCircle;
    }
    position = point;
    heading = direction;
    return true;
}

DistanceProbe::DistanceProbe(const LatLon& centre) : centre_(centre), cosLat_(std::cos(centre.lat * degToRad)) {}

// gf_distanceNM is 2R asin(sqrt(h)) >= 2R sqrt(h) with h = sin^2(dPhi/2) + cos(phi1) cos(phi2)
// sin^2(dLambda/2). A lower bound of h from sin(x) >= x - x^3/6 and cos(phi2) >= cos(phi1) - dPhi
// rejects a position without any trigonometry; only the rest is measured.
bool DistanceProbe::withinNear(const LatLon& position, double limitNm) const {
    // A little below twice the radius: gf_distanceNM subtracts angles in radians, the bound in
    // degrees, and for points a metre apart the two differ in the eighth digit.
    constexpr double twiceRadiusNm = distanceFactorNm * (1.0 - 1e-6);
    constexpr double smallAngle = 0.1;  // radians; beyond it the bound is not used
    const double dPhi = std::fabs(position.lat - centre_.lat) * degToRad;
    double dLon = position.lon - centre_.lon;
    if (dLon > 180.0) dLon -= 360.0;
    if (dLon < -180.0) dLon += 360.0;
    const double dLambda = std::fabs(dLon) * degToRad;
    if (dPhi < smallAngle && dLambda < smallAngle) {
        const double sinHalfPhi = dPhi * 0.5 * (1.0 - dPhi * dPhi / 24.0);
        if (twiceRadiusNm * sinHalfPhi > limitNm) return false;
        const double sinHalfLambda = dLambda * 0.5 * (1.0 - dLambda * dLambda / 24.0);
        const double cosOther = std::max(cosLat_ - dPhi, 0.0);
        const double hLow = sinHalfPhi * sinHalfPhi + cosLat_ * cosOther * sinHalfLambda * sinHalfLambda;
        if (twiceRadiusNm * std::sqrt(hLow) > limitNm) return false;
    }
    return gf_distanceNM(centre_, position) <= limitNm;
}

bool gf_samePlace(const LatLon& a, const LatLon& b) {
    constexpr double samePlaceDeg = 1e-8;
    return std::fabs(a.lat - b.lat) < samePlaceDeg && std::fabs(a.lon - b.lon) < samePlaceDeg;
}

}  // namespace qdr
