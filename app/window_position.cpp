/*
 * Restores, corrects and stores the corner of the main window through the two parameters
 * MAIN_WINDOW_X and MAIN_WINDOW_Y. Loading fills them from the parameters file, after a repair if
 * the XML is broken; saving fills them from the window itself. Both paths then end in
 * lf_keepWindowOnMonitor, which fits the corner to the nearest work area and moves the window if
 * the corner had to change.
 */
#include "app/window_position.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <filesystem>
#include <system_error>

#include "app/main_window.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/parameters_file.h"
#include "core/window_globals.h"

namespace qdr {

namespace {

void lf_setAndSave(IntParameter& parameter, int32_t value) {
    parameter.value = parameter.clamp(value);
    parameter.saveIntParameter();
}

// Shifts [low, high) so that at least `margin` of it lies at or right of `workLow`, and its low
// edge lies at most `workHigh` - margin; a span wider than the work area starts at `workLow`.
int32_t lf_fitSpan(int32_t low, int32_t high, int32_t workLow, int32_t workHigh, int32_t margin) {
    const int32_t size = high - low;
    // For a work area 0 to 1920 and margin 48, an 800 wide span at 1900 moves to 1872, and one at
    // -790 moves to -752. The high edge is recomputed here because the next test reads it.
    if (size > workHigh - workLow) {
        low = workLow;
        high = low + size;
    }
    if (high < workLow + margin) low = workLow + margin - size;
    if (low > workHigh - margin) low = workHigh - margin;
    return low;
}

// The three excluded results mean that the content was never obtained, so they say nothing about
// its validity. A successful result would also give true, so call this only after a failed load.
bool lf_readButNoXml(const pugi::xml_parse_result& result) {
    return result.status != pugi::status_file_not_found && result.status != pugi::status_io_error &&
           result.status != pugi::status_out_of_memory;
}

}  // namespace

void lf_keepWindowOnMonitor(int32_t fallbackX, int32_t fallbackY) {
    auto& globals = gf_windowGlobals();
    IntParameter& x = globals.MAIN_WINDOW_X;
    IntParameter& y = globals.MAIN_WINDOW_Y;
    // Clamping leaves an out-of-range coordinate exactly at an end of its range, so a value there
    // is not taken as a real position. Each axis is judged on its own.
    if (x.value == x.minimum || x.value == x.maximum) lf_setAndSave(x, fallbackX);
    if (y.value == y.minimum || y.value == y.maximum) lf_setAndSave(y, fallbackY);

    // Without a window the size stays 0 and the corner itself must lie inside the margin: 10 on a
    // work area starting at 0 becomes 48.
    RECT window{0, 0, 0, 0};
    if (HWND main = gf_mainWindow(); main == nullptr || !GetWindowRect(main, &window)) window = RECT{0, 0, 0, 0};
    const int32_t left = x.value;
    const int32_t top = y.value;
    // Combines the stored corner with the window's current size, so the monitor is chosen by where
    // the window would stand, not by where it is now.
    const RECT placed{left, top, left + (window.right - window.left), top + (window.bottom - window.top)};

    MONITORINFO monitor{};
    monitor.cbSize = sizeof(MONITORINFO);
    if (!GetMonitorInfoW(MonitorFromRect(&placed, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT& work = monitor.rcWork;
    const int32_t newLeft = lf_fitSpan(placed.left, placed.right, work.left, work.right, windowMarginOnMonitor);
    const int32_t newTop = lf_fitSpan(placed.top, placed.bottom, work.top, work.bottom, windowMarginOnMonitor);
    // A corner that already fits is neither saved again nor applied to the window here.
    if (newLeft == left && newTop == top) return;

    lf_setAndSave(x, newLeft);
    lf_setAndSave(y, newTop);
    if (HWND main = gf_mainWindow()) {
        // SWP_NOSIZE makes the two zero sizes ignored. The position comes from the parameters,
        // since saving may have clamped it.
        SetWindowPos(main, nullptr, x.value, y.value, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void lf_loadWindowPosition() {
    const auto path = gf_parametersPath();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    pugi::xml_document document;
    auto loaded = document.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto);
    if (!loaded) {
        // Only a file that was read and is no XML is replaced, and only once its copy is kept: by
        // the settings that can still be read from it, or by none. One that could not be read at
        // all, or whose copy failed, stays for the settings load to judge.
        const auto repair = lf_readButNoXml(loaded) ? gf_repairParametersFile() : ParametersRepair::leftAsItIs;
        if (repair == ParametersRepair::removed) {
            gf_logWarning(fmt::format("{} failed to load ({}). Saved as 0.xml and removed.", gf_path2utf8(path),
                                      loaded.description()));
            return;
        }
        if (repair != ParametersRepair::salvaged) {
            gf_logWarning(fmt::format("{} failed to load ({}); it is left as it is", gf_path2utf8(path), loaded.description()));
            return;
        }
        gf_logWarning(fmt::format("{} failed to load ({}). Saved as 0.xml; what could be read is kept.",
                                  gf_path2utf8(path), loaded.description()));
        // The document still holds the failed parse, so the salvaged file has to be loaded afresh.
        loaded = document.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto);
        if (!loaded) return;
    }
    auto& globals = gf_windowGlobals();
    for (IntParameter* parameter : {&globals.MAIN_WINDOW_X, &globals.MAIN_WINDOW_Y}) {
        const auto stored = gf_readIntParameter(document, parameter->name);
        // A missing entry takes the default; nothing is written back unless the monitor check
        // changes the corner.
        parameter->value = stored ? parameter->clamp(*stored) : parameter->defaultValue;
    }
    lf_keepWindowOnMonitor(defaultWindowX, defaultWindowY);
}

void gf_saveWindowPosition() {
    HWND main = gf_mainWindow();
    RECT rect{0, 0, 0, 0};
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(WINDOWPLACEMENT);
    // A minimized or maximized window does not stand at its normal corner, so the restored
    // rectangle is used instead. If neither call succeeds, the stored position stays untouched.
    if (GetWindowPlacement(main, &placement) &&
        (placement.showCmd == SW_SHOWMINIMIZED || placement.showCmd == SW_SHOWMAXIMIZED)) {
        rect = placement.rcNormalPosition;
    } else if (!GetWindowRect(main, &rect)) {
        return;
    }
    auto& globals = gf_windowGlobals();
    // Read before being overwritten: if the new corner is clamped to an end of its range, the
    // previous one replaces it.
    const int32_t previousX = globals.MAIN_WINDOW_X.value;
    const int32_t previousY = globals.MAIN_WINDOW_Y.value;
    lf_setAndSave(globals.MAIN_WINDOW_X, rect.left);
    lf_setAndSave(globals.MAIN_WINDOW_Y, rect.top);
    lf_keepWindowOnMonitor(previousX, previousY);
}

}  // namespace qdr
