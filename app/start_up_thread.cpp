#include "app/start_up_thread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "app/start_up.h"
#include "core/clock.h"
#include "platform/thread_name.h"

namespace qdr {

namespace {

std::mutex bodyMutex;
StartUpBody installedBody = lf_startUpHMOR;
ThreadStarter threadStarter;

struct Slot {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
};
Slot slot;  // GUI thread only

enum class Ending { askToStop, waitOnly };

void lf_join(Slot& held, Ending ending) {
    if (!held.thread.joinable()) return;
    if (ending == Ending::askToStop) held.thread.request_stop();
    // The thread may send to this thread's windows before it ends: answer while waiting.
    while (!held.finished->load()) {
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_SENDMESSAGE) == WAIT_OBJECT_0) {
            MSG message{};
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
    held.thread.join();
}

}  // namespace

void gf_setStartUpBody(StartUpBody body) {
    std::lock_guard lock(bodyMutex);
    installedBody = body ? std::move(body) : StartUpBody(lf_startUpHMOR);
}

void gf_setThreadStarterForTests(ThreadStarter starter) {
    std::lock_guard lock(bodyMutex);
    threadStarter = std::move(starter);
}

void gf_startStartUpThread() {
    // Only the close-down of the held thread's run posts a new start, as its last step: that
    // thread is waited for, never asked to stop, since for the real start-up a stop is the close
    // button, which would end the new run before it began.
    lf_join(slot, Ending::waitOnly);
    StartUpBody body;
    ThreadStarter starter;
    {
        std::lock_guard lock(bodyMutex);
        body = installedBody;
        starter = threadStarter;
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto run = gf_clockedThreadBody([body = std::move(body), finished](std::stop_token stop) {
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag.store(true); }
        } done{*finished};
        platform::gf_setThreadName("Start-up/engine");
        body(stop);
    });
    slot.thread = starter ? starter(std::move(run)) : std::jthread(std::move(run));
    slot.finished = std::move(finished);
}

void gf_joinStartUpThread() { lf_join(slot, Ending::askToStop); }

}  // namespace qdr
