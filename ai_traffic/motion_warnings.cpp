#include "ai_traffic/motion_warnings.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "ai_traffic/engine_lists.h"
#include "core/log.h"

namespace qdr {

namespace {

constexpr int64_t warningInterval = 100;

struct WarningState {
    std::optional<int64_t> lastTick;
    int64_t leftOut = 0;
};

// Engine thread only.
std::array<WarningState, static_cast<std::size_t>(MotionWarning::count)> warningStates;

}  // namespace

void gf_motionWarning(MotionWarning kind, const std::string& text) {
    WarningState& state = warningStates.at(static_cast<std::size_t>(kind));
    const int64_t now = tickCounter.load(std::memory_order_relaxed);
    // A tick counter below the last one means a new run.
    if (state.lastTick && now >= *state.lastTick && now - *state.lastTick < warningInterval) {
        ++state.leftOut;
        return;
    }
    if (state.leftOut > 0)
        gf_logWarning(fmt::format("{} ({} more like it in the last second)", text, state.leftOut));
    else
        gf_logWarning(text);
    state.lastTick = now;
    state.leftOut = 0;
}

}  // namespace qdr
