#pragma once
// The livery tables: the scanned liveries indexed by airline and type, by type alone (each
// split into passenger and cargo liveries), by registration, the special liveries and the
// installed types of the light, business-jet and rotorcraft categories.
//
// Every title is stored once, in airlineLiveries; the other tables hold views of those stored
// titles. The tables are built once on the start-up thread, read by the matcher on the engine
// thread during a run, and cleared and rebuilt only between runs.
#include <array>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "liveries/livery_data.h"

namespace qdr {

// String keys that also answer std::string_view queries without copying.
struct StringKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <class Value>
using StringMap = std::unordered_map<std::string, Value, StringKeyHash, std::equal_to<>>;

struct StoredTitle {
    std::string title;
    bool cargo = false;
};

using TitleViews = std::vector<std::string_view>;
using AirlineLiveryTable = StringMap<StringMap<std::vector<StoredTitle>>>;  // airline -> type -> titles
using AirlineTitleTable = StringMap<StringMap<TitleViews>>;                // airline -> type -> views
using ModelTitleTable = StringMap<TitleViews>;                             // type -> views

// The airline code of the liveries without an airline of their own (generic liveries).
inline constexpr std::string_view genericAirline = "ZZZ";

extern AirlineLiveryTable airlineLiveries;
extern AirlineTitleTable airlinePaxLiveries;
extern AirlineTitleTable airlineCargoLiveries;
extern ModelTitleTable paxModelLiveries;
extern ModelTitleTable cargoModelLiveries;
extern StringMap<std::string_view> regcodeLiveries;  // registration -> the one livery painted for it
extern std::set<std::string, std::less<>> specialLiveries;  // registrations of one-aircraft liveries
extern TitleViews specialLiveryTitles;                      // titles the random pick avoids
// Installed types with liveries of the categories light (index 0), business jet (1) and
// rotorcraft (2).
extern std::array<std::vector<std::string>, 3> genericLiveries;

// The table pair by the cargo flag: passenger (false) or cargo (true).
inline const AirlineTitleTable& gf_airlineTitleTable(bool cargo) { return cargo ? airlineCargoLiveries : airlinePaxLiveries; }
inline const ModelTitleTable& gf_modelTitleTable(bool cargo) { return cargo ? cargoModelLiveries : paxModelLiveries; }

// Builders, in the order the tables are built (registration codes go between the airline
// tables and the type tables). `liveries` is sorted by airline, type and title.
void gf_buildAirlineTable(const LiveryList& liveries);
void gf_buildAirlinePaxCargoTables();
void gf_buildModelTables();
// Logs the liveries of one size category, stores the light, business-jet and rotorcraft types
// in genericLiveries, and switches a category's setting off when it has no liveries.
void gf_logCategorySummary(int category);
void gf_logGenericLiveries();
// The bucket counts of the type tables and of regcodeLiveries, set before they are filled.
void gf_reserveLiveryTableBuckets();

// The stored title equal to `title`, or an empty view. A linear search: for loading only.
std::string_view gf_findStoredTitle(std::string_view title);
bool gf_airlineHasModel(std::string_view airline, std::string_view type);
// The first three characters of every airline key.
std::set<std::string> gf_liveryAirlines();
// A random installed type of the category, or empty.
std::string gf_randomLightLivery();
std::string gf_randomBizjetLivery();
std::string gf_randomRotorcraftLivery();

// Appends a special title (a title may be added more than once) and tells whether a title is
// special; the matcher asks the latter for every candidate it draws.
void gf_addSpecialLiveryTitle(std::string_view storedTitle);
bool gf_isSpecialLiveryTitle(std::string_view title);

// Marks the tables as read by a run (from its start to its end); they cannot be cleared then.
void gf_markLiveryTablesInUse(bool inUse);
bool gf_liveryTablesInUse();
// Empties every table and the similar-type maps built from them. Refused (false, with a
// warning) while a run uses the tables.
bool gf_clearLiveryTables();

}  // namespace qdr
