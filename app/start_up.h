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

// Notes, after the scans of this start, which scan settings an automatic restart switches off:
// those still on although their scan ran (it would run again at every restart), but not one
// whose scan did not finish (it could not see every package, or a stop or the file system
// ended it): that one stays on until a scan finishes. A scan asked for during the run was off
// here and is kept for the next start.
void gf_rememberScansAtRunStart(bool liveryScanUnfinished, bool airportScanUnfinished);
bool gf_restartSwitchesScanOff(const CheckBoxParameter& scan);

}  // namespace qdr
