#pragma once
// What the subsystems need of the main window, without calling window functions themselves.
// The application installs the real window; tests install a recording fake; with none
// installed every call does nothing.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qdr {

struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const ScreenRect&) const = default;
};

// The areas of the main window that other threads ask to repaint.
inline constexpr ScreenRect topInfoArea{0, 28, 880, 112};
inline constexpr ScreenRect optionsArea{0, 112, 880, 392};
// The park airport's file, stand and parking counts.
inline constexpr ScreenRect infoStripArea{0, 392, 880, 448};
inline constexpr ScreenRect statusArea{0, 448, 881, 477};
// The service lamp, the two reader lamps, the account text, the QNH and the live count.
inline constexpr ScreenRect readerLampArea{425, 28, 880, 112};

class WindowPort {
public:
    virtual ~WindowPort() = default;
    // Posts the status repaint message (WM_APP + 0x60) to the main window.
    virtual void postStatusRepaint() = 0;
    virtual void invalidateArea(const ScreenRect& area, bool erase) = 0;
    virtual void invalidateWindow(bool erase) = 0;
    virtual void setCheckBox(uint16_t controlId, bool checked) = 0;
    // Sets a check box to a setting's value as it stands when the window's thread takes the
    // call: a click the window handled meanwhile has changed the value, and the box keeps it.
    virtual void showCheckBox(uint16_t controlId, const std::atomic<bool>& value) {
        setCheckBox(controlId, value.load());
    }
    virtual void enableControl(uint16_t controlId, bool enabled) = 0;
    // Shows a parameter's value in its control; false when the control does not exist.
    virtual bool showControlText(uint16_t controlId, std::string_view utf8Text) = 0;
    // Refills a drop-down list from the list its settings object holds (the callsign list).
    virtual void refillControlList(uint16_t /*controlId*/) {}
    // Whether the control can be used; true when it does not exist.
    virtual bool isControlEnabled(uint16_t /*controlId*/) { return true; }
};

void gf_installWindowPort(std::shared_ptr<WindowPort> port);
std::shared_ptr<WindowPort> gf_windowPort();  // null when none is installed

// Convenience calls that do nothing without an installed window.
void gf_postStatusRepaint();
void gf_invalidateArea(const ScreenRect& area, bool erase);
void gf_invalidateWindow(bool erase);
void gf_setCheckBox(uint16_t controlId, bool checked);
void gf_showCheckBox(uint16_t controlId, const std::atomic<bool>& value);
void gf_enableControl(uint16_t controlId, bool enabled);
bool gf_showControlText(uint16_t controlId, std::string_view utf8Text);
void gf_refillControlList(uint16_t controlId);
bool gf_isControlEnabled(uint16_t controlId);  // true without a window

}  // namespace qdr
