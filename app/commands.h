#pragma once
// The commands of the main window's controls: WM_COMMAND from a button, check box or
// drop-down list. A command changes a setting (saved at once), asks the engine thread for work
// through a request flag, or ends the run with NEW SETTINGS so that it restarts.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/win32_api.h"

namespace qdr {

// True when a handler took the command; otherwise the options panel is repainted.
bool lf_HandleWMCOMMAND(HWND window, WPARAM wParam);
bool lf_handleButtons(HWND window, uint16_t controlId);
bool lf_handleCheckBoxes(HWND window, uint16_t controlId);
bool lf_handleComboBoxes(HWND window, WPARAM wParam);
// The chosen entry of a drop-down list when wParam is its CBN_SELCHANGE.
std::optional<std::pair<uint32_t, std::string>> lf_getComboSelection(HWND window, uint16_t controlId, WPARAM wParam);
// After SIM_CHOICE changed.
void lf_switchSimulator();

}  // namespace qdr
