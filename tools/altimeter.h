#pragma once
// The altimeter law of the standard atmosphere: the pressure altitude an aircraft's transponder
// reports for its true altitude, with the sea-level pressure (QNH) of the day. An altimeter set
// to the QNH shows the true altitude in a standard temperature, so the pressure around the
// aircraft is the one that lies that high above a sea level at the QNH; the pressure altitude is
// where the standard atmosphere has that pressure.
#include <cmath>

namespace hmor::tools {

inline constexpr double standardQnhHpa = 1013.25;

inline double gf_pressureAltitudeFt(double trueAltitudeFt, double qnhHpa) {
    constexpr double scaleHeightFt = 145366.45;  // T0 / L of the troposphere, in feet
    constexpr double exponent = 0.190263;        // R L / (g M)
    return scaleHeightFt * (1.0 - std::pow(qnhHpa / standardQnhHpa, exponent) * (1.0 - trueAltitudeFt / scaleHeightFt));
}

}  // namespace hmor::tools
