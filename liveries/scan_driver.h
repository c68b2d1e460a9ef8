#pragma once
// What the start-up thread calls to bring the installed liveries into the livery tables: the
// livery scan (when SCAN_LIVERIES asks for it), the building of the tables from the cache of
// scanned liveries (once per process), and the reservation and release of the tables around
// each run.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "liveries/livery_data.h"

namespace qdr {

// Where a scan looks and what it records: the chosen simulator's Community folder (empty when
// unknown) and the simulator value of the cache's meta block.
struct LiveryScanPlace {
    std::filesystem::path community;
    int32_t simulator = 0;
};

// The chosen simulator's Community folder (empty while its install path is not known).
LiveryScanPlace gf_chosenSimScanPlace(int32_t simulator);

enum class LiveryScanOutcome {
    found,      // every package was seen; the cache holds what was found
    partial,    // a package could not be seen (a link without target, a folder that may not be read):
                // the cache holds the others' liveries and its liveries of the last scan
    noneFound,  // nothing at all
    stopped,    // a stop flag or the file system ended a walk: the old cache stays
};

// Set once the tables have been built; cleared by a successful scan (and by the window after
// gf_clearLiveryTables) to build them again.
extern std::atomic<bool> liveriesProcessed;

// Detects the package folders, scans them and writes the cache; the next
// gf_processScannedLiveries builds the tables from the new cache. SCAN_LIVERIES is switched off
// only when every package was seen. A scan stopped by a stop flag, or whose walk the file
// system ended, leaves SCAN_LIVERIES on and the old cache in place. Throws UserErrorException
// 43, 48, 53, 143 or 243 when nothing could be scanned. The package selector control is
// enabled again on every way out.
LiveryScanOutcome gf_scanLiveries(const LiveryScanPlace& place);
// The scan of the given folders in order (each existing folder ranks one higher, at most 10).
LiveryScanOutcome gf_scanFolders(const std::vector<std::filesystem::path>& folders, int32_t simulator);

// Reads the cache and builds the tables, once per process and again after each scan. Throws the
// cache reader's UserErrorException. At every start with the scan off it first notes, as a scan
// would (core/kept_packages.h), each package of the cache's liveries whose link leads nowhere:
// its liveries stay in use, and the start names it.
void gf_processScannedLiveries();
// Builds every livery table, the registration codes and the similar types from a sorted list,
// with their log lines; any previous tables are cleared first (nothing happens while a run
// uses them).
void gf_buildLiveryTables(const LiveryList& liveries);

// At the start of a run: reserves room in the tables (once per process) and marks them as in
// use, so they are not cleared while the engine matches.
void gf_reserveLiveryTables();
// At the end of a run.
void gf_releaseLiveryTables();

}  // namespace qdr
