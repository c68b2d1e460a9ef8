#pragma once
// The remembered flights of live aircraft at their stands: adding a stay as a new option of the
// stand, noting a callsign in an option, extending an option over the half hours of a stay.
#include <cstdint>
#include <string>
#include <vector>

#include "ai_traffic/traffic_ac.h"
#include "airports/stands.h"

namespace qdr {

// Counts one change of the park airport's stand data (standChangeCount) and repaints the status
// area when the count the window shows differs.
void gf_countStandChange();

// The callsign or registration without one trailing "_" (the mark of a ghost); any other last
// character stays.
std::string gf_withoutGhostMark(std::string text);
// The callsign ends in the mark of a ghost ("_").
bool gf_isGhostCallsign(const std::string& callsign);

struct StandOptionAdded {
    uint32_t id = 0;
    bool added = false;
};
// A stay of the aircraft at the slot as a new real option of the stand; nothing without a
// registration or when the same registration, day and half hours are there already.
StandOptionAdded lf_addStandOption(std::vector<StandOption>& options, const TrafficAc& head, WeekSlot slot,
                                   std::string callsign, const std::string& registration, bool cpl);
// A real, enabled option of the flight: one of its callsigns is the callsign, or its airline and
// type are the aircraft's.
bool lf_optionMatchesAc(const std::string& callsign, const TrafficAc& ac, const StandOption& option);
// The callsign becomes the option's callsign, or its second one when it has another.
void lf_noteOptionCallsign(Stand& stand, uint32_t optionId, std::string callsign);

// The last half hour written into an option of a stay, and the option added across midnight.
struct OptionLastSlot {
    WeekSlot slot;
    uint32_t newOptionId = 0;
};
// Extends the option of a stay up to the current slot (across midnight with a new option for
// the new day); false when the gap is too long or nothing could be added.
bool lf_extendStandOption(WeekSlot now, Stand& stand, uint32_t optionId, OptionLastSlot& last, const TrafficAc& ac,
                          const std::string& registration, bool cpl);

}  // namespace qdr
