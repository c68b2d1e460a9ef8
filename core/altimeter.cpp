#include "core/altimeter.h"

#include <cmath>

namespace qdr {

namespace {

// An altimeter set to p shows H (1 - (P / p)^n) at the static pressure P; set to the QNH it
// shows the true altitude, so the pressure around the aircraft is the one that lies that high
// above a sea level at the QNH.
constexpr double scaleFt = 145366.45;  // T0 / L of the troposphere, in feet
constexpr double exponent = 0.190284;  // R L / (g M)
constexpr double standardQnh = 1013.25;

double lf_qnhFactor(double qnh) { return std::pow(qnh / standardQnh, exponent); }

}  // namespace

double gf_pressureAltitudeFt(double trueAltitudeFt, double qnh) {
    return scaleFt - lf_qnhFactor(qnh) * (scaleFt - trueAltitudeFt);
}

double gf_trueAltitudeFt(double pressureAltitudeFt, double qnh) {
    return scaleFt - (scaleFt - pressureAltitudeFt) / lf_qnhFactor(qnh);
}

}  // namespace qdr
