// The message queue of each thread: posted messages in order, the quit flag, paints when the
// queue is empty, and messages sent from other threads, which run on the owner thread while
// it takes messages (or waits in a send of its own).
#include <cstdio>
#include <map>

#include "platform/emulation/win32_internal.h"

namespace qdr::win32 {

using namespace detail;

namespace detail {

namespace {

// Gives each thread a queue on first use and moves messages between threads through it. Posts
// append to the owner's queue and return, while a send to another thread puts a shared record in
// the owner's inbox and waits until the owner has run it. Taking a message runs the inbox first,
// then looks for a post, a quit and a paint, and otherwise sleeps. A queue's mutex guards its
// lists and flags, and wake() under that mutex announces a change. No code here holds two queue
// mutexes at once, nor any lock while a window procedure runs.
std::mutex threadsMutex;
// Weak, so the registry does not keep the queue of an ended thread alive; the thread's holder and
// its windows own it.
std::map<DWORD, std::weak_ptr<ThreadQueue>> threadQueues;
DWORD nextThreadId = 1;

std::mutex watchdogMutex;
// Zero or less switches the watchdog off, and a send then waits without limit.
std::chrono::milliseconds watchdogTimeout{0};
SendWatchdogHandler watchdogHandler;

// Ends a sent message: the result goes back to the sender, who is woken.
void lf_complete(SentMessage& sent, LRESULT result) {
    // The sender waits on its own mutex, so result and done are written under that one, not the
    // owner's.
    std::lock_guard lock(sent.sender->mutex);
    sent.result = result;
    sent.done = true;
    sent.sender->wake();
}

// Holds the thread's queue; when the thread ends, messages still sent to it end with 0.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    // Runs when the thread ends, since the holder is thread_local. A thread that never asked for
    // its queue has nothing to undo.
    ~QueueHolder() {
        if (!queue) return;
        std::deque<std::shared_ptr<SentMessage>> orphans;
        {
            std::lock_guard lock(queue->mutex);
            // Set under the same lock that empties the inbox: a sender either sees the dead queue
            // and gives up, or its message is among the orphans and gets an answer.
            queue->alive = false;
            orphans.swap(queue->inbox);
            queue->wake();
        }
        // Done after the queue's own mutex is released, because lf_complete locks the sender's.
        for (auto& sent : orphans) lf_complete(*sent, 0);
        std::lock_guard lock(threadsMutex);
        threadQueues.erase(queue->threadId);
    }
};

thread_local QueueHolder currentHolder;

// Runs every message that other threads have sent to this thread's windows.
void lf_runSentMessages(ThreadQueue& queue) {
    // The inbox is looked at afresh each round, so messages that arrive while a procedure runs are
    // handled too.
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.inbox.empty()) return;
            sent = queue.inbox.front();
            queue.inbox.pop_front();
            // Marked under the owner's mutex, where lf_withdraw reads it, so a message is either
            // run or taken back, never both.
            sent->taken = true;
        }
        const LRESULT result = lf_callWindow(sent->window, sent->message, sent->wParam, sent->lParam);
        lf_complete(*sent, result);
    }
}

// Hands out copies, so the handler can be called without watchdogMutex held.
std::pair<std::chrono::milliseconds, SendWatchdogHandler> lf_watchdog() {
    std::lock_guard lock(watchdogMutex);
    return {watchdogTimeout, watchdogHandler};
}

// Takes the sent message back when its owner has not started it; true when taken back.
bool lf_withdraw(ThreadQueue& owner, const std::shared_ptr<SentMessage>& sent) {
    std::lock_guard lock(owner.mutex);
    if (sent->taken) return false;
    std::erase(owner.inbox, sent);
    return true;
}

LRESULT lf_sendAcross(const std::shared_ptr<ThreadQueue>& owner, HWND window, UINT message, WPARAM wParam,
                      LPARAM lParam) {
    auto self = lf_currentQueue();
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = self;
    {
        std::lock_guard lock(owner->mutex);
        if (!owner->alive) return 0;
        owner->inbox.push_back(sent);
        owner->wake();
    }
    // Read once per send; a later change of the watchdog affects only later sends.
    const auto [timeout, handler] = lf_watchdog();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::unique_lock lock(self->mutex);
        if (sent->done) return sent->result;
        if (!self->inbox.empty()) {
            // Sends to this thread run while it waits, so two threads that send to each other
            // do not block each other.
            lock.unlock();
            lf_runSentMessages(*self);
            continue;
        }
        // The same two conditions that the top of the loop acts on, so each wake-up with a true
        // result leads to a return or to running the inbox.
        const auto ready = [&] { return sent->done || !self->inbox.empty(); };
        if (timeout.count() <= 0) {
            self->changed.wait(lock, ready);
            continue;
        }
        if (self->changed.wait_until(lock, deadline, ready)) continue;
        // lf_withdraw locks the owner's mutex. If two threads sending to each other kept their own
        // locked here, each could wait for the other's.
        lock.unlock();
        if (lf_withdraw(*owner, sent)) {
            char report[160];
            std::snprintf(report, sizeof report,
                          "SendMessageW: the thread of window %p did not take message 0x%04X within %lld ms",
                          static_cast<const void*>(window), message, static_cast<long long>(timeout.count()));
            handler(report);
            return 0;
        }
        // The owner has started the message, so a slow procedure is not reported. With a timeout
        // of 500 ms, a message taken after 400 ms that runs for 2 s is checked at 500, 1000 and so
        // on, and the send returns its result after about 2400 ms.
        deadline = std::chrono::steady_clock::now() + timeout;
    }
}

// The next message for the calling thread: sent messages run first, then posted messages in
// order, then the quit, then paints. False when there is none and `wait` is not set.
bool lf_nextMessage(MSG& out, bool remove, bool wait) {
    auto queue = lf_currentQueue();
    for (;;) {
        lf_runSentMessages(*queue);
        uint64_t seen = 0;
        {
            std::lock_guard lock(queue->mutex);
            // A message sent since the call above still goes ahead of the posted ones, so the
            // round starts again.
            if (!queue->inbox.empty()) continue;
            if (!queue->posted.empty()) {
                out = queue->posted.front();
                if (remove) queue->posted.pop_front();
                return true;
            }
            if (queue->quitPosted) {
                out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0, 0, {0, 0}};
                if (remove) queue->quitPosted = false;
                return true;
            }
            // Noted under the lock that found the queue empty. Any event after this point, even
            // during the search for a paint, makes the count differ, and the wait below returns at
            // once.
            seen = queue->wakeCount;
        }
        // Paints are not queued but looked up, with the queue's mutex released; the remove flag
        // plays no part for them.
        if (HWND window = lf_windowToPaint(*queue)) {
            out = MSG{window, WM_PAINT, 0, 0, 0, {0, 0}};
            return true;
        }
        if (!wait) return false;
        std::unique_lock lock(queue->mutex);
        queue->idle = true;
        // Idle holds only for this count. If seen is 7 and a post raises the count to 8,
        // gf_waitUntilIdle no longer takes the thread for idle, even before it has woken.
        queue->idleMark = seen;
        queue->changed.notify_all();
        queue->changed.wait(lock, [&] { return queue->wakeCount != seen; });
        queue->idle = false;
    }
}

}  // namespace

// The caller holds the queue's mutex, as the count is a plain integer. All waiters are notified
// because the owner and threads in gf_waitUntilIdle share one condition variable.
void ThreadQueue::wake() {
    ++wakeCount;
    changed.notify_all();
}

std::shared_ptr<ThreadQueue> lf_currentQueue() {
    // The holder belongs to this thread alone, so only the first call needs the lock, for the id
    // counter and the registry.
    if (!currentHolder.queue) {
        std::lock_guard lock(threadsMutex);
        currentHolder.queue = std::make_shared<ThreadQueue>(nextThreadId++);
        threadQueues[currentHolder.queue->threadId] = currentHolder.queue;
    }
    return currentHolder.queue;
}

std::shared_ptr<ThreadQueue> lf_queueOfThread(DWORD threadId) {
    std::lock_guard lock(threadsMutex);
    const auto it = threadQueues.find(threadId);
    // Null for an unknown id and also for a queue that no one owns any more.
    return it == threadQueues.end() ? nullptr : it->second.lock();
}

bool lf_post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> owner;
    {
        std::lock_guard lock(windowMutex);
        const Window* target = lf_findWindow(window);
        if (target == nullptr) return false;
        owner = target->owner;
    }
    // windowMutex is already released here; the shared pointer keeps the queue valid even if the
    // window goes away in between.
    std::lock_guard lock(owner->mutex);
    if (!owner->alive) return false;
    owner->posted.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    owner->wake();
    return true;
}

}  // namespace detail

// Creates the queue if needed, so a thread that has asked for its id can receive thread messages.
DWORD GetCurrentThreadId() { return lf_currentQueue()->threadId; }

BOOL GetMessageW(LPMSG message, HWND /*window*/, UINT /*filterMin*/, UINT /*filterMax*/) {
    lf_nextMessage(*message, true, true);
    // The message is filled in for the quit as well, with the exit code in wParam.
    return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG message, HWND /*window*/, UINT /*filterMin*/, UINT /*filterMax*/, UINT removeMessage) {
    if ((removeMessage & PM_QS_SENDMESSAGE) != 0) {
        // Only the sent messages are wanted: they run, nothing is returned.
        lf_runSentMessages(*lf_currentQueue());
        return FALSE;
    }
    return lf_nextMessage(*message, (removeMessage & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* /*message*/) { return FALSE; }

LRESULT DispatchMessageW(const MSG* message) {
    // Messages posted to a thread carry no window, so they end here; a loop that wants them must
    // look at them before dispatching.
    if (message == nullptr || message->hwnd == nullptr) return 0;
    return lf_callWindow(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr) {
        // Asking for the id also makes the queue, so the lookup by id finds one even on a thread's
        // first call.
        PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
        return TRUE;
    }
    if (lf_post(window, message, wParam, lParam)) return TRUE;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    auto queue = lf_queueOfThread(threadId);
    if (!queue) return FALSE;
    std::lock_guard lock(queue->mutex);
    queue->posted.push_back(MSG{nullptr, message, wParam, lParam, 0, {0, 0}});
    queue->wake();
    return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> owner;
    {
        std::lock_guard lock(windowMutex);
        const Window* target = lf_findWindow(window);
        if (target == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        owner = target->owner;
    }
    // Within one thread the procedure is called directly, ahead of messages already posted.
    // Waiting for its own inbox would gain nothing, as the same thread would have to run it.
    if (owner == lf_currentQueue()) return lf_callWindow(window, message, wParam, lParam);
    return lf_sendAcross(owner, window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    auto queue = lf_currentQueue();
    std::lock_guard lock(queue->mutex);
    // A flag rather than a message, so what is already posted is still delivered first. A second
    // call before the quit is taken only replaces the exit code.
    queue->quitPosted = true;
    queue->quitCode = exitCode;
    queue->wake();
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* /*handles*/, BOOL /*waitAll*/, DWORD milliseconds,
                                DWORD wakeMask) {
    if (count != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0xFFFFFFFF;
    }
    auto queue = lf_currentQueue();
    std::unique_lock lock(queue->mutex);
    // Sent messages end the wait whatever the mask says; posts and the quit count only when the
    // mask has a bit besides QS_SENDMESSAGE. Nothing is taken from the queue here.
    const auto input = [&] {
        if (!queue->inbox.empty()) return true;
        return (wakeMask & ~QS_SENDMESSAGE) != 0 && (!queue->posted.empty() || queue->quitPosted);
    };
    // Handled apart because wait_for would treat INFINITE as a finite number of milliseconds.
    if (milliseconds == INFINITE) {
        queue->changed.wait(lock, input);
        return WAIT_OBJECT_0;
    }
    return queue->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), input) ? WAIT_OBJECT_0
                                                                                          : WAIT_TIMEOUT;
}

std::optional<int> gf_pumpUntilIdle() {
    MSG message{};
    // Messages posted by the procedures it calls are pumped as well, so it stops only once none
    // are left or a quit arrives.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return static_cast<int>(message.wParam);
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return std::nullopt;
}

bool gf_waitUntilIdle(HWND window, std::chrono::milliseconds timeout) {
    std::shared_ptr<ThreadQueue> owner;
    {
        std::lock_guard lock(windowMutex);
        const Window* target = lf_findWindow(window);
        if (target == nullptr) return false;
        owner = target->owner;
    }
    std::unique_lock lock(owner->mutex);
    return owner->changed.wait_for(lock, timeout, [&] {
        // An ended thread counts as idle, while one that waits inside a send does not, since only
        // lf_nextMessage sets the flag. Called on the window's own thread this runs into the
        // timeout, as that thread cannot go idle while it waits here.
        return !owner->alive || (owner->idle && owner->idleMark == owner->wakeCount);
    });
}

// A positive timeout needs a handler that can be called, because lf_sendAcross calls it without a
// check, on the thread that is sending.
void gf_setSendWatchdog(std::chrono::milliseconds timeout, SendWatchdogHandler onTimeout) {
    std::lock_guard lock(watchdogMutex);
    watchdogTimeout = timeout;
    watchdogHandler = std::move(onTimeout);
}

void gf_clearSendWatchdog() { gf_setSendWatchdog(std::chrono::milliseconds(0), {}); }

// Used as the watchdog's handler, this ends the process before the stuck send can return 0 to its
// caller.
void gf_abortOnStuckSend(const std::string& report) {
    std::fprintf(stderr, "%s\n", report.c_str());
    std::abort();
}

}  // namespace qdr::win32
