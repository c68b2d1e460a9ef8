#pragma once
// The park airport's stands and the flights remembered at them. `standList` belongs to the
// engine thread; other threads read stands only through the published copy.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "core/half_hours.h"

namespace qdr {

inline constexpr double metresToNm = 0.0005399568034557236;  // 1 / 1852
inline constexpr double nmToMetres = 1852.0;

// One remembered flight at a stand.
struct StandOption {
    std::string airline;
    std::string type;
    std::string reg;
    std::string callsign;
    std::string callsign2;  // the text after the colon of the file's "cs"
    HalfHourSet hours;      // bit n: half-hour slot n of the UTC day
    uint32_t id = 0;        // 1, 2, 3 ... within the stand; 0 = disabled
    uint32_t day = 0;       // 1 (Monday) to 7
    uint32_t archived = 0;  // 1: came with the archived or handmade stand list
    uint32_t real = 1;      // 1 real, 0 soft
    bool cpl = false;
};

// Where a stand is and what it is: all of a stand but its remembered flights.
struct StandPlace {
    std::string name;
    std::vector<uint32_t> adjacent;  // standIds of the stands whose circles overlap this one
    double latitude = 0.0;           // degrees
    double longitude = 0.0;          // degrees
    double heading = 0.0;            // radians
    double radius = 0.0;             // nautical miles
    int32_t standId = 0;             // 1-based place in standList once numbered; 0 before
    bool manual = false;
    bool radiusChanged = false;
    bool cargoChanged = false;
    bool planned = false;
    bool occupied = false;
    bool userStand = false;
    bool blocked = false;
    bool cargo = false;
    bool ramp = false;
    bool heli = false;
};

// One parking stand of the park airport with its remembered flights.
struct Stand : StandPlace {
    Stand() = default;
    // The radius is given in metres and kept in nautical miles; the heading in radians.
    Stand(std::string standName, std::vector<StandOption> flights, const LatLon& position, double headingRad,
          double radiusMetres, bool isCargo, bool isRamp, bool isHeli);

    std::vector<StandOption> options;
};

using StandList = std::vector<Stand>;

// The park airport's stands in standId order (engine thread only).
extern StandList standList;
// Changes learned since the stands were read: new flights, widened stands, cleared cargo marks.
extern std::atomic<int32_t> standChangeCount;

// Two remembered flights are the same when day, kind, registration, airline and type are equal
// and their half-hours overlap; callsigns are not compared.
bool gf_sameFlight(const StandOption& a, const StandOption& b);
// The id for a flight appended to the stand: one above the highest id it holds (1 for none).
uint32_t gf_nextOptionId(const Stand& stand);

// Empties standList (its capacity stays) and publishes the empty list.
void gf_clearStands();
// The stand with that id by bisection on standId; null for ids below 1 or not in the list.
Stand* gf_findStand(int32_t standId);
// The first stand with that name; null when there is none.
Stand* gf_findStandNamed(std::string_view name);
void gf_setStandOccupied(int32_t standId, bool occupied);

// Publishes a copy of standList's places (the stands without their flights) for other
// threads; the engine calls it whenever the stand list has been replaced.
void gf_publishStands();
// The last published copy (never null).
std::shared_ptr<const std::vector<StandPlace>> gf_publishedStands();

// The name of the published stand nearest to the position within 55 m; empty when there is
// none or the user aircraft is not on the ground. Safe on every thread.
std::string gf_standNameAt(double latitude, double longitude, bool userOnGround);

}  // namespace qdr
