#include "traffic_service/reader_threads.h"

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "core/app_shell.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "platform/thread_name.h"
#include "traffic_service/traffic_reader.h"
#include "traffic_service/weather_reader.h"

namespace qdr {

namespace {

struct ReaderRole {
    std::string_view label;
    std::string_view shortLabel;
    std::string_view logName;
    std::string_view requestName;  // what the user is told was refused
    std::atomic<int32_t>& lamp;
    RtClient& self;
    RtClient& other;
    std::function<bool(ReaderEnd&)> loop;
};

void lf_setLamp(std::atomic<int32_t>& lamp, int32_t state) {
    lamp.store(state);
    gf_invalidateArea(readerLampArea, false);
}

// The user's text for a refusal that no new login mends; none when a restart may help.
std::optional<std::string> lf_permanentRefusal(const ReaderRole& role, const ReaderEnd& end) {
    if (end.cause != ReaderEndCause::serviceStatus) return std::nullopt;
    switch (end.status) {
        case 400: return fmt::format("400: RT {} refused: parameter fault", role.requestName);
        case 403: return fmt::format("403: RT {} refused: no data for this license type", role.requestName);
        default: return std::nullopt;
    }
}

// Runs when the thread body ends, by any path. Whatever ended it other than a stop request, the
// other reader is stopped. A refusal that no new login mends (400, 403) ends the run with its
// cause in the status line; anything else (a new login needed, a fault of the service, an
// exception) ends it for a restart after the retry delay, which starts both readers again.
class ReaderExitGuard {
public:
    ReaderExitGuard(const ReaderRole& role, const ReaderEnd& end) : role_(role), end_(end) {}
    ReaderExitGuard(const ReaderExitGuard&) = delete;
    ReaderExitGuard& operator=(const ReaderExitGuard&) = delete;
    ~ReaderExitGuard() {
        try {
            lf_setLamp(role_.lamp, lampStopped);
            if (end_.cause != ReaderEndCause::stopRequested) {
                role_.other.requestStop();
                if (const auto refusal = lf_permanentRefusal(role_, end_)) {
                    gf_reportServiceRefusal(*refusal);
                } else {
                    gf_reportThreadError(role_.label, true);
                }
            }
        } catch (...) {
            // Nothing may escape a thread's last step; the stop of the other reader is done first.
        }
        role_.self.readerDone.store(true);
        role_.self.readerStarted.store(false);
    }

private:
    const ReaderRole& role_;
    const ReaderEnd& end_;
};

void lf_logServiceStatus(const ReaderRole& role, int32_t status) {
    switch (status) {
        case 401: gf_logWarning(fmt::format("re-authentication to RT API is needed, restart {}", "HMOR")); return;
        case 400: gf_logWarning(fmt::format("{} RT API: parameter fault", role.shortLabel)); return;
        case 403: gf_logWarning(fmt::format("{} RT API: No data for this license type", role.shortLabel)); return;
        default: gf_logWarning(fmt::format("{} RT API error: {}", role.shortLabel, status)); return;
    }
}

void lf_logReaderEnd(const ReaderRole& role, const ReaderEnd& end) {
    switch (end.cause) {
        case ReaderEndCause::stopRequested: return;
        case ReaderEndCause::serviceStatus: lf_logServiceStatus(role, end.status); return;
        case ReaderEndCause::notJson:
            gf_logWarning(fmt::format("{} RT API: the reply is not JSON", role.shortLabel));
            return;
        case ReaderEndCause::notObject:
            gf_logWarning(fmt::format("{} RT API: the reply is not a JSON object", role.shortLabel));
            return;
        case ReaderEndCause::unusable:
            gf_logWarning(fmt::format("{} RT API: the reply holds members of the wrong kind", role.shortLabel));
            return;
        case ReaderEndCause::none:
            gf_logWarning(fmt::format("{} RT API: the reader ended without a session", role.shortLabel));
            return;
    }
}

void lf_runReader(const ReaderRole& role) {
    ReaderEnd end;
    const ReaderExitGuard guard(role, end);
    try {
        gf_logContinuation(fmt::format("{} connected", role.label));
        lf_setLamp(role.lamp, lampData);
        if (!role.loop(end)) {
            lf_setLamp(role.lamp, lampStopped);
            lf_logReaderEnd(role, end);
        }
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", role.logName, e.what()));
    } catch (...) {
        gf_logWarning(fmt::format("{}: unknown exception", role.logName));
    }
}

bool lf_readerFinished(const RtClient& reader) { return reader.readerDone.load() || !reader.readerStarted.load(); }

// The loop's readerDone comes before the thread's exit steps (lamp, stop of the other reader,
// error report); only the cleared start flag says the thread has gone.
bool lf_readerRunning(const RtClient& reader) { return reader.readerStarted.load(); }

void lf_launch(RtClient& reader, void (*body)(), const char* threadName) {
    reader.readerStarted.store(true);
    try {
        std::thread(gf_clockedThreadBody([body, threadName] {
            platform::gf_setThreadName(threadName);
            body();
        })).detach();
    } catch (...) {
        reader.readerStarted.store(false);
        throw;
    }
}

// Waits in 100 ms steps until the test holds or the limit has passed.
bool lf_waitUntil(const std::function<bool()>& test, std::chrono::milliseconds limit) {
    const auto deadline = gf_steadyNow() + limit;
    while (!test()) {
        if (gf_steadyNow() >= deadline) return false;
        gf_sleepFor(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace

void gf_trafficReader() {
    auto& window = gf_windowGlobals();
    const ReaderRole role{"Traffic Reader", "Traffic", "gf_trafficReader", "traffic", window.trafficReaderState,
                                trafficReader,    weatherReader,
                                [](ReaderEnd& end) { return trafficReader.receive(end); }};
    lf_runReader(role);
}

void gf_weatherReader() {
    auto& window = gf_windowGlobals();
    const ReaderRole role{"Weather Reader", "Weather", "gf_weatherReader", "weather", window.weatherReaderState,
                                weatherReader,    trafficReader,
                                [](ReaderEnd& end) { return weatherReader.receive(end); }};
    lf_runReader(role);
}

void gf_launchTrafficReader() { lf_launch(trafficReader, gf_trafficReader, "Traffic Reader"); }

void gf_launchWeatherReader() { lf_launch(weatherReader, gf_weatherReader, "Weather Reader"); }

bool gf_stopRtReaders(std::chrono::milliseconds limit) {
    weatherReader.requestStop();
    trafficReader.requestStop();
    const bool stopped =
        lf_waitUntil([] { return lf_readerFinished(weatherReader) && lf_readerFinished(trafficReader); }, limit);
    if (!stopped) {
        gf_logWarning(fmt::format("The RT readers did not stop within {:g} seconds",
                                  std::chrono::duration<double>(limit).count()));
    }
    if (!trafficReader.sessionGuidCopy().empty()) trafficReader.deauthenticate();
    return stopped;
}

void gf_updateReaderLamps() {
    auto& window = gf_windowGlobals();
    if (!window.rtSessionActive.load()) return;
    if (weatherReader.weatherOk.load()) {
        if (!weatherReader.weatherLampOn.exchange(true)) lf_setLamp(window.weatherReaderState, lampData);
    } else if (weatherReader.weatherLampOn.exchange(false)) {
        lf_setLamp(window.weatherReaderState, lampNoData);
    }
    if (trafficReader.receivedCount.load() < 1) {
        if (trafficReader.trafficLampOn.exchange(false)) lf_setLamp(window.trafficReaderState, lampNoData);
    } else if (!trafficReader.trafficLampOn.exchange(true)) {
        lf_setLamp(window.trafficReaderState, lampData);
    }
}

void gf_resetRtReaders() {
    // A reader told to stop ends within one request's time limit; never renew its handles under it.
    const auto limit = gf_rtServiceConfig().requestTimeout + std::chrono::seconds(5);
    for (const auto* reader : {static_cast<const RtClient*>(&trafficReader), static_cast<const RtClient*>(&weatherReader)}) {
        if (!lf_waitUntil([reader] { return !lf_readerRunning(*reader); }, limit)) {
            throw std::runtime_error("An RT reader of the last run is still running");
        }
    }
    trafficReader.resetForRun();
    weatherReader.resetForRun();
}

}  // namespace qdr
