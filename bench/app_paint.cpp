// One full paint of the main window, with every lamp lit and every label, line and count of
// the top panel, options panel, info strip and status strip drawn, off screen and copied.
#include <benchmark/benchmark.h>

#include "airports/park_airport.h"
#include "app/main_window.h"
#include "app/painter.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/window_globals.h"
#include "platform/emulation/win32_user.h"

namespace {

// Fills the state directly, so that painting needs no simulator, session or loaded airport. One
// call before the loop is enough, as every pass paints the same state.
void lf_showEverything() {
    auto& g = qdr::gf_windowGlobals();
    g.simConnectedFlag = true;
    g.simRunningFlag = true;
    g.userTypeKnownFlag = true;
    g.simNameText.set("MSFS 2020 (11.0.282174.0)");
    g.userTitleText.set("Airbus A320 Neo Asobo");
    g.userStandText.set("A12");
    g.rtSessionActive = true;
    g.rtAccountText.set("RT professional license, 120 days left");
    g.weatherReaderState = qdr::lampData;
    g.trafficReaderState = qdr::lampData;
    g.displayQnh = 1013;
    g.liveryCount = 12345;
    g.simaddonAirportsCount = 87;
    g.thirdpartyAirportsCount = 42;
    g.liveCountShown = 57;
    g.tbloZipMade = true;
    g.shownObjectIdText.set("oid 4711");
    qdr::CALLSIGN_2_OBJECTID.value.set("DLH4AB");
    g.nextRefreshMinutesShown = 12;
    g.parkAirportLabelText.set("EDDF");
    g.parkFileRead = true;
    g.parkFileText.set("EDDF.xml");
    g.parkingMarkerS = true;
    g.parkingMarkerW = true;
    g.reservedStandName.set("V155");
    g.reservedStandOk = true;
    g.standUpdatesCount = 17;
    g.parkedLiveShown = 23;
    g.staticShown = 140;
    g.parkActionCountShown = 4;
    g.averageFitLive = 1.5F;
    g.averageFitStatic = 2.0F;
    g.parkingLimit = 300;
    g.maxParkPercentShown = 60;
    // The state of the park airport is kept in separate globals outside the window structure, so
    // both places have to be filled.
    qdr::parkAirportLoaded = true;
    qdr::standCount = 320;
    qdr::parkPublisherText.set("Publisher");
    qdr::handmadeFile = true;
    qdr::qualityText.set("a4 s3 l2");
    qdr::parkTrafficWeek = 2;
    qdr::gf_setStatusMessage("Static parking at EDDF: 140 aircraft", false);
}

void BM_PaintMainWindow(benchmark::State& state) {
    lf_showEverything();
    // A memory device context, so no window has to exist.
    HDC screen = CreateCompatibleDC(nullptr);
    HBITMAP target = CreateCompatibleBitmap(screen, qdr::mainWindowWidth, qdr::mainWindowHeight);
    // Drawing goes into the selected bitmap, so this must precede the first paint. The bitmap has
    // the full size of the main window.
    SelectObject(screen, target);
    for (auto _ : state) {
        qdr::gf_paintMainWindow(screen);
        // Reading one pixel back makes the painted result used and is included in the measured
        // time, though small beside a full paint.
        benchmark::DoNotOptimize(GetPixel(screen, 3, 455));
    }
    // The context goes first because a bitmap must not be deleted while it is still selected into
    // one.
    DeleteDC(screen);
    DeleteObject(target);
}
BENCHMARK(BM_PaintMainWindow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
