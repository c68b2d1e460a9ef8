#pragma once
// The zip of unrecognised airports: the airport files the scan generated for publishers'
// airports that the maker's archive lacks (or holds with fewer parking spots) are copied into
// the folder "tblo" and packed into tblo/tblo.zip for the user to send to the maker.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "airport_scan/bgl_reader.h"

namespace qdr {

extern const std::filesystem::path tbloFolder;  // "tblo" below the working folder
// Files packed by the last scan; 0 when none (also after a failed zip). Read by the painter.
extern std::atomic<uint64_t> tbloZipMade;

// Copies, zips and cleans up after the walk: `idents` are the stems of the ".xml" files in
// `thirdpartyFolder`. A generated file whose airport also has a redirect file is removed from
// `thirdpartyFolder` only once the zip holds it; a failed zip keeps the copies in tblo.
void gf_collectUnrecognisedAirports(const std::vector<std::string>& idents, const std::filesystem::path& thirdpartyFolder,
                                    const AirportCodeTest& isSupported);

// Packs the regular files of tbloFolder into a new zip at `target` (an old one is replaced only
// by a good new one); true when at least one file is in it and it was written whole.
bool gf_zipFolder(const std::filesystem::path& target);

}  // namespace qdr
