/*
 * Hands a clamped shift to the traffic and weather readers and mirrors it in the three lists. Both
 * the SIM_TIME switch and the step that follows the simulator apply their shifts through
 * gf_applyTimeShift. They share lastSimZuluTime, against which the next simulator time is compared
 * to detect a jump.
 */
#include "app/time_shift.h"

#include <fmt/format.h>

#include <algorithm>

#include "airports/apf_controls.h"
#include "app/run_state.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/traffic_reader.h"
#include "traffic_service/weather_reader.h"

namespace qdr {

namespace {

constexpr int64_t simTimeJumpSeconds = 30;

void lf_showAndSave(ComboParameter& parameter, int32_t value) {
    parameter.setIntParameter(parameter.clamp(value));
    gf_apfShowListed(parameter);
}

}  // namespace

// Negative minutes count as 0. The limit is 20159 minutes, so 20160 (two weeks) is logged and cut
// by one. A shift of 0 is announced even when quiet, but a quiet call never reaches the removal
// request.
void gf_applyTimeShift(int32_t minutes, bool quiet) {
    int32_t shift = std::max(minutes, 0);
    timeShiftActive = shift > 0 ? 1 : 0;
    if (shift > maxTimeShiftMinutes) {
        gf_log("Time shifting is limited to 2 weeks");
        shift = maxTimeShiftMinutes;
    }
    gf_showTimeShift(shift);
    trafficReader.toffset = shift;
    weatherReader.toffset = shift;
    if (shift != 0) {
        if (quiet) return;
        gf_setStatusMessage(fmt::format("Time shifted {} minute{}", shift, gf_plural(shift)), true);
    } else {
        gf_setStatusMessage("Time shift = 0", true);
        if (quiet) return;
    }
    timeShiftRemovalRequested = true;
}

// 1500 minutes become 1 day, 1 hour and 0 minutes; gf_listedTimeShift reverses this.
void gf_showTimeShift(int32_t minutes) {
    const int32_t days = minutes / 1440;
    const int32_t hours = (minutes - days * 1440) / 60;
    lf_showAndSave(TIME_SHIFT_DAYS, days);
    lf_showAndSave(TIME_SHIFT_HOURS, hours);
    lf_showAndSave(TIME_SHIFT_MINS, minutes % 60);
}

int32_t gf_listedTimeShift() {
    return (TIME_SHIFT_DAYS.value.load() * 24 + TIME_SHIFT_HOURS.value.load()) * 60 + TIME_SHIFT_MINS.value.load();
}

void gf_enableTimeLists(bool on) {
    for (const auto* list : {&TIME_SHIFT_DAYS, &TIME_SHIFT_HOURS, &TIME_SHIFT_MINS}) gf_enableControl(list->controlId, on);
}

void lf_enableTimeControls(bool on) {
    gf_enableTimeLists(on);
    gf_enableControl(SIM_TIME.controlId, on);
    gf_enableControl(KEEP_SIM_TIME_PAR.controlId, on);
    if (!on) {
        gf_windowGlobals().timeLabelsActive = false;
        // The time labels are painted beside their controls in the options panel.
        gf_invalidateArea(optionsArea, true);
    }
}

void lf_applySimTime() {
    const bool followSim = SIM_TIME.value.load();
    if (!followSim) {
        gf_applyTimeShift(0, false);
        lastSimZuluTime = simZuluEpochTime.load();
    } else {
        // With 0 stored, the next lf_followSimTime sees the whole epoch time as a jump and applies
        // a shift at once.
        lastSimZuluTime = 0;
    }
    gf_enableTimeLists(!followSim);
}

void lf_followSimTime() {
    if (rtProfessional.load() == 0 || !SIM_TIME.value.load()) return;
    const int64_t simTime = simZuluEpochTime.load();
    const int64_t jump = simTime - lastSimZuluTime.load();
    if (jump >= simTimeJumpSeconds || jump <= -simTimeJumpSeconds) {
        // A simulator ahead of the system clock gives 0. The upper bound keeps the cast in range,
        // yet lies one above the limit so that gf_applyTimeShift still logs the cut.
        const int64_t behindMinutes = std::max<int64_t>((gf_systemEpochTime() - simTime) / 60, 0);
        gf_applyTimeShift(static_cast<int32_t>(std::min<int64_t>(behindMinutes, maxTimeShiftMinutes + 1)), false);
    }
    // Stored even without a jump, so slow drift between calls does not add up to one.
    lastSimZuluTime = simTime;
}

}  // namespace qdr
