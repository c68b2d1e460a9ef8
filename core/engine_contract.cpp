/*
 * Defines the state shared with the engine; entries are appended under the mutex that guards their
 * list.
 */
#include "core/engine_contract.h"

namespace qdr {

std::mutex newObjectMutex;
std::vector<NewObjectEntry> newObjectList;
Guarded<UserAcData> engineUserAcData;
std::atomic<int32_t> motionQnh{1013};

void gf_queueNewObjectId(const NewObjectEntry& entry) {
    std::lock_guard lock(newObjectMutex);
    newObjectList.push_back(entry);
}

}  // namespace qdr
