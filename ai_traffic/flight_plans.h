#pragma once
// AI flight plan files: one small AceXML plan per live object that knows its route, in the
// folder orig_dest of the data folder, named after the object id.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/engine_shared.h"

namespace qdr {

// Sets the folder (data folder + "orig_dest") and creates it; a creation error is logged.
// True when the folder exists afterwards.
bool gf_createFlightPlanFolder();
// Removes the folder with everything in it (close of a run); errors are logged.
void gf_removeFlightPlanFolder();
std::filesystem::path gf_flightPlanFolder();

std::filesystem::path lf_flightPlanPath(uint32_t objectId);
// An airport code of the service that may go into a plan: 3 to 8 of A-Z and 0-9.
bool gf_isPlanAirportCode(std::string_view code);
// Both codes of the route can go into a plan.
bool gf_hasPlanRoute(const TrafficAc& ac);
// Writes the plan of the aircraft (IFR for business jets, large and heavy aircraft, else VFR);
// false when the file cannot be written or the route is not fit for a plan.
bool lf_writeFlightPlan(const std::filesystem::path& path, const TrafficAc& ac);

}  // namespace qdr
