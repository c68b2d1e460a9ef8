#include "tools/altimeter.h"

#include <cmath>

namespace hmor::tools {

double gf_pressureAltitudeFt(double trueAltitudeFt, double qnh) {
    // An altimeter set to p shows H (1 - (P / p)^n) at the static pressure P; set to the QNH it
    // shows the true altitude, so the pressure around the aircraft is the one that lies that high
    // above a sea level at the QNH.
    constexpr double scaleFt = 145366.45;  // T0 / L of the troposphere, in feet
    constexpr double exponent = 0.190284;  // R L / (g M)
    return scaleFt - std::pow(qnh / 1013.25, exponent) * (scaleFt - trueAltitudeFt);
}

}  // namespace hmor::tools
