#pragma once
// The cache of scanned liveries, output/LiveriesScanned.xml: written at the end of a complete
// scan, read back at every start that builds the livery tables.
#include <cstdint>
#include <filesystem>

namespace qdr {

// "output/LiveriesScanned.xml", relative to the program's working folder.
extern const std::filesystem::path liveriesScannedPath;

// Writes scannedLiveries (nothing when the list is empty), replacing the old file atomically;
// `simulator` is the meta block's simulator value. A livery without airline, type or title is
// left out with a warning. Throws UserErrorException when the file cannot be written.
void gf_writeLiveriesScanned(int32_t simulator);

// Replaces scannedLiveries by the file's liveries, sorted by airline, type and title. Throws
// UserErrorException 51 (missing or not well-formed, with the parser's reason), 52 (no
// <liveries>), 999 (a livery without airline, type or title) or 533 (no livery).
void gf_readLiveriesScanned();

}  // namespace qdr
