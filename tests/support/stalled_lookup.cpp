/*
 * Replaces getaddrinfo for the whole program and makes lookups of one host name hang while a
 * StalledLookup exists. The object and the replaced function meet in one process-wide state under
 * a mutex: the constructor arms it, lookups count themselves and wait, and the destructor releases
 * them.
 */
#include "tests/support/stalled_lookup.h"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#ifndef _WIN32
#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace hmor::test {

namespace {

struct LookupState {
    std::mutex mutex;
    std::condition_variable released;
    bool active = false;
    uint64_t generation = 0;  // moves on with every release, so a lookup of an earlier stall ends
    std::chrono::milliseconds limit{0};
    std::size_t begun = 0;
};

// Built on first use, so a lookup made during static initialization finds it ready.
LookupState& lf_state() {
    static LookupState state;
    return state;
}

}  // namespace

#ifdef _WIN32
bool StalledLookup::supported() { return false; }
#else
bool StalledLookup::supported() { return true; }
#endif

// The state is shared, so a second object would overwrite the limit and restart the count of the
// first.
StalledLookup::StalledLookup(std::chrono::milliseconds limit) {
    auto& state = lf_state();
    std::lock_guard lock(state.mutex);
    state.active = true;
    state.limit = limit;
    state.begun = 0;
}

StalledLookup::~StalledLookup() {
    auto& state = lf_state();
    std::lock_guard lock(state.mutex);
    state.active = false;
    // A lookup that began at generation 0 sees 1 and ends, even if a new stall is armed before it
    // wakes.
    ++state.generation;
    state.released.notify_all();
}

std::size_t StalledLookup::begun() const {
    auto& state = lf_state();
    std::lock_guard lock(state.mutex);
    return state.begun;
}

std::string StalledLookup::baseUrl(int port) { return std::string("http://") + hostName + ":" + std::to_string(port); }

}  // namespace hmor::test

#ifndef _WIN32
// Found before the C library's by every library of the program, libcurl's resolver thread among
// them.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
    using Lookup = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    // Asks for the next definition after this one; calling getaddrinfo by name would come straight
    // back here.
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    auto& state = hmor::test::lf_state();
    if (node != nullptr && std::strcmp(node, hmor::test::StalledLookup::hostName) == 0) {
        std::unique_lock lock(state.mutex);
        if (state.active) {
            const uint64_t generation = state.generation;
            ++state.begun;
            state.released.wait_for(lock, state.limit, [&] { return state.generation != generation; });
        }
        // Without a live object the name fails at once, and it is never passed on to the real
        // resolver.
        return EAI_AGAIN;
    }
    return next(node, service, hints, res);
}
#endif
