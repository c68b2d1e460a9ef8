#pragma once
// The airport scan: walks the simulator's package folders (each real folder once, however
// packages are linked), reads every scenery file that holds airports on worker threads (at most
// scanWorkersMax at once, shared with the livery scan), writes redirect and airport files, the
// scan log output/info/AirportsScanLog.txt and the zip of unrecognised airports, and switches
// SCAN_AIRPORTS off when it has seen every package.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "airport_scan/airport_files.h"

namespace qdr {

enum class AirportScanOutcome {
    found,         // add-on airports were written
    nothingFound,  // the scan ran to its end but wrote no airport file of a publisher
    partial,       // a linked package could not be reached: the other packages' files were put in place,
                   // its files of the last scan stay, SCAN_AIRPORTS stays on
    stopped,       // a stop flag ended the walk: the old airport files stay, SCAN_AIRPORTS stays on
    failed,        // a file-system error ended the scan or a walk, or a folder to walk was missing (logged);
                   // the old files stay, SCAN_AIRPORTS stays on
};

// The start-up thread's entry: the whole scan of the chosen simulator's Official (2020 only)
// and Community folders. Blocks until every worker has ended; never throws.
AirportScanOutcome gf_scanAirports();
// The same over the given folders (the simulator's choice still decides where add-on airports
// of the simulator's maker go and which archive lists count).
AirportScanOutcome gf_scanAirportFolders(const std::vector<std::filesystem::path>& folders);

// The skip list, applied to the path below the scanned folder: 250 characters or more, or any
// folder of the base packages, aircraft, tutorials, traffic and tools.
bool gf_skipScanEntry(const std::filesystem::path& pathBelowScanRoot);

// Where the scan log lies (below the working folder).
extern const std::filesystem::path scanLogPath;

// Seams for tests: code run on a worker before it reads its file, code run on the walking thread
// when a worker has not ended after the wait (10 s by default), and that wait.
struct AirportScanHooks {
    std::function<void(const std::filesystem::path&)> beforeRead;
    std::function<void(const std::filesystem::path&)> onSlowWorker;
    std::chrono::milliseconds slowAfter{10000};
};
// Only while no scan runs; an empty AirportScanHooks restores the defaults.
void gf_setAirportScanHooksForTests(AirportScanHooks hooks);

}  // namespace qdr
