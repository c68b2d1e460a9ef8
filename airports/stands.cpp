/*
 * Keeps the engine's stand list and hands other threads a read-only copy of the stands' places.
 * The engine thread edits `standList` directly and then publishes, which builds a fresh immutable
 * list and raises its generation number. Readers take list and generation together under one mutex
 * and then work without a lock. The name lookup uses that generation to tell whether its
 * remembered answer still belongs to the current list, so a change to `standList` reaches it only
 * after the next publish.
 */
#include "airports/stands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace qdr {

StandList standList;
std::atomic<int32_t> standChangeCount{0};

namespace {

constexpr double standNameRadiusNm = 55.0 / 1852.0;

using StandPlaces = std::vector<StandPlace>;

struct PublishedStands {
    // Starts as an empty list, not a null pointer, so readers can dereference it before the first
    // publish.
    std::shared_ptr<const StandPlaces> stands = std::make_shared<const StandPlaces>();
    uint64_t generation = 0;
};

std::mutex publishedMutex;
PublishedStands published;

PublishedStands lf_published() {
    std::lock_guard lock(publishedMutex);
    return published;
}

// The last answer of gf_standNameAt, for the published list it came from. Its callers ask for
// the user aircraft's place, so one answer serves them all. (Not a thread_local: the Windows
// build's runtime frees a thread's thread-local storage before it runs the destructors of the
// objects in it, which corrupts the heap when the thread ends.)
struct StandNameCache {
    // Published generations count up from 0, so this start value matches none of them and the
    // first lookup has to search.
    uint64_t generation = UINT64_MAX;
    double latitude = 0.0;
    double longitude = 0.0;
    std::string name;
};
std::mutex cacheMutex;
StandNameCache standNameCache;

std::string lf_nearestStandName(const StandPlaces& stands, const LatLon& position) {
    double best = 900.0;
    const StandPlace* nearest = nullptr;
    for (const auto& stand : stands) {
        const double nm = gf_distanceNM(position, {stand.latitude, stand.longitude});
        // The radius decides which stands count at all; the start value of 900 only lets the first
        // one in range win. At equal distance the earlier stand in the list stays.
        if (nm <= standNameRadiusNm && nm < best) {
            best = nm;
            nearest = &stand;
        }
    }
    return nearest == nullptr ? std::string() : nearest->name;
}

}  // namespace

Stand::Stand(std::string standName, std::vector<StandOption> flights, const LatLon& position, double headingRad,
             double radiusMetres, bool isCargo, bool isRamp, bool isHeli)
    : options(std::move(flights)) {
    name = std::move(standName);
    latitude = position.lat;
    longitude = position.lon;
    heading = headingRad;
    radius = radiusMetres * metresToNm;
    cargo = isCargo;
    ramp = isRamp;
    heli = isHeli;
    adjacent.reserve(8);
}

bool gf_sameFlight(const StandOption& a, const StandOption& b) {
    // One shared half-hour slot is enough: slots 20 to 24 and 24 to 26 overlap in slot 24. A
    // flight without any slot matches nothing, not even its own copy.
    return a.day == b.day && a.real == b.real && (a.hours & b.hours).any() && a.reg == b.reg &&
           a.airline == b.airline && a.type == b.type;
}

uint32_t gf_nextOptionId(const Stand& stand) {
    uint32_t highest = 0;
    // Gaps are not refilled: ids 1 and 4 give 5. Disabled flights, with id 0, do not raise the
    // result.
    for (const auto& option : stand.options) highest = std::max(highest, option.id);
    return highest + 1;
}

void gf_clearStands() {
    standList.clear();
    gf_publishStands();
}

Stand* gf_findStand(int32_t standId) {
    if (standId < 1) return nullptr;
    // Bisection needs standList in ascending standId order. The result points into the vector, so
    // it must not be kept across a change that moves or removes stands.
    const auto it = std::lower_bound(standList.begin(), standList.end(), standId,
                                     [](const Stand& stand, int32_t id) { return stand.standId < id; });
    return it != standList.end() && it->standId == standId ? &*it : nullptr;
}

Stand* gf_findStandNamed(std::string_view name) {
    const auto it = std::find_if(standList.begin(), standList.end(), [&](const Stand& stand) { return stand.name == name; });
    return it != standList.end() ? &*it : nullptr;
}

void gf_setStandOccupied(int32_t standId, bool occupied) {
    if (Stand* stand = gf_findStand(standId)) stand->occupied = occupied;
}

void gf_publishStands() {
    // Each Stand is copied as its StandPlace base, which leaves the remembered flights out. The
    // copying happens before the lock, so readers wait only for the pointer swap.
    auto copy = std::make_shared<const StandPlaces>(standList.begin(), standList.end());
    std::lock_guard lock(publishedMutex);
    published.stands = std::move(copy);
    ++published.generation;
}

std::shared_ptr<const StandPlaces> gf_publishedStands() { return lf_published().stands; }

std::string gf_standNameAt(double latitude, double longitude, bool userOnGround) {
    if (!userOnGround) return {};
    const PublishedStands current = lf_published();
    if (current.stands->empty()) return {};
    {
        std::lock_guard lock(cacheMutex);
        const auto& cache = standNameCache;
        const bool samePlace = gf_samePlace({cache.latitude, cache.longitude}, {latitude, longitude});
        if (cache.generation == current.generation && samePlace) return cache.name;
    }
    // The search runs without the cache lock, so two threads may both search. If a new list is
    // published meanwhile, the answer is stored under the older generation and the next call
    // searches again.
    std::string name = lf_nearestStandName(*current.stands, {latitude, longitude});
    std::lock_guard lock(cacheMutex);
    standNameCache = {current.generation, latitude, longitude, name};
    return name;
}

}  // namespace qdr
