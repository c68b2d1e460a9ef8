#pragma once
// The park airport and its airport file: the airport chosen for static parking, loading its
// file (downloaded first when it is one of the download site's archive) with its learned file,
// numbering and linking the stands, the settings the file brings and their restore, and saving
// what was learned when the airport is left. Engine thread, unless said otherwise.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

#include "airports/airports_db.h"
#include "airports/quality.h"
#include "core/guarded.h"

namespace qdr {

// What gf_readApf read of the file.
struct ApfInfo {
    std::string airportName;
    std::string publisher;
    int32_t altitude = 0;  // feet
};

extern ApfInfo apfInfo;
extern QualityFactors qualityFactors;
// Set when an airport file has been applied; cleared when the park airport is left.
extern std::atomic<bool> parkAirportLoaded;

// What the window shows of the park airport's file (info strip).
extern std::atomic<int64_t> standCount;
extern Guarded<std::string> parkPublisherText;
extern std::atomic<bool> handmadeFile;
extern Guarded<std::string> qualityText;
extern std::atomic<int32_t> parkTrafficWeek;  // the file's "RT_traffic_week", 0 when missing

// The park airport (a copy; an empty code when none). Any thread may read it; setting it also
// sets the Traffic Reader's park airport record.
AirportData gf_parkAirport();
void gf_setParkAirport(const AirportData& airport);
void gf_clearParkAirport();

// Where an archived park airport file is downloaded to before gf_readApf reads it.
extern const std::filesystem::path parkAirportDownload;  // airports/park_airport.xml
// The overall limit of one download of an archived airport file.
inline constexpr std::chrono::seconds archivedApfDownloadLimit{30};

// Fills standList from the airport file at the path (a path of the airport folder, read in
// place, or of the download site's archive, read from parkAirportDownload, where
// gf_downloadArchivedApf has put it), merges its learned file, numbers the stands and links
// overlapping ones. Empty on success, else the text for the status line; then standList and
// the park airport are as they were before. Reads no network: the engine tick may call it.
std::string gf_readApf(const std::string& path);

// Downloads an archived airport file from the download site into the destination; empty on
// success, else "failed to download: '<url>'" (the destination is then removed), which the caller
// logs or shows. Blocks for up to archivedApfDownloadLimit; ends early on the run's stop flags or
// the stop token.
std::string gf_downloadArchivedApf(const std::string& path, const std::filesystem::path& destination,
                                   std::stop_token stop = {});

// Puts back the settings that airport files changed as they were before the first of them was
// applied, saves them and shows them; nothing when no file's settings are in force.
void gf_restoreApfParameters();

// Writes the park airport's learned file from standList (the archived flights removed), with the
// airport's own settings (those its learned file carried and those its quality chose) as they are
// in force at the airport.
void gf_saveUpdatedLearnedFiles();

// The airport data's part of leaving the park airport: when a file was applied, saves the
// learned file and restores the user's settings; then forgets the stands, the file's data, the
// park airport and the park elevation the Traffic Reader holds.
void gf_resetParkAirportFile();

// Whether an airport file names its publisher (or a manufacturer or creator of four or more
// characters). Any thread.
bool gf_apfHasPublisher(const std::filesystem::path& path);

}  // namespace qdr
