#pragma once
// "Now" in epoch seconds (traffic time when shifted), time texts, half-hour slots and VersionData.
#include <atomic>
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
    constexpr VersionData(int32_t ma, int32_t mi, int32_t pa) : major(ma), minor(mi), patch(pa) {}
    // Dotted "1.2.3" or a JSON object with "major", "minor", "patch"; anything else is 0.0.0 and a log line.
    explicit VersionData(std::string_view text);

    std::string str() const;  // "{}.{}.{}"
    bool isZero() const { return major == 0 && minor == 0 && patch == 0; }
    auto operator<=>(const VersionData&) const = default;
};

extern const VersionData programVersion;  // programVersionText

// Written by the service login, the traffic parser and the time shift; read by the helpers below.
extern std::atomic<uint8_t> rtProfessional;     // the service account is of the professional type
extern std::atomic<double> trafficEpochTime;    // newest data time of the last live traffic reply, 0 for none
extern std::atomic<uint8_t> timeShiftActive;    // a time shift of more than 0 minutes is in force

// The system clock in epoch seconds; tests may replace the clock.
int64_t gf_systemEpochTime();
void gf_setSystemClockForTests(std::function<int64_t()> clock);  // empty function: real clock

// "Now": the traffic data time (rounded) while a professional account shifts the traffic in time,
// else the system clock; a traffic time that is 0, not finite or beyond int64 falls back to the clock.
int64_t gf_getEpochTime();
std::string gf_time2str(int64_t epochSeconds);
std::string gf_timeNowHHMMSS();  // system clock; "Invalid time" when it cannot be broken down
std::string gf_dateNowStr();     // system clock, "Dec 06, 2026"
std::string gf_timeNowStr();     // hh:mm:ss of "now", "<<< hh:mm:ss" when it is the traffic data time
int gf_halfHourSlotNow();        // 0..47 of "now" (the second half begins at mm:29:30), -1 on failure
int gf_halfHourSlotAt(int64_t epochSeconds);  // the same for a given time

}  // namespace qdr
