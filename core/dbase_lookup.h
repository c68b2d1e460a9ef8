#pragma once
// Read-only queries on the aircraft database: size category, known types and airlines,
// wingspans, registration lookups, publishers of scenery paths and numbered airport entries.
// Safe on every thread once gf_readDbase has filled the tables.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qdr {

// Size category of an ICAO type.
enum AcCategory : int {
    acLight = 0,
    acBuzjets = 1,
    acLarge = 2,
    acHeavy = 3,
    acHighPerf = 4,
    acRotorcraft = 5,
};

// What the database knows of one registration.
struct DbaseInfo {
    std::string airl;
    std::string type;
    std::string opr;
    bool cargo = false;
    bool operator==(const DbaseInfo&) const = default;
};

int gf_getSizeCategory(std::string_view type);
bool gf_isKnownAcType(std::string_view type);
bool gf_isKnownAirline(std::string_view airline);
// Half the wingspan in nautical miles; the category's mean for a type without its own.
double gf_getWingspan(std::string_view type);

// The registrations to try for a text, in order: for five or more characters that neither
// begin with 'N' nor hold a '-', "AB-CDE" and "A-BCDE" first; always the text itself last.
std::vector<std::string> gf_regCandidates(std::string_view text);
std::optional<DbaseInfo> gf_lookupDbaseReg(std::string_view reg);        // exact key
std::optional<DbaseInfo> gf_findDbaseRecord(std::string_view text);      // first candidate found
std::string gf_regDbaseField1(std::string_view text);                    // airl, or empty
std::string gf_regDbaseField3(std::string_view text);                    // opr, or empty
// The first (lowest) registration of fewer than six characters that occurs in the text.
std::optional<std::string> gf_findRegInText(std::string_view text);

// Whether the text occurs in the path, ignoring the case of A to Z; an empty text always does.
bool gf_pathContainsNoCase(const std::filesystem::path& path, std::string_view text);
// The own name of the first publisher one of whose names occurs in the path (an empty name
// occurs in none).
std::optional<std::string> gf_findPublisherInPath(const std::filesystem::path& path);

// Airport entries such as "EDDF12": a four-letter code, then a number.
struct PrefixNumberContext {
    std::string_view label;  // names the caller in the warning
    std::string_view prefix;
    int& number;
};
// True when the text begins with the prefix; the number from the fifth character on is stored,
// or, when there is none, "invalid number" is logged (still true).
bool gf_hasPrefixAndNumber(PrefixNumberContext& context, std::string_view text);

}  // namespace qdr
