/*
 * Reduces the database's groups of similar types to those with installed liveries and answers
 * queries from the two resulting maps. The livery tables must be filled first, and the map by type
 * before the map by airline, which is derived from it. Queries return references to stored lists,
 * so clearing the maps ends their validity.
 */
#include "liveries/similar_types.h"

#include <fmt/format.h>

#include <set>

#include "core/dbase.h"
#include "core/dbase_lookup.h"
#include "core/log.h"
#include "core/random.h"

namespace qdr {

StringMap<TypeList> similarInstalledTypes;
StringMap<StringMap<TypeList>> airlineSimilarTypes;

namespace {

// An empty list with a lasting address, so that queries returning a reference have something to
// return when there is no match.
const TypeList noTypes;
TypeList genericAnswer;

bool lf_isInstalledType(std::string_view type) {
    return paxModelLiveries.contains(type) || cargoModelLiveries.contains(type);
}

// "T,x,y": a type and its installed fellow members of one group, or empty when there are none.
std::string lf_entryText(const std::vector<std::string>& group, std::size_t position) {
    std::string text;
    for (std::size_t other = 0; other < group.size(); ++other) {
        // Only the fellow members must be installed, not the type itself: for the group A, B, C
        // with only C installed, position 0 gives "A,C", position 1 "B,C" and position 2 an empty
        // text.
        if (other == position || !lf_isInstalledType(group[other])) continue;
        text += ',';
        text += group[other];
    }
    return text.empty() ? text : group[position] + text;
}

TypeList lf_splitAtComma(std::string_view text) {
    TypeList pieces;
    for (;;) {
        const auto comma = text.find(',');
        pieces.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return pieces;
        text.remove_prefix(comma + 1);
    }
}

void lf_buildInstalledTypes() {
    std::set<std::string> entries;
    for (const auto& group : similarTypeGroups) {
        for (std::size_t position = 0; position < group.size(); ++position) {
            auto text = lf_entryText(group, position);
            if (!text.empty()) entries.insert(std::move(text));
        }
    }
    // A type in several groups keeps the entry that sorts first.
    for (const auto& entry : entries) {
        auto pieces = lf_splitAtComma(entry);
        auto key = std::move(pieces.front());
        pieces.erase(pieces.begin());
        // try_emplace leaves an existing key alone: of "A,B" and "A,C" the set yields "A,B" first,
        // so A keeps B and the second entry is passed over.
        similarInstalledTypes.try_emplace(std::move(key), std::move(pieces));
    }
}

void lf_buildAirlineTypes() {
    for (const auto& airline : gf_liveryAirlines()) {
        StringMap<TypeList> types;
        for (const auto& [type, similar] : similarInstalledTypes) {
            // An airline that has the type itself needs no substitute, so the type gets no entry
            // for it.
            if (gf_airlineHasModel(airline, type)) continue;
            TypeList kept;
            for (const auto& other : similar) {
                if (gf_airlineHasModel(airline, other)) kept.push_back(other);
            }
            if (!kept.empty()) types.emplace(type, std::move(kept));
        }
        if (!types.empty()) airlineSimilarTypes.emplace(airline, std::move(types));
    }
}

const TypeList& lf_oneType(std::string type) {
    // An empty pick means no livery was found; it must become an empty list, not a list holding
    // one empty name.
    if (type.empty()) return noTypes;
    genericAnswer.assign(1, std::move(type));
    return genericAnswer;
}

}  // namespace

// Adds to the maps without emptying them, and existing keys win, so gf_clearSimilarModels has to
// come before a rebuild.
void gf_buildSimilarModels() {
    lf_buildInstalledTypes();
    lf_buildAirlineTypes();
    gf_log(fmt::format("{} similar model definitions", similarInstalledTypes.size()));
}

void gf_clearSimilarModels() {
    similarInstalledTypes.clear();
    airlineSimilarTypes.clear();
    genericAnswer.clear();
}

const TypeList& gf_getSimilarTypes(std::string_view type) {
    const auto found = similarInstalledTypes.find(type);
    if (found != similarInstalledTypes.end()) {
        // Reorders the stored list itself, so the group order is lost after the first query.
        gf_shuffleStrings(found->second);
        return found->second;
    }
    switch (gf_getSizeCategory(type)) {
        case acLight: return lf_oneType(gf_randomLightLivery());
        case acBuzjets: return lf_oneType(gf_randomBizjetLivery());
        case acRotorcraft: return lf_oneType(gf_randomRotorcraftLivery());
        default: return noTypes;
    }
}

// Unlike gf_getSimilarTypes, this has no fallback to a random type of the same category.
const TypeList& gf_getSimilarModels(std::string_view airline, std::string_view type) {
    const auto byAirline = airlineSimilarTypes.find(airline);
    if (byAirline == airlineSimilarTypes.end()) return noTypes;
    const auto byType = byAirline->second.find(type);
    if (byType == byAirline->second.end()) return noTypes;
    gf_shuffleStrings(byType->second);
    return byType->second;
}

}  // namespace qdr
