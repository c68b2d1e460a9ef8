#pragma once
// A received position of a known live aircraft into its position stream.
#include "ai_traffic/traffic_ac.h"

namespace qdr {

void decodeExisting(LiveAc& ac, const StreamEntry& entry);

}  // namespace qdr
