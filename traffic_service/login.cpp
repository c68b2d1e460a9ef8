#include "traffic_service/login.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string_view>

#include "core/app_shell.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "traffic_service/traffic_reader.h"
#include "traffic_service/weather_reader.h"

namespace qdr {

namespace {

constexpr CurlOptionTexts loginTexts{
    "aucurl_ curl_easy_init() failed",
    "TrafficReader failed to set CURLOPT_URL",
    "aucurl_ failed to set CURLOPT_ACCEPT_ENCODING",
    "aucurl_: failed to set POSTFIELDS",
    "aucurl_: failed to set POSTFIELDSIZE",
    "aucurl_ failed to set CURLOPT_WRITEFUNCTION",
    "aucurl_ failed to set CURLOPT_WRITEDATA",
};

// A whole-number member read by the rule of every reply (200, 200.0, "200"); nothing when it is
// missing. One that cannot be read is named in the log and taken as missing: the login's numbers
// are only its starting values, which the readers' replies replace, and no reason to refuse it.
std::optional<int64_t> lf_intMember(const nlohmann::json& reply, const char* name, std::string_view instead) {
    auto number = gf_replyNumber(reply, name);
    if (!number.wrong.empty()) gf_logWarning(fmt::format("RT login: {}: taken as {}", number.wrong, instead));
    return number.value;
}

// "RT professional license, 12 days left"; "RT standard license, expired" once the expiry has
// come; the end is not known without an expiry.
std::string lf_accountText(bool professional, std::optional<int64_t> expiry) {
    const char* kind = professional ? "professional" : "standard";
    if (!expiry) return fmt::format("RT {} license, its end is not known", kind);
    // Kept within some ten thousand years of 1970, so that the day count cannot overflow.
    constexpr int64_t expiryBound = int64_t{1} << 38;
    const int64_t end = std::clamp<int64_t>(*expiry, -expiryBound, expiryBound);
    const int64_t left = end - gf_systemEpochTime();
    if (left <= 0) return fmt::format("RT {} license, expired", kind);
    // Whole days left, truncated: the last day before the expiry shows 0 days.
    const int64_t days = left / 86400;
    return fmt::format("RT {} license, {} day{} left", kind, days, gf_pluralLL(days));
}

std::string lf_stringMember(const nlohmann::json& reply, const char* name, std::string fallback) {
    if (!reply.is_object()) return fallback;
    const auto found = reply.find(name);
    return found != reply.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// The user's message for a login the service refused; none when a later attempt may succeed.
std::optional<std::string> lf_refusalMessage(int32_t status) {
    switch (status) {
        case 400: return "RT login refused: parameter fault";
        case 401: return "RT login refused: the license key was not accepted";
        case 402: return "RT login refused: the license has expired";
        case 403: return "RT login refused: no data for this license type";
        case 404: return "RT login refused: the license key is unknown";
        case 405: return "RT login refused: this login is not allowed";
        default: return std::nullopt;
    }
}

void lf_copySessionToTrafficReader() { trafficReader.sessionGuid.set(weatherReader.sessionGuidCopy()); }

// The pause after a login (the service's "wrrl", up to a minute): a close ends it at once.
void lf_pauseAfterLogin(const RtClient& session) {
    gf_interruptibleWait(session.wrrl.load(), [] { return gf_stopPending(); });
}

// A reply that is no login and no refusal either (not an object, no status as a whole number, no
// session GUID): logged; the login failed as without an answer, and the run is tried again.
bool lf_unusableLogin(const std::string& reason, const std::string& body) {
    gf_logWarning(fmt::format("RT login failed: {}: {}", reason, gf_replyExcerpt(body)));
    return false;
}

}  // namespace

bool authenticate(std::optional<int32_t>& status) {
    RtClient& session = weatherReader;
    status.reset();
    try {
        const RtServiceConfig config = gf_rtServiceConfig();
        const std::string body = fmt::format("license={}&software={}", gf_urlEncode(config.licenseKey),
                                             gf_urlEncode(fmt::format("HMOR {}", programVersionText)));
        // A close of the run ends the login at once.
        const CURLcode transfer = gf_postForm(session.aucurl_, false, "/v4/auth", body, session.reply, loginTexts,
                                              PostControl{[] { return gf_stopPending(); }, {}});
        if (transfer != CURLE_OK) {
            if (gf_stopPending()) return false;
            gf_log(fmt::format("{} Authentication failed: {}", gf_utcNowText(), curl_easy_strerror(transfer)));
            return false;
        }
        if (session.reply.empty()) {
            gf_log("Authentication: empty response");
            return false;
        }
        nlohmann::json reply;
        // Only a reply with status 200 and a session GUID is a login.
        if (const auto form = gf_parseReplyObject(session.reply, reply); form != ReplyForm::object) {
            return lf_unusableLogin(gf_notAnObjectText(form, reply), session.reply);
        }
        const auto serviceStatus = gf_replyNumber(reply, "status");
        if (!serviceStatus.wrong.empty()) return lf_unusableLogin(serviceStatus.wrong, session.reply);
        if (!serviceStatus.value) return lf_unusableLogin("the reply holds no status", session.reply);
        if (*serviceStatus.value != 200) {
            status = static_cast<int32_t>(std::clamp<int64_t>(
                *serviceStatus.value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
            return false;
        }
        const std::string guid = lf_stringMember(reply, "GUID", std::string());
        if (guid.empty()) return lf_unusableLogin("the reply holds no session GUID", session.reply);
        const std::string defaultPace = fmt::format("{} ms", defaultRateLimitMs);
        session.rrl.store(gf_clampRateLimit("rrl", lf_intMember(reply, "rrl", defaultPace).value_or(defaultRateLimitMs)));
        session.wrrl.store(
            gf_clampRateLimit("wrrl", lf_intMember(reply, "wrrl", defaultPace).value_or(defaultRateLimitMs)));
        gf_log(fmt::format("\nAuthenticated at RT server '{}'", lf_stringMember(reply, "server", "?")));
        rtProfessional.store(lf_intMember(reply, "type", "a standard license").value_or(1) == 2 ? 1 : 0);
        session.sessionGuid.set(guid);
        const auto expiry = lf_intMember(reply, "expiry", "not known");

        auto& window = gf_windowGlobals();
        window.rtSessionActive.store(true);
        gf_invalidateArea(readerLampArea, false);
        window.rtAccountText.set(lf_accountText(rtProfessional.load() != 0, expiry));
        gf_invalidateArea(readerLampArea, false);
        lf_pauseAfterLogin(session);
        return true;
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("{}: {}", "authenticate", e.what()));
        lf_pauseAfterLogin(session);
        return false;
    }
}

void Authenticater() {
    gf_setStatusMessage("Waiting for authentication at RT server ...", true);
    gf_log("\n");
    std::optional<int32_t> status;
    if (authenticate(status)) {
        gf_clearStatusMessage();
        lf_copySessionToTrafficReader();
        return;
    }
    if (const auto message = status ? lf_refusalMessage(*status) : std::nullopt) {
        const UserErrorException error(*status, *message);
        gf_setStatusMessage(error.what(), true);
        throw error;
    }
    // A login the close ended is no failure: the run ends anyway.
    if (!status && gf_stopPending()) {
        gf_clearStatusMessage();
        return;
    }
    // No answer, or an error of the service (500 among them): it may pass, so the run is
    // tried again, each time a little later.
    if (status) gf_logWarning(fmt::format("RT login failed, status: {}", *status));
    gf_reportThreadError("Authenticater", true);
    gf_clearStatusMessage();
    lf_copySessionToTrafficReader();
}

}  // namespace qdr
