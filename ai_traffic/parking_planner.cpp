#include "ai_traffic/parking_planner.h"

namespace qdr {

void lf_checkMaxPark(uint8_t) {}

}  // namespace qdr
