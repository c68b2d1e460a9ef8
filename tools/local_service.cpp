/*
 * Plays recorded replies over HTTP and makes up replies of the same shape where the recording has
 * none to give. The constructor loads the folder and stations, then installs a handler that passes
 * each request to answer(), which routes it by method and path. Traffic and weather first check
 * the GUID that login() handed out, then let next() step a counter per kind through the folder.
 * Sessions, counters, the last rrl and the end-of-live flag are shared between requests under
 * mutex_. That mutex is not recursive, so knownSession() and next() must be called without holding
 * it.
 */
#include "tools/local_service.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>

namespace hmor::tools {

namespace fs = std::filesystem;
using test::RecordedRequest;
using test::Reply;

namespace {

// login() adds 30 * 86400 = 2592000 seconds to the current time, so the expiry runs anew from each
// login.
constexpr int64_t licenseDays = 30;

Reply lf_json(const nlohmann::json& body) { return Reply::json(body.dump()); }

// The status is written into the JSON body; no HTTP code is handed to Reply::json, unlike the 404
// replies in answer().
Reply lf_status(int status, std::string_view message) {
    return lf_json({{"status", status}, {"message", message}});
}

// Shapes 128 random bits as a version 4 UUID: the third group starts with a fixed 4, and 0x8000
// with 14 random bits makes the fourth start with 8, 9, a or b. The generator is shared by all
// calls, hence the mutex of its own.
std::string lf_newGuid() {
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    std::lock_guard lock(mutex);
    const uint64_t a = random();
    const uint64_t b = random();
    return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", a >> 32, (a >> 16) & 0xffff, a & 0xfff,
                       0x8000 | (b >> 48 & 0x3fff), b & 0xffffffffffffULL);
}

// The whole text must be one finite number: an empty field, "12abc", "nan" and "inf" all give
// none.
std::optional<double> lf_formNumber(const RecordedRequest& request, const char* name) {
    const std::string text = request.field(name);
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

// All four edges or no box: if one is missing or malformed, traffic() sends its records
// unfiltered.
std::optional<TrafficBox> lf_box(const RecordedRequest& request) {
    const auto top = lf_formNumber(request, "top");
    const auto bottom = lf_formNumber(request, "bottom");
    const auto left = lf_formNumber(request, "left");
    const auto right = lf_formNumber(request, "right");
    if (!top || !bottom || !left || !right) return std::nullopt;
    return TrafficBox{*top, *bottom, *left, *right};
}

// A METAR text of the station for the time: a calm, fine day at standard pressure.
std::string lf_metarText(const std::string& station, double epoch, int qnh) {
    // The fraction of a second is cut off. gmtime_r fills the caller's struct, so concurrent
    // requests do not share a static buffer; epoch 0 comes out as 010000Z.
    const std::time_t seconds = static_cast<std::time_t>(epoch);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return fmt::format("{} {:02}{:02}{:02}Z 24008KT 9999 FEW030 15/09 Q{} NOSIG", station, utc.tm_mday, utc.tm_hour,
                       utc.tm_min, qnh);
}

// The request path as a relative path below the site folder; none when it would leave it.
std::optional<fs::path> lf_sitePath(const std::string& target) {
    // Put behind "p=", the path reads as a one-field form, so the form decoder undoes its escapes.
    // Decoding comes first because the checks must see the same characters as the file lookup.
    const std::string decoded = test::gf_decodeForm("p=" + target).at("p");
    // The split below knows '/' alone, so a backslash, a separator on some platforms, is refused
    // here, and so is a NUL, which would cut the path short in a C string.
    if (decoded.empty() || decoded.front() != '/' || decoded.find('\\') != std::string::npos ||
        decoded.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    fs::path relative;
    std::istringstream parts(decoded.substr(1));
    for (std::string part; std::getline(parts, part, '/');) {
        // An empty part is refused too: "/a/b.json" becomes a/b.json, but "/a//b.json" is no path
        // at all.
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        relative /= part;
    }
    // Reached with nothing collected when the request is just "/".
    if (relative.empty()) return std::nullopt;
    return relative;
}

std::string lf_contentType(const fs::path& path) {
    const auto extension = path.extension();
    if (extension == ".json") return "application/json";
    if (extension == ".xml") return "application/xml";
    return "application/octet-stream";
}

}  // namespace

// A document without the expected elements gives an empty list, since pugixml walks missing nodes
// as empty ones; a failed load is what throws.
std::vector<MetarStation> gf_readMetarStations(const fs::path& airports) {
    pugi::xml_document document;
    const auto result = document.load_file(airports.c_str());
    if (!result) throw std::runtime_error(fmt::format("{} not loaded: {}", airports.string(), result.description()));
    std::vector<MetarStation> stations;
    for (const auto airport : document.child("root").child("airports").children("airport")) {
        const std::string code = airport.attribute("code").as_string();
        // as_double() yields 0 for a missing attribute, so without this check an airport lacking
        // coordinates would lie at 0, 0 and could be found as the nearest.
        if (code.empty() || airport.attribute("lat").empty() || airport.attribute("lon").empty()) continue;
        stations.push_back({code, {airport.attribute("lat").as_double(), airport.attribute("lon").as_double()}});
    }
    return stations;
}

// Members are built in the order the class declares them: options_ comes first because the others
// read from it and not from the moved-from parameter, and server_ comes last.
LocalService::LocalService(LocalServiceOptions options)
    : options_(std::move(options)),
      folder_(options_.replies),
      stations_(options_.airports.empty() ? std::vector<MetarStation>() : gf_readMetarStations(options_.airports)),
      lastRrl_(options_.rateLimitMs),
      server_(test::ServerOptions{options_.port, options_.recordRequests}) {
    server_.setHandler([this](const RecordedRequest& request) { return std::optional<Reply>(answer(request)); });
    log(fmt::format("listening on {}: {} buffered, {} live, {} parked, {} weather and {} nearest METAR replies",
                    baseUrl(), folder_.count(ReplyKind::buffered), folder_.count(ReplyKind::live),
                    folder_.count(ReplyKind::parked), folder_.count(ReplyKind::weather),
                    folder_.count(ReplyKind::nearestmetar)));
}

// The handler holds this, so it is taken out before any member is destroyed.
LocalService::~LocalService() { server_.setHandler({}); }

// Moved data times, licence expiry and METAR times all come from here, so a clock given in the
// options governs them together.
double LocalService::now() const {
    if (options_.clock) return options_.clock();
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

void LocalService::log(std::string_view line) const {
    if (options_.log) options_.log(line);
}

// Files passed over as unusable count as well, repeats of the last one do not: a kind with 3 files
// never gets beyond 3.
std::size_t LocalService::played(ReplyKind kind) const {
    std::lock_guard lock(mutex_);
    return played_[static_cast<std::size_t>(kind)];
}

// Paths must match exactly, and a GET goes to the site folder without needing a session.
Reply LocalService::answer(const RecordedRequest& request) {
    if (request.method == "GET") return siteFile(request);
    if (request.method != "POST") return Reply::json("{}", 404);
    if (request.path == "/v4/auth") return login(request);
    if (request.path == "/v4/deauth") return logout(request);
    if (request.path == "/v4/traffic") return traffic(request);
    if (request.path == "/v4/weather") return weather(request, ReplyKind::weather);
    if (request.path == "/v4/nearestmetar") return weather(request, ReplyKind::nearestmetar);
    return Reply::json("{}", 404);
}

// Any licence text that is not empty will do. Each login adds a session, and earlier ones stay
// valid until their own logout.
Reply LocalService::login(const RecordedRequest& request) {
    if (request.field("license").empty()) return lf_status(404, "License not found");
    const std::string guid = lf_newGuid();
    {
        std::lock_guard lock(mutex_);
        sessions_.insert(guid);
    }
    log(fmt::format("login of '{}', session {}", request.field("software"), guid));
    const auto expiry = static_cast<int64_t>(now()) + licenseDays * 86400;
    return lf_json({{"status", 200}, {"message", "Login successful"}, {"type", 2}, {"rrl", options_.rateLimitMs},
                    {"wrrl", options_.rateLimitMs}, {"expiry", expiry}, {"GUID", guid}, {"server", "local"},
                    {"version", "local"}});
}

Reply LocalService::logout(const RecordedRequest& request) {
    const std::string guid = request.field("GUID");
    {
        std::lock_guard lock(mutex_);
        // erase() checks and removes in one step under the lock, so of two logouts with the same
        // GUID one succeeds and the other gets 401.
        if (sessions_.erase(guid) == 0) return lf_status(401, "GUID not found, please log in again");
    }
    log(fmt::format("logout of session {}", guid));
    return lf_json({{"status", 200}, {"message", "Logout successful"}, {"server", "local"}});
}

bool LocalService::knownSession(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    return sessions_.contains(request.field("GUID"));
}

// With 3 usable files, repeatLast plays numbers 0, 1, 2, 2, 2 and so on; without it the fourth
// call gives none. The log callback can run here with mutex_ held, so it must not call back into
// methods that lock it.
std::optional<nlohmann::json> LocalService::next(ReplyKind kind, bool repeatLast) {
    std::lock_guard lock(mutex_);
    const std::size_t count = folder_.count(kind);
    std::size_t& played = played_[static_cast<std::size_t>(kind)];
    // A file that cannot be used is logged and passed over, as if it had not been recorded.
    while (played < count || (repeatLast && count > 0)) {
        // The counter moves on before the file is read, so a file that throws is not tried again
        // on the next round.
        const std::size_t number = played < count ? played++ : count - 1;
        try {
            return folder_.reply(kind, number);
        } catch (const std::exception& e) {
            log(fmt::format("reply passed over: {}", e.what()));
            // Ends the loop when the last file fails: with repeatLast the same number would
            // otherwise be picked for ever. The caller then makes up a reply.
            if (number == count - 1 && played >= count) return std::nullopt;
        }
    }
    return std::nullopt;
}

Reply LocalService::traffic(const RecordedRequest& request) {
    if (!knownSession(request)) return lf_status(401, "GUID not found, please log in again");
    const std::string queryType = request.field("querytype");
    ReplyKind kind = ReplyKind::live;
    // The parked query type decides by itself; buffercount is looked at for locationtraffic alone,
    // where any value selects the buffered start.
    if (queryType == "parkedtraffic") {
        kind = ReplyKind::parked;
    } else if (queryType != "locationtraffic") {
        return lf_status(400, "Unknown querytype");
    } else if (!request.field("buffercount").empty()) {
        kind = ReplyKind::buffered;
    }

    // Live traffic ends with the recording; the buffered start and the parked aircraft repeat.
    auto reply = next(kind, kind != ReplyKind::live);
    if (!reply) {
        if (kind == ReplyKind::live) {
            // next() has released the mutex by now, so it can be taken again. The flag keeps the
            // message to one line, however long the client goes on polling.
            std::lock_guard lock(mutex_);
            if (!liveEndLogged_ && folder_.count(kind) > 0) log("the recorded live traffic has ended");
            liveEndLogged_ = true;
        }
        nlohmann::json data = nlohmann::json::object();
        if (kind == ReplyKind::buffered) {
            // Buffered records sit one level deeper than others, so the empty reply still carries
            // buffer_0 to buffer_4.
            for (int k = 0; k < 5; ++k) data[fmt::format("buffer_{}", k)] = nlohmann::json::object();
        }
        // A made-up reply repeats the rrl of the last live reply that had an integer one, or the
        // option's value before that, so the polling rate does not jump when the recording ends.
        int32_t rrl = options_.rateLimitMs;
        {
            std::lock_guard lock(mutex_);
            rrl = lastRrl_;
        }
        reply = nlohmann::json{{"status", 200}, {"rrl", rrl}, {"data", data}};
        if (kind != ReplyKind::parked) (*reply)["dataepoch"] = static_cast<int64_t>(now());
    } else if (kind == ReplyKind::live && reply->contains("rrl") && (*reply)["rrl"].is_number_integer()) {
        std::lock_guard lock(mutex_);
        lastRrl_ = (*reply)["rrl"].get<int32_t>();
    }
    // Times are moved before the box is applied, because the shift comes from the newest record.
    // If that one, at 1000, were dropped first, a record at 990 would land on now instead of 10
    // seconds before it.
    gf_moveDataTimesTo(*reply, kind, now());
    if (const auto box = lf_box(request)) gf_keepInBox(*reply, kind, *box);
    return lf_json(*reply);
}

// Scans all stations; the strict comparison keeps the first of two equally near ones. Without a
// usable position or any station the status is still 200, with an empty data array.
nlohmann::json LocalService::nearestMetar(const RecordedRequest& request) const {
    const auto lat = lf_formNumber(request, "lat");
    const auto lon = lf_formNumber(request, "lon");
    const MetarStation* nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    if (lat && lon) {
        for (const auto& station : stations_) {
            const double distance = qdr::gf_distanceNM({*lat, *lon}, station.position);
            if (distance < best) {
                best = distance;
                nearest = &station;
            }
        }
    }
    if (nearest == nullptr) return {{"status", 200}, {"message", "OK"}, {"data", nlohmann::json::array()}};
    // The distance is rounded to two decimals: 12.3456 becomes 12.35.
    nlohmann::json station{{"ICAO", nearest->code},
                           {"Dist", std::round(best * 100.0) / 100.0},
                           {"METAR", lf_metarText(nearest->code, now(), 1013)}};
    return {{"status", 200}, {"message", "OK"}, {"data", nlohmann::json::array({station})}};
}

// Recorded replies go out as they are, without moving their times. When the folder has none, each
// kind has its own made-up answer.
Reply LocalService::weather(const RecordedRequest& request, ReplyKind kind) {
    if (!knownSession(request)) return lf_status(401, "GUID not found, please log in again");
    if (auto reply = next(kind, true)) return lf_json(*reply);
    if (kind == ReplyKind::nearestmetar) return lf_json(nearestMetar(request));
    const std::string station = request.field("airports");
    return lf_json({{"status", 200},
                    {"wrrl", options_.rateLimitMs},
                    {"message", "OK"},
                    {"data", {{"QNH", 1013}, {"METAR", lf_metarText(station.empty() ? "ZZZZ" : station, now(), 1013)}}}});
}

Reply LocalService::siteFile(const RecordedRequest& request) const {
    if (options_.site.empty()) return Reply::text("not found", "text/plain", 404);
    const auto relative = lf_sitePath(request.path);
    if (!relative) return Reply::text("not found", "text/plain", 404);
    const fs::path path = options_.site / *relative;
    std::error_code error;
    // The error_code overload makes a file system error count as a missing file instead of
    // throwing out of the handler.
    if (!fs::is_regular_file(path, error)) {
        log(fmt::format("download site: no file {}", request.path));
        return Reply::text("not found", "text/plain", 404);
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Tests the input stream, which has failed if the file could not be opened. An empty file sets
    // the fail bit on bytes alone and goes out as an empty body.
    if (!in) return Reply::text("cannot read the file", "text/plain", 500);
    log(fmt::format("download site: {}", request.path));
    return Reply::text(bytes.str(), lf_contentType(path));
}

}  // namespace hmor::tools
