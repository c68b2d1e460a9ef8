/*
 * Checks navigation on a sphere and the points of a quadratic curve laid over it. Positions are in
 * degrees, angles in radians clockwise from north, and distances in nautical miles, except that
 * gf_destination takes feet. Known values fix the units and the wrapping, and then the functions
 * are checked against each other: the probe against the distance, and the destination against
 * distance and bearing. The curve tests cover both ends, a middle point and the inputs that must
 * be refused.
 */
#include "core/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

using qdr::LatLon;
constexpr double pi = std::numbers::pi;
using qdr::feetPerNm;

// One degree along a great circle is 60 nm, so a quarter of the globe is 90 * 60 = 5400. From the
// equator to a pole the longitude has no effect, and from 179.5 to -179.5 is one degree, not 359.
TEST(Geometry, DistanceKnownValues) {
    EXPECT_EQ(qdr::gf_distanceNM({52.3, 4.76}, {52.3, 4.76}), 0.0);
    EXPECT_NEAR(qdr::gf_distanceNM({0.0, 0.0}, {1.0, 0.0}), 60.0, 1e-9);
    EXPECT_NEAR(qdr::gf_distanceNM({10.0, 30.0}, {11.0, 30.0}), 60.0, 1e-9);
    EXPECT_NEAR(qdr::gf_distanceNM({0.0, 0.0}, {0.0, 90.0}), 5400.0, 1e-9);
    EXPECT_NEAR(qdr::gf_distanceNM({0.0, 0.0}, {90.0, 123.0}), 5400.0, 1e-9);
    EXPECT_NEAR(qdr::gf_distanceNM({0.0, 179.5}, {0.0, -179.5}), 60.0, 1e-9);
}

TEST(Geometry, DistanceOfAntipodalPointsIsHalfTheCircumference) {
    // For this pair rounding lifts the haversine term one step above 1.
    const LatLon p{88.498895864987276, 154.85553536980325};
    // The opposite point: latitude negated, longitude half a turn away. Subtracting 360 brings it
    // back into range, here to about -25.14.
    const LatLon q{-p.lat, p.lon + 180.0 - 360.0};
    const double distance = qdr::gf_distanceNM(p, q);
    // A haversine term above 1 has no real arcsine, so without a limit the result would be NaN.
    EXPECT_FALSE(std::isnan(distance));
    EXPECT_NEAR(distance, 10800.0, 1e-6);
    EXPECT_NEAR(qdr::gf_distanceNM({0.0, 0.0}, {0.0, 180.0}), 10800.0, 1e-9);
}

// The probe answers as the distance does, near the limit too: around the globe, across the
// antimeridian, near the poles, for limits of metres to thousands of miles.
TEST(Geometry, DistanceProbeAnswersAsTheDistanceDoes) {
    // The fixed seed repeats the same points on every run, so a failure can be reproduced.
    std::mt19937 rng(11);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng); };
    int within = 0;
    for (int i = 0; i < 200000; ++i) {
        const LatLon centre{uniform(-89.9, 89.9), uniform(-180.0, 180.0)};
        // The exponent is uniform, not the distance, so short ranges get as many samples as long
        // ones, from 0.001 to about 3162 nm.
        const double scale = std::pow(10.0, uniform(-3.0, 3.5));  // nm
        // Distances reach up to twice the scale, which puts roughly half of the points inside it.
        const LatLon p = qdr::gf_destination(centre, uniform(0.0, 2.0 * pi), uniform(0.0, 2.0 * scale) * feetPerNm);
        const double distance = qdr::gf_distanceNM(centre, p);
        // Limits right at the distance test the bounds where they are tightest.
        for (double limit : {scale, distance * (1.0 - 1e-12), distance * (1.0 + 1e-12)}) {
            const bool expected = distance <= limit;
            // ASSERT ends the test at the first mismatch instead of printing up to 600,000 of
            // them.
            ASSERT_EQ(qdr::DistanceProbe(centre).within(p, limit), expected)
                << centre.lat << "," << centre.lon << " to " << p.lat << "," << p.lon << " limit " << limit;
            within += expected ? 1 : 0;
        }
    }
    // Makes sure that the answer "within" was really tested and that the loop did not compare just
    // points outside.
    EXPECT_GT(within, 100000);
}

TEST(Geometry, BearingCardinalDirections) {
    EXPECT_EQ(qdr::gf_bearing({0.0, 0.0}, {0.0, 1.0}), pi / 2);
    // West is 3π/2 and not -π/2: bearings run from 0 up to 2π.
    EXPECT_DOUBLE_EQ(qdr::gf_bearing({0.0, 0.0}, {0.0, -1.0}), 3 * pi / 2);
    EXPECT_EQ(qdr::gf_bearing({10.0, 20.0}, {11.0, 20.0}), 0.0);
    EXPECT_DOUBLE_EQ(qdr::gf_bearing({10.0, 20.0}, {9.0, 20.0}), pi);
    const double northWest = qdr::gf_bearing({0.0, 0.0}, {1.0, -1.0});
    EXPECT_GT(northWest, 3 * pi / 2);
    EXPECT_LT(northWest, 2 * pi);
}

TEST(Geometry, DestinationKnownValues) {
    const LatLon same = qdr::gf_destination({52.3, 4.76}, 1.0, 0.0);
    EXPECT_DOUBLE_EQ(same.lat, 52.3);
    EXPECT_DOUBLE_EQ(same.lon, 4.76);
    // Even a move of zero length brings the longitude into range: 200 - 360 = -160.
    const LatLon wrapped = qdr::gf_destination({10.0, 200.0}, 0.0, 0.0);
    EXPECT_NEAR(wrapped.lon, -160.0, 1e-12);

    const LatLon north = qdr::gf_destination({0.0, 0.0}, 0.0, 60.0 * feetPerNm);
    EXPECT_NEAR(north.lat, 1.0, 1e-9);
    EXPECT_NEAR(north.lon, 0.0, 1e-12);

    const LatLon acrossAntimeridian = qdr::gf_destination({0.0, 179.5}, pi / 2, 60.0 * feetPerNm);
    EXPECT_NEAR(acrossAntimeridian.lat, 0.0, 1e-9);
    EXPECT_NEAR(acrossAntimeridian.lon, -179.5, 1e-9);
}

TEST(Geometry, DestinationInvertsDistanceAndBearing) {
    const std::vector<std::pair<LatLon, LatLon>> pairs = {
        {{52.3086, 4.7639}, {40.6398, -73.7789}},
        {{-33.9461, 151.1772}, {-37.6690, 144.8410}},
        {{64.13, -21.94}, {61.17, -150.0}},
    };
    for (const auto& [from, to] : pairs) {
        // The distance comes in nautical miles and has to be turned into feet for gf_destination.
        const double feet = qdr::gf_distanceNM(from, to) * feetPerNm;
        const LatLon reached = qdr::gf_destination(from, qdr::gf_bearing(from, to), feet);
        EXPECT_NEAR(reached.lat, to.lat, 1e-7);
        EXPECT_NEAR(reached.lon, to.lon, 1e-7);
    }
}

// In the curve's values the end point gives north before east, but the control point east before
// north.
class Bezier : public ::testing::Test {
protected:
    // Origin 52 N 4 E, parameter 10 .. 20, end 30 m north / 40 m east, control 6 m east / 8 m north.
    qdr::BezierCurve curve{52.0, 4.0, 10.0, 30.0, 40.0, 20.0, 6.0, 8.0};
    // The outputs start at -1 so that a refused call can be shown to have left them alone.
    LatLon position{-1.0, -1.0};
    double heading = -1.0;
};

TEST_F(Bezier, EndsOfTheCurve) {
    ASSERT_TRUE(qdr::gf_bezierPoint(curve, position, heading, 10.0));
    EXPECT_EQ(position.lat, 52.0);
    EXPECT_EQ(position.lon, 4.0);
    // atan2 takes east first and north second, which measures the angle clockwise from north. At
    // the start the curve heads for its control point.
    EXPECT_EQ(heading, std::atan2(6.0, 8.0));

    ASSERT_TRUE(qdr::gf_bezierPoint(curve, position, heading, 20.0));
    EXPECT_EQ(position.lat, 30.0 / 111132.95 + 52.0);
    // A degree of longitude shrinks with the cosine of the latitude, so metres east are divided by
    // the smaller length; for latitude the full 111132.95 metres hold.
    EXPECT_EQ(position.lon, 40.0 / (std::cos(52.0 * 3.141592653589793 / 180.0) * 111132.95) + 4.0);
    // At the end the curve runs along the line from the control point to the end point: 34 m east
    // and 22 m north.
    EXPECT_EQ(heading, std::atan2(40.0 - 6.0, 30.0 - 8.0));
}

TEST_F(Bezier, MiddlePointAndHeadingWrap) {
    // At 0.5 the control point has weight 2 * 0.5 * 0.5 = 0.5 and the end point 0.25. On the
    // equator the cosine is 1, so both axes use the same scale.
    curve = {0.0, 0.0, 0.0, 40.0, 40.0, 1.0, 40.0, 0.0};
    ASSERT_TRUE(qdr::gf_bezierPoint(curve, position, heading, 0.5));
    EXPECT_EQ(position.lat, 10.0 / 111132.95);  // north 0.5 * 0 + 0.25 * 40
    EXPECT_EQ(position.lon, 30.0 / 111132.95);   // east 0.5 * 40 + 0.25 * 40
    EXPECT_DOUBLE_EQ(heading, pi / 4);

    curve = {0.0, 0.0, 0.0, 0.0, -40.0, 1.0, -10.0, 10.0};  // starts towards the north-west
    ASSERT_TRUE(qdr::gf_bezierPoint(curve, position, heading, 0.0));
    // atan2(-10, 10) is -π/4; a full turn is added to keep the heading from 0 to 2π.
    EXPECT_DOUBLE_EQ(heading, 7 * pi / 4);
}

TEST_F(Bezier, RefusesPointsItCannotGiveAndLeavesTheOutputsAlone) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        qdr::BezierCurve curve;
        double t;
    };
    // The range includes both ends, so 9.999 and 20.001 are just outside. Equal start and end
    // parameters would mean a division by zero. A NaN compares false with everything, so a check
    // that merely asks for "below start or above end" would let it through.
    const std::vector<Case> cases = {
        {curve, 9.999},
        {curve, 20.001},
        {{52.0, 4.0, 10.0, 30.0, 40.0, 20.0, nan, 8.0}, 15.0},
        {{52.0, 4.0, 10.0, 30.0, 40.0, 20.0, 6.0, nan}, 15.0},
        {{52.0, 4.0, 10.0, 30.0, 40.0, 10.0, 6.0, 8.0}, 10.0},  // start and end parameter equal
        {curve, nan},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(qdr::gf_bezierPoint(c.curve, position, heading, c.t)) << "t " << c.t;
        // The outputs are not reset between the cases, so a single write by any of them would show
        // here.
        EXPECT_EQ(position.lat, -1.0);
        EXPECT_EQ(position.lon, -1.0);
        EXPECT_EQ(heading, -1.0);
    }
}

}  // namespace
