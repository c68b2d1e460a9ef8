#pragma once
// What the static parking asks of the main window's controls while it works: the parking
// controls locked and unlocked, the DESTINATION edit box, and the buttons of a loaded park
// airport. The flags the window paints are set here; the shell installs the handlers that
// enable and disable its controls. Without them only the flags change.
#include <functional>

namespace qdr {

struct ParkingControlHooks {
    std::function<void()> lockParkingControls;    // disable the parking settings, "Now", "Re-read" ...
    std::function<void()> unlockParkingControls;  // enable them again
    std::function<void(bool)> enableDestination;  // the DESTINATION edit box
    std::function<void()> parkAirportLeft;        // "Now" (unless INITIAL_LOAD_ONLY) and "Flush static" disabled
};
void gf_installParkingControlHooks(ParkingControlHooks hooks);

// Static parking is being computed: parkingBusy set, the controls locked.
void gf_lockParkingControls();
// parkingBusy cleared, the next refresh shown in 19 minutes, the controls unlocked.
void gf_unlockParkingControls();
void gf_enableDestinationBox(bool enable);
void gf_parkAirportControlsLeft();

}  // namespace qdr
