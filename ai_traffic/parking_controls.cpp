/*
 * Sets the flags the window paints, then calls the handler the shell installed, if there is one.
 * Locking and unlocking belong together: the first sets parkingBusy and the second clears it.
 */
#include "ai_traffic/parking_controls.h"

#include "core/guarded.h"
#include "core/window_globals.h"
#include "core/window_port.h"

namespace qdr {

namespace {

Guarded<ParkingControlHooks> installedHooks;

}  // namespace

void gf_installParkingControlHooks(ParkingControlHooks hooks) { installedHooks.set(std::move(hooks)); }

void gf_lockParkingControls() {
    gf_windowGlobals().parkingBusy = true;
    // The handler is copied into a local first, so the call runs on that copy even if other
    // handlers are installed meanwhile.
    if (const auto lock = installedHooks.get().lockParkingControls) lock();
}

void gf_unlockParkingControls() {
    auto& window = gf_windowGlobals();
    window.parkingBusy = false;
    window.nextRefreshMinutesShown = 19;
    gf_invalidateArea(optionsArea, true);
    if (const auto unlock = installedHooks.get().unlockParkingControls) unlock();
}

void gf_enableDestinationBox(bool enable) {
    if (const auto hook = installedHooks.get().enableDestination) hook(enable);
}

void gf_parkAirportControlsLeft() {
    if (const auto hook = installedHooks.get().parkAirportLeft) hook();
}

}  // namespace qdr
