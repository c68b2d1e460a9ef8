#pragma once
// One conversation with the live traffic service: the service address and request limits, an
// owned libcurl handle, the form POST that every request uses, and RtClient, the common part
// of the two readers (session GUID, rate limits, time offset, interruptible waits, logout).
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/curl_easy.h"
#include "core/guarded.h"
#include "traffic_service/reply_json.h"

namespace qdr {

// The service's API host; the shell or a test may point the client elsewhere.
inline constexpr std::string_view defaultRtApiHost = "https://api.traffic.hmor.net";

struct RtServiceConfig {
    std::string apiHost = std::string(defaultRtApiHost);  // scheme and host, no trailing slash
    std::string licenseKey;                                 // the user's service key
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds requestTimeout{30000};  // the whole transfer
    // The logout at the close: a service that does not answer must not hold the close up.
    std::chrono::milliseconds logoutTimeout{5000};
    std::size_t maxReplyBytes = 32 * 1024 * 1024;
};

void gf_setRtServiceConfig(RtServiceConfig config);
RtServiceConfig gf_rtServiceConfig();

// Rate limits from the service are kept within these bounds; a value of 0 or less means the
// service sent nonsense and the default pace is used.
inline constexpr int32_t defaultRateLimitMs = 2000;
inline constexpr int32_t minRateLimitMs = 10;
inline constexpr int32_t maxRateLimitMs = 60000;
// The value to use for a rate limit "name" sent by the service; logs when it had to change it.
int32_t gf_clampRateLimit(std::string_view name, int64_t value);

// "application/x-www-form-urlencoded" escaping of one form value.
std::string gf_urlEncode(std::string_view text);

// An owned libcurl easy handle that a reset of the run replaces by a fresh one.
class CurlHandle {
public:
    CurlHandle() : handle_(gf_newCurlEasy()) {}
    CURL* get() const { return handle_.get(); }
    explicit operator bool() const { return handle_ != nullptr; }
    void renew() { handle_ = gf_newCurlEasy(); }

private:
    CurlEasyHandle handle_;
};

// The error texts of one request's option failures.
struct CurlOptionTexts {
    const char* init;
    const char* url;
    const char* acceptEncoding;
    const char* postFields;
    const char* postFieldSize;
    const char* writeFunction;
    const char* writeData;
};

// What may end one request before the service's limits: `stopped` is looked at every 100 ms
// while it runs, also while the server sends nothing (the request then returns
// CURLE_ABORTED_BY_CALLBACK at once); `limit` replaces the request limit when set.
struct PostControl {
    std::function<bool()> stopped;
    std::chrono::milliseconds limit{0};
};

// One form POST to the service endpoint (e.g. "/v4/traffic") into reply, which is emptied
// first. With resetFirst the handle's options from earlier requests are dropped. The body must
// be the exact form text; it is sent with its length. Throws std::runtime_error with the texts
// when an option cannot be set; returns libcurl's result of the transfer.
CURLcode gf_postForm(CurlHandle& handle, bool resetFirst, std::string_view endpoint, const std::string& body,
                     std::string& reply, const CurlOptionTexts& texts, const PostControl& control = {});

// The UTC time text of the system clock, for transfer error lines.
std::string gf_utcNowText();

// Waits ms milliseconds on the program's clock unless `stopped` says so before; it is asked at
// least every 50 ms.
void gf_interruptibleWait(int32_t ms, const std::function<bool()>& stopped);

class RtClient {
public:
    RtClient();
    virtual ~RtClient();
    RtClient(const RtClient&) = delete;
    RtClient& operator=(const RtClient&) = delete;

    // Prepares the object for a new run (no reader thread may run).
    void reset();
    // One logout request with this object's session; empties the GUID on success.
    void deauthenticate();

    // Sets the stop flag; a reader in its wait sees it within one wait step, and a request of
    // the reader that is running ends at once.
    void requestStop();
    bool stopRequested() const { return stopRequested_.load(); }
    // The control of this reader's requests: they end when its stop flag is set.
    PostControl untilStopped() const {
        return {[this] { return stopRequested(); }, {}};
    }
    // Waits ms milliseconds on the program's clock unless a stop is or becomes set; the stop
    // flag is tested at least every 50 ms.
    void interruptibleWait(int32_t ms);

    std::string sessionGuidCopy() const { return sessionGuid.get(); }

    Guarded<std::string> sessionGuid;  // empty: no session
    // A thread of this reader runs: set when it is launched, cleared as the thread's very last
    // step (after readerDone), so that a reset never overlaps the thread's exit steps.
    std::atomic<bool> readerStarted{false};
    std::atomic<bool> readerDone{false};
    CurlHandle aucurl_;  // login and logout
    std::string reply;
    std::atomic<int32_t> toffset{0};  // time shift in minutes
    std::atomic<int32_t> rrl{defaultRateLimitMs};
    std::atomic<int32_t> wrrl{defaultRateLimitMs};

private:
    std::atomic<bool> stopRequested_{false};
};

}  // namespace qdr
