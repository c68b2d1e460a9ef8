#pragma once
// What one reply's live arrays are checked against, taken once per reply.
#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "traffic_service/reader_inputs.h"

namespace qdr {

struct LiveParseContext {
    int32_t qnh = 1013;
    double referenceElevation = -1000.0;  // the park airport file's elevation, or -1000 when unknown
    LatLon queryCentre;
    double rangeNm = 0.0;
    bool parkAirportSet = false;
    LatLon parkAirportPosition;
    double parkAirportElevation = 0.0;
    bool airborneOnly = false;
    std::string blockCallsign;
    // The airfields of the airports database around the query centre (the park airport counts
    // as one too).
    std::vector<FieldElevation> fields;
};

}  // namespace qdr
