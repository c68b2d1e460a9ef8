/*
 * Finds the airport a position belongs to, settling doubtful cases by parking stands. The airport
 * table first yields up to two candidates by their reference coordinates. Only when there are two
 * are their airport files read, one after the other since both downloads use the same file name,
 * and the nearer stand decides. A failed read counts as a distance no real stand can beat, so
 * errors never reach the caller as exceptions from the file lookup.
 */
#include "airports/closest_airport.h"

#include <fmt/format.h>

#include <filesystem>
#include <pugixml.hpp>

#include "airports/apf_paths.h"
#include "airports/park_airport.h"
#include "core/log.h"

namespace qdr {

namespace fs = std::filesystem;

namespace {

constexpr double nearbyNm = 5.0;
// Doubles as the start value of the searches: being above nearbyNm, it lets the first airport in
// range win its comparison.
constexpr double noStandNm = 100.0;

const fs::path closestStandDownload{"airport.xml"};

// Removes the downloaded file on every way out.
class DownloadedFile {
public:
    // The error_code overload keeps the destructor from throwing; a file that does not exist sets
    // no error, so local airport files cause no warning here.
    ~DownloadedFile() {
        std::error_code ec;
        fs::remove(closestStandDownload, ec);
        if (ec) gf_logWarning(fmt::format("{}: {}", "gf_readDestApfForClosestStand", ec.message()));
    }
};

// Accepts "parkpositions" below "root" or at the top level. Without a stand nearer than noStandNm,
// standName stays untouched.
double lf_nearestStand(const pugi::xml_document& document, const LatLon& position, std::string& standName) {
    const auto root = document.child("root");
    const auto parkpositions = root ? root.child("parkpositions") : document.child("parkpositions");
    double best = noStandNm;
    for (const auto parkpos : parkpositions.children("parkpos")) {
        const LatLon stand{parkpos.attribute("latitude").as_double(0.0), parkpos.attribute("longitude").as_double(0.0)};
        const double distance = gf_distanceNM(position, stand);
        if (distance < best) {
            best = distance;
            standName = parkpos.attribute("id").value();
        }
    }
    return best;
}

}  // namespace

NearbyAirports gf_nearbyAirports(const LatLon& position) {
    const AirportData* closest = nullptr;
    const AirportData* neighbour = nullptr;
    double closestNm = noStandNm;
    double neighbourNm = noStandNm;
    for (const auto& airport : airportTable) {
        const double distance = gf_distanceNM(position, {airport.lat, airport.lon});
        if (distance > nearbyNm) continue;
        // The former closest moves down to neighbour: distances 3, 1, 2 give closest 1 with
        // neighbour 3, then neighbour 2.
        if (distance < closestNm) {
            neighbour = closest;
            neighbourNm = closestNm;
            closest = &airport;
            closestNm = distance;
        } else if (distance < neighbourNm) {
            neighbour = &airport;
            neighbourNm = distance;
        }
    }
    return {closest, neighbour};
}

const AirportData* gf_nearerByStands(const NearbyAirports& nearby, const LatLon& position, std::stop_token stop) {
    const AirportData* closest = nearby.closest;
    const AirportData* neighbour = nearby.neighbour;
    if (closest == nullptr || neighbour == nullptr) return closest;
    gf_log(fmt::format("Airport {} is closest, neighbour is {}", closest->code, neighbour->code));
    std::string closestStand;
    std::string neighbourStand;
    const double closestStandNm = gf_readDestApfForClosestStand(*closest, position, closestStand, stop);
    const double neighbourStandNm = gf_readDestApfForClosestStand(*neighbour, position, neighbourStand, stop);
    // A tie keeps the closest airport, also when neither has a readable stand (100 against 100).
    if (neighbourStandNm >= closestStandNm) return closest;
    gf_log(fmt::format("Airport {} is closest, but stand {} at neighbouring airport {} is closer at {:.0F} meters ...",
                       closest->code, neighbourStand, neighbour->code, neighbourStandNm * 1852.0));
    return neighbour;
}

// Null when no airport lies within nearbyNm.
const AirportData* gf_closestAirport(const LatLon& position, std::stop_token stop) {
    return gf_nearerByStands(gf_nearbyAirports(position), position, std::move(stop));
}

double gf_readDestApfForClosestStand(const AirportData& airport, const LatLon& position, std::string& standName,
                                     std::stop_token stop) {
    try {
        const std::string path = gf_findApf(airport.code);
        if (path.empty()) return noStandNm;
        fs::path file = gf_apfPath(path);
        // Declared before the download so that a partial file is also removed on failure or an
        // exception.
        const DownloadedFile cleanup;
        if (!gf_isLocalApfPath(path)) {
            if (const std::string failed = gf_downloadArchivedApf(path, closestStandDownload, std::move(stop));
                !failed.empty()) {
                gf_log(failed);
                return noStandNm;
            }
            file = closestStandDownload;
        }
        pugi::xml_document document;
        if (!document.load_file(file.c_str())) return noStandNm;
        return lf_nearestStand(document, position, standName);
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "gf_readDestApfForClosestStand", e.what()));
        return noStandNm;
    }
}

}  // namespace qdr
