#pragma once
// Writes small, valid scenery files (.bgl) from a description: a file header, a section table
// with an airport section, and airport records with a name, helipads, skipped sub-records and
// parking lists, laid out as the simulator's compiler lays them out. Tests and benchmarks make
// every scenery file they need with it; the offsets it reports let a test damage one field.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hmor::tools {

struct BglParking {
    uint32_t nameCode = 10;  // 10: "g" (gate)
    uint32_t number = 1;
    uint32_t type = 8;  // 5 cargo, 1-7 and 14 ramp, 0/12/13 not a stand
    float radius = 20.0F;    // metres
    float heading = 90.0F;   // degrees
    double latitude = 51.47;
    double longitude = -0.45;
    uint32_t airlineCodes = 0;  // 4-byte codes after the entry
};

struct BglHelipad {
    double latitude = 51.47;
    double longitude = -0.45;
    float width = 20.0F;  // metres
};

struct BglAirportSpec {
    std::string ident = "EGLL";          // packed base-38; 1 to 6 of 0-9, A-Z
    std::optional<uint32_t> identWord;   // written instead of the packed ident
    int32_t altitudeMm = 25000;
    double latitude = 51.47;
    double longitude = -0.45;
    std::string name;                    // a name sub-record, skipped by the reader
    std::vector<BglHelipad> helipads;
    uint32_t fillerSubrecords = 0;       // skipped sub-records between helipads and parking
    uint32_t fillerBytes = 16;           // size of each, header included (multiple of 4, >= 8)
    std::vector<BglParking> parkings;    // the parking list (none: no list)
    std::optional<uint16_t> claimedParkingCount;  // count written instead of parkings.size()
    std::vector<BglParking> secondParkingList;    // a second list after the first (when not empty)
    std::optional<uint32_t> recordSize;  // written instead of the record's true size
};

struct BglFileSpec {
    std::vector<BglAirportSpec> airports;
    uint32_t recordsBeforeAirports = 0;  // 8-byte records of another kind ahead of the airports
    uint32_t sectionsBefore = 0;         // sections of another type before the airport section
    uint32_t sectionBytes = 64;          // payload of each of them
    bool airportSection = true;
    uint32_t airportSubsectionWord = 1;  // the section's subsection-size word
};

// Where the pieces ended up (byte offsets in the file).
struct BglLayout {
    std::size_t sectionTable = 56;
    std::size_t airportSectionEntry = 0;
    std::size_t subsectionTable = 0;
    std::vector<std::size_t> airportRecords;
    std::vector<std::size_t> parkingLists;  // first list of each airport that has one
};

struct BglImage {
    std::vector<char> bytes;
    BglLayout layout;
};

BglImage makeBgl(const BglFileSpec& spec);
// Writes the file (parent folders created); throws std::runtime_error when it cannot.
BglLayout writeBgl(const std::filesystem::path& path, const BglFileSpec& spec);
void writeBytes(const std::filesystem::path& path, const std::vector<char>& bytes);

// Word helpers for tests that damage a built file.
void putU16(std::vector<char>& bytes, std::size_t offset, uint16_t value);
void putU32(std::vector<char>& bytes, std::size_t offset, uint32_t value);

// The packed forms the reader decodes.
uint32_t packIdent(const std::string& ident);
uint32_t packLongitude(double degrees);
uint32_t packLatitude(double degrees);

// A tree of package folders with scenery files for benchmarks: `files` files spread over
// `packages` packages below `root`, each with `airportsPerFile` airports of `parkingsPerAirport`
// stands and `fillerBytesPerAirport` of skipped sub-records. The idents are returned in order.
struct BglTreeShape {
    int packages = 50;
    int files = 1000;
    int airportsPerFile = 5;
    int parkingsPerAirport = 60;
    uint32_t fillerBytesPerAirport = 16000;
};
std::vector<std::string> writeBglTree(const std::filesystem::path& root, const BglTreeShape& shape);
// The n-th ident of the synthetic set ("AA00" style, four characters, digits allowed).
std::string syntheticIdent(int n);

}  // namespace hmor::tools
