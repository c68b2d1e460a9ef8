/*
 * Carries out the subsystems' window requests with Win32 calls on the main window; requests that
 * need its handle do nothing while it is null.
 */
#include "app/main_window_port.h"

#include "app/controls.h"
#include "app/main_window.h"
#include "core/settings_keys.h"

namespace qdr {

// Posted, so the calling thread does not wait for the repaint.
void MainWindowPort::postStatusRepaint() {
    if (HWND window = gf_mainWindow()) PostMessageW(window, repaintStatusMessage, 0, 0);
}

void MainWindowPort::invalidateArea(const ScreenRect& area, bool erase) {
    const RECT rect{area.left, area.top, area.right, area.bottom};
    if (HWND window = gf_mainWindow()) InvalidateRect(window, &rect, erase ? TRUE : FALSE);
}

void MainWindowPort::invalidateWindow(bool erase) {
    if (HWND window = gf_mainWindow()) InvalidateRect(window, nullptr, erase ? TRUE : FALSE);
}

void MainWindowPort::setCheckBox(uint16_t controlId, bool checked) {
    if (HWND window = gf_mainWindow()) CheckDlgButton(window, controlId, checked ? BST_CHECKED : BST_UNCHECKED);
}

// The value is read on the window's thread, in the order of its messages: after any click it
// handled before this call.
void MainWindowPort::showCheckBox(uint16_t controlId, const std::atomic<bool>& value) {
    if (HWND window = gf_mainWindow()) {
        // SendMessageW returns only after the window has handled the message, so the address of
        // value stays valid for the read.
        SendMessageW(window, showCheckBoxMessage, controlId, reinterpret_cast<LPARAM>(&value));
    }
}

void MainWindowPort::enableControl(uint16_t controlId, bool enabled) {
    if (HWND control = GetDlgItem(gf_mainWindow(), controlId)) EnableWindow(control, enabled ? TRUE : FALSE);
}

bool MainWindowPort::showControlText(uint16_t controlId, std::string_view utf8Text) {
    return gf_showTextInControl(controlId, utf8Text);
}

// A control that does not exist counts as enabled; only an existing, disabled one gives false.
bool MainWindowPort::isControlEnabled(uint16_t controlId) {
    HWND control = GetDlgItem(gf_mainWindow(), controlId);
    return control == nullptr || IsWindowEnabled(control) != FALSE;
}

// Only the callsign list can be refilled; other ids are ignored.
void MainWindowPort::refillControlList(uint16_t controlId) {
    if (controlId == CALLSIGN_2_OBJECTID.controlId) gf_refillCallsign2ObjectIdCombo();
}

}  // namespace qdr
