#include "simlink/own_objects.h"

#include <map>
#include <mutex>
#include <utility>

namespace qdr {

namespace {

// Locked after simQueueMutex when both are held, never before it.
std::mutex ownObjectsMutex;
// Object id -> a removal was sent. Object ids grow, so the map keeps the order they were made.
std::map<uint32_t, bool> ownObjects;

}  // namespace

void gf_noteOwnObject(uint32_t objectId) {
    std::lock_guard lock(ownObjectsMutex);
    ownObjects.try_emplace(objectId, false);
}

void gf_forgetOwnObject(uint32_t objectId) {
    std::lock_guard lock(ownObjectsMutex);
    ownObjects.erase(objectId);
}

bool gf_isOwnObject(uint32_t objectId) {
    std::lock_guard lock(ownObjectsMutex);
    return ownObjects.contains(objectId);
}

bool gf_claimRemoval(uint32_t objectId) {
    std::lock_guard lock(ownObjectsMutex);
    const auto it = ownObjects.find(objectId);
    if (it == ownObjects.end()) return true;
    return !std::exchange(it->second, true);
}

std::vector<uint32_t> gf_ownObjectsNotRemoved() {
    std::lock_guard lock(ownObjectsMutex);
    std::vector<uint32_t> ids;
    for (const auto& [id, removalSent] : ownObjects)
        if (!removalSent) ids.push_back(id);
    return ids;
}

void gf_clearOwnObjects() {
    std::lock_guard lock(ownObjectsMutex);
    ownObjects.clear();
}

}  // namespace qdr
