#include "traffic_service/traffic_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/app_shell.h"
#include "core/engine_shared.h"
#include "core/log.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/time_version.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/record_ground.h"
#include "traffic_service/service_settings.h"

namespace qdr {

TrafficReader trafficReader;

namespace {

constexpr std::size_t trafficArraySize = 48;
constexpr std::size_t batchReserve = 384;
constexpr double halfPi = 1.5707963267948966;
// Snapshots asked for at the start of a run, and their spacing; the service may send others.
constexpr int bufferCount = 5;
constexpr int bufferSpacingS = 6;
constexpr double liveDelayS = 30.0;  // live records play this long after they arrive

constexpr CurlOptionTexts liveTexts{
    "trcurl_ curl_easy_init() failed",
    "trcurl_: failed to set URL",
    "aucurl_ failed to set CURLOPT_ACCEPT_ENCODING",
    "trcurl_: failed to set POSTFIELDS",
    "trcurl_: failed to set POSTFIELDSIZE",
    "trcurl_ failed to set CURLOPT_WRITEFUNCTION",
    "trcurl_ failed to set CURLOPT_WRITEDATA",
};

constexpr CurlOptionTexts bufferedTexts{
    "trcurl_ curl_easy_init() failed",
    "trcurl_: failed to set URL",
    "trcurl_ failed to set CURLOPT_ACCEPT_ENCODING",
    "trcurl_: failed to set POSTFIELDS",
    "trcurl_: failed to set POSTFIELDSIZE",
    "trcurl_ failed to set CURLOPT_WRITEFUNCTION",
    "trcurl_ failed to set CURLOPT_WRITEDATA",
};

bool lf_isTrafficArray(const nlohmann::json& value) {
    return (value.is_array() || value.is_object()) && value.size() == trafficArraySize;
}

bool lf_nearZero(double latitude, double longitude) {
    return std::fabs(latitude) < 0.0001 && std::fabs(longitude) < 0.0001;
}

bool lf_validPosition(double latitude, double longitude) {
    return latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0 &&
           !lf_nearZero(latitude, longitude);
}

bool lf_droppedCategory(const std::string& category) {
    return category == "B1" || category == "B2" || category == "B4" || category == "C1" || category == "C2";
}

bool lf_droppedCallsign(const std::string& callsign) {
    return callsign == "ERARMTR0" || callsign == "ERARMTR1" || callsign == "AIRPORT1" || callsign == "00000000";
}

// The data source of index 17 without the one-letter prefix the service may put before it
// ("X_adsb_icao", "T_mlat").
std::string_view lf_dataSource(std::string_view source) {
    if (source.size() > 2 && source[1] == '_' && std::isalpha(static_cast<unsigned char>(source[0]))) {
        source.remove_prefix(2);
    }
    return source;
}

std::string lf_nullToEmpty(std::string text) { return text == "null" ? std::string() : text; }

// The data time of a buffered reply that plays at once: its oldest record's, so that the history
// starts at once, but no earlier than the live delay before the time the reply stands for, so
// that no record plays later than a live poll's record of the same time. That time is the newest
// record's, or the reply's own epochs when they are later (the snapshots can lag behind it); an
// epoch more than the live delay ahead of every record is not believed.
double lf_bufferedStartTime(const nlohmann::json& reply, double oldestRecord, double newestRecord) {
    double newest = newestRecord;
    for (const char* key : {"dataepoch", "endepoch"}) {
        const auto epoch = reply.find(key);
        if (epoch == reply.end() || !epoch->is_number()) continue;
        const double time = epoch->get<double>();
        if (std::isfinite(time) && time > newest && time - newestRecord <= liveDelayS) newest = time;
    }
    return std::max(oldestRecord, newest - liveDelayS);
}

// The history plays from its start time on: an aircraft's records before it would all play at
// once, and the aircraft race through them. They go, unless the aircraft has no later one: then
// its newest stays, where it is at the start.
void lf_dropBeforeStart(std::vector<std::vector<TrafficRecord>>& snapshots, double startTime) {
    std::unordered_map<uint32_t, double> newest;
    for (const auto& snapshot : snapshots) {
        for (const auto& record : snapshot) {
            auto [it, added] = newest.try_emplace(record.sample.trafficId, record.sample.dataTime);
            if (!added) it->second = std::max(it->second, record.sample.dataTime);
        }
    }
    for (auto& snapshot : snapshots) {
        std::erase_if(snapshot, [&](const TrafficRecord& record) {
            const double time = record.sample.dataTime;
            return time < startTime && time < newest[record.sample.trafficId];
        });
    }
}

}  // namespace

TrafficReader::TrafficReader() {
    if (!trcurl_) throw std::runtime_error("trcurl_ curl_easy_init() failed");
    if (!ptcurl_) throw std::runtime_error("ptcurl_ curl_easy_init() failed");
    trafficReply.reserve(16384);
    receivedTraffic.reserve(batchReserve);
}

TrafficReader::~TrafficReader() = default;

LiveParseContext TrafficReader::liveParseContext() const {
    LiveParseContext context;
    context.qnh = qnh.load();
    context.referenceElevation = parkElevation.get().value_or(-1000.0);
    context.queryCentre = queryCentre.get();
    context.rangeNm = queryRangeNm.load();
    const ParkAirportRecord airport = parkAirport.get();
    context.parkAirportSet = airport.isSet();
    context.parkAirportPosition = {airport.latitude, airport.longitude};
    context.parkAirportElevation = airport.elevationFt;
    const ServiceSettings settings = gf_serviceSettings();
    context.airborneOnly = settings.airborneOnly;
    context.blockCallsign = settings.blockCallsign;
    context.fields = gf_fieldsNear(context.queryCentre, context.rangeNm + fieldReachNm);
    return context;
}

void TrafficReader::collect(const std::string& callsign, uint32_t trafficId) {
    std::lock_guard lock(collectMutex_);
    // Tested again under the lock the engine takes the sets over with: nothing gets in after it.
    if (!bufferDone.load()) return;
    const SteadyTime now = gf_steadyNow();
    if (!callsign.empty()) collectedCallsigns_[callsign] = now;
    collectedTrafficIds_[trafficId] = now;
    if (now - lastCollectPrune_ < collectWindow) return;
    lastCollectPrune_ = now;
    const auto stale = [&](const auto& entry) { return now - entry.second > collectWindow; };
    std::erase_if(collectedCallsigns_, stale);
    std::erase_if(collectedTrafficIds_, stale);
}

void TrafficReader::takeCollected(std::set<std::string>& callsigns, std::set<uint32_t>& trafficIds) {
    std::lock_guard lock(collectMutex_);
    const SteadyTime now = gf_steadyNow();
    callsigns.clear();
    trafficIds.clear();
    for (const auto& [callsign, seen] : collectedCallsigns_)
        if (now - seen <= collectWindow) callsigns.insert(callsign);
    for (const auto& [trafficId, seen] : collectedTrafficIds_)
        if (now - seen <= collectWindow) trafficIds.insert(trafficId);
    collectedCallsigns_.clear();
    collectedTrafficIds_.clear();
    bufferDone.store(false);
}

void TrafficReader::blockCallsign(const LiveParseContext& context, uint32_t trafficId) {
    if (blockArmed.load()) {
        blockArmed.store(false);
        lastBlockedCallsign_ = context.blockCallsign;
        gf_queueNewObjectId(NewObjectEntry{0, trafficId, 0, NewObjectKind::blockedCallsign, 0.0, 0.0});
        gf_setStatusMessage(fmt::format("Live aircraft '{}' blocked", lastBlockedCallsign_), true);
    } else if (context.blockCallsign != lastBlockedCallsign_) {
        // A new setting: the next record with it performs the block.
        blockArmed.store(true);
        lastBlockedCallsign_.clear();
    }
}

void TrafficReader::processLine(const nlohmann::json& line, const LiveParseContext& context) {
    try {
        if (!line.is_array()) {
            gf_log(fmt::format("{}: {}", "processLine", "traffic record is not an array"));
            return;
        }
        TrafficRecord record;
        TrafficSample& s = record.sample;
        s.dataTime = gf_jsonNumber(line, 10);
        // The arrays of a reply come in no order of time: the traffic clock takes the newest.
        if (s.dataTime > replyNewestDataTime_) {
            replyNewestDataTime_ = s.dataTime;
            trafficEpochTime.store(s.dataTime);
        }

        std::string registration = gf_jsonString(line, 9);
        if (registration.size() > 12) return;
        record.registration = lf_nullToEmpty(std::move(registration));

        record.type = gf_jsonString(line, 8);
        if (record.type == "0" || record.type == "ZZZZ") record.type.clear();
        const std::string category = gf_jsonString(line, 28);
        if (record.type.empty()) return;
        if (category != "null" && !category.empty()) {
            if (lf_droppedCategory(category) || gf_isNonAircraftType(record.type)) return;
        }

        s.latitude = gf_jsonNumber(line, 1);
        s.longitude = gf_jsonNumber(line, 2);
        if (!lf_validPosition(s.latitude, s.longitude)) return;
        const LatLon position{s.latitude, s.longitude};
        if (gf_distanceNM(context.queryCentre, position) > context.rangeNm) return;

        // Only a number is a true heading: the service sends null when the aircraft sent none,
        // which the number rule would read as north.
        const std::string sourceText = gf_jsonString(line, 17);
        const std::string_view source = lf_dataSource(sourceText);
        if (source == "adsb_icao" && line.size() > 25 && line[25].is_number()) {
            const double trueHeading = gf_jsonNumber(line, 25);
            if (trueHeading > 360.0) return;
            if (trueHeading == 0.0) {
                s.trueHeadingRad = fullCircle;
            } else if (trueHeading > 0.0) {
                s.trueHeadingRad = trueHeading * degToRad;
            }
            s.trueHeadingSeen = s.trueHeadingRad.has_value();
        }

        s.trafficId = gf_parseHexId(gf_jsonString(line, 0));
        if (s.trafficId <= maxStaticTrafficId) return;

        s.groundSpeedKt = gf_jsonNumber(line, 5);
        s.groundSpeedMissing = line.size() <= 5 || !line[5].is_number();
        s.mlat = source == "mlat";
        s.flarm = source == "flarm";
        gf_readAltitude(line, context, s);
        // Airborne-only keeps the aircraft in the air and clear of the field: on the ground, or
        // within 300 ft of the park airport's elevation (of sea level without one), it is dropped.
        if (context.airborneOnly) {
            const double reference = context.parkAirportSet ? context.parkAirportElevation : 0.0;
            if (!s.airborne || (!s.altitudeMissing && std::fabs(s.altitudeFt - reference) <= 300.0)) return;
        }

        std::string callsign = gf_jsonString(line, 13);
        if (callsign == "null" || callsign.find('@') != std::string::npos) {
            callsign.clear();
        } else if (lf_droppedCallsign(callsign)) {
            return;
        } else if (!context.blockCallsign.empty() && context.blockCallsign == callsign) {
            blockCallsign(context, s.trafficId);
            return;
        }
        record.callsign = std::move(callsign);
        if (record.registration.empty() && record.callsign.empty()) return;

        if (bufferDone.load()) collect(record.callsign, s.trafficId);

        if (!s.airborne &&
            !(context.parkAirportSet && gf_distanceNM(context.parkAirportPosition, position) <= 5.0)) {
            return;
        }

        s.headingDeg = gf_jsonNumber(line, 3);
        if (s.headingDeg == 0.0 && s.trueHeadingRad) s.headingDeg = *s.trueHeadingRad * radToDeg;
        s.verticalRateFpm = gf_jsonNumber(line, 15);
        record.origin = lf_nullToEmpty(gf_jsonString(line, 11));
        record.destination = lf_nullToEmpty(gf_jsonString(line, 12));
        if (s.airborne) {
            const double bank = gf_jsonNumber(line, 23);
            if (bank != 0.0 && bank != -1.0) s.bankRad = -bank * degToRad;
        }
        const bool tasGiven = line.size() > 20 && line[20].is_number();
        const double tas = gf_jsonNumber(line, 20);
        s.trueAirspeedKt = (tasGiven && tas != -1.0) ? tas : gf_trueAirspeedForAltitude(s.altitudeFt);
        s.engineMark = false;
        receivedTraffic.push_back(std::move(record));
    } catch (const std::exception& e) {
        gf_log(fmt::format("{}: {}", "processLine", e.what()));
    }
}

void TrafficReader::beginReply() { replyNewestDataTime_ = std::numeric_limits<double>::lowest(); }

void TrafficReader::handOverLive() {
    receivedCount.store(static_cast<int64_t>(receivedTraffic.size()));
    gf_handOverTrafficBatch(receivedTraffic, TrafficBatchKind{});
    receivedTraffic.reserve(batchReserve);
}

std::size_t TrafficReader::handOverBuffered(const nlohmann::json& reply, const nlohmann::json& data) {
    beginReply();
    const LiveParseContext context = liveParseContext();
    // All snapshots are read before the first goes: each plays against the reply's times.
    std::vector<std::vector<TrafficRecord>> snapshots;
    double oldestRecord = std::numeric_limits<double>::max();
    double newestRecord = std::numeric_limits<double>::lowest();
    std::size_t read = 0;
    for (int k = 0; k < bufferCount; ++k) {
        const std::string key = fmt::format("buffer_{}", bufferCount - 1 - k);  // the oldest first
        if (data.is_object()) {
            const auto buffer = data.find(key);
            if (buffer != data.end() && !buffer->empty()) {
                for (const auto& line : *buffer) {
                    if (lf_isTrafficArray(line)) processLine(line, context);
                }
            }
        }
        for (const auto& record : receivedTraffic) {
            if (!std::isfinite(record.sample.dataTime)) continue;
            oldestRecord = std::min(oldestRecord, record.sample.dataTime);
            newestRecord = std::max(newestRecord, record.sample.dataTime);
        }
        read += receivedTraffic.size();
        snapshots.push_back(std::move(receivedTraffic));
        receivedTraffic.clear();
    }
    const TrafficBatchKind kind{true, lf_bufferedStartTime(reply, oldestRecord, newestRecord)};
    lf_dropBeforeStart(snapshots, kind.bufferedStartTime);
    for (auto& snapshot : snapshots) {
        receivedTraffic = std::move(snapshot);
        receivedCount.store(static_cast<int64_t>(receivedTraffic.size()));
        gf_handOverTrafficBatch(receivedTraffic, kind);
    }
    receivedTraffic.clear();
    receivedTraffic.reserve(batchReserve);
    return read;
}

void TrafficReader::handleLiveReply(const nlohmann::json& reply) {
    rrl.store(gf_clampRateLimit("rrl", gf_replyInt(reply, "rrl", defaultRateLimitMs)));
    const auto data = reply.find("data");
    if (data != reply.end() && !data->is_null()) {
        beginReply();
        const LiveParseContext context = liveParseContext();
        for (const auto& line : *data) {
            if (lf_isTrafficArray(line)) processLine(line, context);
        }
    }
    handOverLive();
}

void TrafficReader::liveRound(ReaderEnd& end, bool& leave) {
    const QueryBox box = liveBox.get();
    const std::string body =
        fmt::format("GUID={}&top={:.2F}&bottom={:.2F}&left={:.2F}&right={:.2F}&querytype=locationtraffic&toffset={}",
                    gf_urlEncode(sessionGuidCopy()), box.top, box.bottom, box.left, box.right, toffset.load());
    const CURLcode result = gf_postForm(trcurl_, true, "/v4/traffic", body, trafficReply, liveTexts, untilStopped());
    if (result != CURLE_OK) {
        // A request that the close ended is no fault.
        if (!stopRequested()) {
            gf_logWarning(fmt::format("curl traffic code:{} = {}", static_cast<int>(result), curl_easy_strerror(result)));
        }
        return;
    }
    if (trafficReply.empty()) {
        gf_logWarning("traffic receive: empty content");
        return;
    }
    nlohmann::json reply;
    // No status to go by: a failed request of the service, which ends the reader as a status of
    // the service does.
    if (const auto form = gf_parseReplyObject(trafficReply, reply); form != ReplyForm::object) {
        gf_logWarning(
            fmt::format("traffic receive: {}: {}", gf_notAnObjectText(form, reply), gf_replyExcerpt(trafficReply)));
        end = gf_notAnObjectEnd(form);
        leave = true;
        return;
    }
    // Members of another kind ("status":null) are no answer either: the reader ends for a retry
    // instead of polling on with a warning for every reply.
    std::string wrong = gf_wrongKindMember(reply, {"status", "rrl"}, {"message"});
    if (const auto data = reply.find("data"); wrong.empty() && data != reply.end() && !data->is_null() &&
                                              !data->is_object() && !data->is_array()) {
        wrong = fmt::format("\"data\" is {}, not a list", gf_kindOf(*data));
    }
    if (!wrong.empty()) {
        gf_logWarning(fmt::format("traffic receive: {}: {}", wrong, gf_replyExcerpt(trafficReply)));
        end = ReaderEnd::of(ReaderEndCause::unusable);
        leave = true;
        return;
    }
    const int status = gf_replyInt(reply, "status", 100);
    if (status == 200) {
        gf_serviceAnswered();
        handleLiveReply(reply);
    } else if (status == 406) {
        gf_logWarning(fmt::format("{} curl traffic msg: {}", gf_utcNowText(), reply.value("message", std::string())));
    } else {
        end = ReaderEnd::ofStatus(status);
        leave = true;
    }
}

bool TrafficReader::receive(ReaderEnd& end) {
    if (sessionGuidCopy().empty()) {
        // Nothing to do without a session; the close-down must not wait for this reader.
        readerDone.store(true);
        return false;
    }
    if (!receiveBuffered(end) && !stopRequested()) gf_logWarning(fmt::format("buffer failed {}", end.status));
    if (!stopRequested()) {
        firstTrafficSeen.store(true);
        while (!stopRequested()) {
            if (parkedRequest.exchange(false)) {
                parkedtraffic();
                interruptibleWait(rrl.load());
                continue;
            }
            bool leave = false;
            try {
                liveRound(end, leave);
            } catch (const std::exception& e) {
                gf_logWarning(fmt::format("{}: {}", "receive", e.what()));
            }
            if (leave) break;
            interruptibleWait(rrl.load());
        }
    }
    firstTrafficSeen.store(false);
    if (stopRequested()) end = ReaderEnd::of(ReaderEndCause::stopRequested);
    readerDone.store(true);
    return false;
}

bool TrafficReader::receiveBuffered(ReaderEnd& end) {
    bool result = false;
    try {
        const QueryBox box = liveBox.get();
        const std::string body = fmt::format(
            "GUID={}&top={:.2F}&bottom={:.2F}&left={:.2F}&right={:.2F}&querytype=locationtraffic&toffset={}"
            "&buffercount={}&buffertime={}",
            gf_urlEncode(sessionGuidCopy()), box.top, box.bottom, box.left, box.right, toffset.load(), bufferCount,
            bufferSpacingS);
        const CURLcode transfer =
            gf_postForm(trcurl_, true, "/v4/traffic", body, trafficReply, bufferedTexts, untilStopped());
        nlohmann::json reply;
        if (transfer != CURLE_OK) {
            if (!stopRequested()) {
                gf_logWarning(fmt::format("{} buffer traffic code: {}", gf_utcNowText(), curl_easy_strerror(transfer)));
            }
        } else if (trafficReply.empty()) {
            gf_logWarning("buffer traffic: empty content");
        } else if (const auto form = gf_parseReplyObject(trafficReply, reply); form != ReplyForm::object) {
            // As after an error of the service here: the live requests go on and decide.
            gf_logWarning(
                fmt::format("buffer traffic: {}: {}", gf_notAnObjectText(form, reply), gf_replyExcerpt(trafficReply)));
        } else if (const auto wrong = gf_wrongKindMember(reply, {"status", "rrl"}, {"message"}); !wrong.empty()) {
            gf_logWarning(fmt::format("buffer traffic: {}: {}", wrong, gf_replyExcerpt(trafficReply)));
        } else {
            const int status = gf_replyInt(reply, "status", 100);
            if (status == 200) {
                rrl.store(gf_clampRateLimit("rrl", gf_replyInt(reply, "rrl", defaultRateLimitMs)));
                bufferDone.store(true);
                // No aircraft in the box during the last half minute is an answer, not a fault.
                result = true;
                const auto data = reply.find("data");
                const bool anyRecord = data != reply.end() && !data->empty() && handOverBuffered(reply, *data) > 0;
                if (!anyRecord) gf_log("Buffered traffic: no aircraft");
            } else if (status == 406) {
                end = ReaderEnd::ofStatus(406);
                gf_logWarning(fmt::format(" buffer traffic msg {}", reply.value("message", std::string())));
            } else {
                end = ReaderEnd::ofStatus(status);
            }
        }
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "buffer", e.what()));
    }
    // Keeps the service's pace before the first live request; a stop ends the wait at once.
    interruptibleWait(rrl.load());
    if (stopRequested()) {
        end = ReaderEnd::of(ReaderEndCause::stopRequested);
        result = false;
    }
    return result;
}

void TrafficReader::resetForRun() {
    reset();
    trcurl_.renew();
    ptcurl_.renew();
    trafficReply.clear();
    trafficEpochTime.store(0.0);
    {
        std::lock_guard lock(collectMutex_);
        collectedCallsigns_.clear();
        collectedTrafficIds_.clear();
    }
    bufferDone.store(false);
    receivedTraffic.clear();
    receivedCount.store(0);
    parkElevation.set(std::nullopt);
    qnh.store(1013);
    boxRange.store(-1.0);
    boxCentre.set(LatLon{});
    liveBox.set(QueryBox{});
    trafficLampOn.store(true);
    blockArmed.store(true);
}

void gf_setQueryBox() {
    const UserAcData user = engineUserAcData.get();
    const double range = queryRangeNm.load();
    if (lf_nearZero(user.latitude, user.longitude)) return;
    const LatLon centre = trafficReader.boxCentre.get();
    if (std::fabs(user.latitude - centre.lat) < 0.00015 && std::fabs(user.longitude - centre.lon) < 0.00015 &&
        range == trafficReader.boxRange.load()) {
        return;
    }
    trafficReader.boxRange.store(range);
    const double halfHeight = range * 1.852 / 111.2;
    const LatLon position{user.latitude, user.longitude};
    trafficReader.boxCentre.set(position);
    const double edgeFeet = range * feetPerNm;
    QueryBox box;
    box.top = user.latitude + halfHeight;
    box.bottom = user.latitude - halfHeight;
    box.left = gf_destination(position, -halfPi, edgeFeet).lon;
    box.right = gf_destination(position, halfPi, edgeFeet).lon;
    trafficReader.liveBox.set(box);
}

}  // namespace qdr
