#include "tests/support/stepped_clock.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace hmor::test {

namespace {

using RealClock = std::chrono::steady_clock;

// A busy thread that has not come back for this long (real time) is taken to wait for something
// outside the clock; time then moves on without it, so a test can fail but never hang. The limit
// is generous: on a loaded machine a request or a tick under the sanitizers can take seconds.
constexpr auto defaultStallLimit = std::chrono::seconds(20);
constexpr auto recheck = std::chrono::milliseconds(20);

}  // namespace

struct SteppedClock::State {
    struct Participant {
        bool sleeping = false;
        int64_t wakeAt = 0;
        RealClock::time_point busySince = RealClock::now();
    };

    std::mutex mutex;
    std::condition_variable changed;
    int64_t nowNs = 0;
    bool advancing = false;
    std::unordered_map<std::thread::id, Participant> participants;
    std::set<std::thread::id> excluded;
    // Threads being started (by ticket), held as busy from their start until they enter.
    std::map<uint64_t, RealClock::time_point> starting;
    uint64_t lastTicket = 0;
    int64_t stepNs = 0;
    bool busyHoldsTime = true;
    RealClock::duration stallLimit = defaultStallLimit;
    std::function<void(qdr::SteadyTime)> hook;

    void leave(std::thread::id id) {
        {
            std::lock_guard lock(mutex);
            participants.erase(id);
        }
        changed.notify_all();
    }

    // Under the lock: whether time may move now, and to when.
    bool mayAdvance(int64_t& to) {
        if (advancing) return false;
        int64_t earliest = std::numeric_limits<int64_t>::max();
        const auto realNow = RealClock::now();
        for (const auto& [ticket, since] : starting) {
            if (busyHoldsTime && realNow - since < stallLimit) return false;
        }
        for (const auto& [id, p] : participants) {
            if (!p.sleeping) {
                if (busyHoldsTime && realNow - p.busySince < stallLimit) return false;
                continue;
            }
            earliest = std::min(earliest, p.wakeAt);
        }
        // A sleeper whose time has come has not woken yet: it goes first.
        if (earliest == std::numeric_limits<int64_t>::max() || earliest <= nowNs) return false;
        to = earliest;
        return true;
    }

    // Moves time to `to`, running the hook at each step on the way, outside the lock.
    void advance(std::unique_lock<std::mutex>& lock, int64_t to) {
        advancing = true;
        while (nowNs < to) {
            int64_t next = to;
            if (hook && stepNs > 0) next = std::min(to, (nowNs / stepNs + 1) * stepNs);
            nowNs = next;
            if (hook && stepNs > 0 && next % stepNs == 0) {
                const auto callback = hook;
                lock.unlock();
                callback(qdr::SteadyTime{std::chrono::nanoseconds{next}});
                lock.lock();
            }
        }
        advancing = false;
        changed.notify_all();
    }
};

namespace {

// Leaves every clock the thread took part in when the thread ends. The thread's membership
// belongs to a thread-specific key, whose destructor runs as the thread ends: a thread_local
// object would not do on Windows, where the runtime frees a thread's thread-local storage
// before it runs the destructors of the objects in it.
struct Membership {
    std::vector<std::weak_ptr<SteppedClock::State>> clocks;
    ~Membership() {
        for (const auto& weak : clocks) {
            if (auto state = weak.lock()) state->leave(std::this_thread::get_id());
        }
    }
};

pthread_key_t lf_membershipKey() {
    static const pthread_key_t key = [] {
        pthread_key_t created{};
        pthread_key_create(&created, [](void* membership) {
            const std::unique_ptr<Membership> owned(static_cast<Membership*>(membership));
        });
        return created;
    }();
    return key;
}

Membership& lf_membership() {
    auto* membership = static_cast<Membership*>(pthread_getspecific(lf_membershipKey()));
    if (membership == nullptr) {
        auto owned = std::make_unique<Membership>();
        pthread_setspecific(lf_membershipKey(), owned.get());
        membership = owned.release();  // the key's destructor owns it from here
    }
    return *membership;
}

// A thread being started holds time as a busy participant does, from its start on; entering
// makes it a participant, busy until its first sleep.
class SteppedTicket final : public qdr::ThreadTicket {
public:
    explicit SteppedTicket(std::shared_ptr<SteppedClock::State> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        id_ = ++state_->lastTicket;
        state_->starting.emplace(id_, RealClock::now());
    }
    ~SteppedTicket() override { leaveStarting(); }
    SteppedTicket(const SteppedTicket&) = delete;
    SteppedTicket& operator=(const SteppedTicket&) = delete;

    void enter() override {
        {
            std::lock_guard lock(state_->mutex);
            auto [it, added] = state_->participants.try_emplace(std::this_thread::get_id());
            if (added) lf_membership().clocks.push_back(state_);
            it->second.sleeping = false;
            it->second.busySince = RealClock::now();
        }
        leaveStarting();
    }

private:
    void leaveStarting() {
        {
            std::lock_guard lock(state_->mutex);
            state_->starting.erase(id_);
        }
        state_->changed.notify_all();
    }

    std::shared_ptr<SteppedClock::State> state_;
    uint64_t id_ = 0;
};

}  // namespace

SteppedClock::SteppedClock() : state_(std::make_shared<State>()) {}

SteppedClock::~SteppedClock() = default;

qdr::SteadyTime SteppedClock::now() {
    std::lock_guard lock(state_->mutex);
    return qdr::SteadyTime{std::chrono::nanoseconds{state_->nowNs}};
}

void SteppedClock::sleepUntil(qdr::SteadyTime until) {
    auto& s = *state_;
    const auto id = std::this_thread::get_id();
    const int64_t target = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
    std::unique_lock lock(s.mutex);
    if (s.excluded.contains(id)) {
        lock.unlock();
        std::this_thread::yield();
        return;
    }
    auto [it, added] = s.participants.try_emplace(id);
    if (added) lf_membership().clocks.push_back(state_);
    it->second.sleeping = true;
    it->second.wakeAt = target;
    while (s.nowNs < target) {
        int64_t to = 0;
        if (s.mayAdvance(to)) {
            s.advance(lock, to);
            continue;
        }
        s.changed.wait_for(lock, recheck);
    }
    auto& self = s.participants[id];
    self.sleeping = false;
    self.busySince = RealClock::now();
}

std::shared_ptr<qdr::ThreadTicket> SteppedClock::admitThread() { return std::make_shared<SteppedTicket>(state_); }

void SteppedClock::setStepHook(std::chrono::nanoseconds step, std::function<void(qdr::SteadyTime)> hook) {
    std::lock_guard lock(state_->mutex);
    state_->stepNs = step.count();
    state_->hook = std::move(hook);
}

void SteppedClock::excludeThisThread() {
    std::lock_guard lock(state_->mutex);
    state_->excluded.insert(std::this_thread::get_id());
    state_->participants.erase(std::this_thread::get_id());
}

void SteppedClock::setStallLimit(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(state_->mutex);
        state_->stallLimit = limit;
    }
    state_->changed.notify_all();
}

void SteppedClock::letTimePassBusyThreads(bool pass) {
    {
        std::lock_guard lock(state_->mutex);
        state_->busyHoldsTime = !pass;
    }
    state_->changed.notify_all();
}

std::chrono::nanoseconds SteppedClock::elapsed() {
    std::lock_guard lock(state_->mutex);
    return std::chrono::nanoseconds{state_->nowNs};
}

}  // namespace hmor::test
