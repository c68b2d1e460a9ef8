#pragma once
// Per-thread random numbers: each thread draws from its own Mersenne twister.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qdr {

uint64_t gf_random(uint64_t n);  // uniform in [0, n); 0 for n 0 or 1
double gf_varyByPercent(double value, double percent);
void gf_shuffleStrings(std::vector<std::string>& list);
// Shuffles a list in place with this thread's generator (Fisher-Yates over gf_random).
template <typename T>
void gf_shuffle(std::vector<T>& list) {
    for (std::size_t i = list.size(); i > 1; --i) std::swap(list[i - 1], list[gf_random(i)]);
}
// Replaces this thread's generator with one seeded by `seed` (repeatable tests).
void gf_seedThreadRandom(uint32_t seed);

}  // namespace qdr
