// The request conventions every service request follows: the exact form bodies with their
// lengths, escaping of user values, the limits on reply size and rate, and the stop of a wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "tests/traffic_service/service_fixture.h"
#include "traffic_service/login.h"
#include "traffic_service/weather_reader.h"

namespace hmor::test {
namespace {

using ::testing::HasSubstr;

// Adds nothing to ServiceTest; it gives these tests a suite name of their own and takes over its
// server and reset readers.
class RequestTest : public ServiceTest {};

// Scripts one standing reply per path, then runs login, traffic loop, parked request, weather loop
// and logout on the test's own thread. The order of the requests is therefore fixed and can be
// compared row by row with the expected list. The statuses 400 and 401 make the two receive()
// calls return by themselves.
TEST_F(RequestTest, EveryRequestSendsItsExactBodyWithItsLength) {
    qdr::RtServiceConfig config = qdr::gf_rtServiceConfig();
    config.licenseKey = "key with &=+/ marks";
    qdr::gf_setRtServiceConfig(config);
    // The GUID holds a slash, a plus and a space, so each later body shows whether the session
    // value is escaped as well: "G/1+2 x" has to go out as "G%2F1%2B2%20x".
    server.setDefault("/v4/auth", "", Reply::json(R"({"status":200,"GUID":"G/1+2 x","wrrl":20})"));
    server.setDefault("/v4/traffic", "locationtraffic", Reply::json(R"({"status":400})"));
    server.setDefault("/v4/traffic", "parkedtraffic", Reply::json(R"({"status":200,"data":{}})"));
    server.setDefault("/v4/nearestmetar", "", Reply::json(R"({"status":200,"data":[{"ICAO":"EH&M"}]})"));
    server.setDefault("/v4/weather", "", Reply::json(R"({"status":401})"));
    server.setDefault("/v4/deauth", "", Reply::json(R"({"status":200})"));

    qdr::Authenticater();
    // The offset belongs to the Traffic Reader: its three bodies carry toffset=75, while both
    // weather bodies below keep toffset=0.
    qdr::trafficReader.toffset.store(75);
    qdr::ReaderEnd end;
    qdr::trafficReader.receive(end);
    qdr::trafficReader.requestParked({52.36, 52.26, 4.68, 4.84});
    qdr::trafficReader.parkedtraffic();
    qdr::weatherReader.receive(end);
    qdr::trafficReader.deauthenticate();

    const std::string guid = "G%2F1%2B2%20x";
    // The box lies around testCentre (52.30, 4.76) and is written with two decimals: 0.14 degrees
    // up, 0.13 down and 0.22 to either side.
    const std::string box = "&top=52.44&bottom=52.17&left=4.54&right=4.98";
    // One receive() of the Traffic Reader accounts for two rows: the first request adds
    // buffercount and buffertime, the second leaves them out. In the weather row, alt=3500 is the
    // 3500.7 stored by SetUp without its fraction, and the airport is the ICAO that the station
    // search returned just before.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/v4/auth", "license=key%20with%20%26%3D%2B%2F%20marks&software=HMOR%2011.10.9"},
        {"/v4/traffic", "GUID=" + guid + box + "&querytype=locationtraffic&toffset=75&buffercount=5&buffertime=6"},
        {"/v4/traffic", "GUID=" + guid + box + "&querytype=locationtraffic&toffset=75"},
        {"/v4/traffic", "GUID=" + guid + "&top=52.36&bottom=52.26&left=4.68&right=4.84&querytype=parkedtraffic&toffset=75"},
        {"/v4/nearestmetar", "GUID=" + guid + "&toffset=0&lat=52.3000&lon=4.7600"},
        {"/v4/weather", "GUID=" + guid + "&querytype=locwx&toffset=0&lat=52.3000&lon=4.7600&alt=3500&airports=EH%26M"},
        {"/v4/deauth", "GUID=" + guid},
    };
    const auto requests = server.requests();
    // Stops the test on a different count, since the loop below indexes requests by the positions
    // of expected.
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].path, expected[i].first);
        EXPECT_EQ(requests[i].body, expected[i].second);
        // The length counts the escaped body: a space in the licence key adds three bytes (%20),
        // not one.
        EXPECT_EQ(requests[i].headers.at("content-length"), std::to_string(expected[i].second.size()));
        EXPECT_THAT(requests[i].headers.at("content-type"), HasSubstr("application/x-www-form-urlencoded"));
    }
    // Reads two fields back in plain form, to show that escaping lost nothing of the licence key
    // or the station.
    EXPECT_EQ(requests[0].field("license"), "key with &=+/ marks");
    EXPECT_EQ(requests[5].field("airports"), "EH&M");
}

// The reply is 230 bytes long (27 before the run of 'a', 200 in it, 3 after) against a limit of
// 100. The write callback refuses it, libcurl reports that as a write error, and the parked
// request publishes 1, the same status as for an unreadable reply.
TEST_F(RequestTest, AReplyBeyondTheSizeLimitIsATransferError) {
    qdr::RtServiceConfig config = qdr::gf_rtServiceConfig();
    config.maxReplyBytes = 100;
    qdr::gf_setRtServiceConfig(config);
    startSession();
    server.setDefault("/v4/traffic", "parkedtraffic", Reply::json(R"({"status":200,"data":{"x":")" + std::string(200, 'a') + "\"}}"));
    qdr::trafficReader.requestParked({});
    qdr::trafficReader.parkedtraffic();
    EXPECT_EQ(qdr::trafficReader.parkedStatus.load(), 1);
    EXPECT_THAT(log(), HasSubstr("lf_callbackwriter: reply larger than 100 bytes"));
    EXPECT_THAT(log(), HasSubstr("curl parkedtraffic code: Failed writing received data"));
}

TEST_F(RequestTest, RateLimitsFromTheServiceAreKeptSane) {
    struct Case {
        int64_t sent;
        int32_t used;
    };
    // Zero and a negative rate fall back to 2000, 3 is raised to 10, and 2^40 is lowered to 60000.
    // That last value does not fit 32 bits: cut to int32_t before the comparison it would become 0
    // and end up as 2000.
    for (const Case c : {Case{-5, 2000}, Case{0, 2000}, Case{3, 10}, Case{20, 20}, Case{2000, 2000},
                         Case{int64_t{1} << 40, 60000}}) {
        SCOPED_TRACE(c.sent);
        restartLog();
        EXPECT_EQ(qdr::gf_clampRateLimit("rrl", c.sent), c.used);
        // Checks both directions: a changed rate must be logged, and 20 and 2000, which pass
        // unchanged, must not be.
        EXPECT_EQ(log().find("from the RT server taken as") != std::string::npos, c.sent != c.used);
    }
}

// A number the service sends beyond the int range is clamped into it, also as floating-point
// number or text; a fraction is refused, a rate limit with one too.
TEST_F(RequestTest, WholeNumbersOfRepliesAreClampedIntoTheIntRangeAndFractionsRefused) {
    startSession();
    struct Case {
        const char* reply;
        int32_t status;  // as the parked request publishes it; 1: the reply was refused
        int32_t rrl;
        // An empty text is found in every log, so rows with "" make no demand on the log.
        const char* logged;
    };
    const int32_t highest = std::numeric_limits<int32_t>::max();
    // The order of the rows matters, because rrl carries over. The third row sets it to 30, and
    // each later row expects 30 still, as its reply either has no rrl or is refused. Status 200 is
    // published as 0, while a status beyond the range is published as the nearest int32_t limit.
    const Case cases[] = {
        {R"({"status":200,"rrl":1e30,"data":{}})", 0, 60000, ""},
        {R"({"status":200.0,"rrl":25.0,"data":{}})", 0, 25, ""},
        {R"({"status":"200","rrl":"30","data":{}})", 0, 30, ""},
        {R"({"status":4e20})", highest, 30, ""},
        {R"({"status":"99999999999999999999"})", highest, 30, ""},
        {R"({"status":18446744073709551615})", highest, 30, ""},
        {R"({"status":-1e30})", std::numeric_limits<int32_t>::min(), 30, ""},
        {R"({"status":200,"rrl":25.9,"data":{}})", 1, 30, R"(parkedtraffic: "rrl" is 25.9, not a whole number)"},
        {R"({"status":" 200"})", 1, 30, R"(parkedtraffic: "status" is a string (" 200"), not a number)"},
        {R"({"status":"1e400"})", 1, 30, R"(parkedtraffic: "status" is a string ("1e400"), not a number)"},
        {R"({"status":"inf"})", 1, 30, R"(parkedtraffic: "status" is a string ("inf"), not a number)"},
        {R"({"status":true})", 1, 30, R"(parkedtraffic: "status" is a boolean, not a number)"},
        {R"([200])", 1, 30, "parkedtraffic: the reply is an array, not a JSON object"},
        // The service's numbers that the exchange's own values would hide: named and failed.
        {R"({"status":0})", 1, 30, "RT Parkedtraffic error status: 0"},
        {R"({"status":"1"})", 1, 30, "RT Parkedtraffic error status: 1"},
        {R"({"status":-1.0})", 1, 30, "RT Parkedtraffic error status: -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        restartLog();
        server.enqueue("/v4/traffic", "parkedtraffic", Reply::json(c.reply));
        qdr::trafficReader.requestParked({});
        qdr::trafficReader.parkedtraffic();
        // Put back by hand, so that every row makes its request from the same state.
        qdr::trafficReader.parkedRequest.store(false);
        EXPECT_EQ(qdr::trafficReader.parkedStatus.load(), c.status);
        EXPECT_EQ(qdr::trafficReader.rrl.load(), c.rrl);
        EXPECT_THAT(log(), HasSubstr(c.logged));
    }
}

TEST_F(RequestTest, AStopEndsAWaitAtOnce) {
    // Each wait would last ten minutes; the test ends only because the stop ends them.
    qdr::TrafficReader reader;
    std::thread waiter([&] { reader.interruptibleWait(600000); });
    // Gives the thread time to enter its wait, so that the stop has a sleeping waiter to wake.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reader.requestStop();
    waiter.join();
    // A wait begun after the stop must return as well: the stop is a lasting state, not a single
    // wake-up that a late waiter would miss.
    reader.interruptibleWait(600000);
    EXPECT_TRUE(reader.stopRequested());
}

}  // namespace
}  // namespace hmor::test
