#pragma once
// The window port of the subsystems, served by the main window: repaints, check boxes,
// enabled states, shown values and the callsign list. Calls from other threads reach the
// window's thread as the window system sends them.
#include "core/window_port.h"

namespace qdr {

class MainWindowPort final : public WindowPort {
public:
    void postStatusRepaint() override;
    void invalidateArea(const ScreenRect& area, bool erase) override;
    void invalidateWindow(bool erase) override;
    void setCheckBox(uint16_t controlId, bool checked) override;
    void showCheckBox(uint16_t controlId, const std::atomic<bool>& value) override;
    void enableControl(uint16_t controlId, bool enabled) override;
    bool showControlText(uint16_t controlId, std::string_view utf8Text) override;
    void refillControlList(uint16_t controlId) override;
    bool isControlEnabled(uint16_t controlId) override;
};

}  // namespace qdr
