#pragma once
// The median of a few values kept in a fixed array: the middle one, the upper of the two
// middles of an even count.
#include <algorithm>
#include <array>
#include <cstddef>

namespace qdr {

// The median of the first `count` values (one at least) of the array, which it takes by copy.
template <typename T, std::size_t N>
T gf_medianOfFirst(std::array<T, N> values, std::size_t count) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(count / 2);
    std::nth_element(values.begin(), middle, values.begin() + static_cast<std::ptrdiff_t>(count));
    return *middle;
}

}  // namespace qdr
