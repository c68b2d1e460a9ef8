#include "traffic_service/login.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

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

// A whole-number member taken only when it can be read as one (200, 200.0, "200"), else nothing.
std::optional<int64_t> lf_intMember(const nlohmann::json& reply, const char* name) {
    return gf_replyNumber(reply, name).value;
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

bool authenticate(int32_t& status) {
    RtClient& session = weatherReader;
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
        const auto reply = nlohmann::json::parse(session.reply);
        // Only a reply with status 200 and a session GUID is a login.
        if (!reply.is_object()) return lf_unusableLogin(gf_notAnObjectText(ReplyForm::otherJson, reply), session.reply);
        const auto serviceStatus = gf_replyNumber(reply, "status");
        if (!serviceStatus.wrong.empty()) return lf_unusableLogin(serviceStatus.wrong, session.reply);
        if (!serviceStatus.value) return lf_unusableLogin("the reply holds no status", session.reply);
        if (*serviceStatus.value != 200) {
            status = static_cast<int32_t>(
                std::clamp<int64_t>(*serviceStatus.value, -1, std::numeric_limits<int32_t>::max()));
            return false;
        }
        const std::string guid = lf_stringMember(reply, "GUID", std::string());
        if (guid.empty()) return lf_unusableLogin("the reply holds no session GUID", session.reply);
        session.rrl.store(gf_clampRateLimit("rrl", lf_intMember(reply, "rrl").value_or(defaultRateLimitMs)));
        session.wrrl.store(gf_clampRateLimit("wrrl", lf_intMember(reply, "wrrl").value_or(defaultRateLimitMs)));
        gf_log(fmt::format("\nAuthenticated at RT server '{}'", lf_stringMember(reply, "server", "?")));
        rtProfessional.store(lf_intMember(reply, "type").value_or(1) == 2 ? 1 : 0);
        session.sessionGuid.set(guid);
        // Kept within some ten thousand years of 1970, so that the day count cannot overflow.
        constexpr int64_t expiryBound = int64_t{1} << 38;
        const int64_t expiry = std::clamp<int64_t>(lf_intMember(reply, "expiry").value_or(0), -expiryBound, expiryBound);

        auto& window = gf_windowGlobals();
        window.rtSessionActive.store(true);
        gf_invalidateArea(readerLampArea, false);
        // Whole days left, truncated toward zero.
        const int64_t days = (expiry - gf_systemEpochTime()) / 86400;
        window.rtAccountText.set(fmt::format("RT {} license, {} day{} left",
                                             rtProfessional.load() != 0 ? "professional" : "standard", days,
                                             gf_pluralLL(days)));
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
    int32_t status = 0;
    if (authenticate(status)) {
        gf_clearStatusMessage();
        lf_copySessionToTrafficReader();
        return;
    }
    if (const auto message = lf_refusalMessage(status)) {
        const UserErrorException error(status, *message);
        gf_setStatusMessage(error.what(), true);
        throw error;
    }
    // A login the close ended is no failure: the run ends anyway.
    if (status == 0 && gf_stopPending()) {
        gf_clearStatusMessage();
        return;
    }
    // No answer, or an error of the service (500 among them): it may pass, so the run is
    // tried again, each time a little later.
    if (status != 0) gf_logWarning(fmt::format("RT login failed, status: {}", status));
    gf_reportThreadError("Authenticater", true);
    gf_clearStatusMessage();
    lf_copySessionToTrafficReader();
}

}  // namespace qdr
