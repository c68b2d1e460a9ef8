/*
 * Trims, splits, compares and formats short texts. The functions share no changing state, so
 * threads may call them at the same time. Both comma splitters use one helper built on gf_trim,
 * and the case functions change ASCII letters only.
 */
#include "core/strings.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qdr {

namespace {

constexpr std::string_view trimSet = " \t\n\r";

// Empty text gives no pieces, but a text of blanks gives one empty piece. A trailing comma also
// counts: "a, ,b," gives "a", "", "b" and "".
std::vector<std::string> lf_splitCommaPieces(const std::string& text) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    size_t start = 0;
    for (;;) {
        const auto pos = text.find(',', start);
        const auto end = (pos == std::string::npos) ? text.size() : pos;
        pieces.push_back(gf_trim(std::string_view(text).substr(start, end - start)));
        if (pos == std::string::npos) return pieces;
        start = pos + 1;
    }
}

}  // namespace

std::string gf_trim(std::string_view text) {
    const auto first = text.find_first_not_of(trimSet);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(trimSet);
    return std::string(text.substr(first, last - first + 1));
}

void gf_trimInPlace(std::string& text) {
    const auto last = text.find_last_not_of(trimSet);
    if (last == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(last + 1);
    // The search cannot fail here, because the test above found at least one character to keep.
    text.erase(0, text.find_first_not_of(trimSet));
}

std::vector<std::string> gf_splitCommaTrimmed(const std::string& text) { return lf_splitCommaPieces(text); }

std::vector<std::string> gf_splitComma(const std::string& text) {
    auto pieces = lf_splitCommaPieces(text);
    // unique removes equal neighbours only, so the sort must come first. "b,a,b" becomes "a", "b";
    // the original order is lost.
    std::sort(pieces.begin(), pieces.end());
    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    return pieces;
}

bool gf_equalsWithStar(std::string_view a, std::string_view b) {
    // The size test comes first and proves that b is not empty, which back() requires.
    return b.size() == a.size() + 1 && b.back() == '*' && b.starts_with(a);
}

// ASCII only: bytes of UTF-8 sequences stay as they are whatever the process locale.
char gf_toupperChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 'a' && byte <= 'z') return static_cast<char>(byte - ('a' - 'A'));
    return c;
}

void gf_toUpperInPlace(std::string& text) { std::transform(text.begin(), text.end(), text.begin(), gf_toupperChar); }

std::string gf_toUpper(std::string_view text) {
    std::string upper(text);
    gf_toUpperInPlace(upper);
    return upper;
}

std::string gf_toLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return lower;
}

std::string gf_replaceAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) return text;
    // The search resumes behind the inserted text, so a `to` that contains `from` cannot loop: "a"
    // to "aa" turns "aba" into "aabaa".
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

// Only s is converted, so a must already be in capitals: "abc" against "abc" gives false.
bool gf_isEqualUpper(std::string_view a, std::string s) {
    gf_toUpperInPlace(s);
    return a == s;
}

std::string gf_formatFloat(float value) {
    // Wholeness is tested before rounding: 3 prints as "3", but 2.96 prints as "3.0".
    if (std::trunc(value) == value) return fmt::format("{:.0f}", value);
    return fmt::format("{:.1f}", value);
}

std::string gf_formatU32(std::string_view formatText, uint32_t value) {
    // The format text is not checked at compile time; one that does not suit a uint32_t throws
    // fmt::format_error.
    return fmt::format(fmt::runtime(formatText), value);
}

int gf_percentage(int64_t a, int64_t b) noexcept {
    if (b < 1) return 0;
    // Halves round away from zero, so 1 of 8 gives 13. Multiplying as double avoids integer
    // overflow, and the clamp keeps the final cast in range.
    const double rounded = std::round(static_cast<double>(a) * 100.0 / static_cast<double>(b));
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(rounded, lowest, highest));
}

std::string gf_makeStarBanner(int w1, int w2, bool leadingNewline, bool trailingNewline, std::string_view title) {
    std::string banner = leadingNewline ? "\n" : "";
    int width = w1 + w2;
    if (width % 2 != 0) ++width;
    const auto titleLength = static_cast<int64_t>(title.size());
    if (title.empty()) {
        banner.append(static_cast<size_t>(std::max(width, 0)), '*');
    } else if (width > titleLength + 2) {
        // The width covers stars and blanks, not the title: width 20 gives 9 stars on each side.
        // Rounding the width up to even keeps both sides equal.
        const auto side = static_cast<size_t>(width / 2 - 1);
        banner.append(side, '*');
        banner += ' ';
        banner += title;
        banner += ' ';
        banner.append(side, '*');
    } else {
        banner = title;
    }
    if (trailingNewline) banner += '\n';
    return banner;
}

bool gf_isNonAircraftType(std::string_view typeCode) {
    static constexpr std::array<std::string_view, 8> nonAircraft = {"BALL", "EMER", "GLID", "GRND",
                                                                    "PARA", "SERV", "SHIP", "VENT"};
    return std::find(nonAircraft.begin(), nonAircraft.end(), typeCode) != nonAircraft.end();
}

// 0 takes the "s"; 1 and negative numbers do not.
std::string_view gf_plural(int n) { return (n >= 0 && n != 1) ? "s" : ""; }

std::string_view gf_pluralLL(int64_t n) { return (n >= 0 && n != 1) ? "s" : ""; }

std::string_view gf_pluralULL(uint64_t n) { return n != 1 ? "s" : ""; }

std::size_t gf_utf8Length(std::string_view utf8) {
    // Continuation bytes have the bit form 10xxxxxx. A two-byte letter such as C3 A9 therefore
    // counts once.
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace qdr
