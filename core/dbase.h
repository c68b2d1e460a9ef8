#pragma once
// The aircraft database: types and their size categories, airlines, wingspans, type fixes,
// scenery publishers, add-on airports and registrations. Filled once by gf_readDbase on the
// start-up thread; read-only and lock-free afterwards.
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qdr {

// Ordered text sets that answer std::string_view queries without copying.
using TextSet = std::set<std::string, std::less<>>;

struct DbaseTypeSets {
    TextSet aircrafts;  // every ICAO type the program knows
    TextSet heavy;
    TextSet large;
    TextSet buzjet;
    TextSet highPerformance;
    TextSet rotorcraft;
    TextSet cargoTypes;
    TextSet icaoAirlines;  // every airline code the program knows
    TextSet cargoOperators;
};

// One registration of the database; dbaseRecords is sorted by reg, each reg once.
struct DbaseRec {
    std::string reg;
    std::string airl;
    std::string type;
    std::string opr;
    bool cargo = false;
};

// A scenery publisher and the airport entries of its add-on airports.
struct AddonAirports {
    std::string publisher;
    std::vector<std::string> airports;
};

inline constexpr int acCategoryCount = 6;

extern DbaseTypeSets dbaseTypeSets;
extern std::vector<std::vector<std::string>> similarTypeGroups;  // each group sorted ascending
extern std::vector<std::vector<std::string>> dbasePublishers;    // first name: the publisher's own
extern std::map<std::string, double, std::less<>> wingspanMap;   // ICAO type -> half span (nm)
extern double maxHalfSpan;                                       // nm
// Mean half span (nm) per size category; a category without any known wingspan gets the
// mean of all known ones; all 0 when the database has no wingspans.
extern std::array<double, acCategoryCount> categoryHalfSpans;
extern std::unordered_map<std::string, std::string> typeFixes;  // wrong type code -> correct one
extern TextSet simaddonAirports20;
extern std::vector<AddonAirports> thirdpartyAirports20;
extern std::vector<AddonAirports> thirdpartyAirports24;
extern std::vector<DbaseRec> dbaseRecords;

// Decrypts dataFolder/dbase.enc and fills the tables. False when the XML does not parse;
// std::runtime_error when dbase.enc is missing or cannot be decrypted; UserErrorException 61
// when a required section is missing or empty. The plain dbase.xml is gone on every way out.
bool gf_readDbase();
// The file gf_readDbase decrypts: dbase.enc in the data folder (also what the self-update replaces).
std::filesystem::path gf_dbaseEncPath();
// The same for the dbase.enc of another folder.
bool gf_readDbaseIn(const std::filesystem::path& folder);

// Empties every table (before a fresh read in tests and benchmarks).
void gf_clearDbase();

}  // namespace qdr
