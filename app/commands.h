#pragma once
// The commands of the main window's controls: WM_COMMAND from a button, check box or
// drop-down list.
#include "app/win32_api.h"

namespace qdr {

// True when a handler took the command; otherwise the options panel is repainted.
bool lf_HandleWMCOMMAND(HWND window, WPARAM wParam);

}  // namespace qdr
