/*
 * Reduces the service's stand name to the park airport's own by judging the text before the first
 * underscore.
 */
#include "traffic_service/parked_stand.h"

#include <algorithm>
#include <cctype>

namespace qdr {

namespace {

bool lf_sameCode(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // toupper is undefined for negative char values, hence the casts.
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Airport codes before the '_': three or four capital letters or digits (EGLL, K1G4, 1G4).
bool lf_looksLikeAirportCode(std::string_view prefix) {
    return prefix.size() >= 3 && prefix.size() <= 4 && std::all_of(prefix.begin(), prefix.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

}  // namespace

std::string gf_parkedStandName(std::string_view serviceStand, std::string_view airportCode) {
    const auto separator = serviceStand.find('_');
    if (separator == std::string_view::npos) return std::string(serviceStand);
    const std::string_view prefix = serviceStand.substr(0, separator);
    // This test comes first because the airport's own code would also pass the general one below
    // and give an empty name. Case does not matter here: egll_511 at EGLL gives 511.
    if (!airportCode.empty() && lf_sameCode(prefix, airportCode)) return std::string(serviceStand.substr(separator + 1));
    // Ramp_5 passes on whole, since its prefix has small letters.
    if (lf_looksLikeAirportCode(prefix)) return std::string();
    return std::string(serviceStand);
}

}  // namespace qdr
