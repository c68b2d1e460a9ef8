#pragma once
// One installed AI livery and the process-wide list that a livery scan fills and the cache of
// scanned liveries is written from and read into.
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qdr {

struct LiveryData {
    std::string airl;   // airline code; "ZZZ" without an airline of its own, "PVT" private
    std::string type;   // ICAO type of the livery's model
    std::string title;  // the simulator's name of the livery, unique within one scan
    std::string atcid;  // registration; empty when none or several
    int32_t rank = 0;   // position of the package folder in scan order (1..10); not stored
    bool cargo = false;

    // Equal in every field but the rank.
    bool operator==(const LiveryData& other) const {
        return title == other.title && airl == other.airl && type == other.type && atcid == other.atcid &&
               cargo == other.cargo;
    }
    bool empty() const { return airl.empty() && type.empty() && title.empty() && atcid.empty(); }
};

// Byte-wise order by airline, then type, then title.
inline bool gf_liveryOrder(const LiveryData& a, const LiveryData& b) {
    return std::tie(a.airl, a.type, a.title) < std::tie(b.airl, b.type, b.title);
}
void gf_sortLiveries(std::vector<LiveryData>& liveries);

using LiveryList = std::vector<LiveryData>;

// Filled by the walk of the package folders and by the cache reader; only the start-up thread
// touches it.
extern LiveryList scannedLiveries;
// Where the scanned liveries came from, by title (a title is unique within a scan): the
// aircraft.cfg as gf_walkKey gives it. Filled by the walk and written into the cache with them.
extern std::unordered_map<std::string, std::string> scannedSources;
// The titles of liveries a scan kept from the last scan without knowing where they came from
// (a cache written before it named its sources): the cache marks them, so that they are kept
// for one scan only.
extern std::unordered_set<std::string> scannedUnchecked;
// The entries a scan could not see behind and kept the last scan's liveries for (gf_walkKey):
// the cache names them, so that the next scan does not take "the last scan found nothing
// there" for knowledge about them.
extern std::vector<std::string> scannedUnseen;

}  // namespace qdr
