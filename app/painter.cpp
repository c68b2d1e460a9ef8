/*
 * Draws the complete main window for each paint request. gf_paintMainWindow copies the shared
 * values into a PaintState, has the lf_paint functions draw into an off-screen bitmap and copies
 * the finished picture to the window, so no half-drawn stage is seen. lf_paintAreas must come
 * first, because it fills the backgrounds and sets the transparent text mode the others rely on.
 * Option labels come from a table tied to the rows of the controls, and text is drawn through
 * gf_textOut. Brushes and pens live in the window globals and are created on first use.
 */
#include "app/painter.h"

#include <fmt/format.h>

#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "app/controls.h"
#include "airports/park_airport.h"
#include "app/main_window.h"
#include "core/encoding.h"
#include "core/parameters.h"
#include "core/settings_keys.h"
#include "core/strings.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "core/xml_meta.h"

namespace qdr {

namespace {

constexpr std::string_view tbloMailLine = "Please mail tblo/tblo.zip to the HMOR developers";

// The values index the brushes of the window globals, so this order must match the order of the
// colours there. The same holds for PenIndex and the pens.
enum BrushIndex { redBrush, lightBlueBrush, blackBrush, limeBrush, yellowBrush };
enum PenIndex { blackPen, whitePen };

// What one picture shows, read once at its start: texts as copies (the status texts under
// their lock), numbers and flags as atomic loads.
struct PaintState {
    std::string statusText;
    std::string statusErrorText;
    std::string simName;
    std::string userTitle;
    std::string userStand;
    std::string rtAccount;
    std::string shownObjectId;
    std::string callsign2ObjectId;
    std::string parkAirportLabel;
    std::string parkFile;
    std::string parkPublisher;
    std::string quality;
    std::string reservedStand;
    bool simConnected = false;
    bool simRunning = false;
    bool userTypeKnown = false;
    bool rtNotStarted = false;
    bool rtSessionOpen = false;
    bool timeLabelsActive = false;
    bool tbloZipMade = false;
    bool parkFileRead = false;
    bool handmadeFile = false;
    // With both markers set the info strip shows one combined "*WS*".
    bool markerS = false;
    bool markerW = false;
    bool reservedStandOk = false;
    bool parkAirportLoaded = false;
    bool parkingBusy = false;
    // Holds one of the lamp values, such as lampStopped, lampNoData or lampData, as trafficState
    // does.
    int32_t weatherState = 0;
    int32_t trafficState = 0;
    int32_t qnh = 0;
    // Shown only from 1 to 19; other values give no text.
    int32_t nextRefreshMinutes = 0;
    int32_t parkTrafficWeek = 0;
    int32_t standUpdates = 0;
    // At 0 or below, the info strip leaves out the static figures and says that there is no limit.
    int32_t parkingLimit = 0;
    int32_t maxParkPercent = 0;
    int64_t liveries = 0;
    int64_t simaddonAirports = 0;
    int64_t thirdpartyAirports = 0;
    int64_t liveCount = 0;
    int64_t standCount = 0;
    int64_t parkedLive = 0;
    int64_t staticCount = 0;
    int64_t parkActions = 0;
    // An average of 0 is not painted; the same holds for fitStatic.
    float fitLive = 0.0F;
    float fitStatic = 0.0F;
};

// Collects the values before any drawing, so a picture does not change its mind halfway about a
// text or flag held here. Only the two status texts are read together under a lock; the other
// values are loaded one after another and may stem from slightly different moments. The check box
// options are not copied: the painting functions read them directly through lf_on.
PaintState lf_readState() {
    auto& g = gf_windowGlobals();
    PaintState s;
    {
        std::lock_guard lock(g.statusMutex);
        s.statusText = g.statusText;
        s.statusErrorText = g.statusErrorText;
    }
    s.simName = g.simNameText.get();
    s.userTitle = g.userTitleText.get();
    s.userStand = g.userStandText.get();
    s.rtAccount = g.rtAccountText.get();
    s.shownObjectId = g.shownObjectIdText.get();
    s.callsign2ObjectId = CALLSIGN_2_OBJECTID.value.get();
    s.parkAirportLabel = g.parkAirportLabelText.get();
    s.parkFile = g.parkFileText.get();
    s.parkPublisher = parkPublisherText.get();
    s.quality = qualityText.get();
    s.reservedStand = g.reservedStandName.get();
    s.simConnected = g.simConnectedFlag;
    s.simRunning = g.simRunningFlag;
    s.userTypeKnown = g.userTypeKnownFlag;
    s.rtNotStarted = g.rtNotStarted;
    s.rtSessionOpen = g.rtSessionActive;
    s.timeLabelsActive = g.timeLabelsActive;
    s.tbloZipMade = g.tbloZipMade;
    s.parkFileRead = g.parkFileRead;
    s.handmadeFile = handmadeFile;
    s.markerS = g.parkingMarkerS;
    s.markerW = g.parkingMarkerW;
    s.reservedStandOk = g.reservedStandOk;
    s.parkAirportLoaded = parkAirportLoaded;
    s.parkingBusy = g.parkingBusy;
    s.weatherState = g.weatherReaderState;
    s.trafficState = g.trafficReaderState;
    s.qnh = g.displayQnh;
    s.nextRefreshMinutes = g.nextRefreshMinutesShown;
    s.parkTrafficWeek = parkTrafficWeek;
    s.standUpdates = g.standUpdatesCount;
    s.parkingLimit = g.parkingLimit;
    s.maxParkPercent = g.maxParkPercentShown;
    s.liveries = g.liveryCount;
    s.simaddonAirports = g.simaddonAirportsCount;
    s.thirdpartyAirports = g.thirdpartyAirportsCount;
    s.liveCount = g.liveCountShown;
    s.standCount = standCount;
    s.parkedLive = g.parkedLiveShown;
    s.staticCount = g.staticShown;
    s.parkActions = g.parkActionCountShown;
    s.fitLive = g.averageFitLive;
    s.fitStatic = g.averageFitStatic;
    return s;
}

// The window's brushes and pens, created once with the colours of the window settings.
HBRUSH lf_brush(BrushIndex index) {
    // A reference, not a copy: on the first call the handle is filled in only by the call_once
    // below, and the return must see that new value.
    auto& brush = gf_windowGlobals().brushes[index];
    static std::once_flag created;
    // Creates all the brushes and pens together, so one flag covers both arrays and later calls
    // only read the handles.
    std::call_once(created, [] {
        for (auto& b : gf_windowGlobals().brushes) b.handle = reinterpret_cast<NativeHandle>(CreateSolidBrush(b.colorRef));
        for (auto& p : gf_windowGlobals().pens) {
            p.handle = reinterpret_cast<NativeHandle>(CreatePen(PS_SOLID, p.width, p.colorRef));
        }
    });
    return reinterpret_cast<HBRUSH>(brush.handle);
}

HPEN lf_pen(PenIndex index) {
    // Called only for its side effect: the first lf_brush call also creates the pens. Without it,
    // a pen asked for before any brush would have no handle yet.
    lf_brush(redBrush);
    return reinterpret_cast<HPEN>(gf_windowGlobals().pens[index].handle);
}

void lf_fill(HDC dc, const RECT& area, BrushIndex brush) { FillRect(dc, &area, lf_brush(brush)); }

void lf_line(HDC dc, int x1, int y1, int x2, int y2) {
    // Polyline neither uses nor moves the current position of the device context, so each line
    // stands on its own.
    const POINT points[2] = {{x1, y1}, {x2, y2}};
    Polyline(dc, points, 2);
}

bool lf_on(const CheckBoxParameter& parameter) { return parameter.value.load(); }

// A control without a window counts as disabled, so its label is painted grey.
bool lf_enabled(const WinControl& control) {
    HWND window = gf_controlWindow(control);
    return window != nullptr && IsWindowEnabled(window);
}

// --- The label table of the options panel.

struct OptionLabel {
    std::string_view text;                               // fixed text, unless `dynamicText` is set
    std::string (*dynamicText)(const PaintState&);       // the text of this picture
    int x;
    // Held by reference, so the control must outlive the table. Its y is read at each painting,
    // and several labels may share one row.
    const WinControl& row;                                // the label stands on this control's row
    COLORREF (*color)(const PaintState&);
    bool (*shown)(const PaintState&);                     // null: always
};

COLORREF lf_black(const PaintState&) { return blackText; }
COLORREF lf_timeColor(const PaintState& s) { return s.timeLabelsActive ? blackText : greyText; }
// These parking options are greyed while RT_PARKTRAFFIC_ONLY is on.
COLORREF lf_parkOptionColor(const PaintState&) { return lf_on(RT_PARKTRAFFIC_ONLY) ? greyText : blackText; }
// Colours the label of one limit from both limits. With both at 0 the two labels are red; with max
// park 0 and max live 50, the park label is yellow and the live label black.
COLORREF lf_limitColor(int32_t own) {
    if (MAX_PARK_SEL.value == 0 && MAX_LIVE_SEL.value == 0) return redText;
    return own != 0 ? blackText : yellowText;
}

// With 7 minutes left the text is "(next in 7 min)". For 0 or 20 it is empty, and
// lf_paintOptionLabels then draws nothing.
std::string lf_nextRefreshText(const PaintState& s) {
    if (lf_on(INITIAL_LOAD_ONLY)) return "(no next ... )";
    if (s.nextRefreshMinutes >= 1 && s.nextRefreshMinutes <= 19) return fmt::format("(next in {} min)", s.nextRefreshMinutes);
    return {};
}

// Builds the table once, on the first call. What can change between pictures is therefore stored
// as functions, which are called anew at each painting. The lambdas capture nothing, as only then
// do they convert to the plain function pointers of OptionLabel.
const std::vector<OptionLabel>& lf_optionLabels() {
    static const std::vector<OptionLabel> labels = {
        {"Time shift:", nullptr, 652, TIME_SHIFT_DAYS, lf_timeColor, nullptr},
        {"Keep", nullptr, 672, KEEP_SIM_TIME_PAR, lf_timeColor, nullptr},
        {"Sim Time", nullptr, 672, TIME_SHIFT_HOURS, lf_timeColor, nullptr},
        {"Stay on top", nullptr, 768, ALWAYS_ON_TOP, lf_black, nullptr},
        {"Nav lights", nullptr, 768, NAV_LIGHTS_WHILE_PARKED, lf_black, nullptr},
        {"GUID changes", nullptr, 768, GUID_CHANGES,
         [](const PaintState&) { return lf_on(GUID_CHANGES) ? blackText : yellowText; }, nullptr},
        {{}, [](const PaintState&) { return fmt::format("day{}", gf_plural(TIME_SHIFT_DAYS.value)); }, 798,
         TIME_SHIFT_DAYS, lf_timeColor, nullptr},
        {{}, [](const PaintState&) { return fmt::format("hour{}", gf_plural(TIME_SHIFT_HOURS.value)); }, 798,
         TIME_SHIFT_HOURS, lf_timeColor, nullptr},
        {{}, [](const PaintState&) { return fmt::format("minute{}", gf_plural(TIME_SHIFT_MINS.value)); }, 798,
         TIME_SHIFT_MINS, lf_timeColor, nullptr},
        {"Scan for liveries", nullptr, 25, SCAN_LIVERIES,
         [](const PaintState&) { return lf_on(SCAN_LIVERIES) ? yellowText : blackText; }, nullptr},
        {"Automatic:", nullptr, 237, LIG_AUTOMATIC, lf_black, nullptr},
        {"Prioritize", nullptr, 556, LIG_PRIORITIZE, lf_black, nullptr},
        {"Scan for addon airports", nullptr, 25, SCAN_AIRPORTS,
         [](const PaintState&) { return lf_on(SCAN_AIRPORTS) ? yellowText : blackText; }, nullptr},
        {tbloMailLine, nullptr, 323, SCAN_AIRPORTS, [](const PaintState&) { return redText; },
         [](const PaintState& s) { return s.tbloZipMade; }},
        {"Max aircraft matching depth", nullptr, 5, MATCHING_DEPTH, lf_black, nullptr},
        {"Optional:", nullptr, 258, LIGHT_AIRCRAFT, lf_black, nullptr},
        {"Light aircraft", nullptr, 343, LIGHT_AIRCRAFT,
         [](const PaintState&) { return lf_enabled(LIGHT_AIRCRAFT) ? blackText : greyText; }, nullptr},
        {"Helicopters", nullptr, 450, HELICOPTERS,
         [](const PaintState&) { return lf_enabled(HELICOPTERS) ? blackText : greyText; }, nullptr},
        {"FighterJets", nullptr, 556, HIGH_PERF_AIRCRAFT,
         [](const PaintState&) { return lf_enabled(HIGH_PERF_AIRCRAFT) ? blackText : greyText; }, nullptr},
        {"Traffic injection", nullptr, 5, RANGE, lf_black, nullptr},
        {"Radius:", nullptr, 163, RANGE, lf_black, nullptr},
        {"nm, or", nullptr, 270, RANGE, lf_black, nullptr},
        {"Auto range", nullptr, 343, AUTO_RANGE, lf_black, nullptr},
        {"Ah:", nullptr, 430, AR_ABOVE_HEIGHT,
         [](const PaintState&) { return lf_on(AUTO_RANGE) ? blackText : greyText; }, nullptr},
        {"ft", nullptr, 536, AR_ABOVE_HEIGHT,
         [](const PaintState&) { return lf_on(AUTO_RANGE) ? blackText : greyText; }, nullptr},
        {"AirOnly", nullptr, 592, AIRBORNE_ONLY,
         [](const PaintState&) { return lf_on(AIRBORNE_ONLY) ? yellowText : blackText; }, nullptr},
        {"Block callsign:", nullptr, 5, BLOCK_CALLSIGN, lf_black, nullptr},
        {{}, [](const PaintState& s) { return s.shownObjectId; }, 476, CALLSIGN_2_OBJECTID, lf_black,
         [](const PaintState& s) { return !s.shownObjectId.empty() && !s.callsign2ObjectId.empty(); }},
        {"Collision avoidance", nullptr, 5, COLLISION_USER_GND, lf_black, nullptr},
        {"User ground", nullptr, 237, COLLISION_USER_GND, lf_black, nullptr},
        {"User air", nullptr, 343, COLLISION_USER_AIR, lf_black, nullptr},
        {"Live X parked", nullptr, 450, COLLISION_LIVE_PARKED_GND, lf_black, nullptr},
        {"Airport parking", nullptr, 5, MAX_PARK_SEL,
         [](const PaintState& s) { return s.parkingBusy ? yellowText : blackText; }, nullptr},
        {"Max park (static+live):", nullptr, 171, MAX_PARK_SEL,
         [](const PaintState&) { return lf_limitColor(MAX_PARK_SEL.value); }, nullptr},
        {"Max live (park incl):", nullptr, 401, MAX_LIVE_SEL,
         [](const PaintState&) { return lf_limitColor(MAX_LIVE_SEL.value); }, nullptr},
        {"Straight push backs only", nullptr, 672, STRAIGHT_PBS_ONLY,
         [](const PaintState&) { return lf_on(STRAIGHT_PBS_ONLY) ? blackText : greyText; }, nullptr},
        {"Destination:", nullptr, 137, DESTINATION, lf_black, nullptr},
        {"Range:", nullptr, 303, AIRP_RANGE, lf_black, nullptr},
        {"nm", nullptr, 403, AIRP_RANGE, lf_black, nullptr},
        {"Height above gnd:", nullptr, 440, AIRP_HEIGHT, lf_black, nullptr},
        {"ft", nullptr, 646, AIRP_HEIGHT, lf_black, nullptr},
        {{}, lf_nextRefreshText, 5, AIRP_RANGE, lf_black,
         [](const PaintState& s) { return s.parkAirportLoaded && !s.parkingBusy; }},
        {"ILO", nullptr, 25, INITIAL_LOAD_ONLY,
         [](const PaintState&) { return lf_on(INITIAL_LOAD_ONLY) ? yellowText : blackText; }, nullptr},
        {"Week", nullptr, 91, WEEK, lf_parkOptionColor, nullptr},
        {"Soft", nullptr, 171, PARK_SOFT, lf_parkOptionColor, nullptr},
        {"Target: ", nullptr, 264, parking_percentage, lf_parkOptionColor, nullptr},
        {"%", nullptr, 378, parking_percentage, lf_parkOptionColor, nullptr},
        {"Max fit:", nullptr, 506, MAX_FIT_FL, lf_parkOptionColor, nullptr},
        {"hrs", nullptr, 632, MAX_FIT_FL, lf_black, nullptr},
        {"PT only", nullptr, 687, RT_PARKTRAFFIC_ONLY, lf_black, nullptr},
    };
    return labels;
}

// --- The areas.

void lf_paintHeader(HDC dc) {
    gf_textOut(dc, 3, 7, fmt::format("Version {}", programVersion.str()), limeText);
    gf_textOut(dc, 390, 7, "HMOR", limeText);
    gf_textOut(dc, 632, 7, xmlMetaCopyright, limeText);
}

void lf_paintTopPanel(HDC dc, const PaintState& s) {
    // Lime needs the user's aircraft title as well: connected and running but still without a
    // title gives yellow, and no connection gives red.
    const bool simReady = s.simConnected && s.simRunning && !s.userTitle.empty();
    const BrushIndex simLamp = simReady ? limeBrush : s.simConnected ? yellowBrush : redBrush;
    const COLORREF simColor = simReady ? limeText : s.simConnected ? yellowText : redText;
    lf_fill(dc, RECT{397, 30, 426, 113}, simLamp);
    gf_textOut(dc, 398, 63, "Sim", limeText);
    if (s.simConnected) {
        gf_textOut(dc, 5, 35, s.userStand.empty() ? s.simName : fmt::format("{}, user stand {}", s.simName, s.userStand),
                   simColor);
        // The title stays yellow while the aircraft type is unknown, even when the lamp is lime.
        gf_textOut(dc, 5, 63, s.userTitle, s.userTypeKnown ? simColor : yellowText);
    } else {
        gf_textOut(dc, 5, 35, "MSFS", limeText);
    }

    // A count of 0 is painted as "..." in the warning colour, not as a number.
    if (s.liveries != 0) {
        gf_textOut(dc, 5, 91, fmt::format("# liveries: {}", s.liveries), limeText);
    } else {
        gf_textOut(dc, 5, 91, "# liveries: ...", redText);
    }
    gf_textOut(dc, 141, 91,
               s.simaddonAirports != 0 ? fmt::format("# simaddon: {}", s.simaddonAirports) : "# simaddon: ...",
               yellowText);
    gf_textOut(dc, 278, 91,
               s.thirdpartyAirports != 0 ? fmt::format("# thirdp: {}", s.thirdpartyAirports) : "# thirdp: ...",
               s.thirdpartyAirports != 0 ? limeText : yellowText);

    // The flag for not started is tested first, so the lamp is black then whatever the session
    // flag says.
    const BrushIndex rtLamp = s.rtNotStarted ? blackBrush : s.rtSessionOpen ? limeBrush : redBrush;
    lf_fill(dc, RECT{425, 30, 454, 113}, rtLamp);
    gf_textOut(dc, 430, 63, "RT", limeText);
    if (s.rtSessionOpen) {
        gf_textOut(dc, 458, 35, s.rtAccount, limeText);
        // A stopped reader gets no label at all; a running one is lime with data and yellow in any
        // other state.
        if (s.weatherState != lampStopped) gf_textOut(dc, 458, 63, "Weather", s.weatherState == lampData ? limeText : yellowText);
        if (s.trafficState != lampStopped) gf_textOut(dc, 458, 91, "Traffic", s.trafficState == lampData ? limeText : yellowText);
    }
    // The two lamps meet at column 425: FillRect leaves out the right edge, so the Sim lamp covers
    // 397 to 425 and the RT lamp starts at 425. The dividing line must therefore be drawn after
    // both.
    SelectObject(dc, lf_pen(blackPen));
    lf_line(dc, 425, 29, 425, 112);
}

// Adds the figures to the right of the reader labels. They need an open session and a reader that
// runs, with or without data.
void lf_paintReaderLines(HDC dc, const PaintState& s) {
    if (!s.rtSessionOpen) return;
    const bool weatherRuns = s.weatherState == lampData || s.weatherState == lampNoData;
    // A pressure below 1 is left out. The width of 4 keeps the figures aligned: 992 is padded with
    // one space, 1013 fills the field.
    if (weatherRuns && s.qnh >= 1) gf_textOut(dc, 642, 63, fmt::format("qnh: {:4}", s.qnh), limeText);
    const bool trafficRuns = s.trafficState == lampData || s.trafficState == lampNoData;
    if (trafficRuns) gf_textOut(dc, 642, 91, fmt::format("live: {:3}", s.liveCount), limeText);
}

void lf_paintOptionLabels(HDC dc, const PaintState& s) {
    for (const OptionLabel& label : lf_optionLabels()) {
        // The shown test comes first, so the text and colour functions of a hidden label are not
        // called.
        if (label.shown != nullptr && !label.shown(s)) continue;
        const std::string text = label.dynamicText != nullptr ? label.dynamicText(s) : std::string(label.text);
        if (!text.empty()) gf_textOut(dc, label.x, label.row.y, text, label.color(s));
    }
}

void lf_paintInfoStrip(HDC dc, const PaintState& s) {
    // Until the park file has been read, the airport label stands alone in yellow and the rest of
    // the strip stays empty.
    if (!s.parkAirportLabel.empty()) gf_textOut(dc, 5, 399, s.parkAirportLabel, s.parkFileRead ? limeText : yellowText);
    if (!s.parkFileRead) return;
    gf_textOut(dc, 85, 399,
               fmt::format(" {}, {}{}, wk={}", s.parkFile, s.parkPublisher, s.handmadeFile ? " (h)" : "", s.parkTrafficWeek),
               limeText);
    // With only one marker set, S gives "*S*" and W gives "*W*".
    if (s.markerS || s.markerW) gf_textOut(dc, 370, 399, s.markerS && s.markerW ? "*WS*" : s.markerS ? "*S*" : "*W*", limeText);
    const bool parkTrafficOnly = lf_on(RT_PARKTRAFFIC_ONLY);
    if (!parkTrafficOnly) gf_textOut(dc, 430, 399, fmt::format("qf: {}", s.quality), limeText);
    if (!s.reservedStand.empty()) {
        gf_textOut(dc, 571, 399, fmt::format("reserved stand: {}", s.reservedStand), s.reservedStandOk ? limeText : redText);
    }
    gf_textOut(dc, 748, 399, fmt::format("# updates: {:4}", s.standUpdates), limeText);
    gf_textOut(dc, 5, 427, fmt::format("# stands: {:3}", s.standCount), limeText);
    gf_textOut(dc, 111, 427, fmt::format("parked live: {:3}", s.parkedLive), limeText);
    if (s.fitLive > 0) gf_textOut(dc, 249, 427, fmt::format("average fit: {}", gf_formatFloat(s.fitLive)), limeText);
    // The static count and the number of open parking actions make sense only with a limit above
    // 0.
    if (s.parkingLimit > 0) {
        gf_textOut(dc, 430, 427, fmt::format("static: {:3}", s.staticCount), limeText);
        if (s.parkActions != 0) gf_textOut(dc, 500, 427, fmt::format(" ({})", s.parkActions), yellowText);
        // The W marker suppresses the average fit of the static aircraft, but not that of the live
        // ones above.
        if (!s.markerW && s.fitStatic > 0) {
            gf_textOut(dc, 571, 427, fmt::format("average fit: {}", gf_formatFloat(s.fitStatic)), limeText);
        }
    }
    if (!parkTrafficOnly) {
        // A limit of 120 at 60 percent reads "max park: 120 (=60 %)".
        gf_textOut(dc, 708, 427,
                   s.parkingLimit > 0 ? fmt::format("max park: {:3} (={} %)", s.parkingLimit, s.maxParkPercent)
                                      : std::string("no max park live"),
                   limeText);
    }
}

// An error takes the whole strip: it is painted on red and the normal status text is left out
// until the error text is empty again.
void lf_paintStatusStrip(HDC dc, const PaintState& s) {
    const RECT strip{0, 448, 881, 477};
    if (!s.statusErrorText.empty()) {
        lf_fill(dc, strip, redBrush);
        gf_textOut(dc, 3, 455, s.statusErrorText, yellowText);
        return;
    }
    lf_fill(dc, strip, limeBrush);
    if (!s.statusText.empty()) gf_textOut(dc, 3, 455, s.statusText, yellowText);
}

// Paints the backgrounds of the areas first and the white rules over them; in the other order the
// fills would cover the rules.
void lf_paintAreas(HDC dc) {
    lf_fill(dc, headerStripRect, blackBrush);
    lf_fill(dc, topPanelRect, blackBrush);
    lf_fill(dc, optionsPanelRect, lightBlueBrush);
    lf_fill(dc, infoStripRect, blackBrush);
    lf_fill(dc, statusStripRect, limeBrush);
    SelectObject(dc, lf_pen(whitePen));
    lf_line(dc, 0, 28, 880, 28);
    lf_line(dc, 0, 113, 880, 113);
    lf_line(dc, 0, 449, 880, 449);
    lf_line(dc, 0, 392, 880, 392);
    // Text drawn later leaves the background around its letters untouched. The mode stays in force
    // for the following functions, until gf_paintMainWindow restores the context.
    SetBkMode(dc, TRANSPARENT);
}

// Draws the black rules of the options panel, so it has to run after lf_paintAreas has filled that
// panel.
void lf_paintOptionRules(HDC dc) {
    SelectObject(dc, lf_pen(blackPen));
    for (const auto& rule : gf_windowGlobals().separatorLines) lf_line(dc, rule.x1, rule.y1, rule.x2, rule.y2);
    lf_line(dc, 642, 140, 642, 308);
}

}  // namespace

// Draws UTF-8 text at a client position. Text that cannot be converted is logged and skipped, so
// one bad string from outside costs its own label and not the rest of the picture.
void gf_textOut(HDC dc, int x, int y, std::string_view utf8Text, COLORREF color) {
    std::wstring text;
    try {
        text = utf8_to_wide(utf8Text);
    } catch (const std::exception& e) {
        gf_logUnlessStopping(fmt::format("TextOut utf8  to wide failed for '{}': {}", utf8Text, e.what()));
        return;
    }
    const COLORREF previous = SetTextColor(dc, color);
    // The length is that of the converted text in UTF-16 units, which can differ from the byte
    // count of utf8Text.
    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
    // Puts the earlier colour back, so a call leaves the text colour of the context unchanged.
    SetTextColor(dc, previous);
}

void gf_paintMainWindow(HDC paintDc) {
    const PaintState state = lf_readState();
    HDC memory = CreateCompatibleDC(paintDc);
    // Made compatible with paintDc, not with memory: a new memory context holds a monochrome
    // bitmap of one pixel, and a bitmap compatible with that would have no colours.
    HBITMAP bitmap = CreateCompatibleBitmap(paintDc, mainWindowWidth, mainWindowHeight);
    HGDIOBJ previousBitmap = SelectObject(memory, bitmap);
    // Saved after the bitmap is selected, so that RestoreDC brings back the first pen and text
    // mode but leaves the bitmap in place for the BitBlt.
    const int saved = SaveDC(memory);

    lf_paintAreas(memory);
    lf_paintHeader(memory);
    lf_paintOptionRules(memory);
    lf_paintTopPanel(memory, state);
    lf_paintReaderLines(memory, state);
    lf_paintOptionLabels(memory, state);
    lf_paintInfoStrip(memory, state);
    lf_paintStatusStrip(memory, state);

    // Deselects the shared pens before the context is deleted; they belong to the window globals
    // and are used again for the next picture.
    RestoreDC(memory, saved);
    BitBlt(paintDc, 0, 0, mainWindowWidth, mainWindowHeight, memory, 0, 0, SRCCOPY);
    // A bitmap must not be deleted while it is selected into a context, so the earlier one goes
    // back first.
    SelectObject(memory, previousBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

}  // namespace qdr
