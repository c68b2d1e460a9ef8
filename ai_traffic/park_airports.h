#pragma once
// The user's park airports: the list of airports at which static aircraft may be parked, each
// with an optional reserved stand, read from and written to airports/my_park_airports.txt.
// The list and the file belong to the engine thread; the window and the simulator link post
// their changes, which the engine applies, and read the copy the engine publishes.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qdr {

struct ParkAirportEntry {
    std::string ident;
    std::string stand;  // the reserved stand; empty for none
    double lat = 0.0;   // degrees
    double lon = 0.0;
    double distance = 0.0;  // nm from the user; 0 until computed
};

// airports/my_park_airports.txt
std::filesystem::path gf_myParkAirportsPath();
inline constexpr std::size_t manyParkAirports = 3000;

// Engine thread (the start-up thread before the run).
extern std::vector<ParkAirportEntry> parkAirportList;

// Empties and refills the list from the file, then adds the airports of my_thirdparty. False
// when a line names an airport the airports database does not hold or the file could not be
// read; true otherwise, also without a file.
bool lf_readMyParkAirports();
// Appends the airports of the user's airport files in airports/my_thirdparty.
void lf_addMyThirdpartyAirports();
// Writes the entry's line into the file: the airport's lines are replaced by it (or it is
// added), then the lines are sorted without repeats. The file is created only when it does not
// exist; a file that exists but cannot be read is left alone. Written through a temporary file.
void gf_addToMyParkAirportsFile(const ParkAirportEntry& entry);
// Writes the first entry of the list; nothing when the list is empty.
void gf_addToMyParkAirportsFile();

// Publishes a copy of the list for other threads; the engine calls it after every change.
void gf_publishParkAirports();
std::shared_ptr<const std::vector<ParkAirportEntry>> gf_publishedParkAirports();

// Any thread: the airport goes to the front of the list (DESTINATION); a new one is also
// written into the file. The engine applies it at its next parking step.
void gf_addParkAirport(const std::string& ident, double latitude, double longitude);
// Any thread: the stand the user aircraft stood on when a flight was loaded or the simulator
// connection ended; the engine makes it the park airport's reserved stand.
void gf_postUserStand(const std::string& standName);
// Engine thread: the airport goes to the front of the list (added from the airports database
// when the list has none); the file is not touched.
void gf_putParkAirportFirst(const std::string& ident);
// Engine thread: applies what other threads posted, in the order posted.
void gf_applyParkAirportRequests();
// Forgets posted requests (reset of a run).
void gf_dropParkAirportRequests();

}  // namespace qdr
