/*
 * Writes and reads the XML files that hold an airport's stands, their flights and the parking
 * settings belonging to that airport. Writing builds a document from a BglAirport: meta block,
 * parameters, then one element per stand, whose form depends on the mode and on whether the
 * airport is handmade. Reading an archived file appends its stands to the shared standList; a
 * learned file read afterwards applies its settings and merges its changes into those stands, or
 * replaces them all when it is handmade. The flag handmadeOverruled carries that last fact from
 * the reader to the next learned write.
 */
#include "airports/apf_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <gsl/narrow>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "airports/apf_controls.h"
#include "core/dbase_lookup.h"
#include "core/encoding.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/parameters_file.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/time_version.h"
#include "core/window_port.h"
#include "core/xml_meta.h"

namespace qdr {

namespace fs = std::filesystem;

// Set when a learned file with a "handmade" parameter is read and cleared when one without it is
// read. A later write in learned mode uses it to choose the full form for the stands.
std::atomic<bool> handmadeOverruled{false};

namespace {

constexpr int missingIdError = 93;
constexpr int repeatedIdError = 94;
constexpr VersionData flightsSinceVersion{11, 10, 0};
constexpr double manualPositionMinimum = 0.0001;  // degrees

// ---- writing

bool lf_appendText(pugi::xml_node node, const char* name, std::string_view text) {
    return gf_appendAttribute(node, name, text);
}

bool lf_appendFlag(pugi::xml_node node, const char* name, bool value) {
    return lf_appendText(node, name, value ? "true" : "false");
}

// Names go into every file, the altitude into generated and handmade ones, and the stand count
// into generated ones only. The settings follow in learned mode alone.
bool lf_writeApfParameters(pugi::xml_node root, const BglAirport& airport, ApfWriteMode mode, bool handmade) {
    auto parameters = root.append_child("parameters");
    if (!parameters) return false;
    gf_appendStringParameter(parameters, "airport_name", airport.airportName);
    gf_appendStringParameter(parameters, "publisher", airport.publisher);
    if (handmade) gf_appendStringParameter(parameters, "handmade", "true");
    if (handmade || mode == ApfWriteMode::generated) gf_appendIntParameter(parameters, "altitude", airport.altitude);
    if (mode == ApfWriteMode::generated)
        gf_appendIntParameter(parameters, "num_parkpos", static_cast<int32_t>(airport.stands.size()));
    if (handmade) {
        gf_appendIntParameter(parameters, "Qf_real", airport.qfReal);
        gf_appendIntParameter(parameters, "Qf_soft", airport.qfSoft);
    }
    // Only an airport without a publisher records where it came from.
    if (airport.publisher.empty()) {
        gf_appendStringParameter(parameters, "BGLpath", airport.bglPath);
        gf_appendStringParameter(parameters, "manufacturer", airport.manufacturer);
        gf_appendStringParameter(parameters, "creator", airport.creator);
    }
    if (mode != ApfWriteMode::learned) return true;
    // Only the airport's own settings: a user's setting written here would hold at this airport
    // for ever, whatever the user sets later.
    const ApfSettings& own = airport.settings;
    if (own.has(ApfSetting::range)) gf_appendIntParameter(parameters, "RANGE", RANGE.value.load());
    if (own.has(ApfSetting::autoRange)) gf_appendBoolParameter(parameters, "AUTO_RANGE", AUTO_RANGE.value.load());
    if (own.has(ApfSetting::week)) gf_appendBoolParameter(parameters, "WEEK", WEEK.value.load());
    if (own.has(ApfSetting::parkSoft)) gf_appendBoolParameter(parameters, "PARK_SOFT", PARK_SOFT.value.load());
    if (own.has(ApfSetting::parkingPercentage))
        gf_appendIntParameter(parameters, "parking_percentage", parking_percentage.value.load());
    if (own.has(ApfSetting::initialLoadOnly))
        gf_appendBoolParameter(parameters, "INITIAL_LOAD_ONLY", INITIAL_LOAD_ONLY.value.load());
    if (own.has(ApfSetting::maxFit)) {
        // Turns hours back into the half-hour count: 2.0 hours give 4, less one is 3. Rounding
        // comes first because gsl::narrow throws when the value has a fraction. The reader goes
        // the other way, from MAX_FIT to the hours.
        gf_appendIntParameter(parameters, "MAX_FIT",
                              gsl::narrow<int32_t>(std::round(2.0 * MAX_FIT_FL.value.load())) - 1);
    }
    if (own.has(ApfSetting::rtParktrafficOnly))
        gf_appendBoolParameter(parameters, "RT_PARKTRAFFIC_ONLY", RT_PARKTRAFFIC_ONLY.value.load());
    if (own.has(ApfSetting::maxLiveSel)) gf_appendIntParameter(parameters, "MAX_LIVE_SEL", MAX_LIVE_SEL.value.load());
    return true;
}

// A stand holds its heading in radians and its radius in nautical miles, while the file has
// degrees and metres. Six decimals of a degree keep the position to about a tenth of a metre.
void lf_writeFullForm(pugi::xml_node parkpos, const Stand& stand) {
    lf_appendText(parkpos, "latitude", fmt::format("{:.6f}", stand.latitude));
    lf_appendText(parkpos, "longitude", fmt::format("{:.6f}", stand.longitude));
    lf_appendText(parkpos, "heading", fmt::format("{:.1f}", stand.heading * radToDeg));
    lf_appendText(parkpos, "radius", fmt::format("{:.1f}", stand.radius * nmToMetres));
    // A helicopter stand gets no cargo attribute; lf_readParkpos takes the missing one as false.
    if (stand.heli) {
        lf_appendFlag(parkpos, "heli", true);
    } else {
        lf_appendFlag(parkpos, "cargo", stand.cargo);
    }
    lf_appendFlag(parkpos, "ramp", stand.ramp);
    if (stand.manual) lf_appendFlag(parkpos, "manual", true);
}

// Writes only what differs from the archived stand. The two change flags tell lf_mergeLearnedStand
// which values to take over; without a flag the archived value stays, so a stand with neither
// change is written with just its id and flights.
void lf_writeChangeForm(pugi::xml_node parkpos, const Stand& stand) {
    if (stand.radiusChanged) {
        lf_appendFlag(parkpos, "radius_change", true);
        lf_appendText(parkpos, "radius", fmt::format("{:.1f}", stand.radius * nmToMetres));
    }
    if (stand.cargoChanged) {
        lf_appendFlag(parkpos, "cargo_change", true);
        lf_appendFlag(parkpos, "cargo", stand.cargo);
    }
}

// One run as "n" or "first:last"; any other set as the comma list of its slots, which the
// reader reads back as well. Nothing for an empty set.
std::optional<std::string> lf_hoursText(const HalfHourSet& hours) {
    if (auto run = gf_bitset2hours(hours)) return run;
    if (hours.none()) return std::nullopt;
    std::string list;
    for (std::size_t slot = 0; slot < hours.size(); ++slot) {
        if (!hours.test(slot)) continue;
        // The comma goes in before every slot but the first: slots 4 and 9 give "4,9".
        if (!list.empty()) list.push_back(',');
        list += std::to_string(slot);
    }
    return list;
}

void lf_writeFlights(pugi::xml_node parkpos, const Stand& stand) {
    for (const auto& option : stand.options) {
        // An option with id 0 is not written. lf_readParkpos numbers the flights it reads from 1.
        if (option.id == 0) continue;
        const auto hours = lf_hoursText(option.hours);
        if (!hours) {
            gf_logWarning(fmt::format("bit set problem: {} {} {}", option.reg, option.callsign,
                                      fmt::format("{:3} {:4}", option.airline, option.type)));
            continue;
        }
        auto opt = parkpos.append_child("opt");
        lf_appendText(opt, "reg", option.reg);
        // For a registration the aircraft database knows, lf_readOpt takes airline and type from
        // there, so writing them would have no effect. They are stored only for the others, which
        // would lose them otherwise.
        if (!gf_findDbaseRecord(option.reg)) {
            lf_appendText(opt, "airl", option.airline);
            lf_appendText(opt, "type", option.type);
        }
        // Only soft flights carry the attribute; without it the reader leaves the kind at the
        // default of StandOption.
        if (option.real == 0) lf_appendFlag(opt, "soft", true);
        lf_appendText(opt, "day", std::to_string(option.day));
        lf_appendText(opt, "hh", *hours);
        // A second callsign is kept even when the first one is empty.
        if (!option.callsign.empty() || !option.callsign2.empty()) {
            // The reader splits at the first colon, so an empty first callsign survives the round
            // trip: "" and "KLM12" are written as ":KLM12" and come back as the same pair.
            lf_appendText(opt, "cs",
                          option.callsign2.empty() ? option.callsign : option.callsign + ":" + option.callsign2);
        }
        if (option.cpl) lf_appendFlag(opt, "cpl", true);
    }
}

void lf_writeStand(pugi::xml_node parkpositions, const Stand& stand, ApfWriteMode mode, bool handmade) {
    auto parkpos = parkpositions.append_child("parkpos");
    lf_appendText(parkpos, "id", stand.name);
    // A generated file describes the stands alone, so the function ends before any flights are
    // written.
    if (mode == ApfWriteMode::generated) {
        lf_writeFullForm(parkpos, stand);
        return;
    }
    // A handmade file is read back by the strict reader, which needs every stand whole.
    if (stand.manual || handmade) {
        lf_writeFullForm(parkpos, stand);
    } else if (stand.radiusChanged || stand.cargoChanged) {
        lf_writeChangeForm(parkpos, stand);
    }
    lf_writeFlights(parkpos, stand);
}

// ---- reading

// Each registration looked up once per file: an airport's flights name the same aircraft often.
class RegistrationCache {
public:
    const std::optional<DbaseInfo>& find(const std::string& reg) {
        // Inserts an empty result first and fills it only when the registration is new. A
        // registration the database lacks is remembered too and not searched again. The reference
        // returned stays valid while the cache lives, since later insertions do not move the
        // elements of an unordered_map.
        auto [entry, added] = known_.try_emplace(reg);
        if (added) entry->second = gf_findDbaseRecord(reg);
        return entry->second;
    }

private:
    std::unordered_map<std::string, std::optional<DbaseInfo>> known_;
};

struct OptRead {
    StandOption option;
    // Tells a flight with no "hh" text from one whose text yields no half-hours. lf_readParkpos
    // tests this flag, whereas lf_mergeFlights looks at the resulting set.
    bool hasHoursText = false;
};

// The values double as bit positions in the `seen` set of lf_readOpt, which has room for exactly
// these nine. A further attribute needs a wider set there, as testing a position beyond it throws.
enum class OptAttribute { cs, reg, airl, type, hh, day, soft, cpl, other };

// Whether the NUL-terminated name equals the key (a mismatch or the name's end stops the loop).
constexpr bool lf_nameIs(const char* name, std::string_view key) {
    for (const char c : key) {
        if (*name++ != c) return false;
    }
    return *name == '\0';
}

// The attribute by its name, told apart by the first letter before the whole name is compared.
OptAttribute lf_optAttribute(const char* name) {
    const auto is = [name](std::string_view key, OptAttribute which) {
        return lf_nameIs(name, key) ? which : OptAttribute::other;
    };
    switch (name[0]) {
        case 'c':
            // Two names begin with this letter, so the second one decides. A name of just "c" has
            // the terminating zero there, is compared with "cpl" and ends as other.
            return name[1] == 's' ? is("cs", OptAttribute::cs) : is("cpl", OptAttribute::cpl);
        case 'r':
            return is("reg", OptAttribute::reg);
        case 'a':
            return is("airl", OptAttribute::airl);
        case 't':
            return is("type", OptAttribute::type);
        case 'h':
            return is("hh", OptAttribute::hh);
        case 'd':
            return is("day", OptAttribute::day);
        case 's':
            return is("soft", OptAttribute::soft);
        default:
            return OptAttribute::other;
    }
}

// One pass over the attributes (the first of a name counts): a stand list holds thousands.
OptRead lf_readOpt(const pugi::xml_node& opt, RegistrationCache& registrations) {
    std::bitset<9> seen;
    // These views point into the text of the XML document, which must outlive this call. What is
    // kept is copied into the strings of the option further down.
    std::string_view csText;
    std::string_view airline;
    std::string_view type;
    std::string_view hours;
    int dayValue = 0;
    OptRead read;
    StandOption& option = read.option;
    for (const auto attribute : opt.attributes()) {
        const OptAttribute which = lf_optAttribute(attribute.name());
        const auto bit = static_cast<std::size_t>(which);
        // Unknown attributes are ignored, and a repeated one does not replace the value already
        // taken.
        if (which == OptAttribute::other || seen.test(bit)) continue;
        seen.set(bit);
        switch (which) {
            case OptAttribute::cs:
                csText = attribute.value();
                break;
            case OptAttribute::reg:
                option.reg = attribute.value();
                break;
            case OptAttribute::airl:
                airline = attribute.value();
                break;
            case OptAttribute::type:
                type = attribute.value();
                break;
            case OptAttribute::hh:
                hours = attribute.value();
                break;
            case OptAttribute::day:
                dayValue = attribute.as_int(0);
                break;
            case OptAttribute::soft:
                option.real = attribute.as_bool(false) ? 0 : 1;
                break;
            case OptAttribute::cpl:
                option.cpl = attribute.as_bool(false);
                break;
            case OptAttribute::other:
                break;
        }
    }
    const auto colon = csText.find(':');
    // Without a colon the position is npos and the whole text becomes the first callsign;
    // "KLM12:KLM34" is split into the two.
    option.callsign = std::string(csText.substr(0, colon));
    if (colon != std::string_view::npos) option.callsign2 = std::string(csText.substr(colon + 1));
    // The aircraft database knows better than the file for every registration it holds.
    static const std::optional<DbaseInfo> unknown;
    const auto& record = option.reg.empty() ? unknown : registrations.find(option.reg);
    if (record) {
        // The operator goes before the airline when the record names one.
        option.airline = record->opr.empty() ? record->airl : record->opr;
        option.type = record->type;
    } else {
        option.airline = airline;
        option.type = type;
    }
    read.hasHoursText = !hours.empty();
    option.hours = gf_hours2bitset(hours);
    // Day 0 stands for a missing or unusable day: a "day" of 9 becomes 0. The functions that add
    // flights to a stand drop such an option, whereas gf_readStandOption returns it as it is.
    option.day = dayValue >= 1 && dayValue <= 7 ? static_cast<uint32_t>(dayValue) : 0;
    return read;
}

pugi::xml_node lf_parkpositions(const pugi::xml_document& document) {
    // Accepts both layouts, with the list below <root> or at the top of the document. When neither
    // holds it the node is empty, and the loops over its children do nothing.
    const auto root = document.child("root");
    return root ? root.child("parkpositions") : document.child("parkpositions");
}

// Room for the flights of a stand: its children are its "opt" elements.
std::size_t lf_countOpts(const pugi::xml_node& parkpos) {
    // Counts all children, so it may exceed the flights that are kept; it only sizes a
    // reservation.
    return static_cast<std::size_t>(std::distance(parkpos.begin(), parkpos.end()));
}

// A damaged number ("nan", "1e999", a latitude beyond the pole) would put a stand nowhere or
// everywhere: such a stand is left out.
bool lf_usableStandValues(double latitude, double longitude, double headingDegrees, double radiusMetres) {
    // A latitude or longitude that is not a number fails its comparison, so these two need no
    // separate test for being finite.
    return std::abs(latitude) <= 90.0 && std::abs(longitude) <= 180.0 && std::isfinite(headingDegrees) &&
           std::isfinite(radiusMetres);
}

// Reads one stand with its flights (day 1..7 and a half-hour text only) and appends it;
// null when it has no position or unusable values.
Stand* lf_readParkpos(const pugi::xml_node& parkpos, const std::string& name, uint32_t archived,
                      RegistrationCache& registrations) {
    const double latitude = parkpos.attribute("latitude").as_double(0.0);
    const double longitude = parkpos.attribute("longitude").as_double(0.0);
    // Missing coordinates read as 0, so both being zero means no position. One zero alone is fine:
    // a stand on the equator at longitude 6.5 is kept. This case leaves no warning, unlike the
    // unusable values below.
    if (latitude == 0.0 && longitude == 0.0) return nullptr;
    const double heading = parkpos.attribute("heading").as_double(0.0);
    const double radius = parkpos.attribute("radius").as_double(0.0);
    if (!lf_usableStandValues(latitude, longitude, heading, radius)) {
        gf_logWarning(fmt::format("parkpos {} skipped: latitude, longitude, heading or radius unusable", name));
        return nullptr;
    }
    std::vector<StandOption> flights;
    flights.reserve(lf_countOpts(parkpos));
    uint32_t nextId = 1;
    for (const auto opt : parkpos.children("opt")) {
        OptRead read = lf_readOpt(opt, registrations);
        StandOption& option = read.option;
        if (!read.hasHoursText || option.day < 1 || option.day > 7) continue;
        // Numbers go to accepted flights only, so they have no gaps: of three elements whose
        // second has no day, the first and third become 1 and 2.
        option.id = nextId++;
        option.archived = archived;
        flights.push_back(std::move(option));
    }
    // The heading is handed over in radians, the radius in metres as it stands in the file.
    standList.emplace_back(name, std::move(flights), LatLon{latitude, longitude}, heading * degToRad, radius,
                           parkpos.attribute("cargo").as_bool(false),
                           parkpos.attribute("ramp").as_bool(false), parkpos.attribute("heli").as_bool(false));
    // Meant for immediate use. To find a stand later, the learned reader keeps its position in
    // standList, which stays right while stands are only appended.
    return &standList.back();
}

// The place in standList of the first stand of each name.
using StandIndex = std::unordered_map<std::string, std::size_t>;

StandIndex lf_indexStands() {
    StandIndex index;
    // Twice the present count leaves room for the manual stands that are added to the index during
    // the merge.
    index.reserve(standList.size() * 2);
    for (std::size_t i = 0; i < standList.size(); ++i) index.emplace(standList[i].name, i);
    return index;
}

void lf_logSetting(std::string_view key, const std::string& value) {
    gf_logContinuation(fmt::format("{:24}: {}", key, value));
}

// False when the file does not carry the setting; else it is added to the applied ones.
bool lf_applyCheckBox(const pugi::xml_document& document, CheckBoxParameter& parameter, ApfSetting setting,
                      ApfSettings& applied) {
    // The parameter's own name is also its key in the file. An absent one leaves value, control
    // and applied set untouched, so callers run their follow-up step only on true.
    const auto value = gf_readBoolParameter(document, parameter.name);
    if (!value) return false;
    parameter.value = *value;
    gf_setCheckBox(parameter.controlId, *value);
    lf_logSetting(parameter.name, fmt::format("{}", *value));
    applied.add(setting);
    return true;
}

// The nine parking settings the learned file carries, each only when present; the ones applied.
ApfSettings lf_applyLearnedSettings(const pugi::xml_document& document) {
    ApfSettings applied;
    // Each setting follows one pattern: read, limit or pass on, show, log, and record in the
    // applied set. That set is what separates the airport's own settings from the user's, and the
    // writer stores only settings recorded as the airport's own.
    if (const auto value = gf_readIntParameter(document, "MAX_LIVE_SEL")) {
        MAX_LIVE_SEL.value = MAX_LIVE_SEL.clamp(*value);
        gf_apfShowListed(MAX_LIVE_SEL);
        lf_logSetting("MAX_LIVE_SEL", std::to_string(*value));
        applied.add(ApfSetting::maxLiveSel);
    }
    if (const auto value = gf_readIntParameter(document, "RANGE")) {
        gf_apfSetRange(*value);
        gf_enableControl(RANGE.controlId, true);
        lf_logSetting("RANGE", std::to_string(*value));
        applied.add(ApfSetting::range);
    }
    // The value must be stored before the handler runs, because the handler is called without
    // arguments. It is not called at all when the file says nothing about the automatic range.
    if (lf_applyCheckBox(document, AUTO_RANGE, ApfSetting::autoRange, applied)) gf_apfApplyAutoRange();
    // Without its own value the airport keeps the one its quality gave it.
    if (const auto percentage = gf_readIntParameter(document, "parking_percentage")) {
        parking_percentage.value = parking_percentage.clamp(*percentage);
        lf_logSetting("parking_percentage", std::to_string(parking_percentage.value.load()));
        applied.add(ApfSetting::parkingPercentage);
    }
    gf_apfShowListed(parking_percentage);
    lf_applyCheckBox(document, WEEK, ApfSetting::week, applied);
    lf_applyCheckBox(document, PARK_SOFT, ApfSetting::parkSoft, applied);
    if (const auto value = gf_readIntParameter(document, "MAX_FIT")) {
        // MAX_FIT has to be set before the call below, whose fallback derives the hours in
        // MAX_FIT_FL from it. The writer later starts from those hours, so the two must agree.
        MAX_FIT.value = MAX_FIT.clamp(*value);
        gf_apfSelectMaxFitFl();
        gf_logContinuation(fmt::format("{:24}: {} (max number of half hours, is {:.1F} hrs decimal)", "MAX_FIT",
                                       MAX_FIT.value.load(), MAX_FIT_FL.value.load()));
        applied.add(ApfSetting::maxFit);
    }
    if (lf_applyCheckBox(document, RT_PARKTRAFFIC_ONLY, ApfSetting::rtParktrafficOnly, applied))
        gf_apfEnableParkingOptions();
    // gf_apfShowNowButton looks at INITIAL_LOAD_ONLY itself, so it has to come after the value has
    // been stored.
    if (lf_applyCheckBox(document, INITIAL_LOAD_ONLY, ApfSetting::initialLoadOnly, applied)) gf_apfShowNowButton();
    return applied;
}

// Day, kind and half-hours of a flight side by side: the same-flight test looks at these first,
// and a stand's flights are compared with every learned one.
struct FlightKey {
    uint64_t hours;
    uint32_t day;
    uint32_t real;
};

// The half-hours become the bits of one 64-bit number, so a single AND shows whether two flights
// share a slot. to_ullong throws for a set bit beyond the 64th.
FlightKey lf_flightKey(const StandOption& option) { return {option.hours.to_ullong(), option.day, option.real}; }

void lf_mergeFlights(const pugi::xml_node& parkpos, Stand& stand, RegistrationCache& registrations) {
    const std::size_t added = lf_countOpts(parkpos);
    stand.options.reserve(stand.options.size() + added);
    // keys[i] always describes stand.options[i]. The two lists must grow together and in the same
    // order, or the test below would compare one flight's key with another flight's details.
    std::vector<FlightKey> keys;
    keys.reserve(stand.options.size() + added);
    for (const auto& held : stand.options) keys.push_back(lf_flightKey(held));
    // New flights continue after the numbers already used at this stand, so ids stay distinct.
    uint32_t nextId = gf_nextOptionId(stand);
    for (const auto opt : parkpos.children("opt")) {
        StandOption option = lf_readOpt(opt, registrations).option;
        if (option.hours.none()) {
            gf_logWarning("empty bit set");
            continue;
        }
        if (option.day < 1 || option.day > 7) continue;
        const FlightKey key = lf_flightKey(option);
        bool known = false;
        for (std::size_t i = 0; i < keys.size() && !known; ++i) {
            // The cheap comparisons come first and gf_sameFlight runs only when day and kind agree
            // and at least one half-hour is shared. A held flight in slots 10 to 14 and a learned
            // one in 14 to 20 share slot 14 and go on to the full test; with 15 to 20 they count
            // as different flights.
            known = keys[i].day == key.day && keys[i].real == key.real && (keys[i].hours & key.hours) != 0 &&
                    gf_sameFlight(stand.options[i], option);
        }
        if (known) continue;
        option.id = nextId++;
        // Marks the flight as coming from the learned file; gf_readParkpositions gives its flights
        // 1.
        option.archived = 0;
        // Adding the key at once means that a flight repeated within the learned file is
        // recognised too.
        keys.push_back(key);
        stand.options.push_back(std::move(option));
    }
}

void lf_mergeLearnedStand(const pugi::xml_node& parkpos, Stand& stand, bool withFlights,
                          RegistrationCache& registrations) {
    if (parkpos.attribute("radius_change").as_bool(false)) {
        // Without a usable radius the stand keeps the one it has.
        const double metres = parkpos.attribute("radius").as_double(0.0);
        if (std::isfinite(metres) && metres > 0.0) {
            stand.radius = metres * metresToNm;
            // Remembering the change makes the next write carry it again; otherwise it would be
            // lost after one visit.
            stand.radiusChanged = true;
        }
    }
    if (parkpos.attribute("cargo_change").as_bool(false)) {
        // With the change flag set, a missing cargo attribute counts as false and still replaces
        // the archived value.
        stand.cargo = parkpos.attribute("cargo").as_bool(false);
        stand.cargoChanged = true;
    }
    if (withFlights) lf_mergeFlights(parkpos, stand, registrations);
}

// The element as text, to be written back unchanged.
std::string lf_elementText(const pugi::xml_node& node) {
    std::ostringstream text;
    // Raw format adds no indentation or line breaks, so the text does not grow each time it is
    // written back and read again.
    node.print(text, "", pugi::format_raw);
    return text.str();
}

// False when the stand could not be added.
bool lf_addManualStand(const pugi::xml_node& parkpos, const std::string& name, const fs::path& path, StandIndex& index,
                       RegistrationCache& registrations) {
    // A manual stand never replaces one already listed. On a false result the caller keeps the
    // element as text, so it is not lost from the file.
    if (index.contains(name)) {
        gf_logWarning(fmt::format("manually created standid {} already exists in {}", name, gf_path2utf8(path)));
        return false;
    }
    const double latitude = parkpos.attribute("latitude").as_double(0.0);
    const double longitude = parkpos.attribute("longitude").as_double(0.0);
    const double radius = parkpos.attribute("radius").as_double(0.0);
    // One coordinate beyond 0.0001 degrees is enough: 0.00005 and 0 are refused, 0.00005 and 4.7
    // accepted. The radius must be given as well, which lf_readParkpos by itself does not ask for.
    const bool placed = std::abs(latitude) > manualPositionMinimum || std::abs(longitude) > manualPositionMinimum;
    if (!placed || radius == 0.0) {
        gf_logWarning(
            fmt::format("manually created standid {} misses correct attributes in {}", name, gf_path2utf8(path)));
        return false;
    }
    Stand* stand = lf_readParkpos(parkpos, name, 0, registrations);
    if (stand == nullptr) return false;
    stand->manual = true;
    // The new stand is the last in the list. With its name indexed, a second manual stand of that
    // name is refused, and a later ordinary element with the name is merged into it.
    index.emplace(name, standList.size() - 1);
    return true;
}

// Merges the learned stands; returns the elements that found no place in standList. Flights of a
// file too old to have them are not kept with those either.
std::vector<std::string> lf_readLearnedStands(const pugi::xml_document& document, const fs::path& path,
                                              bool withFlights) {
    StandIndex index = lf_indexStands();
    RegistrationCache registrations;
    std::vector<std::string> kept;
    for (const auto parkpos : lf_parkpositions(document).children("parkpos")) {
        const std::string name = parkpos.attribute("id").value();
        if (parkpos.attribute("manual").as_bool(false)) {
            // Manual stands are tried first because they exist only in the learned file and bring
            // their whole description; the other elements just amend a stand that is already in
            // the list.
            if (!lf_addManualStand(parkpos, name, path, index, registrations)) kept.push_back(lf_elementText(parkpos));
        } else if (const auto found = index.find(name); found != index.end()) {
            lf_mergeLearnedStand(parkpos, standList[found->second], withFlights, registrations);
        } else {
            gf_log(fmt::format("learned stand {} in {} not found?", name, gf_path2utf8(path)));
            // The flights are stripped from a copy, which leaves the loaded document whole.
            pugi::xml_document copy;
            auto element = copy.append_copy(parkpos);
            if (!withFlights) {
                // Each call removes the first "opt" child and returns false once there is none,
                // which ends the loop.
                while (element.remove_child("opt")) {
                }
            }
            kept.push_back(lf_elementText(element));
        }
    }
    return kept;
}

// A learned file that is not read whole would be written anew with only what was read when the
// park airport is left: its old content is kept beside it first, and when that fails it is not
// to be written at all.
bool lf_keepUnreadFile(const fs::path& path, std::string_view why, std::string_view detail = {}) {
    const std::string reason = detail.empty() ? std::string() : fmt::format(": {}", detail);
    // The result becomes `rewritable` of the read: true once the old content has its copy, false
    // when a later write would destroy the only one.
    if (gf_save1GenerationOf(path)) {
        gf_logWarning(fmt::format("{} {}, saved as *.0.xml{}", gf_path2utf8(path), why, reason));
        return true;
    }
    gf_logWarning(fmt::format("{} {}, and its copy *.0.xml failed: the file is left as it is{}", gf_path2utf8(path),
                              why, reason));
    return false;
}

// Whether the learned flights of the file's stands are read: not for a file written before
// flights were kept this way. A version that cannot be read says nothing about the file's age.
bool lf_flightsReadable(const XmlMeta& meta, const fs::path& path) {
    const VersionData version(meta.version);
    if (version.isZero()) {
        gf_logWarning(fmt::format("{}: its version '{}' cannot be read, its learned flights are kept",
                                  gf_path2utf8(path), meta.version));
        return true;
    }
    return version >= flightsSinceVersion;
}

// Fills `read` as it goes: the settings applied stay known when a later step throws.
void lf_readLearnedDocument(const pugi::xml_document& document, const fs::path& path,
                            const std::string& archivedAirportName, LearnedFileRead& read) {
    const auto meta = gf_readXmlMeta(document, true);
    if (!meta) {
        read.rewritable = lf_keepUnreadFile(path, "found, but its meta block is not valid");
        // Nothing of the file has been applied at this point: settings, stands and
        // handmadeOverruled are as they were before.
        return;
    }
    const bool withFlights = lf_flightsReadable(*meta, path);
    if (!withFlights) {
        gf_log(
            "\nThis learned file was created with and older HMOR version than 11.10.0,\nAll flights will be cleared, "
            "except for a handmade file\n");
    }
    const std::string learnedName = gf_readStringParameter(document, "airport_name").value_or(std::string());
    // A different name is only reported; the file is still applied.
    if (learnedName != archivedAirportName) {
        gf_setStatusMessage(fmt::format("Warning: learned file airport name: '{}' differs from archived file airport "
                                        "name: '{}'",
                                        learnedName, archivedAirportName),
                            true);
    }
    read.settings = lf_applyLearnedSettings(document);
    // The presence of the parameter decides, whatever its text. A handmade file stands for the
    // whole airport, so the archived stands are cleared before its own are read, and its flights
    // are read even when the file is too old for the merge. The strict reader may throw here,
    // which gf_readLearned catches.
    if (const auto handmade = gf_readStringParameter(document, "handmade")) {
        handmadeOverruled = true;
        gf_clearStands();
        gf_readParkpositions(document, true);
        lf_logSetting("handmade", *handmade);
        return;
    }
    handmadeOverruled = false;
    // Kept so that gf_writeLearned can put these elements back, provided the caller passes them on
    // in the airport's keptStands.
    read.keptStands = lf_readLearnedStands(document, path, withFlights);
}

}  // namespace

bool gf_writeLearned(const BglAirport& airport, const fs::path& path, ApfWriteMode mode, int32_t simNumber,
                     DiskSync sync) {
    // A generated file is never handmade, whatever park airport was visited before the scan.
    const bool handmade = mode == ApfWriteMode::learned && handmadeOverruled.load();
    pugi::xml_document document;
    XmlMeta meta;
    meta.version = programVersion.str();
    meta.sim = simNumber;
    // Must come first: nothing in this function creates the root element that is fetched below.
    if (!gf_writeXmlMeta(document, meta)) return false;
    auto root = document.child("root");
    if (!root || !lf_writeApfParameters(root, airport, mode, handmade)) return false;
    auto parkpositions = root.append_child("parkpositions");
    if (!parkpositions) return false;
    for (const auto& stand : airport.stands) lf_writeStand(parkpositions, stand, mode, handmade);
    if (mode == ApfWriteMode::learned) {
        for (const auto& kept : airport.keptStands) {
            // Parses the saved text back into an element below the list. One that fails is logged
            // and left out, and the rest of the file is still written.
            if (!parkpositions.append_buffer(kept.data(), kept.size()))
                gf_logWarning(fmt::format("{}: a kept stand could not be written: {}", gf_path2utf8(path), kept));
        }
    }
    if (path.has_parent_path()) {
        std::error_code ec;
        // An error here is not reported by itself; the result depends only on the save that
        // follows.
        fs::create_directories(path.parent_path(), ec);
    }
    return gf_saveXmlUtf8(document, path, sync);
}

// The strict reader: a stand without an id, with a blank one or with one already used ends the
// whole read by an exception. It appends to standList without clearing it, and stands read before
// the exception stay there, so emptying the list is up to the caller.
void gf_readParkpositions(const pugi::xml_document& document, bool handmade) {
    std::unordered_set<std::string> seen;
    seen.reserve(512);
    RegistrationCache registrations;
    int number = 0;
    for (const auto parkpos : lf_parkpositions(document).children("parkpos")) {
        ++number;
        const auto id = parkpos.attribute("id");
        if (!id)
            throw UserErrorException(missingIdError,
                                     fmt::format("Parking position #{} has no '{}' attribute.", number, "id"));
        // Trimming comes before the tests, so an id of blanks counts as empty, and "A1 " repeats
        // "A1".
        std::string name = gf_trim(id.value());
        if (name.empty())
            throw UserErrorException(missingIdError,
                                     fmt::format("Parking position #{} has empty '{}' attribute.", number, "id"));
        // The name is taken before the stand is read, so even a stand skipped for its position
        // makes a second one of that name an error.
        if (!seen.insert(name).second)
            throw UserErrorException(repeatedIdError,
                                     fmt::format("Parking position '{}' appears more than once.", name));
        Stand* stand = lf_readParkpos(parkpos, name, 1, registrations);
        // Only a handmade file may mark its stands as manual; in an archived file the attribute is
        // ignored.
        if (stand != nullptr && handmade) stand->manual = parkpos.attribute("manual").as_bool(false);
    }
}

// Problems derived from std::exception do not leave this function. They end up in the log and in
// `rewritable`, which the caller has to respect before writing the file again.
LearnedFileRead gf_readLearned(const fs::path& path, const std::string& archivedAirportName) {
    LearnedFileRead read;
    try {
        pugi::xml_document document;
        const auto loaded = document.load_file(path.c_str());
        if (!loaded) {
            read.rewritable = lf_keepUnreadFile(path, "found, but could not be loaded", loaded.description());
            return read;
        }
        gf_log(fmt::format("Read from learned airport file: '{}'", gf_path2utf8(path)));
        // Puts the file's name into the log before its content is worked on, so the log shows
        // which file was being read if the program ends there.
        gf_flushLog();
        lf_readLearnedDocument(document, path, archivedAirportName, read);
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "gf_readLearned", e.what()));
        read.rewritable = lf_keepUnreadFile(path, "was not read whole");
        read.keptStands.clear();
    }
    return read;
}

StandOption gf_readStandOption(const pugi::xml_node& opt) {
    RegistrationCache registrations;
    // Returns the option without the checks made for a stand's flights: the day may be 0 and the
    // half-hours empty, and no id is assigned here.
    return lf_readOpt(opt, registrations).option;
}

}  // namespace qdr
