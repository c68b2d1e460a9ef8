/*
 * Turns the main window's WM_COMMAND messages into changes of settings and requests to the rest of
 * the program. A message is offered to the buttons, then the check boxes, then the lists, and the
 * first handler that knows the control id takes it. Handlers store the new value first and then
 * run the action belonging to that control. Much of that work is only asked for here, by raising a
 * flag or requesting a restart of the run, so the GUI thread does not carry it out itself.
 */
#include "app/commands.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <gsl/gsl>

#include "ai_traffic/parking_step.h"
#include "airports/park_airport.h"
#include "app/controls.h"
#include "app/edit_boxes.h"
#include "app/main_window.h"
#include "app/parking_controls.h"
#include "app/run_state.h"
#include "app/time_shift.h"
#include "core/app_shell.h"
#include "core/log.h"
#include "core/message_box.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "simlink/sim_client.h"

namespace qdr {

namespace {

void lf_repaint(const RECT& area) { gf_repaintArea(area); }

void lf_enable(const WinControl& control, bool enabled) { gf_enableControl(control.controlId, enabled); }

// The newSettings reason is one of those that restart the run instead of ending the program, after
// a countdown of the given seconds.
void lf_restartForNewSettings(int32_t delaySeconds) { gf_requestExit(ExitReason::newSettings, delaySeconds); }

// A status text shown without logging when the option is in the given state, else cleared.
void lf_statusWhen(bool shown, const std::string& text) {
    // The clearing branch matters as well: switching the option back removes the hint that the
    // opposite state had put up.
    if (shown) {
        gf_setStatusMessage(text, false);
    } else {
        gf_clearStatusMessage();
    }
}

void lf_tblo() {
    const auto zip = std::filesystem::current_path() / "tblo" / "tblo.zip";
    std::error_code ec;
    // An error while looking for the file counts as not found. Both a missing file and a folder
    // that will not open lead to the warning.
    if (std::filesystem::exists(zip, ec) && gf_shellOpen(zip.parent_path())) return;
    platform::MessageBoxW(programShortName, "Could not open File Explorer at tblo.zip.", MessageBoxIcon::Warning);
}

void lf_now() {
    // Without a loaded park airport there is nothing to refresh, so the click has no effect. With
    // INITIAL_LOAD_ONLY on, it clears the status text but starts no refresh either.
    if (!parkAirportLoaded.load()) return;
    if (INITIAL_LOAD_ONLY.value.load()) {
        gf_clearStatusMessage();
        return;
    }
    gf_updateParkingNow();
    // The countdown starts afresh, so the next periodic refresh is a full interval after this one.
    // The number shown is set along with it, to keep the panel from showing the old remainder
    // until the next update.
    parkingRefreshCountdown = parkingRefreshMinutes;
    gf_windowGlobals().nextRefreshMinutesShown = parkingRefreshMinutes;
    lf_repaint(optionsPanelRect);
}

void lf_scanLiveriesChanged(bool on) {
    if (!on) {
        lf_enable(AI_PACKAGE_SELECTOR, true);
        gf_clearStatusMessage();
        lf_repaint(optionsPanelRect);
        return;
    }
    // The package choice is locked while a scan is pending; switching the scan off again unlocks
    // it.
    lf_enable(AI_PACKAGE_SELECTOR, false);
    // Before the simulator is connected a restart of the run is cheap, so the scan is brought
    // about at once. Later the setting just stays saved and takes effect at the next start of the
    // program.
    if (simNotYetConnected.load()) {
        liveryReloadRequested = true;
        gf_setStatusMessage("Your liveries will be scanned", true);
        lf_restartForNewSettings(2);
        lf_repaint(optionsPanelRect);
        return;
    }
    gf_setStatusMessage(fmt::format("Your liveries will be scanned at the next start of {}", programShortName), false);
    lf_repaint(optionsPanelRect);
}

void lf_scanAirportsChanged(bool on) {
    if (!on) {
        gf_clearStatusMessage();
    } else if (simNotYetConnected.load()) {
        gf_setStatusMessage("Your airports will be scanned", true);
        lf_restartForNewSettings(2);
    } else {
        gf_setStatusMessage(fmt::format("Your airports will be scanned at the next start of {}", programShortName), false);
    }
    lf_repaint(optionsPanelRect);
}

// The key's own action after the new state has been stored and saved.
void lf_checkBoxAction(const CheckBoxParameter& box, bool on) {
    // Boxes are told apart by the address of their parameter object, so the argument has to be the
    // global itself and not a copy. A box without a branch here is stored and saved but has no
    // further action.
    if (&box == &LIG_AUTOMATIC) {
        // Several hints belong to the off state, hence the negation: this text appears when the
        // automatic choice is switched off, and the package list is then disabled.
        lf_statusWhen(!on, "The liveries defined by your lfolder parameters will be scanned");
        lf_enable(AI_PACKAGE_SELECTOR, on);
    } else if (&box == &LIG_PRIORITIZE) {
        lf_statusWhen(on, "Liveries, for airl+model, in lower lfolders that are already available will be skipped");
    } else if (&box == &COLLISION_LIVE_PARKED_GND) {
        lf_statusWhen(!on, "Be aware, live aircraft may collide with (run through) static parked on the ground");
    } else if (&box == &COLLISION_USER_GND) {
        lf_statusWhen(!on,
                      "Be aware, user aircraft may collide with (run through) live aircraft and static parked on the "
                      "ground");
    } else if (&box == &COLLISION_USER_AIR) {
        lf_statusWhen(!on, "Be aware, user aircraft may collide with (run through) live aircraft in the air");
    } else if (&box == &INITIAL_LOAD_ONLY) {
        lf_statusWhen(on, fmt::format(
                              "Initial Load Only: static parked aircraft are generated once, no renewal every {} minutes",
                              parkingRefreshMinutes));
        // Both conditions count: switching the option off must not enable the button while
        // nowButtonAllowed is still false.
        lf_enable(nowButton, !on && nowButtonAllowed.load());
        lf_repaint(optionsPanelRect);
    } else if (&box == &RT_PARKTRAFFIC_ONLY) {
        gf_enableParkingOptions();
        pendingParkTrafficOnly = on;
        lf_repaint(infoStripRect);
    } else if (&box == &ALWAYS_ON_TOP) {
        lf_statusWhen(on, fmt::format("{}'s window will remain visible", programShortName));
        // Only the stacking order changes. The two flags make the call ignore the zero position
        // and size.
        SetWindowPos(gf_mainWindow(), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        lf_repaint(optionsPanelRect);
    } else if (&box == &GUID_CHANGES) {
        lf_statusWhen(!on, "Be aware, no more livery updates: you miss correct data for Learn, LittleNavMap, etc!");
        lf_repaint(optionsPanelRect);
    } else if (&box == &SIM_TIME) {
        lf_applySimTime();
    } else if (&box == &AUTO_RANGE) {
        lf_enable(AR_ABOVE_HEIGHT, on);
        gf_applyAutoRange();
    } else if (&box == &SCAN_LIVERIES) {
        lf_scanLiveriesChanged(on);
    } else if (&box == &SCAN_AIRPORTS) {
        lf_scanAirportsChanged(on);
    } else if (&box == &NAV_LIGHTS_WHILE_PARKED) {
        navLightsRequested = true;
        lf_repaint(optionsPanelRect);
    } else if (&box == &AIRBORNE_ONLY) {
        lf_statusWhen(on, "Be aware, airborne live traffic only!  (greater than 300 ft above ground ...)");
        lf_repaint(optionsPanelRect);
    }
}

CheckBoxParameter* lf_checkBoxOf(uint16_t controlId) {
    for (CheckBoxParameter* box : boolParameters) {
        // Null is not an error here; it tells the caller that the id belongs to some other kind of
        // control.
        if (box->controlId == controlId) return box;
    }
    return nullptr;
}

ComboParameter* lf_numberListOf(uint16_t controlId) {
    for (ComboParameter* list : comboParameters) {
        if (list->controlId == controlId) return list;
    }
    // parking_percentage gets its own test after the search through comboParameters, so it is
    // handled like the other number lists.
    if (controlId == parking_percentage.controlId) return &parking_percentage;
    return nullptr;
}

// The value of an integer list at the chosen index, clamped; saved at once, but for the time
// lists (the time shift saves them) and parking_percentage (never stored).
bool lf_numberChosen(ComboParameter& list, uint32_t index) {
    // The index comes from the list box on the screen, so it is checked against the values before
    // it is used.
    if (index >= list.values.size()) return false;
    // Read before the new value is stored, because the matching depth below needs both.
    const int32_t old = list.value.load();
    const int32_t value = list.clamp(list.values[index]);
    const bool timeList = &list == &TIME_SHIFT_DAYS || &list == &TIME_SHIFT_HOURS || &list == &TIME_SHIFT_MINS;
    if (!timeList && &list != &parking_percentage) {
        list.setIntParameter(value);
    } else {
        list.value = value;
    }
    if (&list == &MATCHING_DEPTH) {
        // Only a greater depth can find a livery for aircraft that had no match before. Going from
        // 2 to 3 therefore clears the no-match record, while going from 3 to 2 leaves it.
        if (value > old) clearNoMatchRequested = true;
    } else if (&list == &RANGE) {
        gf_setRange(value);
    } else if (&list == &MAX_LIVE_SEL) {
        maxLiveRequested = true;
    } else if (timeList) {
        // The shift is taken from all three time lists together, so the one just changed must
        // already hold its new value.
        gf_applyTimeShift(gf_listedTimeShift(), false);
    }
    return true;
}

bool lf_maxFitChosen(uint32_t index) {
    if (index >= MAX_FIT_FL.values.size()) return false;
    const float hours = MAX_FIT_FL.values[index];
    MAX_FIT_FL.value = hours;
    // The hours become a count of half hours less one: 1.5 hours gives 3 - 1 = 2, and 0.5 hours
    // gives 0. Rounding first keeps a float slightly below a whole number from being cut down to
    // the next lower one.
    const int32_t halfHours = gsl::narrow<int32_t>(std::round(2.0 * static_cast<double>(hours))) - 1;
    // MAX_FIT is the value that gets saved; MAX_FIT_FL is only set in memory here.
    MAX_FIT.setIntParameter(MAX_FIT.clamp(halfHours));
    return true;
}

bool lf_textChosen(StringComboParameter& list, const std::string& text) {
    // Choosing the current entry again counts as handled but does nothing. Without this test,
    // picking the same simulator again would set off a rescan and a restart.
    if (text == list.value.get()) return true;
    list.setStringParameter(text);
    if (&list == &SIM_CHOICE) {
        lf_switchSimulator();
    } else {
        gf_setStatusMessage("If you want to make this choice effective, you must start a Scan for liveries", true);
    }
    return true;
}

}  // namespace

bool lf_HandleWMCOMMAND(HWND window, WPARAM wParam) {
    try {
        const auto controlId = static_cast<uint16_t>(LOWORD(wParam));
        // The order is fixed by the short circuit: a later handler is asked only if the earlier
        // ones return false.
        if (lf_handleButtons(window, controlId) || lf_handleCheckBoxes(window, controlId) ||
            lf_handleComboBoxes(window, wParam)) {
            return true;
        }
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{} exception {}", "lf_HandleWMCOMMAND", e.what()));
    }
    // Reached both for a command nobody took and after an exception; the options panel is
    // repainted in either case.
    InvalidateRect(window, &optionsPanelRect, TRUE);
    return false;
}

bool lf_handleButtons(HWND /*window*/, uint16_t controlId) {
    if (controlId == unblockButton.controlId) {
        if (BLOCK_CALLSIGN.value.get().empty()) {
            gf_setStatusMessage("Nothing to block or unblock...", false);
        } else {
            gf_unblockCallsign();
        }
        // Blocking becomes possible again only if a callsign is still chosen in the list.
        lf_enable(blockButton, !CALLSIGN_2_OBJECTID.value.get().empty());
    } else if (controlId == cs2oidButton.controlId) {
        objectIdListRequested = true;
        lf_enable(blockButton, false);
    } else if (controlId == blockButton.controlId) {
        // The callsign is read for blocking before the list is cleared, so the order of these two
        // calls matters.
        gf_blockCallsign(CALLSIGN_2_OBJECTID.value.get());
        gf_clearCallsign2ObjectIdCombo();
        lf_enable(blockButton, false);
    } else if (controlId == reReadButton.controlId) {
        // Only the request is made here. The button and the destination box are disabled at once,
        // so the user cannot ask again or change the destination while the request is pending.
        rereadRequested = true;
        lf_enable(reReadButton, false);
        lf_enable(DESTINATION, false);
    } else if (controlId == flushStaticButton.controlId) {
        gf_setStatusMessage("All static parked aircraft will be removed ...", false);
        flushStaticRequested = true;
        lf_enable(flushStaticButton, false);
    } else if (controlId == tbloButton.controlId) {
        lf_tblo();
    } else if (controlId == nowButton.controlId) {
        lf_now();
    } else {
        // Not a button of this window, so the caller goes on to the check boxes.
        return false;
    }
    return true;
}

bool lf_handleCheckBoxes(HWND window, uint16_t controlId) {
    CheckBoxParameter* box = lf_checkBoxOf(controlId);
    if (box == nullptr) return false;
    // The box still shows its old state when the message is handled, so the new one is its
    // opposite: checked becomes off. The next line draws it, since the control is not relied on to
    // flip itself.
    const bool on = IsDlgButtonChecked(window, controlId) != BST_CHECKED;
    CheckDlgButton(window, controlId, on ? BST_CHECKED : BST_UNCHECKED);
    box->setBoolParameter(on);
    lf_checkBoxAction(*box, on);
    return true;
}

std::optional<std::pair<uint32_t, std::string>> lf_getComboSelection(HWND window, uint16_t controlId, WPARAM wParam) {
    // A combo box also sends messages for opening, closing and focus; only a changed selection
    // counts. Every other case gives an empty result, which the callers report as not handled.
    if (LOWORD(wParam) != controlId || HIWORD(wParam) != CBN_SELCHANGE) return std::nullopt;
    HWND comboBox = GetDlgItem(window, controlId);
    if (comboBox == nullptr) return std::nullopt;
    const LRESULT index = SendMessageW(comboBox, CB_GETCURSEL, 0, 0);
    // CB_ERR means that no entry is selected. The test also ensures that the cast to an unsigned
    // index below cannot wrap.
    if (index == CB_ERR || index < 0) return std::nullopt;
    auto text = gf_comboItemText(comboBox, static_cast<int>(index));
    if (!text) return std::nullopt;
    return std::pair{static_cast<uint32_t>(index), std::move(*text)};
}

bool lf_handleComboBoxes(HWND window, WPARAM wParam) {
    const auto controlId = static_cast<uint16_t>(LOWORD(wParam));
    for (StringComboParameter* list : {&SIM_CHOICE, &AI_PACKAGE_SELECTOR}) {
        if (list->controlId != controlId) continue;
        // A matching id settles which list it is, so the function returns here even when the
        // message was no new selection.
        const auto chosen = lf_getComboSelection(window, controlId, wParam);
        return chosen && lf_textChosen(*list, chosen->second);
    }
    if (controlId == CALLSIGN_2_OBJECTID.controlId) {
        const auto chosen = lf_getComboSelection(window, controlId, wParam);
        if (!chosen) return false;
        if (chosen->second == CALLSIGN_2_OBJECTID.value.get()) return true;
        CALLSIGN_2_OBJECTID.value.set(chosen->second);
        // The object id on display belongs to the previous callsign, so it is blanked before the
        // new lookup is requested.
        gf_windowGlobals().shownObjectIdText.set(std::string());
        lf_repaint(optionsPanelRect);
        objectIdLookupRequested = true;
        // Block and unblock exclude each other: while the unblock button is enabled, choosing
        // another callsign does not enable blocking.
        lf_enable(blockButton, !gf_isControlEnabled(unblockButton.controlId));
        return true;
    }
    if (controlId == MAX_FIT_FL.controlId) {
        const auto chosen = lf_getComboSelection(window, controlId, wParam);
        return chosen && lf_maxFitChosen(chosen->first);
    }
    if (ComboParameter* list = lf_numberListOf(controlId)) {
        const auto chosen = lf_getComboSelection(window, controlId, wParam);
        return chosen && lf_numberChosen(*list, chosen->first);
    }
    return false;
}

void lf_switchSimulator() {
    liveryCacheRemovalRequested = true;
    liveryReloadRequested = true;
    // Both scans are forced on and saved, so the restarted run picks them up. The close-down
    // leaves scans on when the restart reason is newSettings, which is the one used at the end of
    // this function.
    for (CheckBoxParameter* scan : {&SCAN_AIRPORTS, &SCAN_LIVERIES}) {
        scan->value = true;
        scan->saveBoolParameter();
        gf_setCheckBox(scan->controlId, true);
    }
    // SIM_CHOICE has already been stored by the caller when this is asked.
    const bool msfs2020 = gf_isMsfs2020();
    gf_setStatusMessage(fmt::format("Switching Simulator to {}", msfs2020 ? "MSFS 2020" : "MSFS 2024"), true);
    // The install path belonged to the simulator just left. It is emptied in memory and on the
    // screen, but not saved by this step.
    ALL_INSTALL_PATH.value.set(std::string());
    gf_showStringParameter(ALL_INSTALL_PATH);
    if (!msfs2020) MYSIMADDON24_VERSION.setStringParameter(std::string());
    // Requested last, after the flags and settings for the next run have been put in place.
    lf_restartForNewSettings(3);
}

}  // namespace qdr
