#pragma once
// The walk over one AI package folder: every aircraft.cfg below it is parsed on a worker thread
// of its own, at most scanWorkersMax at once, and the liveries are appended to scannedLiveries
// file by file in walk order.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace qdr {

// Returns when every worker it started has ended, early when a stop flag is set. Each real
// folder is entered once, however packages are linked. Errors are logged, never thrown; false
// when the file system ended the walk before it had seen every entry.
bool gf_searchLiveriesinFolder(int32_t rank, const std::filesystem::path& folder);

// Seams for tests: code run on the worker before it reads its file, code run on the walking
// thread when a worker is still busy after the wait, and the wait itself (10 s by default).
struct LiveryWalkHooks {
    std::function<void(const std::filesystem::path&)> beforeRead;
    std::function<void(const std::filesystem::path&)> onSlowWorker;
    std::chrono::milliseconds slowAfter{10000};
};
// Only while no walk runs; an empty LiveryWalkHooks restores the defaults.
void gf_setLiveryWalkHooksForTests(LiveryWalkHooks hooks);

}  // namespace qdr
