/*
 * Rates how well the flights remembered in standList cover its stands, with one factor for options
 * whose real is 1 and one for 0, and formats the pair as text. Each stand is scored per kind, and
 * the weighted average of the scores is scaled to 0 to 100.
 */
#include "airports/quality.h"

#include <fmt/format.h>

#include <algorithm>
#include <bitset>
#include <cmath>

#include "airports/stands.h"

namespace qdr {

namespace {

constexpr double factorScale = 0.00625;

// Ordinary stands (a few tens of metres) always weigh 0.3: the thresholds are nautical miles.
double lf_standWeight(const Stand& stand) {
    if (stand.radius <= 7.0) return 0.3;
    if (stand.radius <= 10.0) return 1.5;
    return 1.0;
}

// The score of one kind of flight at a stand; 0 when it has none.
double lf_kindScore(const Stand& stand, uint32_t real) {
    int64_t flights = 0;
    int64_t halfHours = 0;
    std::bitset<8> days;
    for (const auto& option : stand.options) {
        if (option.id == 0 || option.real != real) continue;
        ++flights;
        halfHours += static_cast<int64_t>(option.hours.count());
        // The range check keeps set() from throwing on a day outside the bitset.
        if (option.day >= 1 && option.day <= 7) days.set(option.day);
    }
    if (flights == 0) return 0.0;
    // One flight on one day with 48 half hours scores 20 + 10000 + 100 + 96 = 10216, which alone
    // gives factor 64.
    return static_cast<double>(std::min<int64_t>(20 * flights, 4000) + 10000 +
                               100 * static_cast<int64_t>(days.count()) + 2 * std::min<int64_t>(halfHours, 600));
}

int32_t lf_factor(double sum, double totalWeight) {
    return static_cast<int32_t>(std::clamp(std::round(sum / totalWeight * factorScale), 0.0, 100.0));
}

}  // namespace

QualityFactors gf_qualityFactors() {
    // Options with id 0 count here though they score nothing, so the total weight is above zero
    // whenever the division is reached.
    const bool anyFlight =
        std::any_of(standList.begin(), standList.end(), [](const Stand& stand) { return !stand.options.empty(); });
    if (!anyFlight) return {};
    double totalWeight = 0.0;
    double realSum = 0.0;
    double softSum = 0.0;
    for (const auto& stand : standList) {
        const double weight = lf_standWeight(stand);
        // Stands without flights add weight too and so pull both factors down.
        totalWeight += weight;
        realSum += weight * lf_kindScore(stand, 1);
        softSum += weight * lf_kindScore(stand, 0);
    }
    return {lf_factor(realSum, totalWeight), lf_factor(softSum, totalWeight)};
}

std::string gf_qualityLabel(const QualityFactors& factors) {
    if (factors.real < 0 && factors.soft < 0) return "  ";
    // The soft factor is shown only while the real one is below 45.
    if (factors.real < 45) return fmt::format("{:2}/{:2}", factors.real, factors.soft);
    return fmt::format("{:2}", factors.real);
}

}  // namespace qdr
