#include "ai_traffic/created_objects.h"

#include <vector>

#include "ai_traffic/engine_lists.h"

namespace qdr {

void gf_handleNewObjectIds() {
    std::vector<NewObjectEntry> entries;
    {
        std::lock_guard lock(newObjectMutex);
        entries.swap(newObjectList);
    }
}

}  // namespace qdr
