#pragma once
// Warnings of the per-tick motion, at most one a second of each kind: a fault that repeats on
// every tick (or for many aircraft at once) must not flood the log.
#include <cstdint>
#include <string>

namespace qdr {

enum class MotionWarning : uint32_t { curve, segment, tick, count };

// Logs the warning unless one of its kind was logged less than 100 ticks ago; the next one
// logged says how many were left out.
void gf_motionWarning(MotionWarning kind, const std::string& text);

}  // namespace qdr
