#include "ai_traffic/park_airports.h"

#include <utility>

#include "core/guarded.h"

namespace qdr {

namespace {

Guarded<std::optional<std::string>> postedUserStand;

}  // namespace

void gf_postUserStand(const std::string& standName) { postedUserStand.set(standName); }

std::optional<std::string> gf_takePostedUserStand() {
    return postedUserStand.with([](std::optional<std::string>& stand) { return std::exchange(stand, std::nullopt); });
}

}  // namespace qdr
