#pragma once
// The quality factors of the park airport's stands: how well they are furnished with real and
// with soft remembered flights, each 0..100, or -1 when the list holds no flight at all.
#include <cstdint>
#include <string>

namespace qdr {

struct QualityFactors {
    int32_t real = -1;
    int32_t soft = -1;
    bool operator==(const QualityFactors&) const = default;
};

// Over standList; no side effects.
QualityFactors gf_qualityFactors();
// Two blanks when both are negative; "{:2}/{:2}" while the real factor is below 45; else "{:2}".
std::string gf_qualityLabel(const QualityFactors& factors);

}  // namespace qdr
