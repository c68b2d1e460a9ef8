#pragma once
// The livery matcher: the best installed livery for a live or a parked aircraft, searched from
// the most specific to the most generic step as far as MATCHING_DEPTH allows:
//   0 registration of a special livery, 1 registration, 2 airline and type, 3 airline and a
//   similar type, 4 private ("ZZZ") livery of the type, 5 any livery of the type, 6 any livery
//   of a substitute type.
// Runs on the engine thread only; the random picks use the thread's own generator.
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "airports/stands.h"
#include "core/engine_shared.h"

namespace qdr {

// 64-bit FNV-1a over the bytes of a text.
struct Fnv1aHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept;
};
using TitleSet = std::unordered_set<std::string, Fnv1aHash, std::equal_to<>>;

// Titles the simulator could not create; the AI traffic manager adds them, the matchers never
// choose them again.
extern TitleSet refusedLiveries;
// "type airline" of the aircraft whose livery could not be created (for the summary).
extern std::set<std::string> notCreatedLiveries;
// Accepted live matches per step 0..6, for the whole process.
extern std::array<uint32_t, 7> matchStepCounts;

// Sets the record's title (a copy owned by the record) and its FSLTL mark, or leaves the title
// empty when nothing matches.
void gf_matchLiveLivery(TrafficAc& record);
// Takes the cargo flag from the stand; true when the record has a title afterwards. A title
// the caller set beforehand is kept unless it is refused.
bool gf_matchParkedLivery(TrafficAc& record, const Stand& stand);
// The live matches per step and the liveries that could not be created; nothing before the
// first live match.
void gf_logMatchingSummary();

}  // namespace qdr
