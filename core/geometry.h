#pragma once
// Great-circle distance, bearing and destination point, and points on a quadratic Bezier
// curve in a local metric frame.
#include <array>

namespace qdr {

struct LatLon {
    double lat = 0.0;  // degrees, north positive
    double lon = 0.0;  // degrees, east positive
};

inline constexpr double degToRad = 0.017453292519943295;
inline constexpr double radToDeg = 57.29577951308232;
inline constexpr double fullCircle = 6.283185307179586;
inline constexpr double distanceFactorNm = 6875.493541569878;
inline constexpr double feetToRadians = 4.787404208238998e-08;
inline constexpr double metresPerDegree = 111132.95;
inline constexpr double feetPerNm = 6076.11549;

// Origin lat, lon, start t, end north m, end east m, end t, control east m, control north m.
using BezierCurve = std::array<double, 8>;

double gf_distanceNM(const LatLon& p1, const LatLon& p2);
double gf_bearing(const LatLon& p1, const LatLon& p2);  // radians in [0, 2pi)
LatLon gf_destination(const LatLon& start, double bearingRad, double distanceFeet);
bool gf_bezierPoint(const BezierCurve& curve, LatLon& position, double& heading, double t);
// Two positions within 1e-8 degrees (about a millimetre) of each other in latitude and in
// longitude: one place, as far as the positions of a stream go.
bool gf_samePlace(const LatLon& a, const LatLon& b);

// A position to test many others against: whether one lies within a distance of it, with the
// answer of gf_distanceNM, but most of those farther away are told apart without trigonometry.
class DistanceProbe {
public:
    explicit DistanceProbe(const LatLon& centre);
    // gf_distanceNM(centre, position) <= limitNm.
    bool within(const LatLon& position, double limitNm) const {
        // Farther north or south than the limit (with the margin of the sine's bound): never within.
        const double dLat = position.lat - centre_.lat;
        const double northSouth = dLat > 0.0 ? dLat : -dLat;
        if (northSouth < smallAngleDeg && northSouth * nmPerDegreeLow > limitNm) return false;
        return withinNear(position, limitNm);
    }

private:
    // Up to this angle the distance of one degree of latitude is at least nmPerDegreeLow.
    static constexpr double smallAngleDeg = 5.7;
    static constexpr double nmPerDegreeLow = distanceFactorNm * 0.5 * degToRad * 0.9995;
    bool withinNear(const LatLon& position, double limitNm) const;

    LatLon centre_;
    double cosLat_;
};

}  // namespace qdr
