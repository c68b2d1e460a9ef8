/*
 * Posts forms to the live traffic service through libcurl and holds the state of one client
 * session. gf_postForm takes a copy of the shared configuration, sets the options, runs the
 * transfer under a stop check, and collects the body through lf_callbackwriter. RtClient carries
 * the stop flag that its waits poll, and deauthenticate sends the logout and drops the session
 * once the service confirms it. reset() prepares the client for another run and belongs after the
 * users of the last one have ended.
 */
#include "traffic_service/rt_client.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/clock.h"
#include "core/log.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "core/window_port.h"

namespace qdr {

namespace {

// Shared by all requests; each takes its copy at the start, so a new configuration applies from
// the next request on.
Guarded<RtServiceConfig> serviceConfig;

// Where the write callback appends, and how much it may take.
struct ReplySink {
    std::string* target = nullptr;
    std::size_t limit = 0;
};

// Returning fewer bytes than were delivered makes libcurl abort the transfer with a write error,
// which is how an oversized reply is cut off. The limit counts the whole reply so far, not the
// single chunk. Exceptions are caught here because they must not pass through libcurl's C code.
size_t lf_callbackwriter(char* data, size_t size, size_t count, void* userData) {
    auto* sink = static_cast<ReplySink*>(userData);
    if (sink == nullptr || sink->target == nullptr) return 0;
    const size_t bytes = size * count;
    if (sink->target->size() + bytes > sink->limit) {
        gf_logWarning(fmt::format("{}: reply larger than {} bytes", "lf_callbackwriter", sink->limit));
        return 0;
    }
    try {
        sink->target->append(data, bytes);
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: append exception: {}", "lf_callbackwriter", e.what()));
        return 0;
    }
    return bytes;
}

// curl_easy_setopt is variadic and converts nothing, so Value must already have the exact type the
// option expects, such as curl_off_t for the LARGE size.
template <typename Value>
void lf_setOption(CURL* handle, CURLoption option, Value value, const char* failureText) {
    if (curl_easy_setopt(handle, option, value) != CURLE_OK) throw std::runtime_error(failureText);
}

// Filled by position: the order must match the members of CurlOptionTexts.
constexpr CurlOptionTexts logoutTexts{
    "aucurl_ curl_easy_init() failed",
    "Failed to set CURLOPT_URL",
    "aucurl_ failed to set CURLOPT_ACCEPT_ENCODING",
    "aucurl_: failed to set POSTFIELDS",
    "aucurl_: failed to set POSTFIELDSIZE",
    "aucurl_ failed to set CURLOPT_WRITEFUNCTION",
    "aucurl_ failed to set CURLOPT_WRITEDATA",
};

}  // namespace

void gf_setRtServiceConfig(RtServiceConfig config) { serviceConfig.set(std::move(config)); }

RtServiceConfig gf_rtServiceConfig() { return serviceConfig.get(); }

int32_t gf_clampRateLimit(std::string_view name, int64_t value) {
    int64_t used = value;
    // Zero and negative values get the default rather than the minimum; only positive ones are
    // clamped into the range.
    if (value <= 0) {
        used = defaultRateLimitMs;
    } else {
        used = std::clamp<int64_t>(value, minRateLimitMs, maxRateLimitMs);
    }
    if (used != value) gf_logWarning(fmt::format("{} {} from the RT server taken as {} ms", name, value, used));
    return static_cast<int32_t>(used);
}

std::string gf_urlEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Taken as unsigned so that bytes above 0x7F give a valid index into hex. A space becomes
        // "%20", and the two UTF-8 bytes C3 A9 become "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}

// Throws when the handle is empty or a checked option is refused; a failed transfer comes back as
// the CURLcode instead. Without resetFirst, options set on the handle by earlier requests stay in
// force.
CURLcode gf_postForm(CurlHandle& handle, bool resetFirst, std::string_view endpoint, const std::string& body,
                     std::string& reply, const CurlOptionTexts& texts, const PostControl& control) {
    // Cleared before anything can fail, so a caller never reads the previous request's reply as
    // this one's.
    reply.clear();
    if (!handle) throw std::runtime_error(texts.init);
    CURL* curl = handle.get();
    if (resetFirst) curl_easy_reset(curl);
    const RtServiceConfig config = gf_rtServiceConfig();
    const std::string url = config.apiHost + std::string(endpoint);
    ReplySink sink{&reply, config.maxReplyBytes};

    lf_setOption(curl, CURLOPT_URL, url.c_str(), texts.url);
    lf_setOption(curl, CURLOPT_ACCEPT_ENCODING, "deflate,gzip", texts.acceptEncoding);
    // libcurl keeps only the pointer and does not copy the body, so body must stay alive and
    // unchanged until the transfer ends.
    lf_setOption(curl, CURLOPT_POSTFIELDS, body.c_str(), texts.postFields);
    lf_setOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()), texts.postFieldSize);
    lf_setOption(curl, CURLOPT_WRITEFUNCTION, &lf_callbackwriter, texts.writeFunction);
    lf_setOption(curl, CURLOPT_WRITEDATA, static_cast<void*>(&sink), texts.writeData);
    // Each request opens a fresh connection; a request never waits longer than the limits.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    // Keeps libcurl from using signals for its timeouts, which does not go together with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connectTimeout.count()));
    // A limit of zero or less means the caller set none, and the configured request timeout
    // applies.
    const auto limit = control.limit.count() > 0 ? control.limit : config.requestTimeout;
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    // A stop (the close of a run) ends the request at once, whatever the server does meanwhile.
    TransferEnd end = TransferEnd::byItself;
    const CURLcode result = gf_performWatched(curl, TransferWatch{control.stopped}, end);
    // The sink lives on this frame only.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    // The handle outlives the caller's body, so it must not keep a pointer to it.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
    return result;
}

std::string gf_utcNowText() { return gf_time2str(gf_systemEpochTime()); }

RtClient::RtClient() {
    if (!aucurl_) throw std::runtime_error("aucurl_ curl_easy_init() failed");
    reply.reserve(4096);
}

RtClient::~RtClient() = default;

// Clearing the stop flag while a thread still waits on it would make that thread miss its stop, so
// the readers must have ended before this runs.
void RtClient::reset() {
    sessionGuid.set(std::string());
    aucurl_.renew();
    stopRequested_.store(false);
    toffset.store(0);
    readerDone.store(false);
    readerStarted.store(false);
    reply.clear();
}

void RtClient::requestStop() { stopRequested_.store(true); }

// Sleeps in steps of at most 50 ms towards a fixed deadline, so a stop is noticed within about one
// step and late wake-ups do not add up. 120 ms is slept as 50, 50 and 20. A stop already requested
// returns without sleeping.
void gf_interruptibleWait(int32_t ms, const std::function<bool()>& stopped) {
    if (ms < 1) return;
    constexpr auto step = std::chrono::milliseconds(50);
    const SteadyTime deadline = gf_steadyNow() + std::chrono::milliseconds(ms);
    while (!stopped()) {
        const SteadyTime now = gf_steadyNow();
        if (now >= deadline) return;
        gf_sleepUntil(std::min(deadline, now + step));
    }
}

void RtClient::interruptibleWait(int32_t ms) {
    gf_interruptibleWait(ms, [this] { return stopRequested_.load(); });
}

// Lets no std::exception out; every failure ends in a log line and leaves the session flag and
// GUID as they were.
void RtClient::deauthenticate() {
    try {
        const std::string body = fmt::format("GUID={}", gf_urlEncode(sessionGuid.get()));
        // The stop check is left empty on purpose: the logout follows the stop of the readers, and
        // a set stop flag would end this request as well. Its own timeout bounds it instead.
        const CURLcode result = gf_postForm(aucurl_, false, "/v4/deauth", body, reply, logoutTexts,
                                            PostControl{{}, gf_rtServiceConfig().logoutTimeout});
        if (result != CURLE_OK) {
            gf_log(fmt::format("{} Deauthentication failed: {}", gf_utcNowText(), curl_easy_strerror(result)));
            return;
        }
        if (reply.empty()) {
            gf_log("Deauthentication: empty response");
            return;
        }
        nlohmann::json json;
        if (const auto form = gf_parseReplyObject(reply, json); form != ReplyForm::object) {
            gf_log(fmt::format("Deauthentication: {}", gf_notAnObjectText(form, json)));
            return;
        }
        // Checked before the session is dropped, because json.value below throws when a member is
        // present with another type, such as a null "message".
        if (const std::string wrong = gf_wrongKindMember(json, {"status"}, {"message", "server"}); !wrong.empty()) {
            gf_logWarning(fmt::format("Deauthentication: {}", wrong));
            return;
        }
        // A reply without a status reads as 100 and so counts as a failed logout; "200" as text
        // counts as 200.
        const int status = gf_replyInt(json, "status", 100);
        if (status == 200) {
            gf_windowGlobals().rtSessionActive.store(false);
            gf_invalidateArea(readerLampArea, false);
            sessionGuid.set(std::string());
            gf_log(fmt::format("{} RT server '{}'", json.value("message", std::string()),
                               json.value("server", std::string())));
        } else {
            gf_logWarning(fmt::format("Deauthentication failed, status: {}", status));
        }
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "deauthenticate", e.what()));
    }
}

}  // namespace qdr
