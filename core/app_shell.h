#pragma once
// What the subsystems share with the application shell: the stop protocol of a run, the
// program and data folders, and the scan worker limit.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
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
// READER ERROR (restart after 15 s) for a service reader or the login, else SYSTEM ERROR.
void gf_reportThreadError(std::string_view threadLabel, bool reader);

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
