#pragma once
// The records the live traffic service's JSON arrays turn into: TrafficRecord for a live
// aircraft (a head of texts, then the numeric TrafficSample) and ParkedTrafficRecord for a
// parked one, and the readers of single array values that both parsers share.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine_shared.h"

namespace qdr {

// The service's surface flag of a record (index 14): set on the ground, clear in the air, absent
// where the record has none.
enum class SurfaceFlag : uint8_t { absent, clear, set };

struct TrafficSample {
    double latitude = 0.0;
    double longitude = 0.0;
    double altitudeFt = 0.0;  // true altitude (the QNH's standard atmosphere) where barometric; 0 on the ground or when none was sent
    double groundSpeedKt = 0.0;
    double headingDeg = 0.0;
    double verticalRateFpm = 0.0;
    double trueAirspeedKt = 0.0;
    int64_t playTick = 0;  // engine tick at which the sample is to be shown; set by the engine
    bool airborne = false;
    bool engineMark = false;
    bool trueHeadingSeen = false;
    std::optional<double> bankRad;
    std::optional<double> trueHeadingRad;
    double dataTime = 0.0;  // epoch seconds
    uint32_t trafficId = 0;
    // The record came without an altitude: airborne and altitudeFt are a guess, which the
    // aircraft's records before and after it replace.
    bool altitudeMissing = false;
    // Multilateration: the ground speed and course are made from the positions, which jump.
    bool mlat = false;
    // The elevation of the airfield the record was measured against, when one lies near.
    std::optional<double> fieldElevationFt;
    // As sent, by any source (FLARM's records set it as others do).
    SurfaceFlag surfaceFlag = SurfaceFlag::absent;
    // Received from FLARM: its altitude is its own (by satellite), not barometric.
    bool flarm = false;
    // The altitude received, after the QNH correction where it is barometric, whether the parser
    // took the record for the ground or not: what it says of its height (above the airfield it was
    // measured against, or above the aircraft's own readings on the ground). None without an
    // altitude, and for a surface position.
    std::optional<double> altitudeReadFt;
    // The altitude came as a multiple of 100 ft: its steps may be that coarse.
    bool coarseAltitude = false;
    // The record came without its ground speed (groundSpeedKt reads 0).
    bool groundSpeedMissing = false;
    // The record came without its vertical rate (verticalRateFpm reads 0).
    bool verticalRateMissing = false;
};

// The head shared by live and parked records and copied by the engine into its aircraft record.
struct TrafficHead {
    std::string airline;
    std::string type;
    std::string origin;
    std::string destination;
    std::string callsign;
    std::string initialCallsign;
    std::string secondCallsign;
    std::string registration;
    uint8_t headMark = 0;
};

struct TrafficRecord : TrafficHead {
    TrafficSample sample;
};

struct ParkedTrafficRecord : TrafficHead {
    double latitude = 0.0;
    double longitude = 0.0;
    uint32_t trafficId = 0;
    int32_t halfHourSlot = -1;  // of the data time, 0..47; -1 when it cannot be converted
    std::string standName;  // as the service sends it ("EGLL_511"); see gf_parkedStandName
};

// One value of a record array: a number (floating-point as is, integers converted, anything
// else 0) or a string (anything else empty). An index past the end reads as null.
double gf_jsonNumber(const nlohmann::json& array, std::size_t index);
std::string gf_jsonString(const nlohmann::json& array, std::size_t index);
// The leading hexadecimal digits of a text as a 32-bit id; 0 without a digit or above 32 bits.
uint32_t gf_parseHexId(std::string_view text);
// The altitude table for a missing true airspeed.
double gf_trueAirspeedForAltitude(double altitudeFt);
// Half-hour of the UTC day (0..47) of epoch seconds; -1 when they cannot be converted.
int32_t gf_halfHourSlotOf(int64_t epochSeconds);

}  // namespace qdr
