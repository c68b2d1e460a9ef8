#include "core/half_hours.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>

#include "core/log.h"

namespace qdr {

namespace {

constexpr int lastSlot = 47;
constexpr std::string_view whiteSpace = " \t\n\r\f\v";

std::string_view lf_trimWhite(std::string_view text) {
    const auto first = text.find_first_not_of(whiteSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(whiteSpace);
    return text.substr(first, last - first + 1);
}

// Calls fn with each piece between separators, in order, until fn returns false.
template <typename Fn>
void lf_forEachPiece(std::string_view text, char separator, Fn&& fn) {
    size_t start = 0;
    for (;;) {
        const auto pos = text.find(separator, start);
        if (pos == std::string_view::npos) {
            fn(text.substr(start));
            return;
        }
        if (!fn(text.substr(start, pos - start))) return;
        start = pos + 1;
    }
}

// A slot number at the start of the trimmed item (trailing characters are ignored);
// an item without a number or outside 0..47 is logged and gives nothing.
std::optional<int> lf_parseSlot(std::string_view item, std::string_view wholeText) {
    const auto trimmed = lf_trimWhite(item);
    int value = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (error == std::errc() && value >= 0 && value <= lastSlot) return value;
    gf_logWarning(fmt::format("{} invalid hour '{}' in {}", "operator ()", trimmed, wholeText));
    return std::nullopt;
}

HalfHourSet lf_parseList(std::string_view text) {
    HalfHourSet set;
    lf_forEachPiece(text, ',', [&](std::string_view piece) {
        if (const auto slot = lf_parseSlot(piece, text)) set.set(static_cast<size_t>(*slot));
        return true;
    });
    return set;
}

HalfHourSet lf_parseRange(std::string_view text) {
    int bounds[2] = {0, 0};
    size_t boundCount = 0;
    bool failed = false;
    bool tooManyColons = false;
    lf_forEachPiece(text, ':', [&](std::string_view piece) {
        if (boundCount == 2) {
            tooManyColons = true;
            return false;
        }
        if (const auto slot = lf_parseSlot(piece, text)) {
            bounds[boundCount++] = *slot;
        } else {
            failed = true;
        }
        return true;
    });
    if (tooManyColons) {
        gf_logWarning(fmt::format("{} more than one colon char in: {}", "gf_hours2bitset", text));
        return {};
    }
    if (failed || boundCount != 2) return {};
    const int first = bounds[0];
    const int last = bounds[1];
    if (last < first) {
        gf_logWarning(
            fmt::format("{} descending range not allowed ({}:{} in {})", "gf_hours2bitset", first, last, text));
        return {};
    }
    HalfHourSet set;
    for (int slot = first; slot <= last; ++slot) set.set(static_cast<size_t>(slot));
    return set;
}

// A slot number of one or two digits at `pos`, moved past it; -1 when there is none or it is
// above the last slot.
int lf_quickSlot(std::string_view text, std::size_t& pos) {
    int value = -1;
    for (int digits = 0; digits < 2 && pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++digits, ++pos)
        value = (value < 0 ? 0 : value * 10) + (text[pos] - '0');
    return value <= lastSlot ? value : -1;
}

// The two forms the stand files hold by the thousand, "n" and "first:last", read in place;
// nothing for any other text (and every fault), which the general parsers read and log.
std::optional<HalfHourSet> lf_quickForm(std::string_view text) {
    std::size_t pos = 0;
    const int first = lf_quickSlot(text, pos);
    if (first >= 0 && pos == text.size()) return HalfHourSet().set(static_cast<std::size_t>(first));
    if (first >= 0 && text[pos] == ':') {
        ++pos;
        const int last = lf_quickSlot(text, pos);
        if (last >= first && pos == text.size()) return HalfHourSet((~uint64_t{0} >> (63 - (last - first))) << first);
    }
    return std::nullopt;
}

}  // namespace

HalfHourSet gf_hours2bitset(std::string_view text) {
    if (text.empty()) return {};
    if (const auto quick = lf_quickForm(text)) return *quick;
    if (text.find(':') == std::string_view::npos) return lf_parseList(text);
    return lf_parseRange(text);
}

std::optional<std::string> gf_bitset2hours(const HalfHourSet& set) {
    if (set.none()) return std::nullopt;
    size_t first = 0;
    while (!set.test(first)) ++first;
    size_t last = set.size() - 1;
    while (!set.test(last)) --last;
    if (set.count() != last - first + 1) return std::nullopt;
    if (first == last) return fmt::format("{}", first);
    return fmt::format("{}:{}", first, last);
}

}  // namespace qdr
