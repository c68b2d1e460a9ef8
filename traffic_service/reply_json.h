#pragma once
// How every reply of the live traffic service is read: whether the body is a JSON object, one
// rule for the whole numbers it holds ("status", "rrl", "wrrl", "type", "expiry"), and the texts
// that say why a reply cannot be used.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "traffic_service/reader_end.h"

namespace qdr {

// What a reply body is.
enum class ReplyForm {
    object,     // a JSON object, in `reply`
    otherJson,  // JSON of another kind, in `reply`
    notJson,    // no JSON at all; `reply` discarded
};
ReplyForm gf_parseReplyObject(const std::string& body, nlohmann::json& reply);
// The log text of a reply that is no object: "invalid JSON", or for other JSON "the reply is
// null, not a JSON object".
std::string gf_notAnObjectText(ReplyForm form, const nlohmann::json& reply);
// How such a reply ends a reader: notJson or notObject.
ReaderEnd gf_notAnObjectEnd(ReplyForm form);

// A whole number of a reply, read by one rule for every member and every request: an integer,
// a floating-point number without a fraction (200.0) and a text holding either ("200", "200.0")
// count alike. Numbers beyond the 64-bit range are clamped into it.
struct ReplyNumber {
    std::optional<int64_t> value;  // empty when the member is missing or cannot be read
    std::string wrong;             // why it cannot be read ("\"status\" is null, not a number"); empty otherwise
};
ReplyNumber gf_replyNumber(const nlohmann::json& reply, const char* name);

// A whole-number member with its fallback when missing, clamped into the int range. Throws
// std::runtime_error with gf_replyNumber's reason when the member cannot be read.
int32_t gf_replyInt(const nlohmann::json& reply, const char* name, int32_t fallback);

// A JSON value's kind for a log line: "a string", "an array", "null", ...
std::string gf_kindOf(const nlohmann::json& value);
// Why a reply cannot be used: the first of the members `numbers` present as anything but a whole
// number (gf_replyNumber's rule), or of `texts` present as anything but a text; empty when the
// reply is fine.
std::string gf_wrongKindMember(const nlohmann::json& reply, std::initializer_list<const char*> numbers,
                               std::initializer_list<const char*> texts = {});
// The start of a reply for a log line (at most 512 bytes, then "...").
std::string gf_replyExcerpt(const std::string& body);

}  // namespace qdr
