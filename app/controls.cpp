/*
 * Builds the options panel from one constant table and keeps its windows in step with the settings
 * objects. Each row ties a control to its window class, size, style and parameter; creation,
 * filling and lookup by id all go through that table. lf_createControls stores each new window
 * handle in the control object, and the fill functions later read it from there and return early
 * when it is null. Drop-down lists are created empty, so gf_fillComboBoxes has to run after
 * creation to give them entries. Text is UTF-8 on the program's side and is converted to UTF-16 at
 * the Win32 calls, and back when it is read.
 */
#include "app/controls.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "app/edit_boxes.h"
#include "app/main_window.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/settings_keys.h"

namespace qdr {

namespace {

// Edit boxes, check boxes and buttons have a fixed height in pixels. Drop-down lists bring their
// own, because the height given when a combo box is created includes the opened list.
constexpr int editHeight = 16;
constexpr int checkBoxSize = 12;
constexpr int buttonHeight = 20;

// One subclass entry per edit box, each naming its settings object.
LRESULT CALLBACK lf_allInstallPathProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A window procedure receives just the window and the message, with no room for a settings
    // object. Hence one small function per box, which passes its object on to the shared
    // procedure.
    return lf_editSubclassProc(ALL_INSTALL_PATH, window, message, wParam, lParam);
}
LRESULT CALLBACK lf_blockCallsignProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return lf_editSubclassProc(BLOCK_CALLSIGN, window, message, wParam, lParam);
}
LRESULT CALLBACK lf_destinationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return lf_editSubclassProc(DESTINATION, window, message, wParam, lParam);
}

// The same object is normally passed twice, once as the window side (WinControl) and once as the
// settings side (Parameter). The list type must match the real type of the parameter, since
// gf_fillComboBoxes casts by it without a check. lf_numbers and lf_texts ensure this by their
// argument types; a direct call has to take care of it itself.
ControlSpec lf_list(WinControl& control, Parameter& parameter, ListType list, int x, int width, int height) {
    return ControlSpec{&control, ControlType::dropDownList, x, width, height, list, &parameter, nullptr};
}
ControlSpec lf_numbers(ComboParameter& parameter, int x, int width, int height) {
    return lf_list(parameter, parameter, ListType::numbers, x, width, height);
}
ControlSpec lf_texts(StringComboParameter& parameter, int x, int width, int height) {
    return lf_list(parameter, parameter, ListType::texts, x, width, height);
}
// The row keeps the box's own window procedure, which lf_createEditBox installs once the window
// exists.
ControlSpec lf_edit(EditParameter& parameter, int x, int width, WNDPROC subclass) {
    return ControlSpec{&parameter, ControlType::editBox, x, width, editHeight, ListType::none, &parameter, subclass};
}
ControlSpec lf_checkBox(CheckBoxParameter& parameter, int x) {
    return ControlSpec{&parameter, ControlType::checkBox, x, checkBoxSize, checkBoxSize, ListType::none, &parameter,
                       nullptr};
}
// A button has no value to edit, but it still fills the parameter field, because lf_createButton
// takes the caption from the parameter's name.
ControlSpec lf_button(ButtonControl& button, int x, int width) {
    return ControlSpec{&button, ControlType::pushButton, x, width, buttonHeight, ListType::none, &button, nullptr};
}

// The numbers are x, then width, then the height of the open list where there is one. The vertical
// position is not given here: ControlSpec::rect reads it from the control object's y. The rows
// hold pointers to the settings objects, so those must outlive the table.
std::vector<ControlSpec> lf_buildControlTable() {
    return {
        lf_texts(SIM_CHOICE, 5, 105, 80),
        lf_edit(ALL_INSTALL_PATH, 111, 1200, &lf_allInstallPathProc),
        lf_checkBox(SCAN_LIVERIES, 5),
        lf_checkBox(LIG_AUTOMATIC, 217),
        lf_texts(AI_PACKAGE_SELECTOR, 323, 175, 300),
        lf_checkBox(LIG_PRIORITIZE, 536),
        lf_checkBox(ALWAYS_ON_TOP, 748),
        lf_checkBox(SCAN_AIRPORTS, 5),
        lf_button(tbloButton, 217, 60),
        lf_checkBox(NAV_LIGHTS_WHILE_PARKED, 748),
        lf_numbers(MATCHING_DEPTH, 217, 40, 120),
        lf_checkBox(LIGHT_AIRCRAFT, 323),
        lf_checkBox(HELICOPTERS, 430),
        lf_checkBox(HIGH_PERF_AIRCRAFT, 536),
        lf_checkBox(GUID_CHANGES, 748),
        lf_numbers(RANGE, 217, 50, 200),
        lf_checkBox(AUTO_RANGE, 323),
        lf_numbers(AR_ABOVE_HEIGHT, 455, 70, 230),
        lf_checkBox(AIRBORNE_ONLY, 572),
        lf_numbers(TIME_SHIFT_DAYS, 748, 45, 200),
        lf_checkBox(COLLISION_USER_GND, 217),
        lf_checkBox(COLLISION_USER_AIR, 323),
        lf_checkBox(COLLISION_LIVE_PARKED_GND, 430),
        lf_checkBox(SIM_TIME, 652),
        lf_numbers(TIME_SHIFT_HOURS, 748, 45, 200),
        lf_edit(BLOCK_CALLSIGN, 107, 100, &lf_blockCallsignProc),
        lf_button(unblockButton, 223, 60),
        lf_button(cs2oidButton, 305, 60),
        lf_list(CALLSIGN_2_OBJECTID, CALLSIGN_2_OBJECTID, ListType::callsigns, 375, 100, 300),
        lf_button(blockButton, 576, 60),
        lf_checkBox(KEEP_SIM_TIME_PAR, 652),
        lf_numbers(TIME_SHIFT_MINS, 748, 45, 300),
        lf_button(nowButton, 111, 45),
        lf_numbers(MAX_PARK_SEL, 323, 55, 144),
        lf_numbers(MAX_LIVE_SEL, 536, 55, 144),
        lf_edit(DESTINATION, 217, 50, &lf_destinationProc),
        lf_numbers(AIRP_RANGE, 353, 45, 144),
        lf_numbers(AIRP_HEIGHT, 566, 70, 230),
        lf_checkBox(STRAIGHT_PBS_ONLY, 652),
        lf_checkBox(INITIAL_LOAD_ONLY, 5),
        lf_checkBox(WEEK, 71),
        lf_checkBox(PARK_SOFT, 151),
        lf_numbers(parking_percentage, 323, 50, 200),
        lf_list(MAX_FIT_FL, MAX_FIT_FL, ListType::hours, 566, 60, 300),
        lf_checkBox(RT_PARKTRAFFIC_ONLY, 667),
        lf_button(reReadButton, 758, 90),
        lf_button(flushStaticButton, 758, 90),
    };
}

std::wstring lf_wide(std::string_view text) { return utf8_to_wide(text); }

// For a child window the menu argument of CreateWindowExW carries the control id. GetDlgItem finds
// the control by this id, and WM_COMMAND reports it.
HWND lf_create(HWND parent, HINSTANCE instance, const ControlSpec& spec, const std::wstring& text) {
    const RECT r = spec.rect();
    HWND window = CreateWindowExW(0, spec.className(), text.c_str(), spec.style(), r.left, r.top, r.right - r.left,
                                  r.bottom - r.top, parent,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(spec.control->controlId)), instance,
                                  nullptr);
    // Stored even when creation failed: the null handle then makes the fill functions skip this
    // control.
    spec.control->hwnd = reinterpret_cast<NativeHandle>(window);
    return window;
}

// The button stays disabled until its action makes sense; gf_blockCallsign, for example, enables
// unblockButton.
void lf_createButton(HWND parent, HINSTANCE instance, const ControlSpec& spec) {
    HWND window = lf_create(parent, instance, spec, lf_wide(spec.parameter->name));
    if (window != nullptr) EnableWindow(window, FALSE);
}

void lf_createCheckBox(HWND parent, HINSTANCE instance, const ControlSpec& spec) {
    HWND window = lf_create(parent, instance, spec, std::wstring());
    // Valid because lf_checkBox is what makes the rows of this type, and it accepts nothing but a
    // CheckBoxParameter.
    const auto* parameter = static_cast<const CheckBoxParameter*>(spec.parameter);
    if (window != nullptr) SendMessageW(window, BM_SETCHECK, parameter->value.load() ? BST_CHECKED : BST_UNCHECKED, 0);
}

void lf_createEditBox(HWND parent, HINSTANCE instance, const ControlSpec& spec) {
    HWND window = lf_create(parent, instance, spec, std::wstring());
    if (window == nullptr) return;
    const LONG_PTR previous = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(spec.subclass));
    // Must be stored before EnableWindow below. That call sends messages to the box, which already
    // arrive in the subclass procedure and are forwarded through previousWndProc.
    spec.control->previousWndProc = static_cast<NativeHandle>(previous);
    EnableWindow(window, FALSE);
}

// Selects the entry at `index`, or none when the index is empty.
void lf_select(HWND comboBox, std::optional<std::size_t> index) {
    // CB_SETCURSEL with -1 clears the selection. Selecting by message does not raise
    // CBN_SELCHANGE, so filling a list is not mistaken for a choice by the user.
    SendMessageW(comboBox, CB_SETCURSEL, index ? static_cast<WPARAM>(*index) : static_cast<WPARAM>(-1), 0);
}

// Rebuilds the whole list and selects the first entry equal to current. The position in the vector
// serves as the list index, which holds because entries are appended in order to an unsorted list.
// With entries "A", "B", "C" and current "B", the index is 1; with current "D", nothing is
// selected. The view is read during the call and not kept, so callers may pass a temporary string.
void lf_fillTexts(HWND comboBox, const std::vector<std::string>& entries, std::string_view current) {
    SendMessageW(comboBox, CB_RESETCONTENT, 0, 0);
    for (const auto& entry : entries) {
        const std::wstring text = lf_wide(entry);
        SendMessageW(comboBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    const auto it = std::find(entries.begin(), entries.end(), current);
    lf_select(comboBox, it == entries.end() ? std::nullopt
                                            : std::optional<std::size_t>(static_cast<std::size_t>(it - entries.begin())));
}

}  // namespace

// With y = 100, a list at x = 5 of width 105 and height 80 gives {5, 95, 110, 175}, and a check
// box at x = 5 gives {5, 102, 17, 114}. For a list the bottom edge is that of the opened list, not
// of the closed box.
RECT ControlSpec::rect() const {
    int top = control->y;
    if (type == ControlType::dropDownList) top -= 5;
    if (type == ControlType::checkBox) top += 2;
    return RECT{x, top, x + width, top + height};
}

DWORD ControlSpec::style() const {
    switch (type) {
        case ControlType::dropDownList:
            // CBS_SORT must stay out: the fill functions use positions in the settings object's
            // options as list indexes, and sorting would shift them.
            return WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
        case ControlType::editBox:
            return WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP;
        case ControlType::checkBox:
            // BS_CHECKBOX does not toggle by itself on a click; the mark changes when code sends
            // BM_SETCHECK, as lf_createCheckBox does for the initial state.
            return WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_CHECKBOX;
        case ControlType::pushButton:
            return WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    }
    return 0;
}

const wchar_t* ControlSpec::className() const {
    switch (type) {
        case ControlType::dropDownList:
            return L"ComboBox";
        case ControlType::editBox:
            return L"Edit";
        // Check boxes and push buttons share one window class; the style tells them apart.
        case ControlType::checkBox:
        case ControlType::pushButton:
            return L"button";
    }
    return L"";
}

// Built on the first call and constant afterwards, so pointers to rows, such as those from
// gf_findControl, stay valid until the program ends.
const std::vector<ControlSpec>& gf_controlTable() {
    static const std::vector<ControlSpec> table = lf_buildControlTable();
    return table;
}

// Returns null for an id that is not in the table; callers must test for it. If two rows had the
// same id, the first would win.
const ControlSpec* gf_findControl(uint16_t controlId) {
    for (const auto& spec : gf_controlTable()) {
        if (spec.control->controlId == controlId) return &spec;
    }
    return nullptr;
}

// Without creation data the instance handle is null. Check boxes get their state here, while lists
// still need gf_fillComboBoxes.
void lf_createControls(HWND mainWindow, const CREATESTRUCTW* creation) {
    HINSTANCE instance = creation == nullptr ? nullptr : creation->hInstance;
    for (const auto& spec : gf_controlTable()) {
        switch (spec.type) {
            case ControlType::dropDownList:
                lf_create(mainWindow, instance, spec, std::wstring());
                break;
            case ControlType::editBox:
                lf_createEditBox(mainWindow, instance, spec);
                break;
            case ControlType::checkBox:
                lf_createCheckBox(mainWindow, instance, spec);
                break;
            case ControlType::pushButton:
                lf_createButton(mainWindow, instance, spec);
                break;
        }
    }
    // Marks the panel for repainting, including its background; the painting itself follows with a
    // later WM_PAINT.
    InvalidateRect(mainWindow, &optionsPanelRect, TRUE);
}

void gf_fillComboBox(const ComboParameter& parameter) {
    HWND comboBox = gf_controlWindow(parameter);
    if (comboBox == nullptr) return;
    SendMessageW(comboBox, CB_RESETCONTENT, 0, 0);
    for (const int32_t option : parameter.values) {
        const std::wstring text = lf_wide(std::to_string(option));
        SendMessageW(comboBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // With values 10, 20, 40 a current value of 20 selects index 1, while 25 leaves the list
    // without selection. The setting itself is not changed to fit the list.
    const auto it = std::find(parameter.values.begin(), parameter.values.end(), parameter.value.load());
    lf_select(comboBox, it == parameter.values.end()
                            ? std::nullopt
                            : std::optional<std::size_t>(static_cast<std::size_t>(it - parameter.values.begin())));
}

void gf_fillComboBox(const StringComboParameter& parameter) {
    HWND comboBox = gf_controlWindow(parameter);
    if (comboBox != nullptr) lf_fillTexts(comboBox, parameter.options, parameter.value.get());
}

// Hours are matched as formatted text rather than as floats, so tiny rounding differences don't
// matter: 1.5 and 1.4999 both become "1.5" and select the same entry.
void gf_fillComboBox(const FloatComboParameter& parameter) {
    HWND comboBox = gf_controlWindow(parameter);
    if (comboBox == nullptr) return;
    std::vector<std::string> entries;
    for (const float hours : parameter.values) entries.push_back(fmt::format("{:.1f}", hours));
    lf_fillTexts(comboBox, entries, fmt::format("{:.1f}", parameter.value.load()));
}

// The callsigns change at run time, so the list is rebuilt as a whole and the selection looked up
// again. A current callsign that has left the list ends up unselected.
void gf_refillCallsign2ObjectIdCombo() {
    HWND comboBox = gf_controlWindow(CALLSIGN_2_OBJECTID);
    if (comboBox != nullptr) lf_fillTexts(comboBox, CALLSIGN_2_OBJECTID.callsigns->get(), CALLSIGN_2_OBJECTID.value.get());
}

// The list type decides which concrete class the row's parameter is cast to. A new ListType needs
// a case here as well as a row whose parameter has the matching class.
void gf_fillComboBoxes() {
    for (const auto& spec : gf_controlTable()) {
        switch (spec.list) {
            case ListType::numbers:
                gf_fillComboBox(*static_cast<const ComboParameter*>(spec.parameter));
                break;
            case ListType::texts:
                gf_fillComboBox(*static_cast<const StringComboParameter*>(spec.parameter));
                break;
            case ListType::hours:
                gf_fillComboBox(*static_cast<const FloatComboParameter*>(spec.parameter));
                break;
            case ListType::callsigns:
                gf_refillCallsign2ObjectIdCombo();
                break;
            case ListType::none:
                break;
        }
    }
}

// The result just tells whether the control exists: it is also true when the text is not among the
// entries or could not be converted.
bool gf_showTextInControl(uint16_t controlId, std::string_view utf8Text) {
    HWND control = GetDlgItem(gf_mainWindow(), controlId);
    if (control == nullptr) return false;
    const ControlSpec* spec = gf_findControl(controlId);
    if (spec != nullptr && spec->type == ControlType::dropDownList) {
        // A drop-down list has no text to set: its entry that equals the text is selected.
        const int count = static_cast<int>(SendMessageW(control, CB_GETCOUNT, 0, 0));
        std::optional<std::size_t> found;
        // Stops at the first match, compared exactly and with letter case. An unreadable entry
        // yields nullopt, which equals no text, and a failed count of -1 skips the loop.
        for (int i = 0; i < count && !found; ++i) {
            if (gf_comboItemText(control, i) == utf8Text) found = static_cast<std::size_t>(i);
        }
        lf_select(control, found);
        return true;
    }
    try {
        const std::wstring text = lf_wide(utf8Text);
        SetWindowTextW(control, text.c_str());
    } catch (const std::exception& e) {
        // After a failed conversion the control keeps its former text.
        gf_log(fmt::format("utf8_to_wide failed for '{}': {}", utf8Text, e.what()));
    }
    return true;
}

// Asks for the length first, then copies into a buffer with one extra character for the
// terminator, which the resize cuts off again. An empty entry gives an empty string, whereas a bad
// index or a failed conversion gives nullopt.
std::optional<std::string> gf_comboItemText(HWND comboBox, int index) {
    const LRESULT length = SendMessageW(comboBox, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR || length < 0) return std::nullopt;
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(comboBox, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    if (copied == CB_ERR || copied < 0) return std::nullopt;
    // The reported length can exceed the real one, so the smaller of the two counts is used.
    text.resize(static_cast<std::size_t>(std::min(copied, length)));
    try {
        return wide_to_utf8(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A text of 4 characters needs a buffer of 5, because the limit passed to GetWindowTextW includes
// the terminator. Conversion failures also give an empty string, without a log entry.
std::string gf_controlText(HWND control) {
    const int length = GetWindowTextLengthW(control);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    try {
        return wide_to_utf8(text);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace qdr
