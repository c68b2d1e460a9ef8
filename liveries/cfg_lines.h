#pragma once
// Reading single lines of an aircraft.cfg: key lines ("key = value", any letter case of the
// key, blanks around '=' and a quoted value), [fltsim.N] headers and atc_id values.
#include <optional>
#include <string>
#include <string_view>

namespace qdr {

// The value of a "key = value" line: the whole line has the key (any letter case), blanks,
// '=', blanks and a value that runs from its first to its last non-blank character. Then the
// quote rule: a value with two double quotes and text between them becomes that text; a value
// with a double quote but no such pair becomes empty. Nothing when the line is no such line.
std::optional<std::string> gf_keyValue(std::string_view line, std::string_view key);

// Readers of one line; each leaves `out` unchanged when it returns false.
bool gf_readTitle(std::string_view line, std::string& out);          // non-empty value
bool gf_readTexture(std::string_view line, std::string& out);        // non-empty value
bool gf_readParkingTypes(std::string_view line, std::string& out);   // non-empty value
bool gf_readAtcId(std::string_view line, std::string& out);          // value of 5 characters or more
// True for every icao_airline line: "ZZZ" for an empty value or "ZZZZ", else in capitals.
bool gf_readIcaoAirline(std::string_view line, std::string& out);

bool gf_hasAtcIdKey(std::string_view line);         // contains "atc_id=" (case-sensitive)
bool gf_hasParkingTypesKey(std::string_view line);  // contains "atc_parking_types"

// Equal texts when the letters A to Z are compared without their case.
bool gf_equalsIgnoringCase(std::string_view a, std::string_view b);
// The blanks of the key lines: space, tab, line feed, vertical tab, form feed, carriage return.
bool gf_isBlankChar(char c);

// A line whose first non-blank characters are "//".
bool gf_isCommentLine(std::string_view line);

// The number text of a [fltsim.N] header; "10000" for a damaged header that still contains
// "[fltsim." or "[FLTSIM."; empty for any other line and for a line that starts with "//".
std::string gf_fltsimNumber(std::string_view line);

// An atc_id value: comma-separated registrations of at most 12 characters without '*'.
// True when valid; `out` is the registration when there is exactly one, else empty.
bool gf_checkRegistration(std::string_view value, std::string& out);

}  // namespace qdr
