#pragma once
// Stand-ins for the records the livery matcher works on until their owners provide the full
// ones: the head of the AI traffic manager's aircraft record (TrafficAc, the common part of
// live and static aircraft) and the airport data's stand. Only the fields and labels the
// matcher and the livery logs use are here.
#include <cstdint>
#include <string>

#include "core/dbase_lookup.h"

namespace qdr {

struct TrafficAc {
    std::string airline;  // ICAO airline code; "PVT" for private aircraft
    std::string type;     // ICAO type designator
    std::string registration;
    std::string callsign;
    std::string origin;
    std::string destination;
    AcCategory category = acLight;
    uint8_t cargo = 0;
    // The chosen livery title, owned by the record so that it stays valid whatever happens to
    // the livery tables; empty means no livery.
    std::string title;
    uint8_t fsltl = 0;  // the title is one of the FSLTL package's

    // "{} {}": callsign, registration and route, then airline and type.
    std::string longLabel() const;
    // "{:8} {} {}": callsign, registration, airline and type.
    std::string shortLabel() const;
    // "{:3} {:4}": airline and type.
    std::string airlineTypeLabel() const;
    bool sameAirlineType(const TrafficAc& other) const {
        return airline == other.airline && type == other.type;
    }
};

struct Stand {
    std::string name;
    uint8_t cargo = 0;  // a cargo stand gets cargo aircraft
};

}  // namespace qdr
