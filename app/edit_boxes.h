#pragma once
// The three edit boxes (ALL_INSTALL_PATH, BLOCK_CALLSIGN, DESTINATION): their subclass
// procedure, the checks and effects of each typed text on Enter, and the block and unblock
// operations that the buttons also use.
#include <string>
#include <string_view>

#include "app/win32_api.h"
#include "core/geometry.h"
#include "core/parameters.h"

namespace qdr {

LRESULT lf_editSubclassProc(const EditParameter& parameter, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The text of a control of the main window; empty (with a log line) when it cannot be read.
std::string lf_getTextFromId(uint16_t controlId);

void lf_applyBlockCallsign();
void lf_applyDestination();
// Applies a typed install path to the chosen simulator's parameter: the folder that holds
// "Community" (the path itself, or the parent of a path that ends in "Community").
void gf_applyInstallPath(StringParameter& installPath, const std::string& text);

void gf_blockCallsign(const std::string& callsign);
void gf_unblockCallsign();
void lf_setDestination(const std::string& code, LatLon position);
// 0: cleared; 1: not valid; 2: already set; 3: unknown.
void lf_reportDestination(int code, const std::string& text);
void lf_restartForCommunityPath();

}  // namespace qdr
