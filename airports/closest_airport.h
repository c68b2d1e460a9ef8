#pragma once
// The database airport the user stands at: the nearest within 5 nm, or its nearest neighbour
// within 5 nm when a stand of that one lies nearer to the user. Choosing between the two reads
// (and may download) their airport files: the engine has that done on a thread of its own.
#include <stop_token>
#include <string>

#include "airports/airports_db.h"
#include "core/geometry.h"

namespace qdr {

// The airports of airportTable within 5 nm: the closest, and its neighbour (the one held as the
// closest before it in table order); both null when none lies that near. No file is read.
struct NearbyAirports {
    const AirportData* closest = nullptr;
    const AirportData* neighbour = nullptr;
};
NearbyAirports gf_nearbyAirports(const LatLon& position);

// Of the two, the neighbour when one of its stands lies nearer to the user than every stand of
// the closest, else the closest. Reads their airport files; any thread, not the engine tick.
const AirportData* gf_nearerByStands(const NearbyAirports& nearby, const LatLon& position, std::stop_token stop = {});

// Both steps: an airport of airportTable; null when none lies within 5 nm.
const AirportData* gf_closestAirport(const LatLon& position, std::stop_token stop = {});

// The distance in nm from the position to the nearest stand of the airport's file, and that
// stand's name; 100 (the name unchanged) when the airport has no usable file or no stand
// nearer than 100 nm. An archived file is downloaded to airport.xml and removed again.
double gf_readDestApfForClosestStand(const AirportData& airport, const LatLon& position, std::string& standName,
                                     std::stop_token stop = {});

}  // namespace qdr
