#pragma once
// The park airport's own name of a parked record's stand: the service prefixes stand names with
// the airport's code ("EGLL_511") and one reply holds the aircraft of several airports.
#include <string>
#include <string_view>

namespace qdr {

// "EGLL_511" at EGLL gives "511"; a text prefixed with another airport's code ("EGLC_6" at EGLL)
// gives empty, so it never matches a stand of this airport by name; a text without an airport
// prefix ("D7") is returned as it is. Compare the result, when not empty, with the airport file's
// stand names, the reserved stand and the user's stand.
std::string gf_parkedStandName(std::string_view serviceStand, std::string_view airportCode);

}  // namespace qdr
