#pragma once
// The controls of the options panel: one per settings object, created with the main window,
// and the routines that fill the drop-down lists and show values in the controls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/win32_api.h"
#include "core/parameters.h"

namespace qdr {

enum class ControlType { dropDownList, editBox, checkBox, pushButton };
// What a drop-down list offers: numbers, hours ("{:.1f}"), texts or the run-time callsigns.
enum class ListType { none, numbers, hours, texts, callsigns };

struct ControlSpec {
    WinControl* control = nullptr;
    ControlType type = ControlType::checkBox;
    int x = 0;
    int width = 0;
    int height = 0;  // of the open list for a drop-down list
    ListType list = ListType::none;
    Parameter* parameter = nullptr;  // the settings object (its key, value and options)
    WNDPROC subclass = nullptr;      // edit boxes: the box's own subclass procedure

    // The control's rectangle in the client area: a drop-down list sits 5 pixels above its
    // row, a check box 2 pixels below it.
    RECT rect() const;
    DWORD style() const;
    const wchar_t* className() const;
};

// Every control of the options panel, in creation order.
const std::vector<ControlSpec>& gf_controlTable();
const ControlSpec* gf_findControl(uint16_t controlId);

// Creates every control as a child of the main window (WM_CREATE), then repaints the options
// panel. Check boxes and lists start enabled, edit boxes and buttons disabled.
void lf_createControls(HWND mainWindow, const CREATESTRUCTW* creation);

// Fill a drop-down list from its settings object and select the current value: an exact
// entry, or no selection when the value is not offered.
void gf_fillComboBox(const ComboParameter& parameter);
void gf_fillComboBox(const StringComboParameter& parameter);
void gf_fillComboBox(const FloatComboParameter& parameter);
void gf_refillCallsign2ObjectIdCombo();
// Every drop-down list of the table.
void gf_fillComboBoxes();

// Shows a text in the control with that id: the exact entry of a drop-down list (none when
// it is not offered), else the control's text. False when no such control exists.
bool gf_showTextInControl(uint16_t controlId, std::string_view utf8Text);

// The text of entry `index` of a drop-down list, read whole; empty when there is none.
std::optional<std::string> gf_comboItemText(HWND comboBox, int index);
// The text of a control (UTF-8); empty when it has none.
std::string gf_controlText(HWND control);

inline HWND gf_controlWindow(const WinControl& control) { return reinterpret_cast<HWND>(control.hwnd); }

}  // namespace qdr
