#pragma once
// The altimeter's law for traffic data made from a known truth: what a transponder reports.

namespace hmor::tools {

// The pressure altitude (feet) an altimeter set to the standard 1013.25 hPa shows at a true
// altitude under a QNH: the standard atmosphere's law, which a linear 27 ft per hectopascal only
// approaches near sea level and the standard pressure.
double gf_pressureAltitudeFt(double trueAltitudeFt, double qnh);

}  // namespace hmor::tools
