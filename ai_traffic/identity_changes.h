#pragma once
// Identity changes of a known live aircraft (callsign, registration, route) before a received
// record's position is applied. A change that the simulator shows (another livery, callsign or
// route) respawns the aircraft when GUID_CHANGES is on.
#include "ai_traffic/traffic_ac.h"
#include "traffic_service/traffic_records.h"

namespace qdr {

// True when the record's position is to be applied.
bool lf_checkIdentityChanges(LiveAc& ac, TrafficRecord& record);
// An aircraft not yet in the simulator takes the record's route, callsign and registration.
void lf_updateBufferedIdentity(LiveAc& ac, const TrafficRecord& record);
// Fills in a missing origin or destination and takes a changed route; true when nothing was
// filled in or changed.
bool lf_updateRoute(LiveAc& ac, const TrafficRecord& record);
// Takes the record's registration; true when that does not call for another livery.
bool lf_checkRegistration(LiveAc& ac, TrafficRecord& record);
// A new registration of another airline or type under a callsign that is not the registration;
// true when the livery was reset.
bool lf_checkNewRegistration(LiveAc& ac, TrafficRecord& record);
// A new registration of an aircraft known by its registration; true when the livery was reset.
bool lf_checkRegistrationLivery(LiveAc& ac, const TrafficRecord& record);
// Forgets the aircraft's livery; the next spawn chooses livery and first motion state anew.
void lf_resetLivery(LiveAc& ac);

}  // namespace qdr
