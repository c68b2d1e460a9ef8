/*
 * Keeps the state that the threads of a run share: whether and why it ends, how long a service
 * retry waits, and how many scan workers run. Stop requests compete for one claim, and the winner
 * publishes exitRequested last; service failures, refusals and thread errors all take that path.
 * gf_resetExitState frees the claim for the next run. Scan workers are counted in and out, and a
 * walk waits on that count for a free slot.
 */
#include "core/app_shell.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/log.h"
#include "core/status.h"
#include "platform/known_folders.h"
#include "platform/shell.h"

namespace qdr {

std::atomic<bool> exitRequested{false};
std::atomic<ExitReason> exitReason{ExitReason::notYetSet};
std::atomic<int32_t> exitDelay{0};
std::atomic<uint8_t> closeRequested{0};
std::atomic<int32_t> scanWorkersMax{2};
std::atomic<int32_t> scanWorkersActive{0};

namespace {

// Taken by the first stop request of a run; exitRequested is published after the reason.
std::atomic<bool> stopClaimed{false};

// The delay the next service retry will use. gf_resetExitState leaves it alone, so the doubling
// carries over from run to run until gf_serviceAnswered.
std::atomic<int32_t> serviceRetryDelay{serviceRetryFirstDelay};

std::mutex folderMutex;
std::filesystem::path programFolderOverride;

// Taken around the count's decrement, so a walk between its test and its wait is always woken.
std::mutex scanWorkerMutex;
std::condition_variable scanWorkerEndedSignal;
constexpr std::chrono::milliseconds stopPollInterval{10};

std::filesystem::path lf_knownFolder(platform::KnownFolder folder, std::string_view missingWarning) {
    if (auto path = platform::SHGetKnownFolderPath(folder)) return *path;
    gf_logWarning(missingWarning);
    return {};
}

}  // namespace

std::string_view gf_exitReasonText(ExitReason reason) {
    // Indexed by the enum's number, so the order must match ExitReason. A negative value turns
    // into a huge index and gives "UNKNOWN" as well.
    static constexpr std::array<std::string_view, 9> texts = {
        "NOT YET SET",      "SIM WAS CLOSED", "NEW FLIGHT",   "NEW SETTINGS", "USER CLOSED SIM",
        "SIMCONNECT ERROR", "READER ERROR",   "SYSTEM ERROR", "NEW VERSION"};
    const auto index = static_cast<std::size_t>(reason);
    return index < texts.size() ? texts[index] : "UNKNOWN";
}

bool gf_requestExit(ExitReason reason, int32_t delaySeconds) {
    bool expected = false;
    if (!stopClaimed.compare_exchange_strong(expected, true)) return false;
    exitReason.store(reason);
    exitDelay.store(delaySeconds);
    exitRequested.store(true);
    return true;
}

void gf_requestClose() {
    // Set before the claim is tried, so the close is noted even when another reason has won: after
    // a newSettings stop the reason stays, yet gf_resetExitState returns true.
    closeRequested.store(1);
    bool expected = false;
    if (!stopClaimed.compare_exchange_strong(expected, true)) {
        // Another requester has claimed the stop and publishes exitRequested after its reason.
        return;
    }
    // A reason set directly (an error of the start-up) stays.
    ExitReason unset = ExitReason::notYetSet;
    exitReason.compare_exchange_strong(unset, ExitReason::userClosedSim);
    exitRequested.store(true);
}

bool gf_stopPending() { return exitRequested.load() || closeRequested.load() != 0; }

bool gf_resetExitState() {
    const bool closeWasRequested = closeRequested.exchange(0) != 0;
    exitRequested.store(false);
    exitReason.store(ExitReason::notYetSet);
    // Released last: while the old claim stands no new request can write its reason, so the stores
    // above cannot wipe a new winner's values.
    stopClaimed.store(false);
    return closeWasRequested;
}

void gf_reportThreadError(std::string_view threadLabel, bool reader) {
    // The message is set even when another request already holds the claim; only the reason and
    // delay are then left as they are.
    gf_setStatusMessage(fmt::format("The {} has stopped with an error", threadLabel), true);
    if (reader) {
        gf_requestServiceRetry();
    } else {
        gf_requestExit(ExitReason::systemError, 0);
    }
}

int32_t gf_serviceRetryDelay() { return serviceRetryDelay.load(); }

// The run gets the delay read here and the doubled one is kept for the next: 15, 30, 60, 120, 240,
// then 300 instead of 480. A failed exchange reloads the delay, so a reset by gf_serviceAnswered
// in between is doubled from 15.
bool gf_requestServiceRetry() {
    int32_t delay = serviceRetryDelay.load();
    if (!gf_requestExit(ExitReason::readerError, delay)) return false;
    // Only the request that ends the run counts: later ones of the same run are no new retry.
    while (!serviceRetryDelay.compare_exchange_weak(delay, std::min(delay * 2, serviceRetryLongestDelay))) {
    }
    return true;
}

void gf_serviceAnswered() { serviceRetryDelay.store(serviceRetryFirstDelay); }

void gf_reportServiceRefusal(std::string_view text) {
    gf_setStatusError(text);
    gf_requestExit(ExitReason::systemError, 0);
}

std::filesystem::path gf_programFolder() {
    {
        std::lock_guard lock(folderMutex);
        if (!programFolderOverride.empty()) return programFolderOverride;
    }
    if (auto folder = platform::gf_executableFolder()) return *folder;
    return std::filesystem::current_path();
}

// An empty path lifts the override, and gf_programFolder looks up the executable's folder again.
void gf_setProgramFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(folderMutex);
    programFolderOverride = folder;
}

std::filesystem::path gf_getRoamingAppDataPath() {
    return lf_knownFolder(platform::KnownFolder::RoamingAppData, "Could not find the AppData path");
}
std::filesystem::path gf_getLocalAppDataPath() {
    return lf_knownFolder(platform::KnownFolder::LocalAppData, "Could not find the Local AppData path");
}

std::filesystem::path gf_dataFolder() {
    // Without a roaming folder the settings live in the relative folder "HMOR".
    auto roaming = gf_getRoamingAppDataPath();
    return roaming.empty() ? std::filesystem::path("HMOR") : roaming / "HMOR";
}

bool gf_shellOpen(const std::filesystem::path& path) {
    std::error_code ec;
    // With the error code a failed check counts as a missing path instead of throwing.
    if (!std::filesystem::exists(path, ec)) return false;
    return platform::ShellExecuteOpen(path);
}

void gf_initScanWorkers() {
    const auto hardware = std::thread::hardware_concurrency();
    scanWorkersMax.store(hardware > 0 ? static_cast<int32_t>(hardware) : 2);
    // Call this while no worker runs: one counted in before would still count itself off and take
    // the count below zero.
    scanWorkersActive.store(0);
}

bool gf_waitForScanWorkerSlot(const std::function<bool()>& stop) {
    std::unique_lock lock(scanWorkerMutex);
    for (;;) {
        // Asked before the slot test, so a stop wins over a free slot. It runs with
        // scanWorkerMutex held and must not call gf_scanWorkerEnded, which locks the same mutex.
        if (stop && stop()) return false;
        // Nothing is reserved here; the count rises only in gf_scanWorkerStarting.
        if (scanWorkersActive.load() < scanWorkersMax.load()) return true;
        scanWorkerEndedSignal.wait_for(lock, stopPollInterval);
    }
}

bool ScanWorkerWait::wait(const std::function<bool(std::chrono::milliseconds)>& ready,
                          const std::function<void()>& onSlow) {
    const auto slowAt = gf_steadyNow() + slowAfter_;
    bool reported = false;
    for (;;) {
        // Asked before the limit is tested, so a result that is already there is taken even after
        // the limit. Once a stop is pending it only polls, and the pause comes from gf_sleepFor on
        // the program's clock.
        if (ready(giveUpAt_ ? std::chrono::milliseconds(0) : stopPollInterval)) return true;
        const auto now = gf_steadyNow();
        // Set once and kept for later calls: with a stop seen at 2 s, this worker and the ones
        // after it share the limit at 7 s.
        if (!giveUpAt_ && gf_stopPending()) giveUpAt_ = now + scanStopWaitLimit;
        if (giveUpAt_) {
            if (now >= *giveUpAt_) {
                gaveUp_ = true;
                return false;
            }
            gf_sleepFor(stopPollInterval);
        } else if (!reported && now >= slowAt) {
            reported = true;
            if (onSlow) onSlow();
        }
    }
}

void gf_scanWorkerStarting() { scanWorkersActive.fetch_add(1); }

void gf_scanWorkerEnded() {
    {
        std::lock_guard lock(scanWorkerMutex);
        scanWorkersActive.fetch_sub(1);
    }
    scanWorkerEndedSignal.notify_all();
}

}  // namespace qdr
