/*
 * Draws whole numbers, signed variations and string orders from one generator per thread, so
 * callers need no lock. The generator is built and seeded on a thread's first draw.
 * gf_seedThreadRandom resets it for the calling thread alone, after which the same calls in the
 * same order repeat their results.
 */
#include "core/random.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

namespace qdr {

namespace {

// Seeded from the random device, the steady clock and the thread id, so two threads started
// in the same instant still draw different sequences.
std::mt19937 lf_makeEngine() {
    std::random_device device;
    const auto nanos = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    const auto threadHash = std::hash<std::thread::id>{}(std::this_thread::get_id());
    std::seed_seq seed{static_cast<uint32_t>(device()), static_cast<uint32_t>(nanos),
                       static_cast<uint32_t>(nanos >> 32), static_cast<uint32_t>(threadHash)};
    return std::mt19937(seed);
}

std::mt19937& lf_engine() {
    thread_local std::mt19937 engine = lf_makeEngine();
    return engine;
}

}  // namespace

uint64_t gf_random(uint64_t n) {
    if (n < 2) return 0;
    std::uniform_int_distribution<uint64_t> range(0, n - 1);
    return range(lf_engine());
}

double gf_varyByPercent(double value, double percent) {
    // The sign is drawn before the percent test, so a call with percent 0 still uses up one draw
    // and later results do not shift with the percent. Value 200 with 10 percent gives 180 or 220,
    // nothing in between.
    const bool minus = (lf_engine()() & 1U) != 0;
    if (percent <= 0.0) return value;
    const double delta = value * percent / 100.0;
    return minus ? value - delta : value + delta;
}

void gf_shuffleStrings(std::vector<std::string>& list) {
    if (list.size() < 2) return;
    std::shuffle(list.begin(), list.end(), lf_engine());
}

void gf_seedThreadRandom(uint32_t seed) { lf_engine().seed(seed); }

}  // namespace qdr
