/*
 * Chooses a livery title for live and parked aircraft, going from close to loose matches:
 * registration, airline and type, similar types, and at last generic or type-only choices. The
 * matching depth setting limits how far the search goes. Each step puts a candidate into the
 * record's liveryTitle; an accept function then keeps it, or clears it when the title is refused,
 * so that the search can go on. Live matches are also counted by step for the summary, while
 * parked ones are only logged.
 */
#include "liveries/livery_matcher.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/dbase_lookup.h"
#include "core/log.h"
#include "core/random.h"
#include "core/settings_keys.h"
#include "core/strings.h"
#include "liveries/livery_tables.h"
#include "liveries/similar_types.h"

namespace qdr {

TitleSet refusedLiveries(8);
std::set<std::string> notCreatedLiveries;
// lf_acceptLiveryMatch uses the Step value, 0 to 6, as the index, so a further step needs a larger
// array.
std::array<uint32_t, 7> matchStepCounts{};

std::size_t Fnv1aHash::operator()(std::string_view text) const noexcept {
    uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        // Without the cast a char above 127 would be negative where char is signed, and its sign
        // extension would flip the upper bits of the hash as well.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(hash);
}

namespace {

constexpr std::string_view privateAirline = "PVT";
constexpr std::string_view fsltlMark = "FSLTL_";
constexpr std::string_view logIndent = "          ";
constexpr int maxDraws = 5;

// The values are the numbers shown in the log and the summary. They name the kind of match, not
// the order of the attempts: a "PVT" aircraft tries stepPrivate before stepAirline.
enum Step : int { stepSpecialReg = 0, stepReg = 1, stepAirline = 2, stepSimilar = 3, stepPrivate = 4, stepType = 5,
                  stepSubstitute = 6 };

// Holds views only, so the strings behind it must outlive the call. The callers keep a database
// airline in a local variable for that reason.
struct Key {
    std::string_view airline;
    std::string_view type;
};

bool lf_isRefused(std::string_view title) { return !refusedLiveries.empty() && refusedLiveries.contains(title); }

// The two match functions read the setting once and pass it on, so a change during a search cannot
// mix two depths.
int lf_depth() { return MATCHING_DEPTH.value.load(); }

constexpr int maxRejectedDraws = 8;

// A uniformly random title of the list that is not refused, or an empty view when all are.
// Draws until one is not refused (a refused title must not fail a step whose list holds
// others); after a few refused draws the usable titles are collected and one of them drawn.
std::string_view lf_drawUsable(const TitleViews& list) {
    // The list must not be empty. When nine of ten titles are refused, all eight draws miss with a
    // chance of about 43 percent (0.9 to the power of 8), and the collected list below then
    // settles it.
    for (int draw = 0; draw < maxRejectedDraws; ++draw) {
        const auto title = list[gf_random(list.size())];
        if (!lf_isRefused(title)) return title;
    }
    TitleViews usable;
    std::copy_if(list.begin(), list.end(), std::back_inserter(usable),
                 [](std::string_view title) { return !lf_isRefused(title); });
    return usable.empty() ? std::string_view() : usable[gf_random(usable.size())];
}

// A random title, avoiding the special liveries (painted for one aircraft) unless the list
// holds nothing else, and never a refused one. A list without a usable title leaves the
// record's title as it is.
void lf_pickLivery(TrafficAc& record, const TitleViews& candidates) {
    if (candidates.empty()) return;
    std::string_view drawn;
    for (int draw = 0; draw < maxDraws; ++draw) {
        drawn = lf_drawUsable(candidates);
        // An empty view means that every title is refused, so further draws would be useless.
        if (drawn.empty()) return;
        if (!gf_isSpecialLiveryTitle(drawn)) {
            record.liveryTitle.assign(drawn);
            return;
        }
    }
    TitleViews ordinary;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(ordinary),
                 [](std::string_view title) { return !gf_isSpecialLiveryTitle(title) && !lf_isRefused(title); });
    // Reached after five special draws in a row. With one ordinary title among ten that happens in
    // about 59 percent of the cases, and the ordinary one is then taken. If there is none, the
    // last special title drawn stays.
    if (!ordinary.empty()) drawn = ordinary[gf_random(ordinary.size())];
    record.liveryTitle.assign(drawn);
}

bool lf_matchRegistration(TrafficAc& record) {
    if (record.registration.empty()) return false;
    const auto found = regcodeLiveries.find(record.registration);
    if (found == regcodeLiveries.end()) {
        // Removes a title the record may still hold, since the later steps take a non-empty title
        // as a match. A record without registration returns above with its title untouched.
        record.liveryTitle.clear();
        return false;
    }
    // Refusal is not tested here, unlike in lf_pickLivery; the accept functions do that.
    record.liveryTitle.assign(found->second);
    return true;
}

bool lf_matchAirlineType(TrafficAc& record, Key key, bool cargoTable) {
    const auto& table = gf_airlineTitleTable(cargoTable);
    const auto airline = table.find(key.airline);
    if (airline == table.end()) return false;
    const auto type = airline->second.find(key.type);
    if (type == airline->second.end()) return false;
    lf_pickLivery(record, type->second);
    // lf_pickLivery reports nothing back, so success is read from the title. The answer means a
    // new match only if the title was empty on entry.
    return !record.liveryTitle.empty();
}

// Cargo aircraft try the cargo liveries first, then the passenger ones.
bool lf_matchAirlineTypeWithFallback(TrafficAc& record, Key key) {
    if (record.isCargo && lf_matchAirlineType(record, key, true)) return true;
    return lf_matchAirlineType(record, key, false);
}

bool lf_matchAirlineTypeCargoFirst(TrafficAc& record) {
    return lf_matchAirlineTypeWithFallback(record, {record.airline, record.acType});
}

// Looks for the type across airlines. Only the table for the record's cargo flag is used; a cargo
// aircraft does not fall back to passenger liveries here.
bool lf_matchType(TrafficAc& record, std::string_view type) {
    const auto& table = gf_modelTitleTable(record.isCargo);
    const auto found = table.find(type);
    if (found == table.end()) return false;
    lf_pickLivery(record, found->second);
    return !record.liveryTitle.empty();
}

// Similar types of the airline of the same size category as the aircraft.
bool lf_matchSimilarModel(TrafficAc& record, Key key) {
    for (const auto& similar : gf_getSimilarModels(key.airline, key.type)) {
        // Keeps, for example, a small aircraft from getting the livery of a much larger similar
        // type.
        if (gf_getSizeCategory(similar) != record.category) continue;
        if (lf_matchAirlineTypeWithFallback(record, {key.airline, similar})) return true;
    }
    return false;
}

bool lf_isGenericCategory(int category) {
    return category == acLight || category == acBuzjets || category == acRotorcraft;
}

// Steps 4 to 6; true with the step when a title was found.
bool lf_matchGeneric(TrafficAc& record, int depth, int& step) {
    const Key privateKey{genericAirline, record.acType};
    // From depth 4 on, the generic airline is tried for aircraft of every category.
    if (depth >= 4 && record.liveryTitle.empty() && lf_matchAirlineTypeWithFallback(record, privateKey)) {
        step = stepPrivate;
        return true;
    }
    // Below this line only light aircraft, business jets and rotorcraft go on; an airliner ends
    // here without a match.
    if (!record.liveryTitle.empty() || !lf_isGenericCategory(record.category)) return false;
    // "PVT" aircraft are left out because both callers have already tried this same key for them.
    if (depth >= 3 && record.airline != privateAirline && lf_matchAirlineTypeWithFallback(record, privateKey)) {
        step = stepPrivate;
        return true;
    }
    if (lf_matchType(record, record.acType)) {
        step = stepType;
        return true;
    }
    // The first substitute with a usable title wins, so the order of the list matters.
    for (const auto& substitute : gf_getSimilarTypes(record.acType)) {
        if (lf_matchType(record, substitute)) {
            step = stepSubstitute;
            return true;
        }
    }
    return false;
}

void lf_logStep(const TrafficAc& record, std::string_view step) {
    if (!gf_isLogOpen()) return;
    gf_log(fmt::format("{}{} ={}= {}", logIndent, record.longLabel(), step, record.liveryTitle));
}

// A found title that is refused is dropped and the search goes on.
bool lf_dropRefused(TrafficAc& record) {
    // The title is empty after a drop, as the following steps need it.
    if (!lf_isRefused(record.liveryTitle)) return false;
    record.liveryTitle.clear();
    return true;
}

// The refusal test comes first, so a dropped title is neither counted nor logged as a match. The
// mark may stand anywhere in the title.
bool lf_acceptLiveryMatch(TrafficAc& record, int step) {
    if (lf_dropRefused(record)) return false;
    ++matchStepCounts[static_cast<std::size_t>(step)];
    lf_logStep(record, fmt::to_string(step));
    record.isFsltlLivery = record.liveryTitle.find(fsltlMark) != std::string::npos;
    return true;
}

// Like lf_acceptLiveryMatch, but it leaves matchStepCounts and isFsltlLivery alone, so parked
// aircraft do not enter the live summary.
bool lf_acceptParkedMatch(TrafficAc& record, int step) {
    if (lf_dropRefused(record)) return false;
    lf_logStep(record, fmt::to_string(step));
    return true;
}

int lf_registrationStep(const TrafficAc& record) {
    return specialLiveries.contains(record.registration) ? stepSpecialReg : stepReg;
}

// The aircraft database's operator of the registration; the database steps need one.
std::string lf_dbaseOperator(const TrafficAc& record) {
    return record.registration.empty() ? std::string() : gf_regDbaseField3(record.registration);
}

// Always returns false, so that callers can log and leave in one statement.
bool lf_parkedNoMatch(const TrafficAc& record, const Stand& stand) {
    if (gf_isLogOpen()) gf_log(fmt::format("{:8}: {} no livery match ...", stand.name, record.shortLabel()));
    return false;
}

// Accepts inside the loop, so a refused title leads on to the next similar type. Unlike
// lf_matchSimilarModel it does not compare size categories.
bool lf_matchParkedSimilar(TrafficAc& record, std::string_view airline) {
    for (const auto& similar : gf_getSimilarModels(record.airline, record.acType)) {
        if (lf_matchAirlineTypeWithFallback(record, {airline, similar}) && lf_acceptParkedMatch(record, stepSimilar)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Depth below 2 stops after the registration, 2 adds airline and type, 3 adds similar types and
// the generic choices. In each condition the accept call runs only after a match, and a refused
// title makes the condition fail, so the search falls through to the next step. Without any match
// the function returns silently.
void gf_matchLiveLivery(TrafficAc& record) {
    const int depth = lf_depth();
    // Reset first, so that a flag from an earlier match does not survive a search that finds
    // nothing.
    record.isFsltlLivery = false;
    if (lf_matchRegistration(record) && lf_acceptLiveryMatch(record, lf_registrationStep(record))) return;
    if (depth < 2) return;
    if (record.airline == privateAirline && lf_matchAirlineTypeWithFallback(record, {genericAirline, record.acType}) &&
        lf_acceptLiveryMatch(record, stepPrivate)) {
        return;
    }
    const auto dbaseOperator = lf_dbaseOperator(record);
    // Without an airline the airline steps, including those by database, are skipped and the
    // search goes on with the generic ones.
    if (!record.airline.empty()) {
        if (lf_matchAirlineTypeCargoFirst(record) && lf_acceptLiveryMatch(record, stepAirline)) return;
        if (!dbaseOperator.empty()) {
            const auto dbaseAirline = gf_regDbaseField1(record.registration);
            if (lf_matchAirlineTypeWithFallback(record, {dbaseAirline, record.acType}) &&
                lf_acceptLiveryMatch(record, stepAirline)) {
                return;
            }
        }
    }
    if (depth < 3) return;
    if (!record.airline.empty()) {
        if (lf_matchSimilarModel(record, {record.airline, record.acType}) && lf_acceptLiveryMatch(record, stepSimilar)) {
            return;
        }
        if (!dbaseOperator.empty()) {
            const auto dbaseRecord = gf_findDbaseRecord(record.registration);
            // Copied into a local string because the Key below only views it; an aircraft without
            // a record searches with an empty airline.
            const std::string dbaseAirline = dbaseRecord ? dbaseRecord->airl : std::string();
            if (lf_matchSimilarModel(record, {dbaseAirline, record.acType}) && lf_acceptLiveryMatch(record, stepSimilar)) {
                return;
            }
        }
    }
    int step = 0;
    // The last step, so the result of the accept call is not needed: a refused title is simply
    // cleared.
    if (lf_matchGeneric(record, depth, step)) lf_acceptLiveryMatch(record, step);
}

// A title the record already has is kept and logged as "s", and the search starts only when there
// is none or it is refused. Returns whether the record has a title at the end.
bool gf_matchParkedLivery(TrafficAc& record, const Stand& stand) {
    if (!record.liveryTitle.empty()) {
        if (!lf_dropRefused(record)) {
            lf_logStep(record, "s");
            return true;
        }
    }
    // The stand decides whether cargo liveries are tried first, overriding the record's own flag.
    // It must be set before the first table lookup.
    record.isCargo = stand.cargo;
    const int depth = lf_depth();
    if (lf_matchRegistration(record) && lf_acceptParkedMatch(record, lf_registrationStep(record))) return true;
    if (depth < 2) return lf_parkedNoMatch(record, stand);
    if (record.airline == privateAirline && lf_matchAirlineTypeWithFallback(record, {genericAirline, record.acType}) &&
        lf_acceptParkedMatch(record, stepPrivate)) {
        return true;
    }
    if (lf_matchAirlineTypeCargoFirst(record) && lf_acceptParkedMatch(record, stepAirline)) return true;
    const auto dbaseOperator = lf_dbaseOperator(record);
    // Fetched once, because both the airline step and the similar types use it.
    const auto dbaseAirline = dbaseOperator.empty() ? std::string() : gf_regDbaseField1(record.registration);
    if (!dbaseOperator.empty() && lf_matchAirlineTypeWithFallback(record, {dbaseAirline, record.acType}) &&
        lf_acceptParkedMatch(record, stepAirline)) {
        return true;
    }
    if (depth < 3) return lf_parkedNoMatch(record, stand);
    if (lf_matchParkedSimilar(record, record.airline)) return true;
    if (!dbaseOperator.empty() && lf_matchParkedSimilar(record, dbaseAirline)) return true;
    int step = 0;
    if (lf_matchGeneric(record, depth, step) && lf_acceptParkedMatch(record, step)) return true;
    return lf_parkedNoMatch(record, stand);
}

void gf_logMatchingSummary() {
    // Without a counted match nothing is logged, not even the liveries that could not be created.
    if (std::all_of(matchStepCounts.begin(), matchStepCounts.end(), [](uint32_t count) { return count == 0; })) {
        return;
    }
    // One block, so that lines of other threads cannot come between its lines.
    std::string text = gf_makeStarBanner(64, 0, true, false, "live traffic livery matching summary");
    text += "\nMatches at step: ";
    for (std::size_t step = 0; step < matchStepCounts.size(); ++step) {
        text += fmt::format("\n  {}: {}", step, matchStepCounts[step]);
    }
    if (!notCreatedLiveries.empty()) {
        text += "\n\nCould not be created";
        // The set keeps the names sorted and each only once.
        for (const auto& entry : notCreatedLiveries) text += fmt::format("\n  {}", entry);
    }
    text += '\n';
    text.append(100, '*');
    text += '\n';
    gf_log(text);
}

}  // namespace qdr
