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

// Origin lat, lon, start t, end north m, end east m, end t, control east m, control north m.
using BezierCurve = std::array<double, 8>;

double gf_distanceNM(const LatLon& p1, const LatLon& p2);
double gf_bearing(const LatLon& p1, const LatLon& p2);  // radians in [0, 2pi)
LatLon gf_destination(const LatLon& start, double bearingRad, double distanceFeet);
bool gf_bezierPoint(const BezierCurve& curve, LatLon& position, double& heading, double t);

}  // namespace qdr
