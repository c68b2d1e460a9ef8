#include "core/time_version.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <mutex>

namespace qdr {

namespace {

std::mutex clockMutex;
std::function<int64_t()> testClock;

constexpr std::array<std::string_view, 7> weekdayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> monthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Okt", "Nov", "Dec"};

}  // namespace

int64_t gf_systemEpochTime() {
    {
        std::lock_guard lock(clockMutex);
        if (testClock) return testClock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void gf_setSystemClockForTests(std::function<int64_t()> clock) {
    std::lock_guard lock(clockMutex);
    testClock = std::move(clock);
}

std::string gf_time2str(int64_t epochSeconds) {
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm parts{};
    if (gmtime_r(&t, &parts) == nullptr) return "Invalid time";
    const std::string_view weekday =
        (parts.tm_wday >= 0 && parts.tm_wday < 7) ? weekdayNames[parts.tm_wday] : "???";
    const std::string_view month = (parts.tm_mon >= 0 && parts.tm_mon < 12) ? monthNames[parts.tm_mon] : "???";
    return fmt::format("{:3} {:3} {:02} {:02}:{:02}:{:02} {:4}", weekday, month, parts.tm_mday, parts.tm_hour,
                       parts.tm_min, parts.tm_sec, parts.tm_year + 1900);
}

}  // namespace qdr
