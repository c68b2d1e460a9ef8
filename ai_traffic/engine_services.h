#pragma once
// Small services of the engine that several of its parts call: the airline from a callsign,
// refused liveries and the no-match list, the callsign list of the callsign-to-object-id box,
// the take-over of the service's collected callsigns and ids, stand names for log lines, and the
// removal of the live aircraft farthest from the user.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/engine_shared.h"

namespace qdr {

// Three letters and a digit: the letters, upper-cased, become the airline; false otherwise.
bool lf_airlineFromCallsign(TrafficAc& ac);

// The simulator refused to create the aircraft: status, the title never chosen again, and
// error 81 (thrown) at the 20th refused title.
void lf_liveryRefused(const TrafficAc& ac);
// An aircraft without a livery: its label joins the no-match list, which holds at most
// noMatchLimit labels (a label beyond it is only counted).
inline constexpr std::size_t noMatchLimit = 1000;
void gf_noteNoMatch(const std::string& label);
// "No match found for:" and the labels that joined the list since the last time (each logged
// once), with the count of those the full list left out; nothing when there is nothing new.
void gf_logNoMatchList();
void gf_clearNoMatchList();

// Fills the callsign list with the active live aircraft not parked at a stand, sorted; enables
// the box and the Block button accordingly. True when the list is not empty.
bool gf_fillCallsign2ObjectIdCombo();
// Takes over the callsigns and traffic ids the Traffic Reader collected and stops collecting.
void gf_takeOverTrafficSets();
// The name of the stand with that id, "sid==0?" for 0, "sid==?" when there is none.
std::string lf_standName(int32_t standId);
// Removes the active live aircraft farthest from the user when it lies more than 0.1 nm beyond
// the distance (any distance when negative); true when none was removed.
bool gf_removeFarthestLiveAc(double distanceNm);

}  // namespace qdr
