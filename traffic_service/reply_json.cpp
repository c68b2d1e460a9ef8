/*
 * Parses reply bodies and reads typed members from them, reporting what is wrong as text instead
 * of failing on the spot. gf_parseReplyObject runs first, and its ReplyForm decides whether
 * members can be read at all. gf_replyNumber finds a member and lets lf_readNumber turn it into a
 * whole number or a reason; gf_replyInt throws that reason, while gf_wrongKindMember returns it,
 * so a caller can check a reply before using it. Nothing is kept between calls.
 */
#include "traffic_service/reply_json.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace qdr {

namespace {

constexpr std::size_t longestExcerpt = 512;

// A floating-point value as a whole number: clamped into the 64-bit range; nothing when it has a
// fraction or is no finite number.
std::optional<int64_t> lf_wholeOf(double value) {
    // Infinity equals its own trunc, so without the isfinite test it would pass as a whole number
    // and be clamped.
    if (!std::isfinite(value) || std::trunc(value) != value) return std::nullopt;
    // 2^63 is the first double beyond the range; the lowest is exact.
    constexpr double beyond = 9223372036854775808.0;
    // Both clamps must come before the cast, because casting a double outside the target range is
    // undefined behaviour.
    if (value >= beyond) return std::numeric_limits<int64_t>::max();
    if (value <= -beyond) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// A text that is a finite number as a whole: "200", "-1", "200.0", "2e2"; no blanks, no sign "+",
// no "inf". Its whole value is taken exactly, beyond the precision of a double; empty when the
// number has a fraction.
struct TextNumber {
    // Empty inside a present TextNumber means a number with a fraction ("1.5"); a text that is no
    // number gives no TextNumber at all.
    std::optional<int64_t> whole;
};
std::optional<TextNumber> lf_numberInText(std::string_view text) {
    const char* end = text.data() + text.size();
    int64_t whole = 0;
    // The integer reading comes first to keep every digit: "9007199254740993" would turn into
    // ...992 as a double. "200.0" stops at the dot and "99999999999999999999" overflows, so both
    // go on to the double below, where the second ends up clamped to the maximum.
    if (const auto [at, error] = std::from_chars(text.data(), end, whole); error == std::errc() && at == end) {
        return TextNumber{whole};
    }
    double number = 0.0;
    const auto [at, error] = std::from_chars(text.data(), end, number, std::chars_format::general);
    // from_chars accepts "inf" and "nan", hence the isfinite test; "12 " fails because the reading
    // stops before the end.
    if (text.empty() || error != std::errc() || at != end || !std::isfinite(number)) return std::nullopt;
    return TextNumber{lf_wholeOf(number)};
}

std::string lf_shown(const nlohmann::json& value) {
    // With the replace handler, invalid UTF-8 in a reply cannot make dump throw while an error
    // text is being built.
    auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > 64) text = text.substr(0, 64) + "...";
    return text;
}

ReplyNumber lf_readNumber(const nlohmann::json& value, const char* name) {
    std::optional<int64_t> whole;
    // Unsigned must be tested before integer, since is_number_integer is true for unsigned values
    // too. The minimum is taken in uint64_t, so 2^63 and above become the int64_t maximum instead
    // of wrapping to a negative number.
    if (value.is_number_unsigned()) {
        whole = static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), std::numeric_limits<int64_t>::max()));
    } else if (value.is_number_integer()) {
        whole = value.get<int64_t>();
    } else if (value.is_number_float()) {
        whole = lf_wholeOf(value.get<double>());
    } else if (value.is_string()) {
        const auto inText = lf_numberInText(value.get_ref<const std::string&>());
        if (!inText) {
            return {std::nullopt, fmt::format("\"{}\" is a string ({}), not a number", name, lf_shown(value))};
        }
        whole = inText->whole;
    } else {
        return {std::nullopt, fmt::format("\"{}\" is {}, not a number", name, gf_kindOf(value))};
    }
    if (!whole) return {std::nullopt, fmt::format("\"{}\" is {}, not a whole number", name, lf_shown(value))};
    return {whole, {}};
}

}  // namespace

ReplyForm gf_parseReplyObject(const std::string& body, nlohmann::json& reply) {
    // The false turns exceptions off: a body that does not parse yields a discarded value, which
    // the next line tests.
    reply = nlohmann::json::parse(body, nullptr, false);
    if (reply.is_discarded()) return ReplyForm::notJson;
    return reply.is_object() ? ReplyForm::object : ReplyForm::otherJson;
}

std::string gf_notAnObjectText(ReplyForm form, const nlohmann::json& reply) {
    if (form == ReplyForm::notJson) return "invalid JSON";
    return fmt::format("the reply is {}, not a JSON object", gf_kindOf(reply));
}

ReaderEnd gf_notAnObjectEnd(ReplyForm form) {
    return ReaderEnd::of(form == ReplyForm::notJson ? ReaderEndCause::notJson : ReaderEndCause::notObject);
}

ReplyNumber gf_replyNumber(const nlohmann::json& reply, const char* name) {
    if (!reply.is_object()) return {std::nullopt, gf_notAnObjectText(ReplyForm::otherJson, reply)};
    const auto found = reply.find(name);
    // A missing member is no error: value and wrong both stay empty, and the caller picks the
    // fallback.
    if (found == reply.end()) return {};
    return lf_readNumber(*found, name);
}

int32_t gf_replyInt(const nlohmann::json& reply, const char* name, int32_t fallback) {
    const auto number = gf_replyNumber(reply, name);
    // This test must come before the one for a missing value, since an unreadable member has no
    // value either and would otherwise pass silently as the fallback.
    if (!number.wrong.empty()) throw std::runtime_error(number.wrong);
    if (!number.value) return fallback;
    return static_cast<int32_t>(std::clamp<int64_t>(*number.value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::string gf_kindOf(const nlohmann::json& value) {
    if (value.is_null()) return "null";
    const std::string_view name = value.type_name();
    const bool vowel = !name.empty() && std::string_view("aeiou").find(name.front()) != std::string_view::npos;
    return fmt::format("{} {}", vowel ? "an" : "a", name);
}

std::string gf_wrongKindMember(const nlohmann::json& reply, std::initializer_list<const char*> numbers,
                               std::initializer_list<const char*> texts) {
    if (!reply.is_object()) return gf_notAnObjectText(ReplyForm::otherJson, reply);
    for (const char* name : numbers) {
        if (auto number = gf_replyNumber(reply, name); !number.wrong.empty()) return std::move(number.wrong);
    }
    for (const char* name : texts) {
        // A member that is present but null counts as wrong here; only an absent one passes.
        const auto found = reply.find(name);
        if (found != reply.end() && !found->is_string()) {
            return fmt::format("\"{}\" is {}, not a text", name, gf_kindOf(*found));
        }
    }
    return {};
}

std::string gf_replyExcerpt(const std::string& body) {
    if (body.size() <= longestExcerpt) return body;
    return body.substr(0, longestExcerpt) + "...";
}

}  // namespace qdr
