/*
 * Takes single lines of an aircraft.cfg apart without regular expressions. gf_keyValue does the
 * matching for the gf_read functions, which add their own demands on the value and write to their
 * output argument on success. The gf_has functions are looser substring tests, so they also see a
 * key on a line that gf_keyValue refuses. Nothing here keeps state between calls.
 */
#include "liveries/cfg_lines.h"

#include <algorithm>
#include <vector>

#include "core/strings.h"

// The key lines follow the pattern \s*(key)\s*=\s*(.*\S)\s* matched case-insensitively against
// the whole line. It is written out by hand: the scan reads every line of every aircraft.cfg
// against several keys, and std::regex is far too slow for that.

namespace qdr {

namespace {

// Changes A to Z alone; the bytes of multi-byte UTF-8 characters pass through unaltered.
char lf_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t lf_skipBlanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && gf_isBlankChar(text[pos])) ++pos;
    // At most text.size(), also for a blank line, so callers can subtract it from the size without
    // wrapping below zero.
    return pos;
}

std::string lf_applyQuoteRule(std::string_view value) {
    const auto first = value.find('"');
    if (first == std::string_view::npos) return std::string(value);
    const auto second = value.find('"', first + 1);
    // The first pair of quotes counts: "KLM" old gives KLM. A lone quote, or two with nothing
    // between them, gives the empty text.
    if (second == std::string_view::npos || second == first + 1) return {};
    return std::string(value.substr(first + 1, second - first - 1));
}

bool lf_readNonEmpty(std::string_view line, std::string_view key, std::string& out) {
    auto value = gf_keyValue(line, key);
    if (!value || value->empty()) return false;
    out = std::move(*value);
    return true;
}

}  // namespace

bool gf_isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool gf_equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lf_lower(x) == lf_lower(y); });
}

std::optional<std::string> gf_keyValue(std::string_view line, std::string_view key) {
    std::size_t pos = lf_skipBlanks(line, 0);
    // The length test comes first so that a line shorter than the key is refused before the
    // comparison.
    if (line.size() - pos < key.size() || !gf_equalsIgnoringCase(line.substr(pos, key.size()), key)) return std::nullopt;
    pos = lf_skipBlanks(line, pos + key.size());
    // Demanding '=' right after the blanks keeps longer keys apart: "title_x=1" is no title line.
    if (pos >= line.size() || line[pos] != '=') return std::nullopt;
    pos = lf_skipBlanks(line, pos + 1);
    std::size_t end = line.size();
    while (end > pos && gf_isBlankChar(line[end - 1])) --end;
    // A bare "title=" is no key line, while title="" is one with an empty value. Callers can tell
    // the two apart.
    if (end == pos) return std::nullopt;
    const auto value = line.substr(pos, end - pos);
    // '.' of the pattern does not match line terminators.
    if (value.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    return lf_applyQuoteRule(value);
}

bool gf_readTitle(std::string_view line, std::string& out) { return lf_readNonEmpty(line, "title", out); }
bool gf_readTexture(std::string_view line, std::string& out) { return lf_readNonEmpty(line, "texture", out); }
bool gf_readParkingTypes(std::string_view line, std::string& out) {
    return lf_readNonEmpty(line, "atc_parking_types", out);
}

bool gf_readAtcId(std::string_view line, std::string& out) {
    auto value = gf_keyValue(line, "atc_id");
    // The length is taken after the quote rule, so the quotes themselves do not count.
    if (!value || value->size() < 5) return false;
    out = std::move(*value);
    return true;
}

bool gf_readIcaoAirline(std::string_view line, std::string& out) {
    auto value = gf_keyValue(line, "icao_airline");
    if (!value) return false;
    // An empty value gets here through quotes, as in icao_airline="", or through a damaged pair of
    // quotes.
    if (value->empty() || *value == "ZZZZ") {
        out = "ZZZ";
    } else {
        out = gf_toUpper(*value);
    }
    return true;
}

bool gf_hasAtcIdKey(std::string_view line) { return line.find("atc_id=") != std::string_view::npos; }
bool gf_hasParkingTypesKey(std::string_view line) {
    return line.find("atc_parking_types") != std::string_view::npos;
}

bool gf_isCommentLine(std::string_view line) { return line.substr(lf_skipBlanks(line, 0)).starts_with("//"); }

std::string gf_fltsimNumber(std::string_view line) {
    if (line.starts_with("//")) return {};
    // \s*(\[fltsim\.)(\d+)\]\s*
    constexpr std::string_view opener = "[fltsim.";
    std::size_t pos = lf_skipBlanks(line, 0);
    if (line.size() - pos > opener.size() && gf_equalsIgnoringCase(line.substr(pos, opener.size()), opener)) {
        const std::size_t digits = pos + opener.size();
        std::size_t end = digits;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
        // Digits, the closing bracket and nothing but blanks must follow: "[FLTSIM.12] " gives
        // "12", while "[fltsim.3" falls through to the test below.
        if (end > digits && end < line.size() && line[end] == ']' && lf_skipBlanks(line, end + 1) == line.size()) {
            return std::string(line.substr(digits, end - digits));
        }
    }
    if (line.find("[fltsim.") != std::string_view::npos || line.find("[FLTSIM.") != std::string_view::npos) {
        // This number is the highest that gf_checkFltsimNumbers accepts, so a damaged header still
        // opens a section and does not reject the file.
        return "10000";
    }
    return {};
}

bool gf_checkRegistration(std::string_view value, std::string& out) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Equality is allowed because a trailing comma leaves start at the end of the value; the last
    // piece is then empty and is skipped.
    while (start <= value.size()) {
        const auto comma = value.find(',', start);
        const auto end = comma == std::string_view::npos ? value.size() : comma;
        auto piece = gf_trim(value.substr(start, end - start));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Blanks and commas alone hold no registration and make the value invalid.
    if (pieces.empty()) return false;
    for (const auto& piece : pieces) {
        if (piece.size() > 12 || piece.find('*') != std::string::npos) return false;
    }
    // "PH-BXA, PH-BXB" is valid but names no single aircraft, so it gives true with an empty text.
    out = pieces.size() == 1 ? pieces.front() : std::string();
    return true;
}

}  // namespace qdr
