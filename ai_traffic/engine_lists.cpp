/*
 * Holds the shared containers and counters of a run, with lookup, erasure and the reset between
 * runs. Aircraft records lie by value in vectors, so a pointer from a lookup stops being valid
 * once its list grows or a record is erased. Single and flagged erasures of live aircraft first go
 * through gf_releaseStandOf, which scans the list while the leaving record is still in it; the
 * reset instead clears the lists and the stands as a whole.
 */
#include "ai_traffic/engine_lists.h"

#include <algorithm>

#include "ai_traffic/created_objects.h"
#include "ai_traffic/creation_handover.h"
#include "ai_traffic/engine_services.h"
#include "ai_traffic/near_user.h"
#include "ai_traffic/parking_run.h"
#include "ai_traffic/rate_limited_log.h"
#include "ai_traffic/stand_options.h"
#include "ai_traffic/traffic_intake.h"
#include "airports/stands.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "simlink/ai_commands.h"
#include "traffic_service/reader_inputs.h"

namespace qdr {

std::vector<LiveAc> liveAcList;
std::vector<StaticAc> staticAcList;
std::vector<NewObjectEntry> activatedList;
std::vector<uint32_t> addingStack;
std::vector<ParkAction> parkActionList;
std::vector<KeptStatic> keptStaticList;
std::vector<ParkedLiveEntry> parkedLiveList;
std::vector<RemovedStatic> removedStaticList;
std::vector<std::string> ghostCallsigns;
std::unordered_map<uint32_t, std::string> liveryMemory;
std::set<std::string> noMatchSet;
std::deque<uint32_t> twinCheckQueue;
std::set<std::string> trafficCallsignSet;
std::set<uint32_t> trafficIdSet;

std::atomic<int64_t> tickCounter{0};
std::atomic<WeekSlot> weekSlotNow{WeekSlot{}};
// RANGE's default of 40 nm until the shell sets the range.
std::atomic<uint32_t> objectSearchRadius{40 * 1852};

std::mutex trafficMutex;
std::vector<TrafficRecord> trafficQueue;
bool mainLoopRunning = false;

namespace {

bool listsReserved = false;

// The first match wins when several records fit; nullptr when none does.
template <typename T>
T* lf_findBy(std::vector<T>& list, auto matches) {
    const auto it = std::find_if(list.begin(), list.end(), matches);
    return it == list.end() ? nullptr : &*it;
}

// Set before main: removeAircraftFromSim asks the engine's rule from the first removal on.
[[maybe_unused]] const bool standReleaserInstalled = [] {
    // The cast is unchecked: it holds only while the releaser is called with aircraft that really
    // are LiveAc records.
    gf_setStandReleaser([](SimAc& aircraft) { gf_releaseStandOf(static_cast<const LiveAc&>(aircraft)); });
    return true;
}();

// Constant time, but the last record changes its index, so a loop that erases at i must look at i
// again. An index past the end is ignored.
template <typename T>
void lf_eraseBySwap(std::vector<T>& list, std::size_t index) {
    if (index >= list.size()) return;
    // The last record is not moved onto itself; it is just popped.
    if (index + 1 != list.size()) list[index] = std::move(list.back());
    list.pop_back();
}

}  // namespace

// Once is enough, because clearing a vector in the reset keeps its capacity.
void gf_reserveTrafficLists() {
    if (listsReserved) return;
    listsReserved = true;
    liveAcList.reserve(512);
    staticAcList.reserve(256);
    standList.reserve(512);
    {
        std::lock_guard lock(newObjectMutex);
        newObjectList.reserve(256);
    }
    activatedList.reserve(128);
    addingStack.reserve(64);
    keptStaticList.reserve(256);
    parkedLiveList.reserve(64);
    removedStaticList.reserve(256);
    ghostCallsigns.reserve(64);
    parkActionList.reserve(512);
}

// The two mutexes are taken one after the other in scopes of their own, so they are never held
// together here.
void gf_resetTrafficLists() {
    parkAirport.set({});
    parkAirportPos.set({});
    auto& window = gf_windowGlobals();
    window.parkingLimit = 0;
    window.maxParkPercentShown = 0;
    window.parkActionCountShown = 0;
    gf_invalidateArea(statusArea, false);
    {
        std::lock_guard lock(newObjectMutex);
        newObjectList.clear();
    }
    activatedList.clear();
    ghostCallsigns.clear();
    parkActionList.clear();
    liveryMemory.clear();
    addingStack.clear();
    twinCheckQueue.clear();
    liveCreateDeque = {};
    staticCreateDeque = {};
    removeDeque = {};
    removedStaticList.clear();
    keptStaticList.clear();
    parkedLiveList.clear();
    staticAcList.clear();
    {
        std::lock_guard lock(trafficMutex);
        trafficQueue.clear();
    }
    window.parkingBusy = false;
    gf_invalidateArea(statusArea, false);
    window.shownObjectIdText.set({});
    liveAcList.clear();
    gf_resetHandoverTicks();
    gf_abandonParkingRun();
    gf_clearStands();
    trafficCallsignSet.clear();
    trafficIdSet.clear();
    motionQnh = 1013;
    standChangeCount = 0;
    window.standUpdatesCount = 0;
    weekSlotNow = WeekSlot{};
    gf_clearNoMatchList();
    // Ticks count from 0 again, so a tick kept from the last run would seem to lie in the future;
    // the records holding such ticks are gone by now, and the creation back-off is reset below.
    tickCounter = 0;
    gf_resetTrafficDrops();
    gf_resetNearUserChecks();
    gf_resetCreationBackOff();
    gf_resetRuleLog();
}

LiveAc* gf_findLiveAc(uint32_t trafficId) {
    return lf_findBy(liveAcList, [&](const LiveAc& ac) { return ac.trafficId == trafficId; });
}

// The id is compared as it is: 0 would find the first record whose objectId is 0.
LiveAc* gf_findLiveAcByObjectId(uint32_t objectId) {
    return lf_findBy(liveAcList, [&](const LiveAc& ac) { return ac.objectId == objectId; });
}

StaticAc* gf_findStaticAc(uint32_t trafficId) {
    return lf_findBy(staticAcList, [&](const StaticAc& ac) { return ac.trafficId == trafficId; });
}

bool gf_standsOnItsStand(const LiveAc& ac) {
    switch (ac.moveState) {
        case MoveState::parked:
        case MoveState::pushing_back:
        case MoveState::pushed_back:
            return ac.standId != 0;
        default:
            return false;
    }
}

// Others are told apart by address, so pass the record in the list itself: a copy would meet its
// own original as another occupant and leave the stand occupied.
void gf_releaseStandOf(const LiveAc& ac) {
    if (!gf_standsOnItsStand(ac)) return;
    const bool another = std::any_of(liveAcList.begin(), liveAcList.end(), [&](const LiveAc& other) {
        return &other != &ac && other.standId == ac.standId && gf_standsOnItsStand(other) &&
               other.simStatus != SimStatus::removingfromsim && !other.eraseNow && !other.eraseCancelled;
    });
    if (!another) gf_setStandOccupied(static_cast<int32_t>(ac.standId), false);
}

// All stands are released before the first record goes. Two flagged aircraft on one stand do not
// count as occupants for each other, so the stand is freed.
void gf_eraseFlaggedLiveAc() {
    const auto flagged = [](const LiveAc& ac) { return ac.eraseNow || ac.eraseCancelled; };
    for (const auto& ac : liveAcList)
        if (flagged(ac)) gf_releaseStandOf(ac);
    std::erase_if(liveAcList, flagged);
}

// The release must come first: after the swap this index holds another aircraft or none.
void gf_eraseLiveAcAt(std::size_t index) {
    if (index < liveAcList.size()) gf_releaseStandOf(liveAcList[index]);
    lf_eraseBySwap(liveAcList, index);
}

void gf_eraseStaticAcAt(std::size_t index) { lf_eraseBySwap(staticAcList, index); }

}  // namespace qdr
