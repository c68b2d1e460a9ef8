/*
 * Writes small XML flight plan files that carry only a plan type, an origin and a destination.
 * gf_createFlightPlanFolder must run first, since it stores the folder that the path and removal
 * functions read. A plan is written only when both airport codes pass the check.
 */
#include "ai_traffic/flight_plans.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/app_shell.h"
#include "core/dbase_lookup.h"
#include "core/file_io.h"
#include "core/guarded.h"
#include "core/log.h"

namespace qdr {

namespace fs = std::filesystem;

namespace {

Guarded<fs::path> flightPlanFolder;

// Works in one pass over the input, so the ampersand of an inserted entity is not escaped again:
// A&B becomes A&amp;B.
std::string lf_xmlEscaped(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// Any category outside the three listed, unknown values included, gives VFR.
std::string_view lf_planType(int32_t category) {
    return category == acBuzjets || category == acLarge || category == acHeavy ? "IFR" : "VFR";
}

}  // namespace

bool gf_createFlightPlanFolder() {
    const fs::path folder = gf_dataFolder() / "orig_dest";
    flightPlanFolder.set(folder);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) gf_log(fmt::format("gf_createFlightPlanFolder: {}", error.message()));
    // Tests for existence because create_directories also returns false when the folder was
    // already there.
    return fs::exists(folder);
}

void gf_removeFlightPlanFolder() {
    const fs::path folder = flightPlanFolder.get();
    // Empty until gf_createFlightPlanFolder has run, so there is nothing to delete. Otherwise
    // everything inside the folder goes too.
    if (folder.empty()) return;
    std::error_code error;
    fs::remove_all(folder, error);
    if (error) gf_log(fmt::format("gf_removeFlightPlanFolder: {}", error.message()));
}

fs::path gf_flightPlanFolder() { return flightPlanFolder.get(); }

fs::path lf_flightPlanPath(uint32_t objectId) { return flightPlanFolder.get() / fmt::format("{}.pln", objectId); }

// EDDF passes; ED (too short) and eddf (lower case) do not.
bool gf_isPlanAirportCode(std::string_view code) {
    return code.size() >= 3 && code.size() <= 8 &&
           std::all_of(code.begin(), code.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool gf_hasPlanRoute(const TrafficAc& ac) {
    return gf_isPlanAirportCode(ac.origin) && gf_isPlanAirportCode(ac.destination);
}

bool lf_writeFlightPlan(const fs::path& path, const TrafficAc& ac) {
    // Without a full route, returns before any file is touched.
    if (!gf_hasPlanRoute(ac)) return false;
    const std::string text = fmt::format(
        "{}\n{}\n{}\n{}{}{}\n{}{}{}\n{}{}{}\n{}\n{}\n\n", R"(<?xml version="1.0" encoding="UTF-8"?>)",
        R"(<SimBase.Document Type="AceXML" version="4,3">)", "<FlightPlan.FlightPlan>", "<FPType>",
        lf_planType(ac.category), "</FPType>", "<DepartureID>", lf_xmlEscaped(ac.origin), "</DepartureID>",
        "<DestinationID>", lf_xmlEscaped(ac.destination), "</DestinationID>", "</FlightPlan.FlightPlan>",
        "</SimBase.Document>");
    return gf_writeString2File(text, path, false);
}

}  // namespace qdr
