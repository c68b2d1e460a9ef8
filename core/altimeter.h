#pragma once
// The altimeter's law of the standard atmosphere: the pressure altitude a transponder reports at
// a true altitude under a QNH, and the true altitude back from it. One law for the parser's QNH
// correction and for the traffic data the tools make from a known truth.

namespace qdr {

// The pressure altitude (feet) an altimeter set to the standard 1013.25 hPa shows at a true
// altitude under a QNH: the standard atmosphere's law, which a linear 27 ft per hectopascal only
// approaches near sea level and the standard pressure.
double gf_pressureAltitudeFt(double trueAltitudeFt, double qnh);
// The true altitude (feet) at which that altimeter shows the pressure altitude under the QNH:
// the inverse of gf_pressureAltitudeFt, exact up to the highest fields and beyond.
double gf_trueAltitudeFt(double pressureAltitudeFt, double qnh);

}  // namespace qdr
