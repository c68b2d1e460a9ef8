/*
 * Answers queries on the tables filled by core/dbase.cpp without changing them, handing out copies
 * rather than references. Registration queries turn a text into candidate spellings and look each
 * up by binary search, which needs dbaseRecords sorted by reg. Wingspans fall back on the mean of
 * the type's size category, and publishers are found by searching the path's UTF-8 text.
 * gf_hasPrefixAndNumber uses no table and just parses airport entries.
 */
#include "core/dbase_lookup.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "core/dbase.h"
#include "core/encoding.h"
#include "core/log.h"

namespace qdr {

namespace {

char lf_lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool lf_containsNoCase(std::string_view haystack, std::string_view needle) {
    // Bytes outside A to Z are compared as they are, so accented letters match only in the same
    // case. For an empty haystack and needle search returns end(), hence the extra test for an
    // empty needle.
    const auto found = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                                   [](char a, char b) { return lf_lowerAscii(a) == lf_lowerAscii(b); });
    return found != haystack.end() || needle.empty();
}

DbaseInfo lf_infoOf(const DbaseRec& record) { return {record.airl, record.type, record.opr, record.cargo}; }

}  // namespace

// The order of the tests decides for a type in several sets: one in both large and heavy is
// acLarge. A type in none of them, even an unknown one, is acLight.
int gf_getSizeCategory(std::string_view type) {
    const auto& sets = dbaseTypeSets;
    if (sets.large.contains(type)) return acLarge;
    if (sets.heavy.contains(type)) return acHeavy;
    if (sets.buzjet.contains(type)) return acBuzjets;
    if (sets.rotorcraft.contains(type)) return acRotorcraft;
    if (sets.highPerformance.contains(type)) return acHighPerf;
    return acLight;
}

bool gf_isKnownAcType(std::string_view type) { return !type.empty() && dbaseTypeSets.aircrafts.contains(type); }

bool gf_isKnownAirline(std::string_view airline) {
    return !airline.empty() && dbaseTypeSets.icaoAirlines.contains(airline);
}

double gf_getWingspan(std::string_view type) {
    const auto found = wingspanMap.find(type);
    if (found != wingspanMap.end()) return found->second;
    return categoryHalfSpans[static_cast<std::size_t>(gf_getSizeCategory(type))];
}

std::vector<std::string> gf_regCandidates(std::string_view text) {
    std::vector<std::string> candidates;
    // "DABCD" gives "DA-BCD", "D-ABCD" and "DABCD"; "N123AB" and "D-ABCD" give just themselves.
    if (text.size() >= 5 && text.front() != 'N' && text.find('-') == std::string_view::npos) {
        candidates.push_back(fmt::format("{}-{}", text.substr(0, 2), text.substr(2)));
        candidates.push_back(fmt::format("{}-{}", text.substr(0, 1), text.substr(1)));
    }
    candidates.emplace_back(text);
    return candidates;
}

std::optional<DbaseInfo> gf_lookupDbaseReg(std::string_view reg) {
    const auto found = std::lower_bound(dbaseRecords.begin(), dbaseRecords.end(), reg,
                                        [](const DbaseRec& record, std::string_view key) { return record.reg < key; });
    // lower_bound stops at the first reg not less than the key, which may be a different
    // registration or the end, so equality is checked here.
    if (found == dbaseRecords.end() || found->reg != reg) return std::nullopt;
    return lf_infoOf(*found);
}

std::optional<DbaseInfo> gf_findDbaseRecord(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Candidates run in order, so a hyphenated form found in the database wins over the text as
    // given.
    for (const auto& candidate : gf_regCandidates(text)) {
        if (auto info = gf_lookupDbaseReg(candidate)) return info;
    }
    return std::nullopt;
}

std::string gf_regDbaseField1(std::string_view text) {
    const auto info = gf_findDbaseRecord(text);
    return info ? info->airl : std::string();
}

std::string gf_regDbaseField3(std::string_view text) {
    const auto info = gf_findDbaseRecord(text);
    return info ? info->opr : std::string();
}

// A record without a registration would be "found" in every text, so it never counts.
std::optional<std::string> gf_findRegInText(std::string_view text) {
    // Scans in ascending order, which makes the first hit the lowest one. "D-ABCD" has six
    // characters and is skipped, while "N12AB" can match.
    for (const auto& record : dbaseRecords) {
        if (!record.reg.empty() && record.reg.size() < 6 && text.find(record.reg) != std::string_view::npos) {
            return record.reg;
        }
    }
    return std::nullopt;
}

bool gf_pathContainsNoCase(const std::filesystem::path& path, std::string_view text) {
    if (text.empty()) return true;
    return lf_containsNoCase(gf_path2utf8(path), text);
}

std::optional<std::string> gf_findPublisherInPath(const std::filesystem::path& path) {
    const auto pathText = gf_path2utf8(path);
    // When several publishers match, their order in the database decides; a match on any alias
    // still returns the list's first name.
    for (const auto& names : dbasePublishers) {
        for (const auto& name : names) {
            // An empty name would be found in every path.
            if (!name.empty() && lf_containsNoCase(pathText, name)) return names.front();
        }
    }
    return std::nullopt;
}

bool gf_hasPrefixAndNumber(PrefixNumberContext& context, std::string_view text) {
    if (!text.starts_with(context.prefix)) return false;
    constexpr std::size_t numberStart = 4;  // length of a four-letter airport code
    const auto digits = text.size() > numberStart ? text.substr(numberStart) : std::string_view();
    int number = 0;
    // "EDDF12" gives 12, and so does "EDDF12A", since parsing stops at the first non-digit. "EDDF"
    // alone or a number too large for int sets an error, and context.number keeps its old value.
    // Digits are taken from the fifth character whatever the prefix length.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error == std::errc() && end != digits.data()) {
        context.number = number;
    } else {
        gf_logWarning(fmt::format("{} {} {} {}", context.label, context.prefix, text, "invalid number"));
    }
    return true;
}

}  // namespace qdr
