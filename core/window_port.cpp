/*
 * Holds the one installed window port behind a mutex and forwards window requests from the
 * subsystems to it. Each forwarding call takes its own shared pointer under the lock and calls the
 * port after the lock is released. The port therefore stays alive during the call even if another
 * thread replaces it, and a slow port blocks nobody else's lookup.
 */
#include "core/window_port.h"

#include <mutex>

namespace qdr {

namespace {
std::mutex portMutex;
std::shared_ptr<WindowPort> installedPort;
}  // namespace

// A null port uninstalls the current one, and the calls below fall back to their no-window
// results.
void gf_installWindowPort(std::shared_ptr<WindowPort> port) {
    std::lock_guard lock(portMutex);
    installedPort = std::move(port);
}

std::shared_ptr<WindowPort> gf_windowPort() {
    std::lock_guard lock(portMutex);
    return installedPort;
}

void gf_postStatusRepaint() {
    if (auto port = gf_windowPort()) port->postStatusRepaint();
}
void gf_invalidateArea(const ScreenRect& area, bool erase) {
    if (auto port = gf_windowPort()) port->invalidateArea(area, erase);
}
void gf_invalidateWindow(bool erase) {
    if (auto port = gf_windowPort()) port->invalidateWindow(erase);
}
void gf_setCheckBox(uint16_t controlId, bool checked) {
    if (auto port = gf_windowPort()) port->setCheckBox(controlId, checked);
}
void gf_showCheckBox(uint16_t controlId, const std::atomic<bool>& value) {
    if (auto port = gf_windowPort()) port->showCheckBox(controlId, value);
}
void gf_enableControl(uint16_t controlId, bool enabled) {
    if (auto port = gf_windowPort()) port->enableControl(controlId, enabled);
}
bool gf_showControlText(uint16_t controlId, std::string_view utf8Text) {
    if (auto port = gf_windowPort()) return port->showControlText(controlId, utf8Text);
    // The same answer as for a control that does not exist.
    return false;
}
void gf_refillControlList(uint16_t controlId) {
    if (auto port = gf_windowPort()) port->refillControlList(controlId);
}
bool gf_isControlEnabled(uint16_t controlId) {
    if (auto port = gf_windowPort()) return port->isControlEnabled(controlId);
    return true;
}

}  // namespace qdr
