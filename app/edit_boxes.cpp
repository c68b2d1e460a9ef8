#include "app/edit_boxes.h"

namespace qdr {

// Every message goes on to the edit box's own procedure.
LRESULT lf_editSubclassProc(const EditParameter& parameter, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(reinterpret_cast<WNDPROC>(parameter.previousWndProc), window, message, wParam, lParam);
}

}  // namespace qdr
