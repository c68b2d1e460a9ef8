#pragma once
// Similar aircraft types that have installed liveries: the aircraft database's groups of
// interchangeable types reduced to what the livery tables hold, per type and per airline.
// Built once after the livery tables; queried by the matcher on the engine thread only (the
// queries shuffle the stored lists in place).
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "liveries/livery_tables.h"

namespace qdr {

using TypeList = std::vector<std::string>;

// type -> the other members of its similar groups with installed liveries, in group order.
extern StringMap<TypeList> similarInstalledTypes;
// airline (three letters) -> type the airline has no livery of -> similar types it has.
extern StringMap<StringMap<TypeList>> airlineSimilarTypes;

void gf_buildSimilarModels();
// Empties both maps (with the livery tables, before a rebuild).
void gf_clearSimilarModels();

// The similar installed types of `type`, shuffled; for a light, business-jet or rotorcraft type
// without any, one random installed type of its category; else empty. The list stays valid
// until the next call.
const TypeList& gf_getSimilarTypes(std::string_view type);
// The similar types of `type` that `airline` has liveries of, shuffled; or empty.
const TypeList& gf_getSimilarModels(std::string_view airline, std::string_view type);

}  // namespace qdr
