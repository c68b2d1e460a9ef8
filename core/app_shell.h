#pragma once
// What the subsystems share with the application shell: the stop protocol of a run, the
// program and data folders, and the scan worker limit.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/thread_name.h"

namespace qdr {

enum class ExitReason : int32_t {
    notYetSet = 0,
    simWasClosed = 1,
    newFlight = 2,
    newSettings = 3,
    userClosedSim = 4,
    simconnectError = 5,
    readerError = 6,
    systemError = 7,
    newVersion = 8,
};

std::string_view gf_exitReasonText(ExitReason reason);  // "NOT YET SET", "SIM WAS CLOSED", ...

extern std::atomic<bool> exitRequested;
extern std::atomic<ExitReason> exitReason;
extern std::atomic<int32_t> exitDelay;  // seconds before a restart
extern std::atomic<uint8_t> closeRequested;

// The stop of a run. The first requester claims it, writes the reason and delay, and only then
// sets exitRequested, so a thread that sees the flag always reads the winner's reason. True for
// that caller; later requests change nothing.
bool gf_requestExit(ExitReason reason, int32_t delaySeconds);
// The close request (close button, production mode, a start-up that cannot go on): sets
// closeRequested at once; the reason becomes USER CLOSED SIM only when no reason is set yet,
// and exitRequested is set once a reason is in place. The delay is left alone.
void gf_requestClose();
// True while either stop flag is set.
bool gf_stopPending();
// Clears both stop flags, the claim and the reason (before a new run, and in tests); the delay
// keeps its value until the next stop request writes it. Whether a close had been requested.
bool gf_resetExitState();

// "The {} has stopped with an error" in the status line and the log, then, when first,
// READER ERROR for a service reader or the login (a restart after the service's retry delay),
// else SYSTEM ERROR.
void gf_reportThreadError(std::string_view threadLabel, bool reader);

// The restart delay after a failure of the live traffic service that may pass (no answer, an
// error of the service, a reader that needs a new login): 15 s, doubled with every further such
// restart in a row up to 300 s, and 15 s again once the service has answered a traffic request.
inline constexpr int32_t serviceRetryFirstDelay = 15;
inline constexpr int32_t serviceRetryLongestDelay = 300;
int32_t gf_serviceRetryDelay();
// Requests the stop of the run with READER ERROR and the retry delay; when this request is the
// first, the next retry waits twice as long. True when it was the first.
bool gf_requestServiceRetry();
// The service has answered a traffic request: the next retry waits the first delay again.
void gf_serviceAnswered();

// A refusal of the service that no restart mends (a request it calls faulty, data the license
// does not cover): `text` stays in the status line as an error and, when first, the run ends
// with SYSTEM ERROR, which waits for the user to close the program, as a refused login does.
void gf_reportServiceRefusal(std::string_view text);

// The program folder: the executable's folder, where Log.txt, docs/, input/ and output/ live.
std::filesystem::path gf_programFolder();
void gf_setProgramFolder(const std::filesystem::path& folder);

// The user's roaming and local application-data folders; empty (with a warning) when unknown.
std::filesystem::path gf_getRoamingAppDataPath();
std::filesystem::path gf_getLocalAppDataPath();
// The roaming folder joined with "HMOR", where parameters.xml lives.
std::filesystem::path gf_dataFolder();

// Opens a file or folder in the desktop's file viewer; true when the shell call succeeded.
bool gf_shellOpen(const std::filesystem::path& path);

// Scan workers: the limit (hardware threads, 2 when unknown) and the count of running ones.
extern std::atomic<int32_t> scanWorkersMax;
extern std::atomic<int32_t> scanWorkersActive;
void gf_initScanWorkers();
// Sleeps until fewer than scanWorkersMax workers run, woken when a worker ends; false as soon as
// `stop` says so (it is asked again every few milliseconds).
bool gf_waitForScanWorkerSlot(const std::function<bool()>& stop);
// Counts a starting worker in (before its thread is started).
void gf_scanWorkerStarting();
// A worker's last step, also when it ends by an exception: counts it off and wakes a waiting walk.
void gf_scanWorkerEnded();

// How a walk waits for its scan workers' results, on the program's clock. While the run goes on
// it waits for each without end (a worker slower than `slowAfter` is reported once and still
// waited for); once a stop is pending it waits for the rest of its workers at most
// scanStopWaitLimit in all, so a worker hanging on a file cannot hold up a close.
inline constexpr std::chrono::milliseconds scanStopWaitLimit{5000};
class ScanWorkerWait {
public:
    explicit ScanWorkerWait(std::chrono::milliseconds slowAfter) : slowAfter_(slowAfter) {}
    // `ready` waits up to the given time for the worker's result and tells whether it is there.
    // True when it is; false when the walk gives the worker up (it runs on by itself then).
    bool wait(const std::function<bool(std::chrono::milliseconds)>& ready, const std::function<void()>& onSlow);
    // Whether a worker was given up: the walk's results are not whole.
    bool gaveUp() const { return gaveUp_; }

private:
    bool gaveUp_ = false;
    std::chrono::milliseconds slowAfter_;
    std::optional<std::chrono::steady_clock::time_point> giveUpAt_;
};

// Runs `body` on a thread of its own, counted among the running scan workers from before the
// thread starts until `body` has returned or thrown (a packaged_task keeps its own exception).
template <typename Body>
std::jthread gf_startScanWorker(Body body) {
    gf_scanWorkerStarting();
    try {
        return std::jthread([body = std::move(body)]() mutable {
            // The count drops once on every way out.
            struct Done {
                ~Done() { gf_scanWorkerEnded(); }
            } done;
            platform::gf_setThreadName("Scan worker");
            body();
        });
    } catch (...) {
        gf_scanWorkerEnded();
        throw;
    }
}

}  // namespace qdr
