/*
 * Reads version numbers, and turns Unix seconds into UTC texts and half-hour slots.
 * gf_getEpochTime and gf_timeNowStr prefer the traffic time while it is in use and otherwise take
 * the system clock, which tests can replace. The shorter texts are cut by position out of the
 * result of gf_time2str, so a change to its layout must be carried into lf_clockPart and
 * gf_dateNowStr.
 */
#include "core/time_version.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "core/log.h"

namespace qdr {

namespace {

// Guards testClock, which one thread may replace while another is about to call it.
std::mutex clockMutex;
std::function<int64_t()> testClock;

// Indexed by tm_wday, where 0 is Sunday, and the list below by tm_mon, where 0 is January. Each
// name must keep three letters, because other functions cut the finished text by position.
constexpr std::array<std::string_view, 7> weekdayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> monthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Okt", "Nov", "Dec"};

// The program's version, read from its text at compile time so that other globals may use it
// while they are built.
consteval VersionData lf_versionFromDottedText(std::string_view text) {
    std::array<int32_t, 3> parts{};
    size_t index = 0;
    for (const char c : text) {
        if (c == '.') {
            ++index;
        } else {
            // Builds each number digit by digit: in "1.12.3" the middle part goes from 1 to 1 * 10
            // + 2 = 12. at() stops the compilation if the text has more than three parts.
            parts.at(index) = parts.at(index) * 10 + (c - '0');
        }
    }
    return {parts[0], parts[1], parts[2]};
}

// The traffic data time while a professional account shifts the traffic in time; nothing when
// the clock should be used instead. A time that cannot be a time is reported once and ignored.
std::optional<int64_t> lf_trafficTimeInUse() {
    if (rtProfessional.load() == 0 || timeShiftActive.load() == 0) return std::nullopt;
    const double rounded = std::round(trafficEpochTime.load());
    constexpr double int64Limit = 9223372036854775808.0;  // 2^63
    // Converting a double outside the int64_t range is undefined, so this test must precede the
    // cast. -2^63 itself fits, 2^63 does not, hence < on one side and >= on the other.
    if (!std::isfinite(rounded) || rounded < -int64Limit || rounded >= int64Limit) {
        static std::atomic<bool> reported{false};
        // exchange returns the old value, so just one thread finds false and logs, even when
        // several arrive together.
        if (!reported.exchange(true)) {
            gf_logWarning(fmt::format("gf_getEpochTime: traffic time {} is unusable, the system clock is used",
                                      trafficEpochTime.load()));
        }
        return std::nullopt;
    }
    const auto seconds = static_cast<int64_t>(rounded);
    // 0 is the start value of trafficEpochTime and counts as no time received yet.
    if (seconds == 0) return std::nullopt;
    return seconds;
}

// hh:mm:ss cut from the time text, which ends in " hh:mm:ss yyyy".
std::string lf_clockPart(int64_t epochSeconds) {
    const std::string text = gf_time2str(epochSeconds);
    // Shorter texts such as "Invalid time" are passed on whole. In the 24 characters of "Thu Jan
    // 01 00:00:00 1970" the clock starts at 24 - 13 = 11.
    if (text.size() < 24) return text;
    return text.substr(text.size() - 13, 8);
}

// The three digit runs of a whole text "digits.digits.digits", or nothing. Matched by hand: a
// backtracking regular expression recurses once per digit and overflows the stack on long texts.
std::optional<std::array<std::string_view, 3>> lf_splitDottedVersion(std::string_view text) {
    std::array<std::string_view, 3> runs;
    size_t start = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        size_t end = start;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == start) return std::nullopt;
        runs[i] = text.substr(start, end - start);
        const bool last = i + 1 == runs.size();
        if (last ? end != text.size() : (end == text.size() || text[end] != '.')) return std::nullopt;
        start = end + 1;
    }
    return runs;
}

int32_t lf_versionNumber(std::string_view digits) {
    int32_t value = 0;
    // A run of digits above 2147483647 is reported as an error here. The exception ends in the
    // VersionData constructor, which logs it.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        throw std::runtime_error("parse error in version string");
    }
    return value;
}

// A member that is missing or not an integer counts as 0, whereas an integer that does not fit
// int32_t throws.
int32_t lf_versionMember(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || !member->is_number_integer()) return 0;
    // The unsigned case is split off because a value above the int64_t maximum would change when
    // read as int64_t and could slip past the range test.
    if (member->is_number_unsigned()) {
        const auto value = member->get<uint64_t>();
        if (value > static_cast<uint64_t>(INT32_MAX)) throw std::runtime_error("parse error in version string");
        return static_cast<int32_t>(value);
    }
    const auto value = member->get<int64_t>();
    if (value < INT32_MIN || value > INT32_MAX) throw std::runtime_error("parse error in version string");
    return static_cast<int32_t>(value);
}

std::string lf_trimmedCopy(std::string_view text) {
    // Also removes form feeds and vertical tabs, which gf_trim leaves in place.
    constexpr std::string_view whiteSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(whiteSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(whiteSpace);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

constinit const VersionData programVersion = lf_versionFromDottedText(programVersionText);
// constinit makes the compiler refuse a start value that needs code at run time, so these three
// can be read during the static initialisation of other files.
constinit std::atomic<uint8_t> rtProfessional{0};
constinit std::atomic<double> trafficEpochTime{0.0};
constinit std::atomic<uint8_t> timeShiftActive{0};

// Accepts "1.2.3" or a JSON object with major, minor and patch. Failures to read the text are
// logged and not passed to the caller, and the members then keep the values they had before the
// body ran.
VersionData::VersionData(std::string_view text) {
    if (text.empty()) return;
    try {
        if (const auto runs = lf_splitDottedVersion(text)) {
            const int32_t ma = lf_versionNumber((*runs)[0]);
            const int32_t mi = lf_versionNumber((*runs)[1]);
            const int32_t pa = lf_versionNumber((*runs)[2]);
            // Assigned after all three numbers are read, so an error in the last one cannot leave
            // a half-filled version.
            major = ma;
            minor = mi;
            patch = pa;
            return;
        }
        const std::string trimmed = lf_trimmedCopy(text);
        if (trimmed.empty() || trimmed.front() != '{') throw std::runtime_error("invalid version format");
        // With false as the last argument a syntax error gives a discarded value instead of an
        // exception. That value is not an object, so the next test rejects it too.
        const auto json = nlohmann::json::parse(trimmed, nullptr, false);
        if (!json.is_object()) throw std::runtime_error("invalid version format");
        const int32_t ma = lf_versionMember(json, "major");
        const int32_t mi = lf_versionMember(json, "minor");
        const int32_t pa = lf_versionMember(json, "patch");
        major = ma;
        minor = mi;
        patch = pa;
    } catch (const std::exception& e) {
        gf_log(fmt::format("{} exception: {}", "VersionData", e.what()));
    }
}

std::string VersionData::str() const { return fmt::format("{}.{}.{}", major, minor, patch); }

int64_t gf_systemEpochTime() {
    {
        std::lock_guard lock(clockMutex);
        // Runs while clockMutex is held, so a test clock must not call gf_systemEpochTime or
        // gf_setSystemClockForTests.
        if (testClock) return testClock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Passing an empty function brings the system clock back.
void gf_setSystemClockForTests(std::function<int64_t()> clock) {
    std::lock_guard lock(clockMutex);
    testClock = std::move(clock);
}

std::string gf_time2str(int64_t epochSeconds) {
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm parts{};
    // gmtime_r writes into the local struct, so threads share no buffer. It returns null when the
    // year does not fit into tm_year.
    if (gmtime_r(&t, &parts) == nullptr) return "Invalid time";
    const std::string_view weekday =
        (parts.tm_wday >= 0 && parts.tm_wday < 7) ? weekdayNames[parts.tm_wday] : "???";
    const std::string_view month = (parts.tm_mon >= 0 && parts.tm_mon < 12) ? monthNames[parts.tm_mon] : "???";
    return fmt::format("{:3} {:3} {:02} {:02}:{:02}:{:02} {:4}", weekday, month, parts.tm_mday, parts.tm_hour,
                       parts.tm_min, parts.tm_sec, parts.tm_year + 1900);
}

int64_t gf_getEpochTime() {
    if (const auto trafficTime = lf_trafficTimeInUse()) return *trafficTime;
    return gf_systemEpochTime();
}

std::string gf_timeNowHHMMSS() { return lf_clockPart(gf_systemEpochTime()); }

std::string gf_dateNowStr() {
    const std::string text = gf_time2str(gf_systemEpochTime());
    if (text.size() < 24) return text;
    // Position 4 holds month and day, position 20 the year: "Thu Jan 01 00:00:00 1970" becomes
    // "Jan 01, 1970".
    return fmt::format("{}, {}", text.substr(4, 6), text.substr(20, 4));
}

std::string gf_timeNowStr() {
    // The "<<< " in front tells the reader that the shifted traffic time is shown and not the
    // system clock.
    if (const auto trafficTime = lf_trafficTimeInUse()) return fmt::format("<<< {}", lf_clockPart(*trafficTime));
    return lf_clockPart(gf_systemEpochTime());
}

int gf_halfHourSlotNow() { return gf_halfHourSlotAt(gf_getEpochTime()); }

int gf_halfHourSlotAt(int64_t epochSeconds) {
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm parts{};
    if (gmtime_r(&t, &parts) == nullptr) return -1;
    // The second half begins at minute 29 and second 30: 13:29:29 gives slot 26, 13:29:30 gives
    // slot 27. A time that gmtime_r cannot convert has already returned -1, so callers must check
    // before using the slot as an index.
    const bool secondHalf = parts.tm_min > 29 || (parts.tm_min == 29 && parts.tm_sec >= 30);
    return (2 * parts.tm_hour + (secondHalf ? 1 : 0)) % 48;
}

}  // namespace qdr
