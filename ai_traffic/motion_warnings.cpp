/*
 * Gives each warning kind its own limiter, so a flood of one kind cannot hold back another; the
 * text reaches the log only when that limiter returns a line.
 */
#include "ai_traffic/motion_warnings.h"

#include <array>

#include "ai_traffic/rate_limited_log.h"
#include "core/log.h"

namespace qdr {

namespace {

constexpr int64_t warningInterval = 100;

// Engine thread only.
std::array<TickRateLimit, static_cast<std::size_t>(MotionWarning::count)> warningLimits;

}  // namespace

void gf_motionWarning(MotionWarning kind, const std::string& text) {
    if (auto line = warningLimits.at(static_cast<std::size_t>(kind)).admit(text, warningInterval, "second"))
        gf_logWarning(*line);
}

}  // namespace qdr
