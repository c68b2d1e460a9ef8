#pragma once
// Half-hour slot sets (48 bits, slot n starts n x 30 minutes after midnight UTC) and their texts.
#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace qdr {

using HalfHourSet = std::bitset<48>;

HalfHourSet gf_hours2bitset(std::string_view text);  // "3,7,12" or "14:20"; bad parts logged
std::optional<std::string> gf_bitset2hours(const HalfHourSet& set);  // only for consecutive slots

}  // namespace qdr
