#pragma once
// "Now" in epoch seconds (traffic time when shifted), time texts, half-hour slots and VersionData.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace qdr {

inline constexpr std::string_view programVersionText = "11.10.9";

struct VersionData {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;

    VersionData() = default;
    VersionData(int32_t ma, int32_t mi, int32_t pa) : major(ma), minor(mi), patch(pa) {}
    // Dotted "1.2.3" or a JSON object with "major", "minor", "patch"; anything else is 0.0.0 and a log line.
    explicit VersionData(std::string_view text);

    std::string str() const;  // "{}.{}.{}"
    bool isZero() const { return major == 0 && minor == 0 && patch == 0; }
    auto operator<=>(const VersionData&) const = default;
};

extern const VersionData programVersion;

// The system clock in epoch seconds; tests may replace the clock.
int64_t gf_systemEpochTime();
void gf_setSystemClockForTests(std::function<int64_t()> clock);  // empty function: real clock

int64_t gf_getEpochTime();
std::string gf_time2str(int64_t epochSeconds);
std::string gf_timeNowHHMMSS();
std::string gf_dateNowStr();
std::string gf_timeNowStr();
int gf_halfHourSlotNow();

}  // namespace qdr
