/*
 * Thins out repeated log lines: gf_logRule asks the slot of its rule, found by the enum value,
 * whether a text may go out, and a refused text only raises a count that the next admitted one
 * reports.
 */
#include "ai_traffic/rate_limited_log.h"

#include <fmt/format.h>

#include <array>

#include "ai_traffic/engine_lists.h"
#include "core/log.h"

namespace qdr {

namespace {

// At 100 ticks a second this is the minute that gf_logRule names in its text, so both change
// together.
constexpr int64_t ruleIntervalTicks = 60 * 100;

std::array<TickRateLimit, static_cast<std::size_t>(EngineRule::count)> ruleLimits;

}  // namespace

std::optional<std::string> TickRateLimit::admit(const std::string& text, int64_t intervalTicks,
                                                std::string_view period) {
    const int64_t now = tickCounter.load(std::memory_order_relaxed);
    // A tick counter below the last one means a new run.
    if (lastTick_ && now >= *lastTick_ && now - *lastTick_ < intervalTicks) {
        ++leftOut_;
        return std::nullopt;
    }
    std::string line = leftOut_ > 0 ? fmt::format("{} ({} more like it in the last {})", text, leftOut_, period) : text;
    lastTick_ = now;
    leftOut_ = 0;
    return line;
}

void gf_logRule(EngineRule rule, const std::string& text) {
    if (auto line = ruleLimits.at(static_cast<std::size_t>(rule)).admit(text, ruleIntervalTicks, "minute"))
        gf_log(*line);
}

void gf_resetRuleLog() { ruleLimits = {}; }

}  // namespace qdr
