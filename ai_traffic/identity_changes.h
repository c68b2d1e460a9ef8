#pragma once
// Identity changes of a known live aircraft (callsign, registration, route) before a received
// record's position is applied.
#include "ai_traffic/traffic_ac.h"
#include "traffic_service/traffic_records.h"

namespace qdr {

// True when the record's position is to be applied.
bool lf_checkIdentityChanges(LiveAc& ac, TrafficRecord& record);

}  // namespace qdr
