/*
 * Polls the service in a loop for the station nearest to the user and then for the weather there,
 * and hands the QNH found to the parts that use it. receive drives each round: nearestmetar stores
 * the station in metarStation, and only when it has one does weatherRound send it on with the
 * position. Both requests write into the same weatherReply, so they must run one after the other
 * on one thread. The waits between them last wrrl, which a good weather reply can change. Failures
 * travel back in a ReaderEnd; 406 and 500 are noted there but let the loop go on.
 */
#include "traffic_service/weather_reader.h"

#include <fmt/format.h>
#include <gsl/narrow>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/engine_shared.h"
#include "core/log.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "traffic_service/traffic_reader.h"

namespace qdr {

WeatherReader weatherReader;

namespace {

// The texts are matched by position, so their order must follow that of CurlOptionTexts; the same
// holds for weatherTexts.
constexpr CurlOptionTexts metarTexts{
    "nmcurl_ curl_easy_init() failed",
    "nmcurl_: failed to set URL",
    "aucurl_ failed to set CURLOPT_ACCEPT_ENCODING",
    "aucurl_: failed to set POSTFIELDS",
    "aucurl_: failed to set POSTFIELDSIZE",
    "aucurl_ failed to set CURLOPT_WRITEFUNCTION",
    "aucurl_ failed to set CURLOPT_WRITEDATA",
};

constexpr CurlOptionTexts weatherTexts{
    "wrcurl_ curl_easy_init() failed",
    "wrcurl_: failed to set URL",
    "aucurl_ failed to set CURLOPT_ACCEPT_ENCODING",
    "aucurl_: failed to set POSTFIELDS",
    "aucurl_: failed to set POSTFIELDSIZE",
    "aucurl_ failed to set CURLOPT_WRITEFUNCTION",
    "aucurl_ failed to set CURLOPT_WRITEDATA",
};

// Rounds half away from zero and narrows with a check; values beyond int are narrowing errors.
int32_t lf_roundToInt(double value) {
    const double rounded = std::round(value);
    // Must come before gsl::narrow, which casts first and compares afterwards: casting a NaN or a
    // double outside the int range is undefined.
    if (!std::isfinite(rounded) || std::fabs(rounded) > 2147483647.0) throw gsl::narrowing_error();
    return gsl::narrow<int32_t>(rounded);
}

// Reads the number a text starts with and ignores what follows: " +1013 hPa" gives 1013, and
// "1013.6" also gives 1013, cut and not rounded. No digits at the start, or more than an int32_t
// holds, gives nullopt.
std::optional<int32_t> lf_leadingInteger(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
    if (start < text.size() && text[start] == '+') ++start;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (error != std::errc()) return std::nullopt;
    return value;
}

// The user's altitude in whole feet for the weather request.
int64_t lf_requestAltitude(double altitudeFt) {
    // NaN and infinity go out as 0, like all below one foot. The upper cap keeps the cast within
    // int64_t; 1234.9 becomes 1234.
    if (!std::isfinite(altitudeFt) || altitudeFt < 1.0) return 0;
    return static_cast<int64_t>(std::min(altitudeFt, 1.0e7));
}

// Why a station search's reply cannot be used: members of another kind than the service sends,
// or a "data" that is no list of stations; empty when it can.
std::string lf_unusableStationReply(const nlohmann::json& reply) {
    std::string wrong = gf_wrongKindMember(reply, {"status"}, {"message"});
    if (!wrong.empty()) return wrong;
    const auto data = reply.find("data");
    // A missing or null list is a usable reply that names no station, so the search is tried again
    // instead of ending the reader.
    if (data == reply.end() || data->is_null()) return {};
    if (!data->is_array()) return fmt::format("\"data\" is {}, not a list", gf_kindOf(*data));
    if (data->empty()) return {};
    // Only the first station is checked, as nearestmetar reads no other.
    if (!data->front().is_object()) return fmt::format("a station is {}", gf_kindOf(data->front()));
    return gf_wrongKindMember(data->front(), {}, {"ICAO"});
}

// Whether a failed station search ends the reader: every answer of the service but its own
// passing errors (406, 500), and every reply that cannot be used. A transfer error, an empty
// reply and a search without a station set no end: the search is tried again.
bool lf_searchEndsReader(const ReaderEnd& end) {
    return end.cause != ReaderEndCause::none && !end.isStatus(406) && !end.isStatus(500);
}

}  // namespace

// Takes the QNH as a number or a text and brings it to whole hPa. A value above 1100 is converted:
// 2992 * 0.33865307 is about 1013.25 and gives 1013. There is no range check here; weatherRound
// clamps the result. A number that does not fit an int throws gsl::narrowing_error, which receive
// catches, so that round publishes nothing.
int32_t extractQNH(const nlohmann::json& data) {
    int32_t q = 1013;
    const auto noQnh = [] {
        gf_logWarning("No QNH found in data");
        return int32_t{1013};
    };
    if (!data.is_object()) return noQnh();
    const auto found = data.find("QNH");
    if (found == data.end()) return noQnh();
    const auto& value = *found;
    // Unsigned comes first because is_number_integer is true for unsigned values as well.
    if (value.is_number_unsigned()) {
        q = gsl::narrow<int32_t>(value.get<uint64_t>());
    } else if (value.is_number_integer()) {
        q = gsl::narrow<int32_t>(value.get<int64_t>());
    } else if (value.is_number_float()) {
        // Taken at single precision; a value beyond the float range cannot be narrowed either.
        const double number = value.get<double>();
        if (std::fabs(number) > std::numeric_limits<float>::max()) throw gsl::narrowing_error();
        q = lf_roundToInt(static_cast<float>(number));
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (const auto parsed = lf_leadingInteger(text)) {
            q = *parsed;
        } else {
            // q keeps its initial 1013 when the text does not start with a readable number.
            gf_logWarning(fmt::format("{}: {}", "extractQNH", text));
        }
    } else {
        return noQnh();
    }
    // Above 1100 it is hundredths of an inch of mercury.
    if (q > 1100) q = lf_roundToInt(q * 0.33865307);
    return q;
}

WeatherReader::WeatherReader() {
    // The handles are members and so already built here; without either of them the reader cannot
    // send its requests, and construction fails.
    if (!wrcurl_) throw std::runtime_error("wrcurl_ curl_easy_init() failed");
    if (!nmcurl_) throw std::runtime_error("nmcurl_ curl_easy_init() failed");
    weatherReply.reserve(16384);
}

WeatherReader::~WeatherReader() = default;

// Returns true only for a status 200 with a non-empty station name. A transfer error, an empty
// reply or a 200 without a station returns false with end untouched, which receive takes as a
// reason to search again.
bool WeatherReader::nearestmetar(ReaderEnd& end) {
    const std::string guid = sessionGuidCopy();
    if (guid.empty()) {
        // receive looks at the session only once, before its loop, so a session that has gone
        // since is met here. The wait keeps the loop from spinning.
        interruptibleWait(wrrl.load());
        return false;
    }
    bool result = false;
    try {
        const UserAcData user = engineUserAcData.get();
        const std::string body = fmt::format("GUID={}&toffset={}&lat={:.4F}&lon={:.4F}", gf_urlEncode(guid),
                                             toffset.load(), user.latitude, user.longitude);
        const CURLcode transfer =
            gf_postForm(nmcurl_, true, "/v4/nearestmetar", body, weatherReply, metarTexts, untilStopped());
        nlohmann::json reply;
        if (transfer != CURLE_OK) {
            // A transfer that fails while a stop is requested is not worth a warning.
            if (!stopRequested()) {
                gf_logWarning(fmt::format("{} nearestmetar code: {}", gf_utcNowText(), curl_easy_strerror(transfer)));
            }
        } else if (weatherReply.empty()) {
            gf_logWarning("nearest metar: empty content");
        } else if (const auto form = gf_parseReplyObject(weatherReply, reply); form != ReplyForm::object) {
            // No status to go by: a failed request of the service, which ends the reader.
            gf_logWarning(
                fmt::format("nearest metar: {}: {}", gf_notAnObjectText(form, reply), gf_replyExcerpt(weatherReply)));
            end = gf_notAnObjectEnd(form);
        } else if (const std::string wrong = lf_unusableStationReply(reply); !wrong.empty()) {
            gf_logWarning(fmt::format("nearest metar: {}: {}", wrong, gf_replyExcerpt(weatherReply)));
            end = ReaderEnd::of(ReaderEndCause::unusable);
        } else {
            const int status = gf_replyInt(reply, "status", 100);
            if (status == 200) {
                std::string station;
                const auto data = reply.find("data");
                if (data != reply.end() && data->is_array() && !data->empty()) {
                    station = data->front().value("ICAO", std::string());
                }
                // Stored even when empty, so a search that finds nothing also drops the station of
                // the round before.
                metarStation = station;
                if (!station.empty()) {
                    weatherOk.store(true);
                    result = true;
                }
            } else if (status == 406 || status == 500) {
                // The cause is handed back, yet lf_searchEndsReader lets these two statuses pass
                // and receive searches again.
                end = ReaderEnd::ofStatus(status);
                gf_logWarning(fmt::format("{} json nearestmetar {}", status, reply.value("message", std::string())));
            } else {
                end = ReaderEnd::ofStatus(status);
            }
        }
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "nearestmetar", e.what()));
        result = false;
    }
    // Spaces this request from the next one. After a failed search receive waits once more, so a
    // retry comes after two waits.
    interruptibleWait(wrrl.load());
    return result;
}

void WeatherReader::publishQnh(int32_t value) {
    // compare_exchange_strong needs a variable it can write to. The lamp moves to lampData only
    // from lampNoData; any other state stays as it is.
    int32_t noData = lampNoData;
    gf_windowGlobals().weatherReaderState.compare_exchange_strong(noData, lampData);
    motionQnh.store(value);
    gf_windowGlobals().displayQnh.store(value);
    trafficReader.qnh.store(value);
    // Also the value weatherRound compares the next reading with, so it must hold what was last
    // published.
    qnh.store(value);
    gf_invalidateArea(readerLampArea, false);
}

// Sends one weather request and handles its reply. leave tells receive to end the loop, and
// wherever it is set, end is set too; a 406 or 500 sets end alone. After a transfer error or an
// empty reply, the QNH and weatherOk stay as they were and the next round tries again.
void WeatherReader::weatherRound(ReaderEnd& end, bool& leave) {
    const UserAcData user = engineUserAcData.get();
    const std::string body =
        fmt::format("GUID={}&querytype=locwx&toffset={}&lat={:.4F}&lon={:.4F}&alt={}&airports={}",
                    gf_urlEncode(sessionGuidCopy()), toffset.load(), user.latitude, user.longitude,
                    lf_requestAltitude(user.altitude), gf_urlEncode(metarStation));
    const CURLcode transfer = gf_postForm(wrcurl_, true, "/v4/weather", body, weatherReply, weatherTexts, untilStopped());
    if (transfer != CURLE_OK) {
        if (!stopRequested()) {
            gf_logWarning(fmt::format("{} weather code: {}", gf_utcNowText(), curl_easy_strerror(transfer)));
        }
        return;
    }
    if (weatherReply.empty()) {
        gf_logWarning("Empty content?, no QNH to be found");
        return;
    }
    nlohmann::json reply;
    // No status to go by: a failed request of the service, which ends the reader as a status of
    // the service does.
    if (const auto form = gf_parseReplyObject(weatherReply, reply); form != ReplyForm::object) {
        gf_logWarning(form == ReplyForm::notJson ? fmt::format("Invalid JSON: {}", gf_replyExcerpt(weatherReply))
                                                 : fmt::format("weather: {}: {}", gf_notAnObjectText(form, reply),
                                                               gf_replyExcerpt(weatherReply)));
        weatherOk.store(false);
        end = gf_notAnObjectEnd(form);
        leave = true;
        return;
    }
    if (const std::string wrong = gf_wrongKindMember(reply, {"status", "wrrl"}, {"message"}); !wrong.empty()) {
        gf_logWarning(fmt::format("weather: {}: {}", wrong, gf_replyExcerpt(weatherReply)));
        weatherOk.store(false);
        end = ReaderEnd::of(ReaderEndCause::unusable);
        leave = true;
        return;
    }
    const int status = gf_replyInt(reply, "status", 100);
    if (status == 200) {
        // Stored before the QNH is read, so the new pace holds even if extractQNH throws.
        wrrl.store(gf_clampRateLimit("wrrl", gf_replyInt(reply, "wrrl", defaultRateLimitMs)));
        const auto data = reply.find("data");
        // Without "data" a null value is passed, which gives 1013. The clamp bounds what is
        // published: a sent 0 becomes 900.
        const int32_t q = std::clamp(extractQNH(data == reply.end() ? nlohmann::json() : *data), 900, 1100);
        // qnh starts at 1013, so a first reading of 1013 would look unchanged and the lamp would
        // stay at lampNoData. That value is therefore published each time.
        if (q != qnh.load() || q == 1013) publishQnh(q);
        weatherOk.store(true);
    } else if (status == 406 || status == 500) {
        end = ReaderEnd::ofStatus(status);
        gf_logWarning(fmt::format("{} json weather {}", status, reply.value("message", std::string())));
        weatherOk.store(false);
    } else {
        end = ReaderEnd::ofStatus(status);
        leave = true;
    }
}

bool WeatherReader::receive(ReaderEnd& end) {
    if (sessionGuidCopy().empty()) {
        // Nothing to do without a session; the close-down must not wait for this reader.
        readerDone.store(true);
        return false;
    }
    while (!stopRequested()) {
        // New in each round, so that a cause from an earlier search cannot end the loop now.
        ReaderEnd searchEnd;
        if (!nearestmetar(searchEnd)) {
            if (searchEnd.cause != ReaderEndCause::none) end = searchEnd;
            if (lf_searchEndsReader(searchEnd)) break;
            interruptibleWait(wrrl.load());
            continue;
        }
        bool leave = false;
        try {
            weatherRound(end, leave);
        } catch (const std::exception& e) {
            // An exception costs only this round: leave is still false, and the loop goes on after
            // the wait.
            gf_logWarning(fmt::format("{}: {}", "receive", e.what()));
        }
        if (leave) break;
        interruptibleWait(wrrl.load());
    }
    // A requested stop replaces any other cause. The other ways out of the loop have written end
    // just before, so a 406 or 500 noted in an earlier round is not what the caller gets.
    if (stopRequested()) end = ReaderEnd::of(ReaderEndCause::stopRequested);
    readerDone.store(true);
    return false;
}

// Brings the handles and the state back to a fresh start. weatherReply and metarStation are plain
// strings without a lock, which is why no reader thread may run meanwhile. If a handle cannot be
// renewed it throws before the lines below, and the QNH, station and flags of the last run remain.
void WeatherReader::resetForRun() {
    reset();
    wrcurl_.renew();
    nmcurl_.renew();
    if (!wrcurl_) throw std::runtime_error("wrcurl_ curl_easy_init() failed");
    if (!nmcurl_) throw std::runtime_error("nmcurl_ curl_easy_init() failed");
    weatherReply.clear();
    qnh.store(1013);
    weatherOk.store(false);
    weatherLampOn.store(true);
    metarStation.clear();
}

}  // namespace qdr
