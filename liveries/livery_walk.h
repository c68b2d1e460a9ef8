#pragma once
// The walk over one AI package folder: every aircraft.cfg below it is parsed on a worker thread
// of its own, at most scanWorkersMax at once, and the liveries are appended to scannedLiveries
// file by file in walk order.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/folder_walk.h"

namespace qdr {

struct LiveryWalkResult {
    bool complete = true;       // false when the file system ended the walk before it had seen every entry
    std::vector<WalkGap> gaps;  // what the walk could not see behind, in walk order
};

// Returns when every worker it started has ended, early when a stop flag is set (workers still
// busy at a close are waited for a bounded time, then left to end by themselves). Each real
// folder is entered once, however packages are linked; the aircraft.cfg of each livery goes
// into scannedSources. Errors are logged, never thrown; the gaps are left to the caller.
LiveryWalkResult gf_searchLiveriesinFolder(int32_t rank, const std::filesystem::path& folder);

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
