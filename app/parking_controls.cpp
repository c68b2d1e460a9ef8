/*
 * Keeps the window's parking and range controls in step with the settings and with the static
 * parking work. Locking disables the controls and remembers which time controls were enabled;
 * unlocking brings those states back and re-applies the parking options. Manual and automatic
 * ranges both go through gf_setRange, which clamps the value and then updates the query range and
 * the search radius from it. gf_installShellControlHooks hands these routines over as callbacks,
 * so the parking and airport code can reach the window without calling this code by name.
 */
#include "app/parking_controls.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <gsl/gsl>

#include "ai_traffic/engine_lists.h"
#include "airports/apf_controls.h"
#include "ai_traffic/park_airports.h"
#include "app/run_state.h"
#include "core/engine_shared.h"
#include "core/geometry.h"
#include "core/message_box.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/traffic_reader.h"

namespace qdr {

namespace {

// Stands in when no park airport is published: it lies beyond the 37 mile limit in
// lf_autoRangeFor, so an aircraft below both heights gets 40.
constexpr double noParkAirportNm = 10000.0;

// The five time controls in the order of timeControlsEnabled.
const WinControl* const timeControls[] = {&SIM_TIME, &KEEP_SIM_TIME_PAR, &TIME_SHIFT_DAYS, &TIME_SHIFT_HOURS,
                                          &TIME_SHIFT_MINS};

bool lf_isEnabled(const WinControl& control) { return gf_isControlEnabled(control.controlId); }

void lf_enable(const WinControl& control, bool enabled) { gf_enableControl(control.controlId, enabled); }

// The RANGE value that AUTO_RANGE replaced; RANGE's default until AUTO_RANGE is first switched on.
std::atomic<int32_t> manualRange{-1};

// The controls of the parking settings while the static parking is computed.
void lf_lockControls() {
    for (const WinControl* control : {static_cast<const WinControl*>(&parking_percentage),
                                      static_cast<const WinControl*>(&WEEK), static_cast<const WinControl*>(&PARK_SOFT),
                                      static_cast<const WinControl*>(&MAX_FIT_FL),
                                      static_cast<const WinControl*>(&MAX_PARK_SEL),
                                      static_cast<const WinControl*>(&MAX_LIVE_SEL),
                                      static_cast<const WinControl*>(&flushStaticButton)}) {
        lf_enable(*control, false);
    }
    if (!INITIAL_LOAD_ONLY.value.load()) lf_enable(nowButton, false);
    nowButtonAllowed = true;
    lf_enable(reReadButton, false);
    // exchange returns the old flag, so only the first lock since the last unlock records the
    // states. A repeated lock would otherwise read the controls already disabled here, and the
    // unlock would leave all five disabled. For the same reason the recording must come before the
    // disabling loop below.
    if (!parkingControlsLocked.exchange(true)) {
        for (std::size_t i = 0; i < std::size(timeControls); ++i) timeControlsEnabled[i] = lf_isEnabled(*timeControls[i]);
    }
    for (const WinControl* control : timeControls) lf_enable(*control, false);
    lf_enable(RT_PARKTRAFFIC_ONLY, false);
    gf_invalidateArea(optionsArea, true);
}

void lf_unlockControls() {
    parkingControlsLocked = false;
    lf_enable(MAX_PARK_SEL, true);
    lf_enable(MAX_LIVE_SEL, true);
    // Brings back the recorded states instead of enabling everything, so a time control that was
    // disabled before the lock stays disabled.
    for (std::size_t i = 0; i < std::size(timeControls); ++i) lf_enable(*timeControls[i], timeControlsEnabled[i].load());
    lf_enable(RT_PARKTRAFFIC_ONLY, true);
    if (!INITIAL_LOAD_ONLY.value.load()) lf_enable(nowButton, true);
    nowButtonAllowed = true;
    lf_enable(flushStaticButton, true);
    lf_enable(reReadButton, true);
    // The four parking options depend on RT_PARKTRAFFIC_ONLY, so they are set by that rule and not
    // simply enabled.
    gf_enableParkingOptions();
    gf_invalidateArea(optionsArea, true);
}

// The park airport was left: no "Now" (unless INITIAL_LOAD_ONLY) and nothing to flush.
void lf_parkAirportLeft() {
    if (!INITIAL_LOAD_ONLY.value.load()) lf_enable(nowButton, false);
    nowButtonAllowed = true;
    lf_enable(flushStaticButton, false);
}

}  // namespace

void gf_enableParkingOptions() {
    const bool usable = !RT_PARKTRAFFIC_ONLY.value.load();
    lf_enable(PARK_SOFT, usable);
    lf_enable(WEEK, usable);
    lf_enable(parking_percentage, usable);
    lf_enable(MAX_FIT_FL, usable);
    gf_invalidateArea(optionsArea, true);
}

void gf_selectMaxFitFl() {
    const float hours = gf_maxFit2Hours(MAX_FIT.value.load());
    MAX_FIT_FL.value = hours;
    const auto& values = MAX_FIT_FL.values;
    // The setting takes the hours even when the list has no such entry; the shown text then stays
    // as it was. The comparison is exact, so a merely close value does not count as offered.
    if (std::find(values.begin(), values.end(), hours) != values.end()) {
        gf_showControlText(MAX_FIT_FL.controlId, fmt::format("{:.1f}", hours));
    }
}

void gf_updateParkingNow() {
    gf_lockParkingControls();
    const int32_t count = tickCount.load();
    // Seconds to the next multiple of 15, from 1 to 15: count 31 gives (2 + 1) * 15 - 31 = 14, and
    // count 30 gives a full 15, not 0.
    const int32_t seconds = (count / 15 + 1) * 15 - count;
    gf_setStatusMessage(
        fmt::format("{} will update static parking in {} second{} ...", programShortName, seconds, gf_plural(seconds)), false);
    parkingRefreshRequested = true;
}

int32_t gf_setRange(int32_t rangeNm) {
    // A range read from an airport file can be anything: the query and the search use the
    // range in force.
    const int32_t range = RANGE.clamp(rangeNm);
    RANGE.value = range;
    gf_apfShowListed(RANGE);
    queryRangeNm = static_cast<double>(range);
    // A nautical mile is 1852 m, so the radius reaches 10 km past the range: 40 gives 74080 +
    // 10000 = 84080.
    const auto radius = static_cast<uint32_t>(range * 1852 + 10000);
    objectSearchRadius = radius;
    return static_cast<int32_t>(radius);
}

void gf_applyAutoRange() {
    int32_t unset = -1;
    // Succeeds only while manualRange still holds -1, so switching off before AUTO_RANGE was ever
    // on applies the default and not the marker.
    manualRange.compare_exchange_strong(unset, RANGE.defaultValue);
    if (AUTO_RANGE.value.load()) {
        manualRange = RANGE.value.load();
        lf_autoRange();
    } else {
        gf_setRange(manualRange.load());
        gf_clearStatusMessage();
    }
    lf_enable(RANGE, !AUTO_RANGE.value.load());
}

// Being on the ground outranks height, and AR_ABOVE_HEIGHT is tested before AIRP_HEIGHT; the
// distance counts only when neither height is exceeded.
int32_t lf_autoRangeFor(bool onGround, double altitudeFt, double parkAirportDistanceNm) {
    if (onGround) return 10;
    if (altitudeFt > AR_ABOVE_HEIGHT.value.load()) return 100;
    if (altitudeFt > AIRP_HEIGHT.value.load()) return 40;
    const double d = parkAirportDistanceNm;
    if (d <= 7.0) return 10;
    if (d >= 37.0) return 40;
    // The steps work on whole miles: 22.4 becomes 22 and gives 20, while 22.6 becomes 23 and gives
    // 25.
    const int32_t r = gsl::narrow<int32_t>(std::lround(d));
    if (r >= 33) return 35;
    if (r >= 28) return 30;
    if (r >= 23) return 25;
    if (r >= 19) return 20;
    if (r >= 17) return 18;
    if (r >= 15) return 16;
    if (r >= 13) return 14;
    if (r >= 11) return 12;
    if (r >= 9) return 10;
    return 8;
}

void lf_autoRange() {
    const int32_t before = RANGE.value.load();
    const UserAcData user = engineUserAcData.get();
    double distance = noParkAirportNm;
    const auto airports = gf_publishedParkAirports();
    if (airports && !airports->empty()) {
        distance = gf_distanceNM(LatLon{user.latitude, user.longitude}, LatLon{airports->front().lat, airports->front().lon});
    }
    gf_setRange(lf_autoRangeFor(userOnGround.load(), user.altitude, distance));
    // RANGE is read back because gf_setRange may have clamped the value; the query box is set
    // again only when the range in force really changed.
    if (RANGE.value.load() != before) gf_setQueryBox();
}


void gf_installShellControlHooks() {
    // The callbacks are matched by position, and several share a signature, so swapping two of
    // them would still compile.
    gf_installParkingControlHooks({
        [] { lf_lockControls(); },
        [] { lf_unlockControls(); },
        [](bool enable) { lf_enable(DESTINATION, enable); },
        [] { lf_parkAirportLeft(); },
    });
    gf_installApfControlHooks({
        [](int32_t range) { gf_setRange(range); },
        [] { gf_applyAutoRange(); },
        [] { gf_selectMaxFitFl(); },
        [] { gf_enableParkingOptions(); },
        [] { return nowButtonAllowed.load(); },
    });
}

}  // namespace qdr
