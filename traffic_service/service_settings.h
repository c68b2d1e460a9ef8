#pragma once
// The settings the service client reads, taken together as one copy.
#include <cstdint>
#include <string>

namespace qdr {

struct ServiceSettings {
    bool airborneOnly = false;
    std::string blockCallsign;
    bool lightAircraft = true;
    bool highPerfAircraft = true;
    bool helicopters = true;
    bool parkTrafficOnly = false;
    int32_t maxFitHalfHours = 47;
};

ServiceSettings gf_serviceSettings();

}  // namespace qdr
