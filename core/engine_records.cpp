/*
 * Builds the log labels of an aircraft; field widths are minimums, so longer values are printed
 * whole and shift the columns.
 */
#include "core/engine_records.h"

#include <fmt/format.h>

namespace qdr {

std::string TrafficAc::airlineTypeLabel() const { return fmt::format("{:3} {:4}", airline, type); }

std::string TrafficAc::longLabel() const {
    return fmt::format("{} {} {}-{} {}", callsign, registration, origin, destination, airlineTypeLabel());
}

std::string TrafficAc::shortLabel() const {
    return fmt::format("{:8} {} {}", callsign, registration, airlineTypeLabel());
}

}  // namespace qdr
