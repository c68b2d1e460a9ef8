// The parked traffic exchange between the engine thread and the Traffic Reader, and the parsing
// of the parked traffic arrays.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/clock.h"
#include "core/log.h"
#include "core/status.h"
#include "core/time_version.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/parked_lookup.h"
#include "traffic_service/parked_stand.h"
#include "traffic_service/service_settings.h"
#include "traffic_service/traffic_reader.h"

namespace qdr {

namespace {

constexpr double parkedHalfHeightDeg = 0.04996402877697842;  // 3 nm as 3 x 1.852 / 111.2 degrees
constexpr double parkedHalfWidthFeet = 18228.34647;           // 3 nm
constexpr double halfPi = 1.5707963267948966;
// The exchange's own values of parkedStatus; every other value is a status the service sent.
constexpr int32_t parkedPending = -1;
// Zero, between these two, means that the records are ready, so the range from parkedPending to
// parkedFailed covers all the exchange's own outcomes.
constexpr int32_t parkedFailed = 1;

constexpr CurlOptionTexts parkedTexts{
    "ptcurl_ curl_easy_init() failed",
    "ptcurl_: failed to set URL",
    "aucurl_ failed to set CURLOPT_ACCEPT_ENCODING",
    "ptcurl_: failed to set POSTFIELDS",
    "ptcurl_: failed to set POSTFIELDSIZE",
    "trcurl_ failed to set CURLOPT_WRITEFUNCTION",
    "trcurl_ failed to set CURLOPT_WRITEDATA",
};

// Takes the place of a missing data time, so that a short array ends in the same type error as a
// time of the wrong kind.
const nlohmann::json nullValue;

// A refused position ends the parsing of the array without a log line.
struct RefusedRecord {};

// The data time in whole epoch seconds. The service sends fractions of a second (1725117281.99),
// which only move the time within its second; a value no 64-bit count of seconds can hold
// refuses the record.
int64_t lf_dataTimeSeconds(const nlohmann::json& line) {
    const nlohmann::json& value = line.size() > 5 ? line[5] : nullValue;
    const double seconds = std::floor(value.get<double>());  // a type error for anything not a number
    constexpr double int64Limit = 9223372036854775808.0;    // 2^63
    // Converting a double outside the range of int64_t is undefined, so the test comes before the
    // cast. The lower limit itself still fits, while 2^63 is one too many, hence < on one side and
    // >= on the other.
    if (!std::isfinite(seconds) || seconds < -int64Limit || seconds >= int64Limit) {
        throw std::out_of_range(fmt::format("data time {} out of range", value.dump()));
    }
    return static_cast<int64_t>(seconds);
}

// Family names become one concrete type, B747 for example B744. A type that says nothing becomes
// empty and stays so unless the database supplies one.
std::string lf_genericType(std::string type) {
    if (type == "0" || type == "ZZZZ") return std::string();
    if (type == "A380") return "A388";
    if (type == "B767") return "B763";
    if (type == "B747") return "B744";
    if (type == "B757") return "B752";
    return type;
}

// Gives an empty text for anything unusable as a callsign. The length is tested before the final
// dot is cut: "ABCDEFG." has eight characters and gives ABCDEFG, while "ABCDEFGH." has nine and is
// dropped.
std::string lf_parkedCallsign(std::string callsign) {
    if (callsign == "null" || callsign.find('@') != std::string::npos ||
        (callsign.size() > 4 && callsign.find("00000") != std::string::npos) || callsign.size() > 8) {
        return std::string();
    }
    if (!callsign.empty() && callsign.back() == '.') callsign.pop_back();
    return callsign;
}

// Two stand names name the same stand only when they are not empty.
bool lf_sameStand(const std::string& a, const std::string& b) { return !a.empty() && a == b; }

}  // namespace

// fetchParked takes this once per reply, so all records of the reply are judged by the same
// airport, stands and settings even if these change meanwhile.
ParkedParseContext TrafficReader::parkedParseContext() const {
    ParkedParseContext context;
    context.parkAirportCode = parkAirport.get().code;
    context.reservedStand = reservedStand.get();
    context.userStand = gf_userAcStandName();
    const ServiceSettings settings = gf_serviceSettings();
    context.lightAircraft = settings.lightAircraft;
    context.highPerfAircraft = settings.highPerfAircraft;
    context.helicopters = settings.helicopters;
    return context;
}

// Appends one record or none. Exceptions end here, so a malformed record costs only itself and a
// warning, and the caller goes on with the next. Records filtered out by id, position, type or
// stand leave no log line.
void TrafficReader::processParkedTrafficLine(const std::string& key, const nlohmann::json& line,
                                             const ParkedParseContext& context,
                                             std::vector<ParkedTrafficRecord>& parked) {
    try {
        ParkedTrafficRecord record;
        record.trafficId = gf_parseHexId(key);
        if (record.trafficId <= maxStaticTrafficId) return;
        if (!line.is_array()) throw std::invalid_argument("parked traffic record is not an array");

        record.halfHourSlot = gf_halfHourSlotOf(lf_dataTimeSeconds(line));

        const std::string registration = gf_jsonString(line, 4);
        // A registration dropped here stays empty, which makes gf_completeParkedHead look up the
        // callsign instead.
        if (registration.size() <= 12 && registration != "null") record.registration = registration;
        record.type = lf_genericType(gf_jsonString(line, 3));

        record.latitude = gf_jsonNumber(line, 0);
        record.longitude = gf_jsonNumber(line, 1);
        // Both coordinates within 0.0001 degrees of zero count as no position. One alone may be
        // zero: latitude 0, longitude 32.5 is kept.
        if (record.latitude < -90.0 || record.latitude > 90.0 || record.longitude < -180.0 ||
            record.longitude > 180.0 || (std::fabs(record.latitude) < 0.0001 && std::fabs(record.longitude) < 0.0001)) {
            throw RefusedRecord{};
        }

        record.callsign = lf_parkedCallsign(gf_jsonString(line, 6));
        // Needs the cleaned callsign and has to precede the type test, since it may set the type.
        gf_completeParkedHead(record);
        if (!gf_parkedTypeAllowed(record.type, context)) return;

        record.standName = gf_jsonString(line, 2);
        // Only this local copy loses the airport prefix; the record keeps the service's full name,
        // by which lf_youngestPerStand later compares stands.
        const std::string stand = gf_parkedStandName(record.standName, context.parkAirportCode);
        if (lf_sameStand(stand, context.reservedStand) || lf_sameStand(stand, context.userStand)) return;
        parked.push_back(std::move(record));
    } catch (const RefusedRecord&) {
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "processParkedTrafficLine", e.what()));
    }
}

// Each request gets a new number, which ties the later answer to it. The flag is raised after the
// box and number are stored, so a reader acting on it finds the new request.
uint64_t TrafficReader::requestParked(const QueryBox& box) {
    uint64_t sequence = 0;
    {
        std::lock_guard lock(parkedMutex_);
        parkedBox_ = box;
        sequence = ++parkedSequence_;
        parkedStatus.store(-1);
    }
    parkedRequest.store(true);
    return sequence;
}

// Hands out an answer once, and only to the holder of its number; an answer with another number
// stays where it is.
std::optional<TrafficReader::ParkedAnswer> TrafficReader::takeParkedAnswer(uint64_t sequence) {
    std::lock_guard lock(parkedMutex_);
    if (!parkedAnswer_ || parkedAnswer_->sequence != sequence) return std::nullopt;
    std::optional<ParkedAnswer> answer = std::move(parkedAnswer_);
    // Moving from an optional leaves it engaged, so it has to be emptied explicitly.
    parkedAnswer_.reset();
    return answer;
}

// Returns 0 when parked holds the result, which may be empty, 1 for a failure already dealt with
// here, and otherwise the service's own status for poll() to interpret.
int32_t TrafficReader::fetchParked(const QueryBox& box, std::vector<ParkedTrafficRecord>& parked) {
    const std::string guid = sessionGuidCopy();
    if (guid.empty()) return 1;
    try {
        const std::string body = fmt::format(
            "GUID={}&top={:.2F}&bottom={:.2F}&left={:.2F}&right={:.2F}&querytype=parkedtraffic&toffset={}",
            gf_urlEncode(guid), box.top, box.bottom, box.left, box.right, toffset.load());
        const CURLcode result = gf_postForm(ptcurl_, true, "/v4/traffic", body, trafficReply, parkedTexts, untilStopped());
        if (result != CURLE_OK) {
            // A transfer cut short by a stop request is expected and not worth a warning.
            if (!stopRequested()) {
                gf_logWarning(fmt::format("{} curl parkedtraffic code: {}", gf_utcNowText(), curl_easy_strerror(result)));
            }
            return 1;
        }
        if (trafficReply.empty()) {
            gf_logWarning("parkedtraffic: empty content");
            return 1;
        }
        nlohmann::json reply;
        if (const auto form = gf_parseReplyObject(trafficReply, reply); form != ReplyForm::object) {
            gf_logWarning(fmt::format("parkedtraffic: {}", gf_notAnObjectText(form, reply)));
            return 1;
        }
        const int status = gf_replyInt(reply, "status", 100);
        if (status == 200) {
            rrl.store(gf_clampRateLimit("rrl", gf_replyInt(reply, "rrl", defaultRateLimitMs)));
            const auto data = reply.find("data");
            // A missing or null data member is a successful reply without aircraft; any other kind
            // than an object fails the whole request.
            if (data != reply.end() && !data->is_null()) {
                if (!data->is_object()) throw std::invalid_argument("parked traffic data is not an object");
                const ParkedParseContext context = parkedParseContext();
                for (const auto& [key, value] : data->items()) {
                    // empty() holds for null, [] and {}, which are passed over silently. Numbers
                    // and texts are not empty in this sense and reach the parser.
                    if (!value.empty()) processParkedTrafficLine(key, value, context, parked);
                }
            }
            return 0;
        }
        // Counts as success without aircraft, so the fetch ends as received and not as failed.
        if (status == 406) {
            gf_logWarning(fmt::format("parkedtraffic msg: {}", reply.value("message", std::string())));
            parked.clear();
            return 0;
        }
        // The exchange's own outcomes (pending, ready, failed) must not be read from a number
        // the service sent: a reply with such a status is a failed request, named here.
        if (status >= parkedPending && status <= parkedFailed) {
            gf_logWarning(fmt::format("RT Parkedtraffic error status: {}", status));
            return parkedFailed;
        }
        return status;
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "parkedtraffic", e.what()));
        // Records parsed before the exception are discarded, so a failed request never delivers
        // half a list.
        parked.clear();
        return 1;
    }
}

// The lock is held only to copy the request and to store the answer, not during the transfer, so
// the engine thread can poll or ask again meanwhile. If request 8 replaces request 7 during the
// transfer, the numbers differ afterwards and the reply to 7 is dropped.
void TrafficReader::parkedtraffic() {
    QueryBox box;
    uint64_t sequence = 0;
    {
        std::lock_guard lock(parkedMutex_);
        box = parkedBox_;
        sequence = parkedSequence_;
    }
    std::vector<ParkedTrafficRecord> parked;
    const int32_t status = fetchParked(box, parked);
    std::lock_guard lock(parkedMutex_);
    if (sequence != parkedSequence_) {
        // The engine has given up on this request and asked again: the answer is stale.
        gf_log(fmt::format("parkedtraffic: reply to request {} dropped, request {} is pending", sequence,
                           parkedSequence_));
        return;
    }
    // Stored under the same lock as the comparison above, so no new request can slip in between.
    parkedAnswer_ = ParkedAnswer{sequence, status, std::move(parked)};
    parkedStatus.store(status);
}

namespace {

// Age in half-hours of each record's slot, youngest first, without duplicates of a stand or
// a callsign.
std::vector<ParkedTrafficRecord> lf_youngestPerStand(std::vector<ParkedTrafficRecord> records,
                                                    const ServiceSettings& settings) {
    const int now = gf_halfHourSlotNow();
    for (auto& record : records) {
        int age = now - record.halfHourSlot;
        // The slot belongs to the previous day. With now at 2 and a slot of 46 the difference is
        // -44, which gives an age of 4 half-hours.
        if (age < 0) age += 48;
        // From here on the field holds an age and no longer a slot of the day.
        record.halfHourSlot = age;
    }
    if (!settings.parkTrafficOnly) {
        std::erase_if(records, [&](const ParkedTrafficRecord& r) { return r.halfHourSlot > settings.maxFitHalfHours; });
    }
    // The duplicate test below keeps the first record it meets, so this order makes the youngest
    // win. Records of equal age keep their order.
    std::stable_sort(records.begin(), records.end(),
                     [](const ParkedTrafficRecord& a, const ParkedTrafficRecord& b) { return a.halfHourSlot < b.halfHourSlot; });
    std::vector<ParkedTrafficRecord> kept;
    kept.reserve(records.size());
    for (auto& record : records) {
        // One match, stand or callsign, is enough. Of two records on EGLL_511 aged 1 and 6, the
        // one aged 1 stays. Empty names and callsigns match nothing, so records without them are
        // not merged.
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const ParkedTrafficRecord& k) {
            return lf_sameStand(k.standName, record.standName) || (!record.callsign.empty() && k.callsign == record.callsign);
        });
        if (!duplicate) kept.push_back(std::move(record));
    }
    return kept;
}

}  // namespace

void ParkedTrafficFetch::start(std::chrono::milliseconds limit) {
    // A request that fails must not leave the last answer to be taken for this one.
    trafficReader.parkedRecords.clear();
    const LatLon airport = parkAirportPos.get();
    QueryBox box;
    // Latitude degrees have nearly the same length everywhere, so a fixed offset serves. Around
    // 51.47 the box reaches from 51.42 to 51.52, as sent with two decimals.
    box.top = airport.lat + parkedHalfHeightDeg;
    box.bottom = airport.lat - parkedHalfHeightDeg;
    // Longitude degrees narrow towards the poles, so the edges are computed from a distance due
    // west and due east. At 60 degrees latitude 3 nm are about 0.1 degrees, twice the latitude
    // offset.
    box.left = gf_destination(airport, -halfPi, parkedHalfWidthFeet).lon;
    box.right = gf_destination(airport, halfPi, parkedHalfWidthFeet).lon;
    sequence_ = trafficReader.requestParked(box);
    limit_ = limit;
    deadline_ = gf_steadyNow() + limit;
    state_ = State::pending;
}

// Only this object forgets the request; the reader is not told, and an answer may still arrive
// under the old number.
void ParkedTrafficFetch::abandon() { state_ = State::idle; }

// Does not wait for the reply. Once the state has left pending, further calls return it unchanged.
ParkedTrafficFetch::State ParkedTrafficFetch::poll() {
    if (state_ != State::pending) return state_;
    // Looked for before the deadline is tested, so an answer that is there counts even when the
    // poll itself comes late.
    std::optional<TrafficReader::ParkedAnswer> answer = trafficReader.takeParkedAnswer(sequence_);
    if (!answer) {
        if (gf_steadyNow() <= deadline_) return state_;
        gf_log(fmt::format("ParkedTraffic receiving timed out after {:g} seconds",
                           std::chrono::duration<double>(limit_).count()));
        return state_ = State::failed;
    }
    // Failure is assumed; only status 0 turns it into received.
    state_ = State::failed;
    switch (answer->status) {
        case 0:
            trafficReader.parkedRecords = lf_youngestPerStand(std::move(answer->records), gf_serviceSettings());
            state_ = State::received;
            break;
        // fetchParked has already logged what needed logging.
        case 1:
            break;
        case 400:
            gf_setStatusMessage("RT API parameter fault", true);
            break;
        case 403:
            gf_setStatusMessage("No data for this license type", true);
            break;
        case 401:
            gf_logWarning(fmt::format("RT Parkedtraffic: re-authentication to RT API is needed {}", "HMOR"));
            break;
        default:
            gf_logWarning(fmt::format("RT Parkedtraffic error status: {}", answer->status));
            break;
    }
    return state_;
}

// Blocks the calling thread, looking every 100 ms, until an answer or the limit. True also covers
// an empty list; a timeout gives false like any other failure.
bool gf_getParkedTraffic(std::chrono::milliseconds limit) {
    ParkedTrafficFetch fetch;
    fetch.start(limit);
    while (fetch.poll() == ParkedTrafficFetch::State::pending) gf_sleepFor(std::chrono::milliseconds(100));
    return fetch.state() == ParkedTrafficFetch::State::received;
}

}  // namespace qdr
