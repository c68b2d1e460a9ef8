#pragma once
// The airports database: the airports the live traffic service supports, decrypted from
// input/airports.enc and read once on the start-up thread; read-only and lock-free afterwards.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/geometry.h"
#include "traffic_service/reader_inputs.h"

namespace qdr {

// One airport. An empty code stands for "no airport" wherever a single airport is held.
struct AirportData {
    std::string code;    // ICAO code, the sort key
    std::string iata;    // may be empty
    double lat = 0.0;    // degrees
    double lon = 0.0;    // degrees
    double alt = 0.0;    // elevation in feet
    int32_t stands = 0;  // above 0: the airport has stands; 1 and 2 also choose a parking percentage
};

extern std::vector<AirportData> airportTable;  // sorted by code, byte-wise
extern std::unordered_set<std::string> supportedAirportCodes;

// Reads the database once; later calls read nothing. True when the table holds an airport.
// A database that cannot be decrypted or loaded throws UserErrorException 88 and leaves the
// table empty, so a later call reads it afresh. The decrypted file never stays on disk.
bool gf_readAirports();
// The database gf_readAirports decrypts (input/airports.enc below the working folder), also the
// file the self-update replaces.
std::filesystem::path gf_airportsEncPath();
// The same from the airports.enc of another folder (benchmarks).
bool gf_readAirportsIn(const std::filesystem::path& folder);
// One airport of the airports.enc in `folder`, read apart from the table (which stays as it
// is); nothing when the file has no such airport. Throws UserErrorException 88 as the reader.
std::optional<AirportData> gf_lookUpAirportIn(const std::filesystem::path& folder, std::string_view code);
// Empties the table and forgets that it was read (tests and benchmarks).
void gf_clearAirports();

bool gf_isSupportedAirport(const std::string& code);
// Whether the first airport with exactly this code has stands; false when there is none.
bool gf_hasAirportStands(std::string_view code);
// The first airport with exactly this code; null when there is none.
const AirportData* gf_findAirport(std::string_view code);
// The airports of the table within the range of a position, as the airfields the traffic
// parser measures heights against (any thread: the table is read-only once read).
std::vector<FieldElevation> gf_airportFieldsNear(const LatLon& centre, double rangeNm);
// "EHAM (AMS)", "EHAM" without IATA code, "?" for an empty code.
std::string gf_airportLabel(const AirportData& airport);

}  // namespace qdr
