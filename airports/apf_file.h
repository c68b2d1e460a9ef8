#pragma once
// The airport file: one XML document with the meta block, the parameters and the stands
// ("parkpositions" / "parkpos" / "opt"). Its writer serves the learned files (engine thread) and
// the generated files of the airport scan (its worker threads, in parallel); its readers fill
// standList: the strict reader of archived and handmade stand lists and the learned-file reader,
// which merges a learned file into the stands already read.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "airports/apf_controls.h"
#include "airports/stands.h"
#include "core/file_io.h"

namespace qdr {

// One airport as the airport scan collects it and as gf_writeLearned writes it.
struct BglAirport {
    std::string ident;
    std::string airportName;
    std::string bglPath;  // UTF-8
    std::string publisher;
    std::string manufacturer;
    std::string creator;
    int32_t qfReal = 0;  // -1 when the stands hold no flight
    int32_t qfSoft = 0;
    int32_t altitude = 0;  // feet
    std::vector<Stand> stands;
    // "parkpos" elements of the learned file read before, written back after the stands as they
    // were (learned files only): see LearnedFileRead.
    std::vector<std::string> keptStands;
    // The airport's own settings, written with the values in force (learned files only).
    ApfSettings settings;
};

enum class ApfWriteMode {
    learned = 0,    // the stands and flights learned at the park airport, with its own settings
    generated = 1,  // a full stand list from the scenery, no flights, no settings
};

// A handmade learned file replaced the park airport's archived stand list (set by the
// learned-file reader, engine thread).
extern std::atomic<bool> handmadeOverruled;

// Writes the file (its folders created first) as a crash-safe replacement; false when an
// element could not be made or saving failed. Which stands go in is the caller's choice.
// With DiskSync::later the caller syncs the folder's files itself (the airport scan's batch).
bool gf_writeLearned(const BglAirport& airport, const std::filesystem::path& path, ApfWriteMode mode,
                     int32_t simNumber, DiskSync sync = DiskSync::eachFile);

// Appends every stand of the document's "parkpositions" to standList. A stand without a usable
// "id" raises UserErrorException 93, a repeated one 94; the stands read before stay. The
// "manual" marks are taken only from a handmade file: its own stands keep them when it is
// written back.
void gf_readParkpositions(const pugi::xml_document& document, bool handmade = false);

// What reading a learned file leaves for writing it again when the park airport is left.
struct LearnedFileRead {
    // False when the file was not read whole and could not be kept as its backup generation
    // (ICAO0.xml) either: it must not be overwritten with the part that was read.
    bool rewritable = true;
    // Its "parkpos" elements that were not taken into standList, as they were in the file: the
    // learned stands whose names the stand list does not hold (the maker renamed or dropped
    // them) and the manual stands that could not be added.
    std::vector<std::string> keptStands;
    // The settings the file carries, which it has applied.
    ApfSettings settings;
};

// Reads a learned or handmade file on top of standList: applies its settings, replaces the
// stand list when it is handmade, else merges its stands and flights. Errors are logged; a
// file that is not read whole is kept as its backup generation.
LearnedFileRead gf_readLearned(const std::filesystem::path& path, const std::string& archivedAirportName);

// The flight of one "opt" element: callsigns, registration, airline and type (the aircraft
// database's for a registration it knows), half-hours, day, kind and cpl mark. Id and archived
// mark are the reader's to give.
StandOption gf_readStandOption(const pugi::xml_node& opt);

}  // namespace qdr
