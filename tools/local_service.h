#pragma once
// A stand-in for the live traffic service and the download site on 127.0.0.1: it answers the
// login and logout, the buffered, live and parked traffic, the weather and the nearest METAR
// with the replies of a folder (one reply per request of its kind, in order, with their data
// times moved to now and their records kept to the box asked for), and serves the files of a
// download-site folder.
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "tools/reply_folder.h"
#include "tools/test_http_server.h"

namespace hmor::tools {

struct LocalServiceOptions {
    int port = 0;                            // 0: a free port
    std::filesystem::path replies;           // the folder of replies to play
    std::filesystem::path site;              // GET /<path> serves site/<path>; empty: no site
    std::filesystem::path airports;          // plain airports database (code, lat, lon) for the
                                             // nearest METAR when the folder has no such reply
    std::function<double()> clock;           // epoch seconds; the system clock when empty
    std::function<void(std::string_view)> log;  // one line per event; nothing when empty
    bool recordRequests = false;             // keep every request (tests)
    int32_t rateLimitMs = 2000;              // "rrl" and "wrrl" of the replies the service makes itself
};

// A station of the airports database.
struct MetarStation {
    std::string code;
    qdr::LatLon position;
};

class LocalService {
public:
    // Reads the folder (and the airports database) and starts listening; throws
    // std::runtime_error when a file cannot be read or the port cannot be had.
    explicit LocalService(LocalServiceOptions options);
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    int port() const { return server_.port(); }
    std::string baseUrl() const { return server_.baseUrl(); }
    const test::TestHttpServer& server() const { return server_; }
    // How many replies of a kind have been taken from the folder.
    std::size_t played(ReplyKind kind) const;

    // The reply to one request (also used without the HTTP server in tests).
    test::Reply answer(const test::RecordedRequest& request);

private:
    test::Reply login(const test::RecordedRequest& request);
    test::Reply logout(const test::RecordedRequest& request);
    test::Reply traffic(const test::RecordedRequest& request);
    test::Reply weather(const test::RecordedRequest& request, ReplyKind kind);
    test::Reply siteFile(const test::RecordedRequest& request) const;
    bool knownSession(const test::RecordedRequest& request);
    // The next reply of a kind; at the end the last one again, or none when the folder has none
    // (or, with repeatLast false, when all were played).
    std::optional<nlohmann::json> next(ReplyKind kind, bool repeatLast);
    nlohmann::json nearestMetar(const test::RecordedRequest& request) const;
    double now() const;
    void log(std::string_view line) const;

    LocalServiceOptions options_;
    ReplyFolder folder_;
    std::vector<MetarStation> stations_;
    mutable std::mutex mutex_;
    std::set<std::string> sessions_;
    std::array<std::size_t, replyKinds.size()> played_{};
    bool liveEndLogged_ = false;
    int32_t lastRrl_;
    test::TestHttpServer server_;
};

// The stations of a plain airports database ("root"/"airports"/"airport" with "code", "lat",
// "lon"); throws std::runtime_error when it cannot be loaded.
std::vector<MetarStation> gf_readMetarStations(const std::filesystem::path& airports);

}  // namespace hmor::tools
