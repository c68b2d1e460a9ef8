#pragma once
// What the aircraft database adds to a parked record: the head completed from the registration
// or callsign, and whether its type may be parked with the chosen aircraft kinds.
#include <string>

#include "traffic_service/traffic_reader.h"

namespace qdr {

void gf_completeParkedHead(ParkedTrafficRecord& record);
bool gf_parkedTypeAllowed(const std::string& type, const ParkedParseContext& context);

}  // namespace qdr
