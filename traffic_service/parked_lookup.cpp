#include "traffic_service/parked_lookup.h"

namespace qdr {

void gf_completeParkedHead(ParkedTrafficRecord&) {}

bool gf_parkedTypeAllowed(const std::string& type, const ParkedParseContext&) { return !type.empty(); }

}  // namespace qdr
