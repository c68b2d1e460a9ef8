// One rule for the numbers of every reply: a status sent as 200, 200.0 or "200" is the same
// answer to the login, to each request of the readers and to the logout; a status that is no
// whole number, and a reply that is JSON but no object, are refused with their reason.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/window_globals.h"
#include "tests/traffic_service/service_fixture.h"
#include "traffic_service/login.h"
#include "traffic_service/reader_threads.h"
#include "traffic_service/weather_reader.h"

namespace hmor::test {
namespace {

using ::testing::HasSubstr;

class ReplyNumbersTest : public ServiceTest {
public:
    static std::vector<HandedBatch> handOversForTest() { return handOvers(); }
};

// What one request made of its reply.
struct Outcome {
    bool taken = false;
    std::optional<qdr::ReaderEnd> end;  // why the reader ended, for the requests that say
};

struct Request {
    const char* name;
    const char* logName;  // starts the refusal's log line
    // The reply's members besides "status", as JSON text after a comma.
    const char* members;
    const char* path;
    const char* queryType;
    void (*prepare)(TestHttpServer&);  // the other replies the request needs; may be null
    Outcome (*run)();                  // sends the request its reply was enqueued for
};

Outcome lf_login() {
    std::optional<int32_t> status;
    const bool taken = qdr::authenticate(status);
    return {taken && qdr::weatherReader.sessionGuidCopy() == "G-1", std::nullopt};
}

// The buffered request comes first and takes a reply of its own; the live loop ends at the
// service's 401 after the reply of the row.
void lf_prepareLive(TestHttpServer& server) {
    server.enqueue("/v4/traffic", "locationtraffic", Reply::json(R"({"status":200,"rrl":20,"data":{}})"));
    server.setDefault("/v4/traffic", "locationtraffic", Reply::json(R"({"status":401})"));
}

Outcome lf_live() {
    qdr::ReaderEnd end;
    qdr::trafficReader.receive(end);
    bool handed = false;
    for (const auto& batch : ReplyNumbersTest::handOversForTest()) {
        handed = handed || (!batch.kind.buffered && batch.records.size() == 1);
    }
    return {handed && end.isStatus(401), end};
}

Outcome lf_buffered() {
    qdr::ReaderEnd end;
    return {qdr::trafficReader.receiveBuffered(end), std::nullopt};
}

Outcome lf_parked() {
    qdr::trafficReader.requestParked({});
    qdr::trafficReader.parkedtraffic();
    // Served here, not by a reader loop, which would take the request again.
    qdr::trafficReader.parkedRequest.store(false);
    return {qdr::trafficReader.parkedStatus.load() == 0, std::nullopt};
}

Outcome lf_station() {
    qdr::ReaderEnd end;
    const bool taken = qdr::weatherReader.nearestmetar(end);
    return {taken && qdr::weatherReader.metarStation == "EHAM", end};
}

// The station is found; the loop ends at the service's 403 after the reply of the row.
void lf_prepareWeather(TestHttpServer& server) {
    server.setDefault("/v4/nearestmetar", "", Reply::json(R"({"status":200,"data":[{"ICAO":"EHAM"}]})"));
    server.setDefault("/v4/weather", "locwx", Reply::json(R"({"status":403})"));
}

Outcome lf_weather() {
    qdr::ReaderEnd end;
    qdr::weatherReader.receive(end);
    return {end.isStatus(403) && qdr::gf_windowGlobals().displayQnh.load() == 1021, end};
}

Outcome lf_logout() {
    qdr::trafficReader.deauthenticate();
    return {qdr::trafficReader.sessionGuidCopy().empty(), std::nullopt};
}

TEST_F(ReplyNumbersTest, EveryRequestReadsTheStatusByOneRule) {
    const std::string record = TrafficArray().json().dump();
    const std::string liveData = fmt::format(R"("rrl":20,"data":{{"4ca7b5":{}}})", record);
    const std::string bufferedData = fmt::format(R"("rrl":20,"data":{{"buffer_0":{{"4ca7b5":{}}}}})", record);
    const Request requests[] = {
        {"login", "RT login failed: ", R"("GUID":"G-1","wrrl":20)", "/v4/auth", "", nullptr, lf_login},
        {"live traffic", "traffic receive: ", liveData.c_str(), "/v4/traffic", "locationtraffic", lf_prepareLive,
         lf_live},
        {"buffered traffic", "buffer traffic: ", bufferedData.c_str(), "/v4/traffic", "locationtraffic", nullptr,
         lf_buffered},
        {"parked traffic", "parkedtraffic: ", R"("rrl":20,"data":{})", "/v4/traffic", "parkedtraffic", nullptr,
         lf_parked},
        {"station search", "nearest metar: ", R"("data":[{"ICAO":"EHAM"}])", "/v4/nearestmetar", "", nullptr,
         lf_station},
        {"weather", "weather: ", R"("wrrl":20,"data":{"QNH":1021})", "/v4/weather", "locwx", lf_prepareWeather,
         lf_weather},
        {"logout", "Deauthentication: ", R"("message":"Logged out","server":"rtw01")", "/v4/deauth", "", nullptr,
         lf_logout},
    };
    struct Status {
        const char* value;  // the "status" member's JSON text
        bool wholeReply;    // the value is the whole reply instead
        const char* why;    // empty: taken as 200
    };
    const Status statuses[] = {
        {"200", false, ""},
        {"200.0", false, ""},
        {R"("200")", false, ""},
        {R"("200.0")", false, ""},
        {"200.5", false, R"("status" is 200.5, not a whole number)"},
        {R"("OK")", false, R"("status" is a string ("OK"), not a number)"},
        {"null", false, R"("status" is null, not a number)"},
        {"[]", false, R"("status" is an array, not a number)"},
        {"null", true, "the reply is null, not a JSON object"},
        {"[]", true, "the reply is an array, not a JSON object"},
    };
    for (const auto& request : requests) {
        for (const auto& status : statuses) {
            SCOPED_TRACE(
                fmt::format("{}, status {}{}", request.name, status.value, status.wholeReply ? " as the reply" : ""));
            qdr::gf_resetRtReaders();
            startSession("GUID-1");
            for (qdr::RtClient* reader : {static_cast<qdr::RtClient*>(&qdr::trafficReader),
                                          static_cast<qdr::RtClient*>(&qdr::weatherReader)}) {
                reader->rrl.store(20);
                reader->wrrl.store(20);
            }
            qdr::trafficReader.queryCentre.set(testCentre);
            qdr::gf_windowGlobals().displayQnh.store(0);
            clearHandOvers();
            restartLog();
            if (request.prepare != nullptr) request.prepare(server);
            const std::string body =
                status.wholeReply ? status.value : fmt::format(R"({{"status":{},{}}})", status.value, request.members);
            server.enqueue(request.path, request.queryType, Reply::json(body));

            const Outcome outcome = request.run();

            const bool refused = status.why[0] != '\0';
            EXPECT_EQ(outcome.taken, !refused) << log();
            if (!refused) continue;
            EXPECT_THAT(log(), HasSubstr(std::string(request.logName) + status.why));
            if (outcome.end) {
                EXPECT_EQ(outcome.end->cause,
                          status.wholeReply ? qdr::ReaderEndCause::notObject : qdr::ReaderEndCause::unusable);
            }
        }
    }
}

}  // namespace
}  // namespace hmor::test
