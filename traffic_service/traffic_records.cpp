/*
 * Reads single values out of JSON arrays and turns raw texts, altitudes and times into ids,
 * airspeeds and half-hour slots. A value of the wrong kind, a bad id or an unconvertible time
 * gives a plain 0, empty text or -1, so a caller cannot tell a missing number from a sent 0.
 */
#include "traffic_service/traffic_records.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <limits>

namespace qdr {

namespace {

const nlohmann::json& lf_at(const nlohmann::json& array, std::size_t index) {
    // Static, because the returned reference must outlive the call.
    static const nlohmann::json null;
    if (!array.is_array() || index >= array.size()) return null;
    return array[index];
}

}  // namespace

double gf_jsonNumber(const nlohmann::json& array, std::size_t index) {
    const auto& value = lf_at(array, index);
    if (value.is_number_float()) return value.get<double>();
    // Tested before the signed case, as is_number_integer also holds for unsigned values; those
    // above the int64_t maximum would turn negative there.
    if (value.is_number_unsigned()) return static_cast<double>(value.get<uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<int64_t>());
    return 0.0;
}

std::string gf_jsonString(const nlohmann::json& array, std::size_t index) {
    const auto& value = lf_at(array, index);
    return value.is_string() ? value.get<std::string>() : std::string();
}

uint32_t gf_parseHexId(std::string_view text) {
    uint64_t value = 0;
    bool anyDigit = false;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) break;
        anyDigit = true;
        value = value * 16 + static_cast<uint64_t>(digit);
        // Checked at each digit, so value cannot wrap its 64 bits: "1FFFFFFFF" gives 0, while
        // "a1x" stops at the x and gives 161.
        if (value > std::numeric_limits<uint32_t>::max()) return 0;
    }
    return anyDigit ? static_cast<uint32_t>(value) : 0;
}

double gf_trueAirspeedForAltitude(double altitudeFt) {
    if (altitudeFt <= 2000.0) return 180.0;
    if (altitudeFt <= 5000.0) return 220.0;
    if (altitudeFt <= 10000.0) return 250.0;
    if (altitudeFt <= 20000.0) return 350.0;
    return 430.0;
}

int32_t gf_halfHourSlotOf(int64_t epochSeconds) {
    const auto t = static_cast<std::time_t>(epochSeconds);
    std::tm parts{};
    if (gmtime_r(&t, &parts) == nullptr) return -1;
    int32_t slot = parts.tm_hour * 2;
    // The second half hour starts 30 seconds early: 10:29:29 gives slot 20, 10:29:30 gives 21.
    if (parts.tm_min > 29 || (parts.tm_min == 29 && parts.tm_sec > 29)) ++slot;
    return slot % 48;
}

}  // namespace qdr
