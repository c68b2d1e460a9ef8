#pragma once
// The packages whose link in a scanned folder leads nowhere (its target was deleted or moved)
// and whose results of the last scan the scans kept: noted by each scan, told to the user once a
// start, since they keep the scans on at every start until the link goes or the package is back.
#include <filesystem>
#include <string>

namespace qdr {

enum class KeptResults {
    liveries,
    airportFiles,
};

// Notes the link (as the walk met it) whose package's results of the last scan a scan kept.
void gf_noteKeptPackage(const std::filesystem::path& link, KeptResults what);
// Forgets the notes of the last start; the start-up calls it before its scans.
void gf_forgetKeptPackages();
// The status line naming the noted packages, what of theirs is kept and what ends it; empty
// when nothing was noted.
std::string gf_keptPackagesText();
// Shows that line (and logs it) when there is one: once a start, when its run begins.
void gf_tellKeptPackages();

}  // namespace qdr
