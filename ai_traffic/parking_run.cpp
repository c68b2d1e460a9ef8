#include "ai_traffic/parking_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/app_shell.h"
#include "core/clock.h"
#include "core/log.h"
#include "platform/thread_name.h"
#include "traffic_service/traffic_reader.h"

namespace qdr {

namespace {

// One blocking step on a thread of its own and what it leaves for the engine thread.
class BackgroundStep {
public:
    using Work = std::function<std::function<void()>(std::stop_token)>;

    void start(Work work) {
        abandon();
        // An abandoned step has been asked to stop and ends within a moment; it must not overlap
        // the next one, which may write the same file.
        if (thread_.joinable()) thread_.join();
        auto slot = std::make_shared<Slot>();
        slot_ = slot;
        // On a clock that waits for busy threads, time stands still while the step works, as
        // it does while the engine thread works itself.
        thread_ = std::jthread(gf_clockedThreadBody([slot, work = std::move(work)](std::stop_token stop) {
            platform::gf_setThreadName("Parking step");
            std::function<void()> finish;
            try {
                finish = work(std::move(stop));
            } catch (const std::exception& e) {
                gf_logWarning(fmt::format("{}: {}", "parking background step", e.what()));
            }
            std::lock_guard lock(slot->mutex);
            slot->finish = std::move(finish);
            slot->done = true;
        }));
    }

    // What is to run on the engine thread once the step has ended (given out once).
    std::optional<std::function<void()>> take() {
        if (!slot_) return std::nullopt;
        std::function<void()> finish;
        {
            std::lock_guard lock(slot_->mutex);
            if (!slot_->done) return std::nullopt;
            finish = std::move(slot_->finish);
        }
        slot_.reset();
        thread_.join();  // past its last step already
        return finish;
    }

    bool waiting() const { return slot_ != nullptr; }

    // Asks the step to stop and forgets it, without waiting for it.
    void abandon() {
        if (thread_.joinable()) thread_.request_stop();
        slot_.reset();
    }

private:
    struct Slot {
        std::mutex mutex;
        bool done = false;
        std::function<void()> finish;
    };
    std::shared_ptr<Slot> slot_;
    std::jthread thread_;
};

ParkedTrafficFetch fetch;
std::function<void(bool)> waitingRun;
BackgroundStep backgroundStep;

}  // namespace

void gf_fetchParkedTrafficThen(std::function<void(bool received)> finish) {
    waitingRun = std::move(finish);
    fetch.start();
}

void gf_continueParkingRun() {
    if (auto finish = backgroundStep.take(); finish && *finish) (*finish)();
    if (!waitingRun) return;
    const ParkedTrafficFetch::State state = fetch.poll();
    if (state != ParkedTrafficFetch::State::pending) gf_finishParkingRunWith(state == ParkedTrafficFetch::State::received);
}

void gf_finishParkingRunWith(bool received) {
    if (!waitingRun) return;
    auto finish = std::exchange(waitingRun, nullptr);
    fetch.abandon();
    finish(received);
}

bool gf_parkingRunWaiting() { return static_cast<bool>(waitingRun) || backgroundStep.waiting(); }

void gf_abandonParkingRun() {
    waitingRun = nullptr;
    fetch.abandon();
    backgroundStep.abandon();
}

void gf_startBackgroundStep(std::function<std::function<void()>(std::stop_token)> work) {
    backgroundStep.start(std::move(work));
}

bool gf_awaitBackgroundStep(SteadyTime deadline) {
    constexpr auto lookEvery = std::chrono::milliseconds(100);
    for (;;) {
        if (auto finish = backgroundStep.take()) {
            if (*finish) (*finish)();
            return true;
        }
        if (!backgroundStep.waiting()) return true;
        const SteadyTime now = gf_steadyNow();
        if (gf_stopPending() || now >= deadline) return false;
        gf_sleepFor(std::min<std::chrono::nanoseconds>(lookEvery, deadline - now));
    }
}

}  // namespace qdr
