// The standard atmosphere's altimeter law and its inverse.
#include <gtest/gtest.h>

#include "core/altimeter.h"

namespace {

// The pressure altitude equals the true altitude at the standard pressure, lies 640 ft above the
// sea at 990 hPa, and a linear 27 ft/hPa leaves a field near sea level 13 to 23 ft high at QNH
// 980 to 990.
TEST(Altimeter, PressureAltitudesFollowTheStandardAtmosphere) {
    EXPECT_NEAR(qdr::gf_pressureAltitudeFt(0.0, 1013.25), 0.0, 1e-9);
    EXPECT_NEAR(qdr::gf_pressureAltitudeFt(5400.0, 1013.25), 5400.0, 1e-9);
    EXPECT_NEAR(qdr::gf_pressureAltitudeFt(0.0, 990.0), 640.7, 0.5);
    EXPECT_NEAR(qdr::gf_pressureAltitudeFt(0.0, 1030.0), -454.2, 0.5);
    for (const double qnh : {980.0, 985.0, 990.0}) {
        const double linearFt = qdr::gf_pressureAltitudeFt(-11.0, qnh) + (qnh - 1013.25) * 27.0;
        EXPECT_GE(linearFt + 11.0, 12.5) << qnh;
        EXPECT_LE(linearFt + 11.0, 23.0) << qnh;
    }
}

// The true altitude back from the pressure altitude, at fields from below the sea to the highest
// and QNHs from 900 to 1100 hPa; at a 13,300 ft field the pressure altitude lies 708 ft above it
// at QNH 985 and 535 ft below it at 1035.
TEST(Altimeter, TrueAltitudeInvertsThePressureAltitude) {
    for (const double trueFt : {-1300.0, -11.0, 0.0, 5400.0, 8360.0, 13300.0, 14500.0, 40000.0}) {
        for (const double qnh : {900.0, 985.0, 1013.0, 1013.25, 1035.0, 1100.0}) {
            EXPECT_NEAR(qdr::gf_trueAltitudeFt(qdr::gf_pressureAltitudeFt(trueFt, qnh), qnh), trueFt, 1e-6)
                << trueFt << " ft at " << qnh;
        }
    }
    EXPECT_NEAR(qdr::gf_pressureAltitudeFt(13300.0, 985.0), 14008.7, 0.5);
    EXPECT_NEAR(qdr::gf_pressureAltitudeFt(13300.0, 1035.0), 12765.2, 0.5);
}

}  // namespace
