#pragma once
// The main window's procedure: the controls on creation, the painting, the close button, the
// three custom messages, and the commands of the controls.
#include "app/win32_api.h"

namespace qdr {

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qdr
