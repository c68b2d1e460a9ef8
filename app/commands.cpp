#include "app/commands.h"

#include "app/main_window.h"

namespace qdr {

bool lf_HandleWMCOMMAND(HWND window, WPARAM /*wParam*/) {
    InvalidateRect(window, &optionsPanelRect, TRUE);
    return false;
}

}  // namespace qdr
