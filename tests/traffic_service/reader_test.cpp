// The Traffic Reader's loop and the two reader threads: the buffered start, faults that the
// loop rides out, statuses that end a reader and stop the other, and the bounded close-down.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <thread>

#include "core/app_shell.h"
#include "core/engine_shared.h"
#include "core/geometry.h"
#include "core/status.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "tests/traffic_service/service_fixture.h"
#include "tests/traffic_service/test_service_config.h"
#include "traffic_service/login.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/reader_threads.h"
#include "traffic_service/weather_reader.h"

namespace hmor::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const char* const emptyTraffic = R"({"status":200,"rrl":20,"data":{}})";

class ReaderTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        startSession();
    }
    // Every record handed over, in the order of the batches.
    static std::vector<qdr::TrafficRecord> handedRecords() {
        std::vector<qdr::TrafficRecord> records;
        for (auto& batch : handOvers()) records.insert(records.end(), batch.records.begin(), batch.records.end());
        return records;
    }
};

TEST_F(ReaderTest, TheBufferedStartHandsOverFiveSnapshotsOldestFirst) {
    auto buffered = nlohmann::json::parse(fixtureReply("traffic_buffered.json"));
    buffered["data"].erase("buffer_2");
    server.enqueue("/v4/traffic", "locationtraffic", Reply::json(buffered.dump()));
    server.enqueue("/v4/traffic", "locationtraffic", Reply::json(R"({"status":400})"));
    qdr::ReaderEnd end;
    qdr::trafficReader.receive(end);
    EXPECT_EQ(end, qdr::ReaderEnd::ofStatus(400));

    const auto batches = handOvers();
    ASSERT_EQ(batches.size(), 5u);
    const std::size_t counts[] = {2, 2, 0, 2, 2};
    for (std::size_t k = 0; k < 5; ++k) {
        // History that starts at once with its oldest record.
        EXPECT_TRUE(batches[k].kind.buffered);
        EXPECT_DOUBLE_EQ(batches[k].kind.bufferedStartTime, 1717999976.0);
        EXPECT_EQ(batches[k].records.size(), counts[k]);
    }
    std::set<std::string> callsigns;
    std::set<uint32_t> ids;
    EXPECT_TRUE(qdr::trafficReader.bufferDone.load());
    qdr::trafficReader.takeCollected(callsigns, ids);
    EXPECT_EQ(callsigns, (std::set<std::string>{"EIN656", "KLM1701"}));
    EXPECT_TRUE(qdr::trafficReader.readerDone.load());
    EXPECT_FALSE(qdr::trafficReader.firstTrafficSeen.load());
    // The service sends buffer_0 as the newest snapshot: each aircraft's samples are handed
    // over oldest first, and the traffic clock stands at the newest.
    for (const uint32_t id : {0x484b46u, 0x4ca7b5u}) {
        std::vector<double> times;
        for (const auto& batch : batches) {
            for (const auto& record : batch.records) {
                if (record.sample.trafficId == id) times.push_back(record.sample.dataTime);
            }
        }
        ASSERT_EQ(times.size(), 4u);
        for (std::size_t k = 1; k < times.size(); ++k) EXPECT_GT(times[k], times[k - 1]);
        EXPECT_NEAR(times.back() - times.front(), 24.0, 0.001);
    }
    EXPECT_DOUBLE_EQ(qdr::trafficEpochTime.load(), 1718000000.3);
}

TEST_F(ReaderTest, ABufferedHistoryStartsAtOnceButNoLaterThanALivePollWould) {
    // Four snapshots 10 s apart (the fixture's records moved to that spacing): the oldest plays
    // at once unless the time the reply stands for (its newest record, or its epochs when they
    // are later but not absurdly so) is more than the live delay after it.
    auto buffered = nlohmann::json::parse(fixtureReply("traffic_buffered.json"));
    buffered["data"].erase("buffer_4");
    const double newestRecord = 1718000000.3;
    for (int k = 0; k < 4; ++k) {
        for (auto& [id, line] : buffered["data"][fmt::format("buffer_{}", k)].items())
            line[10] = line[10].get<double>() - 4.0 * k;  // 6 s apart in the fixture
    }
    struct Case {
        const char* name;
        nlohmann::json dataEpoch;
        nlohmann::json endEpoch;
        double start;
    };
    const Case cases[] = {
        {"no epochs", nullptr, nullptr, newestRecord - 30.0},
        {"a later data epoch", newestRecord + 1.5, newestRecord - 30.0, newestRecord + 1.5 - 30.0},
        {"a later end epoch", newestRecord - 30.0, newestRecord + 1.5, newestRecord + 1.5 - 30.0},
        {"epochs before the newest record", 1717999990, 1717999960, newestRecord - 30.0},
        {"an epoch a minute ahead", newestRecord + 60.0, nullptr, newestRecord - 30.0},
        {"an epoch as text", "1718000010", nullptr, newestRecord - 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearHandOvers();
        nlohmann::json reply = buffered;
        if (!c.dataEpoch.is_null()) reply["dataepoch"] = c.dataEpoch;
        if (!c.endEpoch.is_null()) reply["endepoch"] = c.endEpoch;
        server.enqueue("/v4/traffic", "locationtraffic", Reply::json(reply.dump()));
        qdr::ReaderEnd end;
        EXPECT_TRUE(qdr::trafficReader.receiveBuffered(end));
        const auto batches = handOvers();
        ASSERT_EQ(batches.size(), 5u);
        for (const auto& batch : batches) EXPECT_NEAR(batch.kind.bufferedStartTime, c.start, 1e-6);
    }
}

TEST_F(ReaderTest, ABufferedHistoryOfMoreThanHalfAMinuteDropsWhatWouldPlayAllAtOnce) {
    // Five snapshots 10 s apart: the history starts 30 s before its newest record, so the oldest
    // snapshot's records lie before it. An aircraft seen later too starts from its later records;
    // one seen only then keeps its record.
    auto buffered = nlohmann::json::parse(fixtureReply("traffic_buffered.json"));
    for (int k = 0; k < 5; ++k) {
        for (auto& [id, line] : buffered["data"][fmt::format("buffer_{}", k)].items())
            line[10] = line[10].get<double>() - 4.0 * k;
    }
    auto& oldest = buffered["data"]["buffer_4"];
    nlohmann::json onlyThen = oldest["4ca7b5"];
    onlyThen[0] = "4ca7b6";
    onlyThen[13] = "EIN657";
    oldest["4ca7b6"] = onlyThen;
    server.enqueue("/v4/traffic", "locationtraffic", Reply::json(buffered.dump()));
    qdr::ReaderEnd end;
    EXPECT_TRUE(qdr::trafficReader.receiveBuffered(end));
    const auto batches = handOvers();
    ASSERT_EQ(batches.size(), 5u);
    const double start = batches[0].kind.bufferedStartTime;
    EXPECT_DOUBLE_EQ(start, 1718000000.3 - 30.0);
    std::size_t handed = 0;
    for (const auto& batch : batches) {
        for (const auto& record : batch.records) {
            ++handed;
            if (record.sample.trafficId != 0x4ca7b6u) {
                EXPECT_GE(record.sample.dataTime, start);
            }
        }
    }
    // The oldest snapshot keeps only the aircraft seen then alone; buffer_3's first record lies
    // 0.3 s before the start too.
    ASSERT_EQ(batches[0].records.size(), 1u);
    EXPECT_EQ(batches[0].records[0].sample.trafficId, 0x4ca7b6u);
    EXPECT_EQ(handed, 1u + 7u);
}

// No aircraft in the box during the buffered half minute is an answer of the service, not a
// failed request; the failures keep their line with the service's status (0 without one).
TEST_F(ReaderTest, AnEmptyBufferedHistoryIsNoFailure) {
    const std::string record = TrafficArray().json().dump();
    const struct {
        const char* what;
        Reply reply;
        const char* logged;  // empty: neither line
    } rows[] = {
        {"empty data", Reply::json(emptyTraffic), "Buffered traffic: no aircraft\n"},
        {"no data", Reply::json(R"({"status":200,"rrl":20})"), "Buffered traffic: no aircraft\n"},
        {"five empty snapshots",
         Reply::json(R"({"status":200,"rrl":20,"data":{"buffer_4":{},"buffer_3":[],"buffer_2":{},"buffer_1":{},)"
                     R"("buffer_0":{}}})"),
         "Buffered traffic: no aircraft\n"},
        {"one aircraft", Reply::json(fmt::format(R"({{"status":200,"rrl":20,"data":{{"buffer_0":{{"4ca7b5":{}}}}}}})", record)),
         ""},
        {"status 406", Reply::json(R"({"status":406,"message":"Too many requests"})"), "buffer failed 406\n"},
        {"status 500", Reply::json(R"({"status":500})"), "buffer failed 500\n"},
        {"closed without reply", Reply::closeWithoutReply(), "buffer failed 0\n"},
    };
    server.setDefault("/v4/traffic", "locationtraffic", Reply::json(R"({"status":401})"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        restartLog();
        clearHandOvers();
        server.enqueue("/v4/traffic", "locationtraffic", row.reply);
        qdr::ReaderEnd end;
        qdr::trafficReader.receive(end);
        EXPECT_EQ(end, qdr::ReaderEnd::ofStatus(401));
        const std::string text = log();
        if (*row.logged != '\0') {
            EXPECT_THAT(text, HasSubstr(row.logged));
        }
        for (const char* line : {"Buffered traffic: no aircraft", "buffer failed"}) {
            if (std::string_view(row.logged).find(line) == std::string_view::npos) {
                EXPECT_THAT(text, Not(HasSubstr(line)));
            }
        }
    }
}

// A reply that is not JSON is no fault to ride out: see the failures that end a run below.
TEST_F(ReaderTest, TheLiveLoopRidesOutFaultsUntilAStatusEndsIt) {
    server.enqueue("/v4/traffic", "locationtraffic", Reply::json(emptyTraffic));
    server.enqueue("/v4/traffic", "locationtraffic", Reply::json(R"({"status":406,"message":"Too many requests"})"));
    server.enqueue("/v4/traffic", "locationtraffic", Reply::emptyBody());
    server.enqueue("/v4/traffic", "locationtraffic", Reply::closeWithoutReply());
    server.enqueue("/v4/traffic", "locationtraffic", Reply::json(fixtureReply("traffic_live.json")));
    server.setDefault("/v4/traffic", "locationtraffic", Reply::json(R"({"status":401})"));
    qdr::ReaderEnd end;
    qdr::trafficReader.receive(end);
    EXPECT_EQ(end, qdr::ReaderEnd::ofStatus(401));
    EXPECT_EQ(server.requestCount("/v4/traffic"), 6u);

    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("Buffered traffic: no aircraft\n"));
    EXPECT_THAT(text, HasSubstr("curl traffic msg: Too many requests"));
    EXPECT_THAT(text, HasSubstr("traffic receive: empty content"));
    EXPECT_THAT(text, HasSubstr("curl traffic code:52 = Server returned nothing"));

    // The captured reply: five records (the short array is skipped).
    const auto batches = handOvers();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_FALSE(batches[0].kind.buffered);
    EXPECT_EQ(batches[0].records.size(), 5u);
    EXPECT_EQ(qdr::trafficReader.receivedCount.load(), 5);
    EXPECT_EQ(qdr::trafficReader.rrl.load(), 20);
}

TEST_F(ReaderTest, ALiveReplyIsReadAsTheServiceSendsIt) {
    server.enqueue("/v4/traffic", "locationtraffic", Reply::json(R"({"status":200,"rrl":20,"data":{}})"));
    server.enqueue("/v4/traffic", "locationtraffic", Reply::json(fixtureReply("traffic_live.json")));
    server.setDefault("/v4/traffic", "locationtraffic", Reply::json(R"({"status":401})"));
    qdr::ReaderEnd end;
    qdr::trafficReader.receive(end);

    std::map<uint32_t, qdr::TrafficRecord> records;
    for (const auto& record : handedRecords()) records[record.sample.trafficId] = record;
    ASSERT_EQ(records.size(), 5u);
    // On the ground with track 0: the true heading of an ADS-B source with the service's prefix.
    const auto& taxiing = records.at(0x4841a8);
    EXPECT_FALSE(taxiing.sample.airborne);
    EXPECT_NEAR(taxiing.sample.headingDeg, 182.0, 1e-9);
    EXPECT_FALSE(records.at(0x3c6752).sample.trueHeadingRad);  // multilateration has none
    // Null in the optional members, next to complete arrays.
    const auto& withNulls = records.at(0x406b3c);
    EXPECT_EQ(withNulls.type, "A319");
    EXPECT_EQ(withNulls.callsign, "EZY45TM");
    EXPECT_EQ(withNulls.origin, "");
    EXPECT_EQ(withNulls.destination, "");
    EXPECT_DOUBLE_EQ(withNulls.sample.trueAirspeedKt, 220.0);
    EXPECT_DOUBLE_EQ(withNulls.sample.verticalRateFpm, 0.0);
    EXPECT_NEAR(withNulls.sample.headingDeg, 121.0, 1e-9);
    EXPECT_TRUE(withNulls.sample.airborne);
    EXPECT_EQ(records.at(0x484b46).origin, "EHAM");
    EXPECT_DOUBLE_EQ(records.at(0x484b46).sample.trueAirspeedKt, 340.0);
    // The newest data time of the reply, though the last array read is older.
    EXPECT_DOUBLE_EQ(qdr::trafficEpochTime.load(), 1718000001.1);
}

// How a run that meets the service's failures ends: what may pass (no answer, an error of the
// service, a reply that is not JSON, a new login needed) ends it for a restart after the retry
// delay; what no restart mends (a request refused as faulty, data the license does not cover)
// stops it with the cause in the status line. A reader that ends stops the other one, which
// reports nothing.
TEST_F(ReaderTest, EachFailureRestartsWithItsDelayOrStopsWithItsCause) {
    struct Row {
        const char* what;
        const char* path;  // where the failure comes from
        const char* queryType;
        Reply reply;
        qdr::ExitReason reason;
        const char* said;  // the status line's error text when it stops, else the log's warning
    };
    const Row rows[] = {
        {"login without an answer", "/v4/auth", "", Reply::closeWithoutReply(), qdr::ExitReason::readerError,
         "Authentication failed: Server returned nothing"},
        {"login 500", "/v4/auth", "", Reply::json(R"({"status":500})"), qdr::ExitReason::readerError,
         "RT login failed, status: 500"},
        {"traffic 500", "/v4/traffic", "locationtraffic", Reply::json(R"({"status":500})"),
         qdr::ExitReason::readerError, "Traffic RT API error: 500"},
        {"traffic 401", "/v4/traffic", "locationtraffic", Reply::json(R"({"status":401})"),
         qdr::ExitReason::readerError, "re-authentication to RT API is needed, restart HMOR"},
        {"weather 400", "/v4/weather", "locwx", Reply::json(R"({"status":400})"), qdr::ExitReason::systemError,
         "400: RT weather refused: parameter fault"},
        {"traffic 403", "/v4/traffic", "locationtraffic", Reply::json(R"({"status":403})"),
         qdr::ExitReason::systemError, "403: RT traffic refused: no data for this license type"},
        {"traffic not JSON", "/v4/traffic", "locationtraffic", Reply::invalidJson(), qdr::ExitReason::readerError,
         "Traffic RT API: the reply is not JSON"},
        {"traffic page of a proxy", "/v4/traffic", "locationtraffic", Reply::badGatewayPage(),
         qdr::ExitReason::readerError, "traffic receive: invalid JSON: <html><head><title>502 Bad Gateway"},
        {"traffic JSON but no object", "/v4/traffic", "locationtraffic", Reply::json(R"(["status",200])"),
         qdr::ExitReason::readerError, "Traffic RT API: the reply is not a JSON object"},
        {"weather page of a proxy", "/v4/weather", "locwx", Reply::badGatewayPage(), qdr::ExitReason::readerError,
         "Invalid JSON: <html><head><title>502 Bad Gateway"},
        {"nearest station not JSON", "/v4/nearestmetar", "", Reply::invalidJson(), qdr::ExitReason::readerError,
         "Weather RT API: the reply is not JSON"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        qdr::gf_resetRtReaders();
        qdr::gf_resetExitState();
        qdr::gf_clearStatusError();
        qdr::gf_serviceAnswered();
        restartLog();
        server.setDefault("/v4/auth", "", Reply::json(R"({"status":200,"GUID":"GUID-1","wrrl":20})"));
        server.setDefault("/v4/traffic", "locationtraffic", Reply::json(emptyTraffic));
        server.setDefault("/v4/nearestmetar", "", Reply::json(fixtureReply("nearest_metar.json")));
        server.setDefault("/v4/weather", "locwx", Reply::json(fixtureReply("weather.json")));
        if (row.path == std::string("/v4/auth")) {
            server.enqueue(row.path, row.queryType, row.reply);
        } else {
            // The failing reply comes after the first rounds have gone well.
            server.enqueue("/v4/traffic", "locationtraffic", Reply::json(emptyTraffic));
            server.enqueue("/v4/traffic", "locationtraffic", Reply::json(emptyTraffic));
            server.enqueue(row.path, row.queryType, row.reply);
        }

        qdr::Authenticater();
        if (!qdr::weatherReader.sessionGuidCopy().empty()) {
            qdr::weatherReader.wrrl.store(20);
            std::thread weather(qdr::gf_weatherReader);
            std::thread traffic(qdr::gf_trafficReader);
            // The failure ends both readers by itself; they are stopped only when it does not.
            EXPECT_TRUE(eventually([] { return qdr::trafficReader.readerDone.load() && qdr::weatherReader.readerDone.load(); },
                                   std::chrono::seconds(20)));
            qdr::trafficReader.requestStop();
            qdr::weatherReader.requestStop();
            weather.join();
            traffic.join();
            EXPECT_EQ(qdr::gf_windowGlobals().trafficReaderState.load(), qdr::lampStopped);
            EXPECT_EQ(qdr::gf_windowGlobals().weatherReaderState.load(), qdr::lampStopped);
        }

        EXPECT_EQ(qdr::exitReason.load(), row.reason);
        const std::string text = log();
        std::string errorText;
        std::string statusText;
        {
            std::lock_guard lock(qdr::gf_windowGlobals().statusMutex);
            errorText = qdr::gf_windowGlobals().statusErrorText;
            statusText = qdr::gf_windowGlobals().statusText;
        }
        if (row.reason == qdr::ExitReason::readerError) {
            EXPECT_EQ(qdr::exitDelay.load(), qdr::serviceRetryFirstDelay);
            EXPECT_THAT(text, HasSubstr(row.said));
            EXPECT_EQ(errorText, "");
            // (The login's failure clears it: the start of the run goes on.)
            if (row.path != std::string("/v4/auth")) {
                EXPECT_THAT(statusText, HasSubstr("has stopped with an error"));
            }
        } else {
            EXPECT_EQ(errorText, row.said);
            EXPECT_THAT(text, HasSubstr(std::string("Error ") + row.said));
            EXPECT_THAT(text, Not(HasSubstr("has stopped with an error")));
        }
        // Only the reader that failed says why.
        EXPECT_EQ(text.find("RT API"), text.rfind("RT API"));
    }
}

// Each restart in a row waits twice as long, up to five minutes; once the service answers a
// traffic request the next one waits the first delay again.
TEST_F(ReaderTest, RetriesWaitLongerUntilTheServiceAnswers) {
    qdr::gf_serviceAnswered();
    server.setDefault("/v4/auth", "", Reply::closeWithoutReply());
    std::vector<int32_t> delays;
    for (int i = 0; i < 7; ++i) {
        qdr::gf_resetExitState();
        qdr::Authenticater();
        EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::readerError);
        delays.push_back(qdr::exitDelay.load());
        // A second request of the same run is no new retry.
        qdr::gf_requestServiceRetry();
    }
    EXPECT_THAT(delays, ::testing::ElementsAre(15, 30, 60, 120, 240, 300, 300));

    server.setDefault("/v4/traffic", "locationtraffic", Reply::json(emptyTraffic));
    qdr::gf_resetExitState();
    ReaderLoop loop;
    ASSERT_TRUE(server.waitForRequests("/v4/traffic", "locationtraffic", 2));
    loop.finish();
    EXPECT_EQ(qdr::gf_serviceRetryDelay(), qdr::serviceRetryFirstDelay);
}

TEST_F(ReaderTest, AStoppedRunReportsNothing) {
    server.setDefault("/v4/traffic", "locationtraffic", Reply::json(emptyTraffic));
    server.setDefault("/v4/nearestmetar", "", Reply::json(fixtureReply("nearest_metar.json")));
    server.setDefault("/v4/weather", "locwx", Reply::json(fixtureReply("weather.json")));
    server.setDefault("/v4/deauth", "", Reply::json(R"({"status":200,"message":"Logged out","server":"rtw03a"})"));
    qdr::gf_launchWeatherReader();
    qdr::gf_launchTrafficReader();
    ASSERT_TRUE(server.waitForRequests("/v4/weather", "locwx", 2));
    ASSERT_TRUE(server.waitForRequests("/v4/traffic", "locationtraffic", 3));
    EXPECT_TRUE(qdr::gf_stopRtReaders());
    EXPECT_EQ(server.requestCount("/v4/deauth"), 1u);
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::notYetSet);
    EXPECT_THAT(log(), Not(HasSubstr("RT API")));
    EXPECT_EQ(qdr::gf_windowGlobals().displayQnh.load(), 1019);
}

// Holds the Traffic Reader's thread in its first repaint of the stopped lamp until released.
class HoldingWindow : public RecordingWindow {
public:
    void invalidateArea(const qdr::ScreenRect& area, bool erase) override {
        std::unique_lock lock(mutex_);
        RecordingWindow::invalidateArea(area, erase);
        if (held_ || qdr::gf_windowGlobals().trafficReaderState.load() != qdr::lampStopped) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

TEST_F(ReaderTest, TheResetWaitsUntilTheReaderThreadsHaveGone) {
    auto holding = std::make_shared<HoldingWindow>();
    qdr::gf_installWindowPort(holding);
    server.setDefault("/v4/traffic", "locationtraffic", Reply::json(emptyTraffic));
    server.setDefault("/v4/deauth", "", Reply::json(R"({"status":200})"));
    qdr::gf_launchTrafficReader();
    ASSERT_TRUE(server.waitForRequests("/v4/traffic", "locationtraffic", 2));

    // The loop has set its done flag, so the close-down goes on; the thread's exit steps are held.
    EXPECT_TRUE(qdr::gf_stopRtReaders());
    ASSERT_TRUE(holding->waitUntilHeld());
    auto reset = std::async(std::launch::async, qdr::gf_resetRtReaders);
    const bool resetWhileHeld = reset.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
    holding->release();
    reset.get();
    EXPECT_FALSE(resetWhileHeld);
    // The old thread's exit steps came before the reset, not into the next run.
    EXPECT_FALSE(qdr::trafficReader.readerDone.load());
    EXPECT_FALSE(qdr::trafficReader.readerStarted.load());
    qdr::gf_installWindowPort(window);
}

// Without a close a server that does not answer holds a request only up to its limit.
TEST_F(ReaderTest, AStalledRequestEndsAtItsLimitAndTheLoopGoesOn) {
    useTestService(server.baseUrl(), std::chrono::seconds(1));
    server.enqueue("/v4/traffic", "locationtraffic", Reply::stall());
    server.setDefault("/v4/traffic", "locationtraffic", Reply::json(emptyTraffic));
    ReaderLoop loop;
    ASSERT_TRUE(server.waitForRequests("/v4/traffic", "locationtraffic", 3));
    EXPECT_EQ(loop.finish(), qdr::ReaderEnd::of(qdr::ReaderEndCause::stopRequested));
    EXPECT_THAT(log(), HasSubstr("buffer traffic code: Timeout was reached"));
    EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::notYetSet);
}

// A close ends the request that runs at once, whatever the server does meanwhile: the readers
// have ended while the server still holds back its reply, long before the request's limit,
// and nothing is logged as a fault. The logout that follows waits only for its own short limit.
TEST_F(ReaderTest, ACloseEndsTheRunningRequestsAtOnce) {
    struct Row {
        const char* what;
        const char* path;
        const char* queryType;
        int goodFirst;  // replies of the path answered before the stalled one
        Reply stalled;
    };
    const std::string weather = fixtureReply("weather.json");
    const Row rows[] = {
        {"buffered traffic without an answer", "/v4/traffic", "locationtraffic", 0, Reply::stall()},
        {"live traffic body", "/v4/traffic", "locationtraffic", 2,
         Reply::stalledBody(Reply::json(fixtureReply("traffic_live.json")), 100)},
        {"nearest station body", "/v4/nearestmetar", "", 1,
         Reply::stalledBody(Reply::json(fixtureReply("nearest_metar.json")), 10)},
        {"weather body", "/v4/weather", "locwx", 1, Reply::stalledBody(Reply::json(weather), weather.size() - 1)},
        {"logout body", "/v4/deauth", "", 0, Reply::stalledBody(Reply::json(R"({"status":200})"), 5)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        useTestService(server.baseUrl(), std::chrono::seconds(60));
        qdr::RtServiceConfig config = qdr::gf_rtServiceConfig();
        config.logoutTimeout = std::chrono::milliseconds(300);
        qdr::gf_setRtServiceConfig(config);
        qdr::gf_resetRtReaders();
        startSession();
        qdr::weatherReader.wrrl.store(20);
        restartLog();
        server.setDefault("/v4/traffic", "locationtraffic", Reply::json(emptyTraffic));
        server.setDefault("/v4/nearestmetar", "", Reply::json(fixtureReply("nearest_metar.json")));
        server.setDefault("/v4/weather", "locwx", Reply::json(weather));
        server.setDefault("/v4/deauth", "", Reply::json(R"({"status":200})"));
        const std::map<std::string, std::string> good = {{"/v4/traffic", emptyTraffic},
                                                         {"/v4/nearestmetar", fixtureReply("nearest_metar.json")},
                                                         {"/v4/weather", weather}};
        for (int i = 0; i < row.goodFirst; ++i) server.enqueue(row.path, row.queryType, Reply::json(good.at(row.path)));
        server.enqueue(row.path, row.queryType, row.stalled);
        const std::size_t stalledBefore = server.waitingConnections();

        qdr::gf_launchWeatherReader();
        qdr::gf_launchTrafficReader();
        if (row.path != std::string("/v4/deauth")) {
            ASSERT_TRUE(eventually([&] { return server.waitingConnections() > stalledBefore; }, std::chrono::seconds(10)));
        } else {
            ASSERT_TRUE(server.waitForRequests("/v4/weather", "locwx", 1));
        }
        // The close's part (the readers' stop and the logout), bounded far below the request's
        // limit of 60 s: a request that runs on until then fails here.
        auto close = std::async(std::launch::async, [] { return qdr::gf_stopRtReaders(std::chrono::seconds(30)); });
        ASSERT_EQ(close.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(close.get());
        EXPECT_EQ(server.waitingConnections(), stalledBefore + 1) << "ended by the server, not by the close";
        // The transfer the close ended is no fault of the service.
        const std::string text = log();
        EXPECT_THAT(text, Not(HasSubstr("aborted")));
        if (row.path == std::string("/v4/deauth")) {
            EXPECT_THAT(text, HasSubstr("Deauthentication failed: Timeout was reached"));
        } else {
            EXPECT_THAT(text, Not(HasSubstr("Timeout")));
        }
        EXPECT_EQ(qdr::exitReason.load(), qdr::ExitReason::notYetSet);
        EXPECT_TRUE(qdr::trafficReader.readerDone.load());
        EXPECT_TRUE(qdr::weatherReader.readerDone.load());
    }
}

TEST_F(ReaderTest, ReadersWithoutASessionEndAtOnceAndCountAsDone) {
    qdr::gf_resetRtReaders();
    qdr::ReaderEnd end;
    qdr::trafficReader.receive(end);
    qdr::weatherReader.receive(end);
    EXPECT_TRUE(qdr::trafficReader.readerDone.load());
    EXPECT_TRUE(qdr::weatherReader.readerDone.load());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(qdr::gf_stopRtReaders());
}

TEST_F(ReaderTest, TheQueryBoxFollowsTheUserWhenItMovesOrTheRangeChanges) {
    const auto box = [] { return qdr::trafficReader.liveBox.get(); };
    qdr::engineUserAcData.set(qdr::UserAcData{});
    qdr::gf_setQueryBox();
    EXPECT_DOUBLE_EQ(box().top, 52.44);
    EXPECT_DOUBLE_EQ(box().right, 4.98);

    qdr::engineUserAcData.set(qdr::UserAcData{testCentre.lat, testCentre.lon});
    qdr::gf_setQueryBox();
    EXPECT_NEAR(box().top - testCentre.lat, 40 * 1.852 / 111.2, 1e-12);
    EXPECT_NEAR(box().bottom - testCentre.lat, -40 * 1.852 / 111.2, 1e-12);
    EXPECT_NEAR(qdr::gf_distanceNM(testCentre, {testCentre.lat, box().right}), 40.0, 0.01);
    EXPECT_NEAR(qdr::gf_distanceNM(testCentre, {testCentre.lat, box().left}), 40.0, 0.01);

    const double top = box().top;
    qdr::engineUserAcData.set(qdr::UserAcData{testCentre.lat + 0.0001, testCentre.lon});
    qdr::gf_setQueryBox();
    EXPECT_EQ(box().top, top);
    qdr::queryRangeNm.store(20.0);
    qdr::gf_setQueryBox();
    EXPECT_NEAR(box().top - testCentre.lat - 0.0001, 20 * 1.852 / 111.2, 1e-12);
}

TEST_F(ReaderTest, LampsFollowTheDataOnlyWhileASessionExists) {
    auto& globals = qdr::gf_windowGlobals();
    qdr::gf_updateReaderLamps();
    EXPECT_EQ(globals.trafficReaderState.load(), qdr::lampNoData);
    EXPECT_TRUE(window->invalidated.empty());

    globals.rtSessionActive.store(true);
    globals.trafficReaderState.store(qdr::lampData);
    globals.weatherReaderState.store(qdr::lampData);
    qdr::gf_updateReaderLamps();  // after a reset the lamp memories are on: no data turns them off
    EXPECT_EQ(globals.trafficReaderState.load(), qdr::lampNoData);
    EXPECT_EQ(globals.weatherReaderState.load(), qdr::lampNoData);
    const auto repaints = window->invalidated.size();
    qdr::gf_updateReaderLamps();
    EXPECT_EQ(window->invalidated.size(), repaints);

    qdr::trafficReader.receivedCount.store(3);
    qdr::weatherReader.weatherOk.store(true);
    qdr::gf_updateReaderLamps();
    EXPECT_EQ(globals.trafficReaderState.load(), qdr::lampData);
    EXPECT_EQ(globals.weatherReaderState.load(), qdr::lampData);
}

}  // namespace
}  // namespace hmor::test
