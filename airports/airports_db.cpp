/*
 * Decrypts airports.enc to a plain XML file, loads its <airports> element and fills a table sorted
 * by code together with a set of the same codes. Loading runs through lf_decrypt, lf_loadAirports
 * and lf_addAirports, and the sort at the end is what the binary search in gf_findAirport relies
 * on. The lookup, label and range functions use the table without a lock, so it must be read
 * before other threads ask for it. gf_lookUpAirportIn follows the same path for a single airport
 * but leaves the table alone. A failure on either path reaches the caller as UserErrorException
 * 88.
 */
#include "airports/airports_db.h"

#include <fmt/format.h>

#include <algorithm>
#include <pugixml.hpp>

#include "core/decrypt.h"
#include "core/encoding.h"
#include "core/errors.h"
#include "core/log.h"

namespace qdr {

namespace fs = std::filesystem;

std::vector<AirportData> airportTable;
std::unordered_set<std::string> supportedAirportCodes;

namespace {

constexpr int databaseErrorNumber = 88;
constexpr std::size_t tableReserve = 15000;

// Set only after a complete read, so a read that threw is tried again by the next call, while a
// good one is never repeated until gf_clearAirports.
bool airportsRead = false;

// The airport of one element; false (after its warning) when it is to be skipped.
bool lf_readAirport(const pugi::xml_node& element, AirportData& airport) {
    airport.code = element.attribute("code").value();
    if (!element.attribute("lat") || !element.attribute("lon")) {
        gf_logWarning(fmt::format("Missing latLons for airport '{}'", airport.code));
        return false;
    }
    if (!element.attribute("alt")) {
        gf_logWarning(fmt::format("Missing alt for airport '{}'", airport.code));
        return false;
    }
    // Unlike the other attributes, missing stands do not drop the airport: as_int(0) then gives 0,
    // and gf_hasAirportStands answers false for it.
    if (!element.attribute("stands")) gf_logWarning(fmt::format("Missing stands for airport '{}'", airport.code));
    if (!element.attribute("iata")) {
        gf_logWarning(fmt::format("Missing IATA for airport '{}'", airport.code));
        return false;
    }
    airport.stands = element.attribute("stands").as_int(0);
    airport.alt = element.attribute("alt").as_double(0.0);
    airport.lat = element.attribute("lat").as_double(0.0);
    airport.lon = element.attribute("lon").as_double(0.0);
    airport.iata = element.attribute("iata").value();
    return true;
}

void lf_addAirports(const pugi::xml_node& airports) {
    for (const auto element : airports.children("airport")) {
        AirportData airport;
        if (!lf_readAirport(element, airport)) continue;
        try {
            // Two elements with one code leave two entries in the table but a single one in the
            // set.
            airportTable.push_back(airport);
            supportedAirportCodes.insert(airport.code);
        } catch (const std::exception& e) {
            gf_log(fmt::format("Error parsing coordinates for airport '{}': {}", airport.code, e.what()));
        }
    }
}

// The <airports> element of a decrypted database, held by `document`.
pugi::xml_node lf_loadAirports(pugi::xml_document& document, const fs::path& xmlPath) {
    const auto loaded = document.load_file(xmlPath.c_str());
    if (!loaded) throw std::runtime_error(fmt::format("{} not loaded: {}", gf_path2utf8(xmlPath), loaded.description()));
    const auto airports = document.child("root").child("airports");
    if (!airports) throw std::runtime_error(fmt::format("Missing <airports> root in: {}", gf_path2utf8(xmlPath)));
    return airports;
}

// Decrypts the database of `folder` into `plain` (removed before and after by the caller's guard).
void lf_decrypt(const fs::path& folder, const fs::path& plain) {
    gf_removeDecrypted(plain);
    if (!gf_streamDecrypt(folder / "airports.enc", plain))
        throw std::runtime_error(fmt::format("{} could not be decrypted", gf_path2utf8(folder / "airports.enc")));
}

void lf_readDecrypted(const fs::path& xmlPath) {
    // The nodes are only handles into this document, so it has to live until lf_addAirports has
    // copied the values out.
    pugi::xml_document document;
    const auto airports = lf_loadAirports(document, xmlPath);
    if (airportTable.capacity() < tableReserve) airportTable.reserve(tableReserve);
    lf_addAirports(airports);
    // gf_findAirport searches by halves with the same byte-wise order; an unsorted table would
    // make it miss airports.
    std::sort(airportTable.begin(), airportTable.end(),
              [](const AirportData& a, const AirportData& b) { return a.code < b.code; });
}

}  // namespace

std::filesystem::path gf_airportsEncPath() { return std::filesystem::path("input") / "airports.enc"; }

bool gf_readAirports() { return gf_readAirportsIn(gf_airportsEncPath().parent_path()); }

bool gf_readAirportsIn(const fs::path& folder) {
    if (airportsRead) return !airportTable.empty();
    // Created outside the try block, so that the plain file is covered on each way out, the
    // exception included.
    const DecryptedFileGuard decrypted(folder / "airports.xml");
    try {
        // A plain file left by an earlier crash must not be read in place of the database.
        lf_decrypt(folder, decrypted.path());
        lf_readDecrypted(decrypted.path());
    } catch (const std::exception& e) {
        // Airports added before the failure are dropped, so no caller works with half a table.
        gf_clearAirports();
        gf_logWarning(fmt::format("{} exception : {}", "gf_readAirports", e.what()));
        throw UserErrorException(databaseErrorNumber, e.what());
    }
    gf_log(fmt::format("{} airports read", airportTable.size()));
    airportTable.shrink_to_fit();
    airportsRead = true;
    return !airportTable.empty();
}

std::optional<AirportData> gf_lookUpAirportIn(const fs::path& folder, std::string_view code) {
    // Its own file name keeps this lookup from overwriting or removing the airports.xml of a full
    // read.
    const DecryptedFileGuard decrypted(folder / "airports.lookup.xml");
    try {
        lf_decrypt(folder, decrypted.path());
        pugi::xml_document document;
        for (const auto element : lf_loadAirports(document, decrypted.path()).children("airport")) {
            AirportData airport;
            // An element with the right code but a missing attribute is passed over after its
            // warning, and the search goes on to later ones.
            if (element.attribute("code").value() == code && lf_readAirport(element, airport)) return airport;
        }
    } catch (const std::exception& e) {
        throw UserErrorException(databaseErrorNumber, e.what());
    }
    return std::nullopt;
}

void gf_clearAirports() {
    airportTable.clear();
    supportedAirportCodes.clear();
    airportsRead = false;
}

bool gf_isSupportedAirport(const std::string& code) { return supportedAirportCodes.contains(code); }

const AirportData* gf_findAirport(std::string_view code) {
    // Gives the first entry not below the code, which need not be a match: with EDDF and EHAM in
    // the table, "EHAA" lands on EHAM and the comparison below turns that into null. The pointer
    // returned is valid only until the table changes.
    const auto it = std::lower_bound(airportTable.begin(), airportTable.end(), code,
                                     [](const AirportData& airport, std::string_view c) { return airport.code < c; });
    return it != airportTable.end() && it->code == code ? &*it : nullptr;
}

bool gf_hasAirportStands(std::string_view code) {
    const AirportData* airport = gf_findAirport(code);
    return airport != nullptr && airport->stands > 0;
}

std::string gf_airportLabel(const AirportData& airport) {
    const std::string code = airport.code.empty() ? std::string("?") : airport.code;
    return airport.iata.empty() ? code : fmt::format("{} ({})", code, airport.iata);
}

std::vector<FieldElevation> gf_airportFieldsNear(const LatLon& centre, double rangeNm) {
    std::vector<FieldElevation> fields;
    const DistanceProbe probe(centre);
    for (const AirportData& airport : airportTable) {
        const LatLon position{airport.lat, airport.lon};
        if (probe.within(position, rangeNm)) fields.push_back({position, airport.alt});
    }
    return fields;
}

}  // namespace qdr
