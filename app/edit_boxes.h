#pragma once
// The subclass procedure of the three edit boxes (ALL_INSTALL_PATH, BLOCK_CALLSIGN,
// DESTINATION): each box's entry passes its settings object.
#include "app/win32_api.h"
#include "core/parameters.h"

namespace qdr {

LRESULT lf_editSubclassProc(const EditParameter& parameter, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qdr
