#pragma once
// Shared text and number helpers: trimming, comma lists, comparisons, number formats,
// percentages, plural suffixes and the star banners that frame log sections.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qdr {

std::string gf_trim(std::string_view text);  // without leading/trailing " \t\n\r"
void gf_trimInPlace(std::string& text);
std::vector<std::string> gf_splitCommaTrimmed(const std::string& text);  // empty pieces kept
std::vector<std::string> gf_splitComma(const std::string& text);         // trimmed, sorted, unique
bool gf_equalsWithStar(std::string_view a, std::string_view b);         // b == a + "*"
bool gf_isEqualUpper(std::string_view a, std::string s);
char gf_toupperChar(char c);
void gf_toUpperInPlace(std::string& text);
std::string gf_toUpper(std::string_view text);
std::string gf_toLower(std::string_view text);  // ASCII letters only, as gf_toUpper
// Every occurrence of `from` replaced by `to`, left to right; an empty `from` changes nothing.
std::string gf_replaceAll(std::string text, std::string_view from, std::string_view to);
std::string gf_objectId2Str(uint32_t objectId);  // decimal for MSFS 2020, else lower-case hex
std::string gf_formatFloat(float value);         // "{:.0f}" when whole, else "{:.1f}"
std::string gf_formatU32(std::string_view formatText, uint32_t value);
int gf_percentage(int64_t a, int64_t b) noexcept;
std::string gf_makeStarBanner(int w1, int w2, bool leadingNewline, bool trailingNewline, std::string_view title);
bool gf_isNonAircraftType(std::string_view typeCode);
// The number of characters of a UTF-8 text (continuation bytes not counted).
std::size_t gf_utf8Length(std::string_view utf8);

// "s" or "" for messages such as "Restarting after {} second{}".
std::string_view gf_plural(int n);
std::string_view gf_pluralLL(int64_t n);
std::string_view gf_pluralULL(uint64_t n);

}  // namespace qdr
