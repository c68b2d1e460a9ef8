#pragma once
// The user's park airports: the list of park airports and the reserved stand of each.
#include <optional>
#include <string>

namespace qdr {

// Any thread: the stand the user aircraft stood on when a flight was loaded or the simulator
// connection ended; the engine makes it the park airport's reserved stand.
void gf_postUserStand(const std::string& standName);
// Engine thread: the stand posted last, taken once.
std::optional<std::string> gf_takePostedUserStand();

}  // namespace qdr
