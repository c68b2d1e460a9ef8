#pragma once
// The start-up thread of a run: the program folder, the start-up checks, the scans, the
// hold-off before the service may be called again, the park airports and the destination,
// then the run itself (run start, main loop) and in every case the close-down.
#include <stop_token>

#include "core/parameters.h"

namespace qdr {

// The thread body; never lets an exception escape. A stop of its token is a close request.
void lf_startUpHMOR(std::stop_token stop);
// Returns normally when the start may go on (also when the update check ended it), throws on
// failure. In production mode the close request follows the livery scan (lf_closeRequest).
void lf_startUpChecks();
void lf_prepareOptionControls();
// Creates the data folders (output, airports and input with their sub-folders) and removes
// the two old backups of the registration codes. Throws std::filesystem::filesystem_error.
void lf_createDataFolders();
// Production mode only: exit code 0 and a close request. The previous closeRequested.
bool lf_closeRequest();
// Holds off until the service may be called again (2 s after its last call); the wait ends
// early on a stop request.
void lf_serviceHoldOff();

// Notes which scan settings are still on after the scans of this start; and whether one was.
void gf_rememberScansAtRunStart();
bool gf_scanWasOnAtRunStart(const CheckBoxParameter& scan);

}  // namespace qdr
