/*
 * Indexes the scanned liveries for lookup and answers queries on them. gf_buildAirlineTable copies
 * the titles into airlineLiveries; the later builders walk that table alone, so it must be
 * complete before they run. The category summary reads the type tables and fills genericLiveries,
 * from which the random pickers draw. The builders append or keep existing keys, so a rebuild has
 * to start with gf_clearLiveryTables.
 */
#include "liveries/livery_tables.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "core/dbase_lookup.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/strings.h"
#include "core/window_port.h"
#include "core/random.h"
#include "liveries/similar_types.h"

namespace qdr {

AirlineLiveryTable airlineLiveries;
AirlineTitleTable airlinePaxLiveries;
AirlineTitleTable airlineCargoLiveries;
ModelTitleTable paxModelLiveries;
ModelTitleTable cargoModelLiveries;
StringMap<std::string_view> regcodeLiveries;
std::set<std::string, std::less<>> specialLiveries;
TitleViews specialLiveryTitles;
std::array<std::vector<std::string>, 3> genericLiveries;

namespace {

std::atomic<bool> tablesInUse{false};
// The titles of specialLiveryTitles, for constant-time tests.
std::unordered_set<std::string_view> specialTitleIndex;

constexpr std::size_t typesPerLine = 20;

// A name's position is its category number. The range test comes before the cast, as -1 would turn
// into a huge index.
std::string_view lf_categoryName(int category) {
    static constexpr std::array<std::string_view, 6> names = {"Light", "Buzjets", "Large", "Heavy", "HighPerf",
                                                              "Rotorcraft"};
    if (category < 0 || category >= static_cast<int>(names.size())) return "Unknown";
    return names[static_cast<std::size_t>(category)];
}

// The genericLiveries slot of a category, or -1 for the categories without one.
int lf_genericSlot(int category) {
    switch (category) {
        case acLight: return 0;
        case acBuzjets: return 1;
        case acRotorcraft: return 2;
        default: return -1;
    }
}

// The setting that a category without liveries switches off, with its log line.
struct CategorySwitch {
    CheckBoxParameter* setting;
    std::string_view offLine;
};

// Switches and genericLiveries slots cover different categories: acHighPerf has a switch but no
// slot, acBuzjets a slot but no switch. A null setting means there is nothing to switch.
CategorySwitch lf_categorySwitch(int category) {
    switch (category) {
        case acLight:
            return {&LIGHT_AIRCRAFT,
                    "{} temporarily switched off because you do not have light aircraft installed"};
        case acHighPerf:
            return {&HIGH_PERF_AIRCRAFT,
                    "{} temporarily switched off because you do not have High Perf aircraft installed"};
        case acRotorcraft:
            return {&HELICOPTERS, "{} temporarily switched off because you do not have Helicopters installed"};
        default: return {nullptr, {}};
    }
}

// Logs the types twenty to a line ("  A,B,C"); stores them in genericLiveries when the slot
// is 0 or more.
void lf_storeAndLogTypes(int slot, const std::vector<std::string>& types) {
    std::string line;
    std::size_t onLine = 0;
    for (const auto& type : types) {
        if (slot >= 0) genericLiveries[static_cast<std::size_t>(slot)].push_back(type);
        line += onLine == 0 ? "  " : ",";
        line += type;
        // 45 types give two lines of 20 and, after the loop, one of 5; after exactly 40, onLine is
        // 0 again and no empty line is logged.
        if (++onLine == typesPerLine) {
            gf_log(line);
            line.clear();
            onLine = 0;
        }
    }
    if (onLine > 0) gf_log(line);
}

void lf_sortUnique(std::vector<std::string>& types) {
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
}

// Titles and types of one category in one type table.
std::size_t lf_collectCategory(const ModelTitleTable& table, int category, std::vector<std::string>& types) {
    std::size_t titles = 0;
    for (const auto& [type, views] : table) {
        if (gf_getSizeCategory(type) != category) continue;
        titles += views.size();
        // A type with 3 passenger and 2 cargo titles is counted as 3 and 2 in two calls and stands
        // twice in `types` until lf_sortUnique removes the repeat.
        types.push_back(type);
    }
    return titles;
}

// The setting is changed, saved and logged only if it was on, so a repeated summary logs no second
// switch-off; the control is disabled either way.
void lf_switchOffCategory(int category) {
    const auto [setting, offLine] = lf_categorySwitch(category);
    if (setting == nullptr) return;
    if (setting->value.load()) {
        setting->value = false;
        setting->saveBoolParameter();
        gf_setCheckBox(setting->controlId, false);
        gf_log(fmt::format(fmt::runtime(offLine), setting->name));
    }
    gf_enableControl(setting->controlId, false);
}

// Only for the three categories with a slot: for others the -1 would be cast to an index far
// outside the array.
std::string lf_randomGeneric(int category) {
    const auto& types = genericLiveries[static_cast<std::size_t>(lf_genericSlot(category))];
    if (types.empty()) return {};
    return types[gf_random(types.size())];
}

}  // namespace

void gf_buildAirlineTable(const LiveryList& liveries) {
    airlineLiveries.reserve(2048);
    for (const auto& livery : liveries) {
        auto& types = airlineLiveries[livery.airl];
        auto& titles = types[livery.type];
        titles.push_back({livery.title, livery.cargo});
        titles.back().title.shrink_to_fit();
    }
    // Shrinking may move the StoredTitle objects, and a short string usually keeps its characters
    // inside the object, so a view taken before this loop could dangle. Afterwards the title
    // vectors must not change size; rehashing the maps does not move their elements.
    for (auto& [airline, types] : airlineLiveries) {
        for (auto& [type, titles] : types) titles.shrink_to_fit();
    }
}

// Empty groups are not stored, so a key in either table leads to at least one title. An airline
// with two passenger titles and no cargo title is absent from airlineCargoLiveries.
void gf_buildAirlinePaxCargoTables() {
    airlinePaxLiveries.reserve(2048);
    airlineCargoLiveries.reserve(256);
    for (const auto& [airline, types] : airlineLiveries) {
        StringMap<TitleViews> paxTypes;
        StringMap<TitleViews> cargoTypes;
        for (const auto& [type, titles] : types) {
            TitleViews pax;
            TitleViews cargo;
            for (const auto& stored : titles) (stored.cargo ? cargo : pax).push_back(stored.title);
            pax.shrink_to_fit();
            cargo.shrink_to_fit();
            if (!cargo.empty()) cargoTypes.emplace(type, std::move(cargo));
            if (!pax.empty()) paxTypes.emplace(type, std::move(pax));
        }
        if (!cargoTypes.empty()) airlineCargoLiveries.emplace(airline, std::move(cargoTypes));
        if (!paxTypes.empty()) airlinePaxLiveries.emplace(airline, std::move(paxTypes));
    }
}

// Merges the airlines: if one has 2 passenger titles for a type and another has 3, the type's
// passenger entry holds 5 views.
void gf_buildModelTables() {
    for (const auto& [airline, types] : airlineLiveries) {
        for (const auto& [type, titles] : types) {
            for (const auto& stored : titles) {
                auto& table = stored.cargo ? cargoModelLiveries : paxModelLiveries;
                table[type].push_back(stored.title);
            }
        }
    }
    for (auto& [type, views] : paxModelLiveries) views.shrink_to_fit();
    for (auto& [type, views] : cargoModelLiveries) views.shrink_to_fit();
}

void gf_logCategorySummary(int category) {
    std::vector<std::string> types;
    const auto paxCount = lf_collectCategory(paxModelLiveries, category, types);
    const auto cargoCount = lf_collectCategory(cargoModelLiveries, category, types);
    const auto name = lf_categoryName(category);
    if (paxCount == 0 && cargoCount == 0) {
        gf_log(fmt::format("Category {}: No livery found", name));
        lf_switchOffCategory(category);
        return;
    }
    const std::string cargoPart =
        cargoCount == 0 ? std::string()
                        : fmt::format(" and {} cargo liverie{}", cargoCount, gf_pluralULL(cargoCount));
    gf_log(fmt::format("Category {}: {} pax liverie{}{}", name, paxCount, gf_pluralULL(paxCount), cargoPart));
    lf_sortUnique(types);
    lf_storeAndLogTypes(lf_genericSlot(category), types);
    // Makes the control available again if an earlier summary disabled it; the setting's value
    // stays as it is.
    if (const auto setting = lf_categorySwitch(category).setting) gf_enableControl(setting->controlId, true);
}

void gf_logGenericLiveries() {
    const auto found = airlineLiveries.find(genericAirline);
    if (found == airlineLiveries.end()) {
        gf_log("No generic liveries");
        return;
    }
    std::vector<std::string> types;
    // Map keys are already distinct, so lf_sortUnique only orders them here. Slot -1 below keeps
    // them out of genericLiveries.
    for (const auto& [type, titles] : found->second) types.push_back(type);
    lf_sortUnique(types);
    gf_log(fmt::format("{} model{} have a generic livery", types.size(), gf_pluralULL(types.size())));
    lf_storeAndLogTypes(-1, types);
}

void gf_reserveLiveryTableBuckets() {
    cargoModelLiveries.reserve(75);
    paxModelLiveries.reserve(324);
    // At factor 1.0 the reserve asks for at least 36,000 buckets, at 0.7 it would ask for about
    // 51,429. The factor set afterwards then leaves room for 36,000 x 0.7 = 25,200 registrations
    // before a rehash.
    regcodeLiveries.max_load_factor(1.0F);
    regcodeLiveries.reserve(36000);
    regcodeLiveries.max_load_factor(0.7F);
}

// The returned view points into airlineLiveries, not at the argument, so it may outlive the
// argument and stays valid until the tables are cleared. Titles must match byte for byte.
std::string_view gf_findStoredTitle(std::string_view title) {
    for (const auto& [airline, types] : airlineLiveries) {
        for (const auto& [type, titles] : types) {
            for (const auto& stored : titles) {
                if (stored.title == title) return stored.title;
            }
        }
    }
    return {};
}

bool gf_airlineHasModel(std::string_view airline, std::string_view type) {
    const auto found = airlineLiveries.find(airline);
    return found != airlineLiveries.end() && found->second.contains(type);
}

std::set<std::string> gf_liveryAirlines() {
    std::set<std::string> airlines;
    // Keys shorter than three characters are kept whole, and longer ones with the same start
    // merge: ABC and ABCX give one ABC.
    for (const auto& [airline, types] : airlineLiveries) airlines.insert(airline.substr(0, 3));
    return airlines;
}

std::string gf_randomLightLivery() { return lf_randomGeneric(acLight); }
std::string gf_randomBizjetLivery() { return lf_randomGeneric(acBuzjets); }
std::string gf_randomRotorcraftLivery() { return lf_randomGeneric(acRotorcraft); }

// The text is not copied, so the view must point at a title in airlineLiveries, as one from
// gf_findStoredTitle does. Filling both containers here keeps the list and its index in step.
void gf_addSpecialLiveryTitle(std::string_view storedTitle) {
    specialLiveryTitles.push_back(storedTitle);
    specialTitleIndex.insert(storedTitle);
}

bool gf_isSpecialLiveryTitle(std::string_view title) {
    return !specialTitleIndex.empty() && specialTitleIndex.contains(title);
}

void gf_markLiveryTablesInUse(bool inUse) { tablesInUse = inUse; }
bool gf_liveryTablesInUse() { return tablesInUse.load(); }

bool gf_clearLiveryTables() {
    if (tablesInUse.load()) {
        gf_logWarning("The livery tables are in use by a run and cannot be cleared now");
        return false;
    }
    for (auto& types : genericLiveries) types.clear();
    specialLiveries.clear();
    specialLiveryTitles.clear();
    specialTitleIndex.clear();
    regcodeLiveries.clear();
    paxModelLiveries.clear();
    cargoModelLiveries.clear();
    airlinePaxLiveries.clear();
    airlineCargoLiveries.clear();
    gf_clearSimilarModels();
    // The owner of the titles is cleared last, so that no table holds views of freed strings along
    // the way.
    airlineLiveries.clear();
    return true;
}

}  // namespace qdr
