/*
 * Defines the process-wide scan results, empty at start, and sorts liveries by gf_liveryOrder;
 * ties have no fixed order.
 */
#include "liveries/livery_data.h"

#include <algorithm>

namespace qdr {

LiveryList scannedLiveries;
std::unordered_map<std::string, std::string> scannedSources;
std::unordered_set<std::string> scannedUnchecked;
std::vector<std::string> scannedUnseen;

void gf_sortLiveries(std::vector<LiveryData>& liveries) { std::sort(liveries.begin(), liveries.end(), gf_liveryOrder); }

}  // namespace qdr
