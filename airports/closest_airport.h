#pragma once
// The database airport the user stands at: the nearest within 5 nm, or its nearest neighbour
// within 5 nm when a stand of that one lies nearer to the user. Engine thread.
#include <string>

#include "airports/airports_db.h"
#include "core/geometry.h"

namespace qdr {

// An airport of airportTable; null when none lies within 5 nm.
const AirportData* gf_closestAirport(const LatLon& position);

// The distance in nm from the position to the nearest stand of the airport's file, and that
// stand's name; 100 (the name unchanged) when the airport has no usable file or no stand
// nearer than 100 nm. An archived file is downloaded to airport.xml and removed again.
double gf_readDestApfForClosestStand(const AirportData& airport, const LatLon& position, std::string& standName);

}  // namespace qdr
