#pragma once
// Whether one live record stands on the ground or flies, and its altitude. The service sends a
// surface position as an altitude of 0 with its surface flag set: it stands on the ground at any
// QNH and its 0 is no altitude, whatever its source (FLARM's set it too). A barometric altitude
// is corrected for the QNH by the standard atmosphere and measured against the nearest airfield;
// FLARM's altitudes are its own, not barometric. What a single record cannot settle (noise, a
// field the database lacks) the record carries on as evidence for the AI traffic manager, which
// judges it with the aircraft's history.
#include <nlohmann/json_fwd.hpp>

#include <optional>

#include "core/geometry.h"
#include "traffic_service/live_parse_context.h"
#include "traffic_service/traffic_records.h"

namespace qdr {

// Airfields this near a record are where it may stand.
inline constexpr double fieldReachNm = 5.0;
// No airfield lies higher: above it nothing stands on the ground.
inline constexpr double highestFieldFt = 15000.0;

// How high above its field an altitude may read on the ground: the resolution of the altitudes
// sent, 25 ft, or 50 ft where they come in 100 ft steps.
double gf_groundToleranceFt(bool coarseCoding);
// A barometric altitude (corrected) that stands on the ground by its height alone: no higher above
// its field than the tolerance, with no climb or sink in its vertical rate (none when missing).
bool gf_groundByHeight(double correctedFt, double fieldFt, bool coarseCoding, std::optional<double> verticalRateFpm);

// Fills the sample's altitude, airborne, altitudeMissing, surfaceFlag, fieldElevationFt,
// altitudeReadFt and verticalRateMissing from the array's altitude (index 4), surface flag (index 14) and vertical
// rate (index 15). The sample's position, ground speed and flarm mark are read already.
void gf_readAltitude(const nlohmann::json& line, const LiveParseContext& context, TrafficSample& s);

}  // namespace qdr
