#pragma once
// The cache of scanned liveries, output/LiveriesScanned.xml: written at the end of a scan that
// saw every package or kept the last scan's liveries of those it could not reach, read back at
// every start that builds the livery tables. It names the aircraft.cfg of each livery.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "liveries/livery_data.h"

namespace qdr {

// "output/LiveriesScanned.xml", relative to the program's working folder.
extern const std::filesystem::path liveriesScannedPath;

// Writes scannedLiveries with their scannedSources and the scan's scannedUnseen (nothing when the
// list is empty), replacing the old file atomically; a livery without a source that
// scannedUnchecked names is marked "unchecked". `simulator` is the meta block's simulator value.
// A livery without airline, type or title is left out with a warning. Throws UserErrorException
// when the file cannot be written.
void gf_writeLiveriesScanned(int32_t simulator);

// Replaces scannedLiveries by the file's liveries, sorted by airline, type and title. An entry
// without airline, type or title is skipped; the skipped ones are named in one warning. Throws
// UserErrorException 51 (missing, or not well-formed with the parser's reason and the remedy: a
// new scan), 52 (no <liveries>) or 533 (no livery could be read).
void gf_readLiveriesScanned();

// The liveries of the cache and the sources it names, by title, for a scan that has to keep
// part of them. Every entry that can be read is used; the damaged ones (without airline, type or
// title) are skipped and named in one warning, and only where they came from is kept. A "src"
// that is not a valid index names no source. Nothing when the file cannot be read (logged).
// Never throws.
struct LastLiveryScan {
    LiveryList liveries;
    std::unordered_map<std::string, std::string> sources;
    std::unordered_set<std::string> unchecked;  // titles without a source, kept once already
    std::vector<std::string> damagedSources;  // one per damaged entry; empty where it names none
    std::vector<std::string> unseen;          // what that scan could not see behind (scannedUnseen)
};
std::optional<LastLiveryScan> gf_readLastLiveryScan();

// The files the cache names as its liveries' sources (gf_walkKey texts), each once; empty when
// it names none or cannot be read. Logs nothing and never throws: reading the liveries
// themselves reports a cache that cannot be read.
std::vector<std::string> gf_readLiveriesScannedSources();

}  // namespace qdr
