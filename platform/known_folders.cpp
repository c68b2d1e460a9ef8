/*
 * Answers a folder query from a mutex-guarded table of test entries first, and asks the system
 * when the table has none.
 */
#include "platform/known_folders.h"

#include <map>
#include <mutex>

namespace qdr::platform {

namespace {

std::mutex overrideMutex;
std::map<KnownFolder, std::optional<std::filesystem::path>> overrides;

}  // namespace

std::optional<std::filesystem::path> SHGetKnownFolderPath(KnownFolder folder) {
    {
        std::lock_guard lock(overrideMutex);
        // A stored empty optional is an answer too: it reports the folder as not found instead of
        // asking the system.
        if (const auto it = overrides.find(folder); it != overrides.end()) return it->second;
    }
    return gf_systemKnownFolder(folder);
}

void gf_setKnownFolderForTests(KnownFolder folder, std::optional<std::filesystem::path> path) {
    std::lock_guard lock(overrideMutex);
    overrides[folder] = std::move(path);
}

void gf_clearKnownFolderForTests(KnownFolder folder) {
    std::lock_guard lock(overrideMutex);
    overrides.erase(folder);
}

}  // namespace qdr::platform
