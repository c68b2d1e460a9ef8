/*
 * Handles the Enter key in the edit boxes for the blocked callsign, the destination and the
 * install path. The subclass procedure picks the routine that belongs to the box; this reads the
 * text, checks it and either stores it in the settings object or puts the reason for refusing it
 * in the status line. Changes to the blocked callsign also raise a request flag for work done
 * elsewhere. An accepted install path ends the run with new settings, while an emptied one is just
 * stored.
 */
#include "app/edit_boxes.h"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include "airports/airports_db.h"
#include "ai_traffic/park_airports.h"
#include "app/main_window.h"
#include "app/run_state.h"
#include "core/app_shell.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/message_box.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/window_port.h"
#include "platform/file_names.h"

namespace qdr {

namespace fs = std::filesystem;

namespace {

constexpr wchar_t enterKey = 13;
const fs::path communityName = "Community";

void lf_showAgain(const EditParameter& parameter) { gf_showStringParameter(parameter); }

// Going through std::u8string marks the bytes as UTF-8. From a plain std::string, Windows would
// read them in the ANSI code page and garble names with other letters.
fs::path lf_pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string lf_utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The path without separators at its end ("C:/x/Community/" is "C:/x/Community").
fs::path lf_withoutTrailingSeparators(const std::string& text) {
    // A path that ends in a separator has an empty filename(), so the comparison with "Community"
    // in gf_applyInstallPath needs the separators gone. One character is kept, so "/" stays as it
    // is.
    std::string trimmed = text;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
    return lf_pathOf(trimmed);
}

// The error_code overload turns access errors into false instead of an exception.
bool lf_isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

void lf_setInstallPath(StringParameter& installPath, const fs::path& folder) {
    // Stored before the exit is requested, because the restarted run has to find the new path.
    installPath.setStringParameter(lf_utf8Of(folder));
    lf_restartForCommunityPath();
}

}  // namespace

// The parameter is recognised by its address, so callers must pass the global settings object
// itself, not a copy. Enter is consumed by returning 0, since a single-line edit box would answer
// it with a beep.
LRESULT lf_editSubclassProc(const EditParameter& parameter, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHAR && wParam == enterKey) {
        gf_clearStatusMessage();
        if (&parameter == &BLOCK_CALLSIGN) {
            lf_applyBlockCallsign();
        } else if (&parameter == &DESTINATION) {
            lf_applyDestination();
        } else if (&parameter == &ALL_INSTALL_PATH) {
            // One edit box serves both simulators; the one in use decides which setting receives
            // the path.
            gf_applyInstallPath(gf_isMsfs2020() ? MSFS_INSTALL_PATH : MSFS_2024_INSTALL_PATH,
                                lf_getTextFromId(ALL_INSTALL_PATH.controlId));
        }
        return 0;
    }
    // The saved value may be a handle rather than a plain function address, so it has to be called
    // through CallWindowProcW.
    return CallWindowProcW(reinterpret_cast<WNDPROC>(parameter.previousWndProc), window, message, wParam, lParam);
}

// A missing control, an empty box and a failed conversion all give an empty string, which the
// callers here treat as a cleared box.
std::string lf_getTextFromId(uint16_t controlId) {
    HWND control = GetDlgItem(gf_mainWindow(), controlId);
    if (control == nullptr) {
        gf_log(fmt::format("GetDlgItem failed for ID {}", controlId));
        return {};
    }
    const int length = GetWindowTextLengthW(control);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(control, text.data(), length + 1);
    if (copied <= 0) return {};
    text.resize(static_cast<std::size_t>(copied));
    try {
        return wide_to_utf8(text);
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: UTF-16 UTF-8 failed for id {}: {}", "lf_getTextFromId", controlId, e.what()));
        return {};
    }
}

// An empty box lifts an existing block. Otherwise the text must have 4 to 8 characters and is
// compared and stored in upper case, so "abc12" becomes "ABC12", and typing it again in either
// case is reported as already set.
void lf_applyBlockCallsign() {
    gf_clearStatusMessage();
    const std::string typed = lf_getTextFromId(BLOCK_CALLSIGN.controlId);
    if (typed.empty()) {
        if (!BLOCK_CALLSIGN.value.get().empty()) gf_unblockCallsign();
        return;
    }
    const std::size_t characters = gf_utf8Length(typed);
    if (characters < 4 || characters > 8) {
        gf_setStatusMessage(fmt::format("callsign '{}' is not valid", typed), true);
        lf_showAgain(BLOCK_CALLSIGN);
        return;
    }
    const std::string callsign = gf_toUpper(typed);
    if (callsign == BLOCK_CALLSIGN.value.get()) {
        gf_setStatusMessage(fmt::format("callsign '{}' was already set ...", callsign), true);
        lf_showAgain(BLOCK_CALLSIGN);
        return;
    }
    // A callsign about to be blocked must not remain the chosen one in the callsign list.
    if (callsign == CALLSIGN_2_OBJECTID.value.get()) gf_clearCallsign2ObjectIdCombo();
    gf_blockCallsign(callsign);
}

void gf_blockCallsign(const std::string& callsign) {
    BLOCK_CALLSIGN.setStringParameter(callsign);
    gf_showStringParameter(BLOCK_CALLSIGN);
    gf_enableControl(unblockButton.controlId, true);
    // Raised after the new callsign is stored, so whoever acts on the request reads the new value.
    blockCallsignRemovalRequested = true;
}

void gf_unblockCallsign() {
    // Copied first, because the status message still needs the callsign after the setting is
    // cleared.
    const std::string old = BLOCK_CALLSIGN.value.get();
    if (old.empty()) return;
    BLOCK_CALLSIGN.setStringParameter(std::string());
    gf_showStringParameter(BLOCK_CALLSIGN);
    gf_enableControl(unblockButton.controlId, false);
    gf_setStatusMessage(fmt::format("no more blocking of live aircraft '{}'", old), true);
    blockCallsignRemovalRequested = true;
}

// Each outcome other than success goes to lf_reportDestination as a code: 0 empty, 1 not four
// characters, 2 unchanged, 3 not found. "abcd" is looked up as "ABCD"; the unchanged test comes
// first and saves the lookup.
void lf_applyDestination() {
    gf_clearStatusMessage();
    const std::string typed = lf_getTextFromId(DESTINATION.controlId);
    if (typed.empty()) {
        DESTINATION.value.set(std::string());
        lf_reportDestination(0, typed);
        return;
    }
    if (gf_utf8Length(typed) != 4) return lf_reportDestination(1, typed);
    const std::string code = gf_toUpper(typed);
    if (code == DESTINATION.value.get()) return lf_reportDestination(2, code);
    if (const AirportData* airport = gf_findAirport(code)) return lf_setDestination(code, LatLon{airport->lat, airport->lon});
    lf_reportDestination(3, code);
}

void lf_setDestination(const std::string& code, LatLon position) {
    DESTINATION.setStringParameter(code);
    gf_showStringParameter(DESTINATION);
    gf_setStatusMessage(fmt::format("New destination: {}", code), true);
    gf_addParkAirport(code, position.lat, position.lon);
    // The button is disabled while a destination is set; clearing the destination (code 0) enables
    // it again.
    gf_enableControl(reReadButton.controlId, false);
}

void lf_reportDestination(int code, const std::string& text) {
    switch (code) {
        case 0:
            gf_enableControl(reReadButton.controlId, true);
            gf_setStatusMessage("destination set to empty", true);
            // Returns without showing the value again, as the box is already empty; the refused
            // inputs below go on to restore it.
            return;
        case 1:
            gf_setStatusMessage(fmt::format("destination '{}' is not valid", text), true);
            break;
        case 2:
            gf_setStatusMessage(fmt::format("destination '{}' was already set ...", text), true);
            break;
        default:
            gf_setStatusMessage(fmt::format("destination '{}' is unknown ...", text), true);
            break;
    }
    lf_showAgain(DESTINATION);
}

// The stored path is the folder that contains Community, not Community itself. If C:/x/Community
// is a folder, both "C:/x" and "C:/x/Community/" store "C:/x". Empty text clears the setting
// without a restart.
void gf_applyInstallPath(StringParameter& installPath, const std::string& text) {
    gf_clearStatusError();
    if (text.empty()) {
        if (!installPath.value.get().empty()) installPath.setStringParameter(std::string());
        return;
    }
    const fs::path path = lf_withoutTrailingSeparators(text);
    std::error_code ec;
    const auto status = fs::status(path, ec);
    // A path that isn't there can also set the error code; it is let through so that the next test
    // reports it with its own message.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        gf_setStatusMessage(fmt::format("Cannot access install path '{}': {}", text, ec.message()), true);
        return;
    }
    if (!fs::exists(status)) {
        gf_setStatusMessage(fmt::format("This install path does not exist: {}", text), true);
        return;
    }
    // Where names ignore letter case, "community" is the Community folder too.
    if (!platform::gf_sameFileName(path.filename(), communityName)) {
        if (lf_isFolder(path / communityName)) return lf_setInstallPath(installPath, path);
        gf_setStatusMessage("This path exists but is not a path to Community ...", true);
        return;
    }
    const fs::path parent = path.parent_path();
    // Checks for a folder, as the typed path may exist under that name and still be a file.
    if (lf_isFolder(parent / communityName)) return lf_setInstallPath(installPath, parent);
    gf_setStatusMessage("This path does not contain a valid Community folder (unexpected).", true);
}

void lf_restartForCommunityPath() {
    gf_setStatusMessage(fmt::format("Community path found, {} will restart ...", programShortName), true);
    gf_requestExit(ExitReason::newSettings, 3);
}

}  // namespace qdr
