#pragma once
// After the walk of a livery scan: the correction of the scanned liveries from the aircraft
// database, the report files in output/errors and output/info with their log summary, and the
// removal of the previous scan's reports.
#include <filesystem>

namespace qdr {

// Relative to the program's working folder.
std::filesystem::path gf_infoReportFolder();   // output/info
std::filesystem::path gf_errorReportFolder();  // output/errors

// Removes the error reports of the previous scan and then the error folder when it is empty;
// the first failure is logged and ends the removal. The cache of scanned liveries is left
// alone: a new one replaces it only when a scan has completed.
void gf_removeOldReports();

// Cargo flag, airline and type of every scanned livery with a registration, taken from the
// aircraft database; each change becomes a line of liveryConversions.
void gf_convertLiveriesByDbase();

// Writes the non-empty report lists to their files and logs one summary line per file.
// Throws std::filesystem::filesystem_error when a report folder cannot be created.
void gf_writeScanReports();
void gf_writeFixesReport();

}  // namespace qdr
