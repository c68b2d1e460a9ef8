/*
 * Passes changes of the parking settings on to handlers the application has installed. Each call
 * takes its handler from the guarded set and tests it before use, so the functions also work
 * before anything is installed. For the range and the fit hours there is a fallback that sets the
 * value directly; the other handlers are simply left out.
 */
#include "airports/apf_controls.h"

#include <algorithm>
#include <mutex>

#include "core/guarded.h"
#include "core/settings_keys.h"
#include "core/window_port.h"

namespace qdr {

namespace {

Guarded<ApfControlHooks> installedHooks;

}  // namespace

void gf_installApfControlHooks(ApfControlHooks hooks) { installedHooks.set(std::move(hooks)); }

void gf_apfSetRange(int32_t range) {
    if (const auto hook = installedHooks.get().setRange) {
        hook(range);
        return;
    }
    RANGE.value = RANGE.clamp(range);
    gf_showIntParameter(RANGE);
}

void gf_apfApplyAutoRange() {
    if (const auto hook = installedHooks.get().applyAutoRange) hook();
}

void gf_apfSelectMaxFitFl() {
    if (const auto hook = installedHooks.get().selectMaxFitFl) {
        hook();
        return;
    }
    MAX_FIT_FL.value = gf_maxFit2Hours(MAX_FIT.value.load());
}

void gf_apfEnableParkingOptions() {
    if (const auto hook = installedHooks.get().enableParkingOptions) hook();
}

void gf_apfShowListed(const ComboParameter& parameter) {
    const auto& values = parameter.values;
    // A value outside the list leaves the control showing its former choice; the setting itself is
    // not changed here.
    if (std::find(values.begin(), values.end(), parameter.value.load()) != values.end()) gf_showIntParameter(parameter);
}

void gf_apfShowNowButton() {
    if (INITIAL_LOAD_ONLY.value.load()) {
        gf_enableControl(nowButton.controlId, false);
        return;
    }
    const auto allowed = installedHooks.get().nowButtonAllowed;
    // With no handler installed nothing forbids the button, so it is enabled.
    gf_enableControl(nowButton.controlId, !allowed || allowed());
}

ApfParameters gf_currentApfParameters() {
    return {MAX_LIVE_SEL.value.load(),        MAX_FIT.value.load(),    RANGE.value.load(),
            parking_percentage.value.load(),  AUTO_RANGE.value.load(), INITIAL_LOAD_ONLY.value.load(),
            RT_PARKTRAFFIC_ONLY.value.load(), PARK_SOFT.value.load(),  WEEK.value.load()};
}

}  // namespace qdr
