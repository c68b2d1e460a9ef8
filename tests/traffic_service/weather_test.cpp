// The Weather Reader: the QNH taken from a weather reply, its publication, and the station search.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gsl/narrow>

#include <thread>

#include "core/engine_shared.h"
#include "core/window_globals.h"
#include "tests/traffic_service/service_fixture.h"
#include "traffic_service/weather_reader.h"

namespace hmor::test {
namespace {

using ::testing::HasSubstr;

// Gives each weather test a session and a station search that succeeds, so a test has to script
// just the part it is about.
class WeatherTest : public ServiceTest {
protected:
    // The base goes first, as it resets both readers and points the client at the server; the
    // session is set on top of that.
    void SetUp() override {
        ServiceTest::SetUp();
        startSession();
        server.setDefault("/v4/nearestmetar", "", Reply::json(fixtureReply("nearest_metar.json")));
    }
};

// Calls extractQNH directly with parsed JSON, without server or reader loop, so these are the
// values before any clamping for publication.
TEST_F(WeatherTest, TheQnhIsReadFromEveryKindOfValue) {
    struct Case {
        const char* data;
        int32_t qnh;
        const char* warning;
    };
    // Numbers are rounded to whole hPa: 1013.4 gives 1013 and 1013.5 gives 1014. Large ones count
    // as hundredths of an inch of mercury: 2992 is 29.92 inHg, about 1013.2 hPa. By the same rule
    // 1200 is 12.00 inHg and gives 406, while 850 stays as it is. Text counts by its leading
    // number, and a value that cannot be used gives 1013 with a log line.
    const Case cases[] = {
        {R"({"QNH":1019})", 1019, nullptr},
        {R"({"QNH":1013.4})", 1013, nullptr},
        {R"({"QNH":1013.5})", 1014, nullptr},
        {R"({"QNH":"2992"})", 1013, nullptr},
        {R"({"QNH":2992})", 1013, nullptr},
        {R"({"QNH":"1008 hPa"})", 1008, nullptr},
        {R"({"QNH":850})", 850, nullptr},
        {R"({"QNH":1200})", 406, nullptr},
        {R"({"QNH":"high"})", 1013, "extractQNH: high"},
        {R"({"QNH":true})", 1013, "No QNH found in data"},
        {R"({"SLP":1019.2})", 1013, "No QNH found in data"},
        {R"(null)", 1013, "No QNH found in data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        restartLog();
        EXPECT_EQ(qdr::extractQNH(nlohmann::json::parse(c.data)), c.qnh);
        if (c.warning) {
            EXPECT_THAT(log(), HasSubstr(c.warning));
        }
    }
    // A value too large for the result type throws rather than being clamped, unlike the status
    // and rate limits of a reply.
    for (const char* beyond : {R"({"QNH":1e12})", R"({"QNH":-1e300})"}) {
        EXPECT_THROW(qdr::extractQNH(nlohmann::json::parse(beyond)), gsl::narrowing_error);
    }
}

// Takes each reply through the whole loop and compares all the places that hold the QNH. Both 850
// and 1200 are published as 900, the second because it is first read as 406 hPa. A reply without
// data publishes the standard 1013.
TEST_F(WeatherTest, TheQnhIsClampedAndPublishedEverywhere) {
    struct Case {
        const char* reply;
        int32_t published;
    };
    for (const Case c : {Case{R"({"status":200,"wrrl":20,"data":{"QNH":850}})", 900},
                         Case{R"({"status":200,"wrrl":20,"data":{"QNH":1200}})", 900},
                         Case{R"({"status":200,"wrrl":20})", 1013},
                         Case{R"({"status":200,"wrrl":20,"data":{"QNH":1019}})", 1019}}) {
        SCOPED_TRACE(c.reply);
        // The first two rows both publish 900, so the reader's own value and its lamp are put
        // back; otherwise the second row could pass on what the first one left.
        qdr::weatherReader.qnh.store(0);
        qdr::gf_windowGlobals().weatherReaderState.store(qdr::lampNoData);
        server.enqueue("/v4/weather", "locwx", Reply::json(c.reply));
        // The 403 makes receive() return on the test's own thread. It must not undo what the reply
        // before it published: QNH and lamp are checked after it.
        server.enqueue("/v4/weather", "locwx", Reply::json(R"({"status":403})"));
        qdr::ReaderEnd end;
        qdr::weatherReader.receive(end);
        EXPECT_EQ(end, qdr::ReaderEnd::ofStatus(403));
        EXPECT_EQ(qdr::motionQnh.load(), c.published);
        EXPECT_EQ(qdr::gf_windowGlobals().displayQnh.load(), c.published);
        EXPECT_EQ(qdr::trafficReader.qnh.load(), c.published);
        EXPECT_EQ(qdr::weatherReader.qnh.load(), c.published);
        EXPECT_EQ(qdr::gf_windowGlobals().weatherReaderState.load(), qdr::lampData);
        EXPECT_EQ(qdr::weatherReader.metarStation, "EHAM");
    }
}

// Three passing faults are queued ahead of the standing 405, which ends the loop. Four requests in
// all show that each fault was followed by exactly one further poll.
TEST_F(WeatherTest, FaultsOfTheWeatherRequestDoNotEndTheLoop) {
    server.enqueue("/v4/weather", "locwx", Reply::json(R"({"status":406,"message":"later"})"));
    server.enqueue("/v4/weather", "locwx", Reply::emptyBody());
    server.enqueue("/v4/weather", "locwx", Reply::json(R"({"status":500,"message":"db down"})"));
    server.setDefault("/v4/weather", "locwx", Reply::json(R"({"status":405})"));
    qdr::ReaderEnd end;
    qdr::weatherReader.receive(end);
    EXPECT_EQ(end, qdr::ReaderEnd::ofStatus(405));
    EXPECT_EQ(server.requestCount("/v4/weather"), 4u);
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("406 json weather later"));
    EXPECT_THAT(text, HasSubstr("Empty content?, no QNH to be found"));
    EXPECT_THAT(text, HasSubstr("500 json weather db down"));
}

// An empty ICAO counts as no station, so the reader keeps searching and never gets to the weather
// request. It does not return by itself, which is why it runs on a thread and is stopped.
TEST_F(WeatherTest, WithoutAStationNoWeatherIsAskedFor) {
    server.setDefault("/v4/nearestmetar", "", Reply::json(R"({"status":200,"data":[{"ICAO":""}]})"));
    qdr::ReaderEnd end;
    std::thread reader([&] { qdr::weatherReader.receive(end); });
    // Three searches prove that the reader repeats the search rather than giving up after the
    // first empty answer.
    ASSERT_TRUE(server.waitForRequests("/v4/nearestmetar", "", 3));
    qdr::weatherReader.requestStop();
    // end and metarStation are read after the join, when the reader's thread can no longer change
    // them.
    reader.join();
    EXPECT_EQ(end, qdr::ReaderEnd::of(qdr::ReaderEndCause::stopRequested));
    EXPECT_EQ(server.requestCount("/v4/weather"), 0u);
    EXPECT_TRUE(qdr::weatherReader.metarStation.empty());
}

// The station search rides out the service's passing errors (406, 500) and a reply that does not
// come; every other status, and a reply it cannot use, ends the reader (see the fault tests).
TEST_F(WeatherTest, TheStationSearchGoesOnAfterAPassingErrorUntil401) {
    // Queued replies are served before the default from SetUp, which names a usable station. A
    // search that went on after the 401 would find that station, and the count of four would no
    // longer hold.
    server.enqueue("/v4/nearestmetar", "", Reply::json(R"({"status":500,"message":"db down"})"));
    server.enqueue("/v4/nearestmetar", "", Reply::json(R"({"status":406,"message":"later"})"));
    server.enqueue("/v4/nearestmetar", "", Reply::emptyBody());
    server.enqueue("/v4/nearestmetar", "", Reply::json(R"({"status":401})"));
    qdr::ReaderEnd end;
    qdr::weatherReader.receive(end);
    EXPECT_EQ(end, qdr::ReaderEnd::ofStatus(401));
    EXPECT_EQ(server.requestCount("/v4/nearestmetar"), 4u);
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("500 json nearestmetar db down"));
    EXPECT_THAT(text, HasSubstr("406 json nearestmetar later"));
    EXPECT_THAT(text, HasSubstr("nearest metar: empty content"));
}

}  // namespace
}  // namespace hmor::test
