#pragma once
// The window-side routines around the static parking and the traffic range: the controls the
// parking's lock and unlock disable and enable, the parking options, the fit hours, the "Now"
// refresh, the range and the automatic range. They run on the GUI thread and on the start-up
// and engine threads; their window calls go through the window port.
#include <cstdint>

#include "ai_traffic/parking_controls.h"

namespace qdr {

// PARK_SOFT, WEEK, parking_percentage and MAX_FIT_FL are usable only without RT_PARKTRAFFIC_ONLY.
void gf_enableParkingOptions();
// MAX_FIT_FL from MAX_FIT, selected in its list when offered.
void gf_selectMaxFitFl();
// Asks the main loop for a parking refresh at its next 15th second and says when.
void gf_updateParkingNow();

// RANGE (not saved), its list entry, the query range and the object search radius, which is
// returned.
int32_t gf_setRange(int32_t rangeNm);
// AUTO_RANGE changed: on, the range in force is remembered and the automatic range applied;
// off, the remembered range comes back. The RANGE list is usable only while AUTO_RANGE is off.
void gf_applyAutoRange();
// The automatic range from the user aircraft's state and the first park airport.
void lf_autoRange();
// The automatic range for a given state, in nautical miles.
int32_t lf_autoRangeFor(bool onGround, double altitudeFt, double parkAirportDistanceNm);

// Installs the routines above where the airport data and the static parking ask for them.
void gf_installShellControlHooks();

}  // namespace qdr
