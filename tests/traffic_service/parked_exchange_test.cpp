// The engine's request for parked traffic, served by the Traffic Reader between live rounds:
// the answer's statuses, the order and de-duplication of the records, and a late reply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "core/settings_keys.h"
#include "core/time_version.h"
#include "traffic_service/reader_inputs.h"
#include "tests/traffic_service/service_fixture.h"

namespace hmor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// 2024-06-10 00:01:00 UTC plus whole half hours.
int64_t slotTime(int slot) { return 1717977600 + slot * 1800 + 60; }

// One aircraft as a positional array: the stand is at index 2, the time at 5 and the callsign at
// 6. The other values are fixed, so the tests vary only what order and de-duplication depend on.
// Slot 12 gives 06:01:00.
nlohmann::json parkedArray(const char* stand, const char* callsign, int slot) {
    return {52.30911, 4.76172, stand, "B738", "PH-BXA", slotTime(slot), callsign};
}

// Live rounds run on a default reply while the tests queue parked replies under their own query
// type, so the two kinds of request do not use up each other's replies.
class ParkedExchangeTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        startSession();
        // The pace of 20 ms keeps the live rounds short, so a parked request, served between them,
        // is soon picked up.
        server.setDefault("/v4/traffic", "locationtraffic", Reply::json(R"({"status":200,"rrl":20})"));
    }
    // Reads the records without a lock, so call it only after gf_getParkedTraffic has returned.
    std::vector<std::string> stands() const {
        std::vector<std::string> names;
        for (const auto& record : qdr::trafficReader.parkedRecords) names.push_back(record.standName);
        return names;
    }
};

TEST_F(ParkedExchangeTest, TheAnswerIsYoungestFirstWithOneAircraftPerStandAndCallsign) {
    // The test clock stands at 06:13:20 UTC: slot 12.
    nlohmann::json reply = {{"status", 200}, {"rrl", 20}};
    // Lists that start with a text are taken as name and value, so this becomes a JSON object.
    // Slot 12 comes first and claims A1 and KLM1; slot 11 then falls to the callsign and slot 10
    // to the stand. Empty callsigns, like empty stand names, do not count as equal.
    reply["data"] = {
        {"4a0001", parkedArray("A1", "KLM1", 12)},  // age 0
        {"4a0002", parkedArray("A1", "KLM2", 10)},  // an older aircraft at the same stand
        {"4a0003", parkedArray("B1", "KLM1", 11)},  // an older aircraft with the same callsign
        {"4a0004", parkedArray("", "", 5)},         // stands without a name are all different
        {"4a0005", parkedArray("", "", 6)},
        {"4a0006", parkedArray("C1", "", 47)},  // yesterday evening: age 13
    };
    server.enqueue("/v4/traffic", "parkedtraffic", Reply::json(reply.dump()));
    ReaderLoop loop;
    ASSERT_TRUE(qdr::gf_getParkedTraffic());
    EXPECT_THAT(stands(), ElementsAre("A1", "", "", "C1"));
    std::vector<int32_t> ages;
    for (const auto& record : qdr::trafficReader.parkedRecords) ages.push_back(record.halfHourSlot);
    // halfHourSlot holds the age in half hours: 12 - 6 = 6 and 12 - 5 = 7. Slot 47 lies ahead of
    // the clock and wraps round the day's 48 slots: 12 - 47 + 48 = 13.
    EXPECT_THAT(ages, ElementsAre(0, 6, 7, 13));
    const auto request = server.requests("/v4/traffic", "parkedtraffic").at(0);
    EXPECT_EQ(request.field("top"), "52.36");
    EXPECT_EQ(request.field("bottom"), "52.26");
    EXPECT_EQ(request.field("left"), "4.68");
    EXPECT_EQ(request.field("right"), "4.85");
}

TEST_F(ParkedExchangeTest, NoAircraftIsParkedAtTheStandOfTheUserAircraft) {
    qdr::gf_setUserAcStandNameSource([] { return std::string("E18"); });
    nlohmann::json reply = {{"status", 200}, {"rrl", 20}};
    // Both aircraft have age 0 and different callsigns, so only the user's stand can be what
    // removes E18.
    reply["data"] = {{"4a0001", parkedArray("E18", "KLM1", 12)}, {"4a0002", parkedArray("E20", "KLM2", 12)}};
    server.enqueue("/v4/traffic", "parkedtraffic", Reply::json(reply.dump()));
    {
        ReaderLoop loop;
        ASSERT_TRUE(qdr::gf_getParkedTraffic());
    }
    // The source is set globally, so the test takes it away again, after the inner block has
    // destroyed the loop.
    qdr::gf_setUserAcStandNameSource({});
    EXPECT_THAT(stands(), ElementsAre("E20"));
}

// The reserved stand and the user's stand are given without an airport code, while the reply says
// EHAM_D7 and EHAM_D14: the match has to bridge that without also removing EHHV_D7.
TEST_F(ParkedExchangeTest, AReplyOfSeveralAirportsKeepsTheirStandsApart) {
    // The service names stands with the airport's code and sends data times with fractions.
    qdr::reservedStand.set("D7");
    qdr::gf_setUserAcStandNameSource([] { return std::string("D14"); });
    server.enqueue("/v4/traffic", "parkedtraffic", Reply::json(fixtureReply("parked_traffic.json")));
    {
        ReaderLoop loop;
        ASSERT_TRUE(qdr::gf_getParkedTraffic());
    }
    qdr::gf_setUserAcStandNameSource({});
    // EHAM_D7 (reserved) and EHAM_D14 (the user's) are gone; EHHV's D7 and E18 are other stands.
    EXPECT_THAT(stands(), ElementsAre("EHAM_H3", "EHHV_D7", "EHAM_E18", "EHHV_E18"));
    std::vector<int32_t> ages;
    for (const auto& record : qdr::trafficReader.parkedRecords) ages.push_back(record.halfHourSlot);
    EXPECT_THAT(ages, ElementsAre(1, 2, 4, 6));
    EXPECT_EQ(log().find("processParkedTrafficLine"), std::string::npos);
}

// Each round first fetches one record successfully, so the empty list after the failure shows that
// the old answer was cleared and not merely never there.
TEST_F(ParkedExchangeTest, AFailedRequestLeavesNoEarlierAnswer) {
    nlohmann::json reply = {{"status", 200}, {"rrl", 20}};
    reply["data"] = {{"4a0001", parkedArray("EHAM_A1", "KLM1", 12)}};
    ReaderLoop loop;
    const Reply failures[] = {Reply::json(R"({"status":500})"), Reply::closeWithoutReply(), Reply::json(R"({"status":403})")};
    for (const auto& failure : failures) {
        server.enqueue("/v4/traffic", "parkedtraffic", Reply::json(reply.dump()));
        ASSERT_TRUE(qdr::gf_getParkedTraffic());
        ASSERT_EQ(stands().size(), 1u);
        server.enqueue("/v4/traffic", "parkedtraffic", failure);
        // A false return and a runtime_error both pass here; what counts is that no record is
        // left.
        try {
            EXPECT_FALSE(qdr::gf_getParkedTraffic());
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(stands().empty());
    }
    // A request that times out leaves nothing either.
    server.enqueue("/v4/traffic", "parkedtraffic", Reply::json(reply.dump()));
    ASSERT_TRUE(qdr::gf_getParkedTraffic());
    server.enqueue("/v4/traffic", "parkedtraffic", Reply::held(Reply::json(reply.dump())));
    EXPECT_FALSE(qdr::gf_getParkedTraffic(std::chrono::milliseconds(200)));
    EXPECT_TRUE(stands().empty());
    // Lets the held request finish before the loop goes out of scope.
    server.releaseHeld();
}

// The two records have ages 0 and 1. A limit of 0 keeps only A1, a limit of 1 keeps both, and with
// parked traffic alone the limit of 0 removes nothing.
TEST_F(ParkedExchangeTest, OldRecordsGoUnlessParkedTrafficIsAllThereIs) {
    nlohmann::json reply = {{"status", 200}, {"rrl", 20}};
    reply["data"] = {{"4a0001", parkedArray("A1", "KLM1", 12)}, {"4a0002", parkedArray("A2", "KLM2", 11)}};
    struct Case {
        int32_t maxFit;
        bool parkedTrafficOnly;
        std::vector<std::string> stands;
    };
    ReaderLoop loop;
    for (const Case& c : {Case{0, false, {"A1"}}, Case{1, false, {"A1", "A2"}}, Case{0, true, {"A1", "A2"}}}) {
        SCOPED_TRACE(c.maxFit);
        qdr::MAX_FIT.value.store(c.maxFit);
        qdr::RT_PARKTRAFFIC_ONLY.value.store(c.parkedTrafficOnly);
        server.enqueue("/v4/traffic", "parkedtraffic", Reply::json(reply.dump()));
        ASSERT_TRUE(qdr::gf_getParkedTraffic());
        EXPECT_EQ(stands(), c.stands);
    }
    // Both settings are global, so they go back to their defaults for the tests that follow.
    qdr::MAX_FIT.value.store(qdr::MAX_FIT.defaultValue);
    qdr::RT_PARKTRAFFIC_ONLY.value.store(qdr::RT_PARKTRAFFIC_ONLY.defaultValue);
}

TEST_F(ParkedExchangeTest, EachStatusGivesItsAnswer) {
    struct Case {
        Reply reply;
        bool result;
        std::string logged;
    };
    // The result tells whether the request counts as answered, not whether it brought aircraft:
    // 406 gives true with a message and no data.
    const Case cases[] = {
        {Reply::json(fixtureReply("parked_traffic.json")), true, ""},
        {Reply::json(R"({"status":406,"message":"slow down"})"), true, "parkedtraffic msg: slow down"},
        {Reply::json(R"({"status":401})"), false, "RT Parkedtraffic: re-authentication to RT API is needed HMOR"},
        {Reply::json(R"({"status":500})"), false, "RT Parkedtraffic error status: 500"},
        {Reply::json(R"({"status":200,"rrl":20,"data":[1,2]})"), false, "parkedtraffic: parked traffic data is not an object"},
        {Reply::invalidJson(), false, "parkedtraffic: invalid JSON"},
        {Reply::closeWithoutReply(), false, "curl parkedtraffic code: Server returned nothing"},
        // A refused request is the user's to see, not an error that ends the run.
        {Reply::json(R"({"status":400})"), false, "RT API parameter fault"},
        {Reply::json(R"({"status":403})"), false, "No data for this license type"},
    };
    ReaderLoop loop;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        server.enqueue("/v4/traffic", "parkedtraffic", c.reply);
        EXPECT_EQ(qdr::gf_getParkedTraffic(), c.result);
        EXPECT_THAT(log(), HasSubstr(c.logged));
    }
    // One request per call, so no failure is retried. It also shows that the same loop kept
    // serving after the failed replies.
    EXPECT_EQ(server.requestCount("/v4/traffic", "parkedtraffic"), std::size(cases));
}

TEST_F(ParkedExchangeTest, ALateReplyIsNeverTakenAsTheAnswerToTheNextRequest) {
    nlohmann::json late = {{"status", 200}, {"rrl", 20}, {"data", {{"4a0001", parkedArray("OLD", "KLM1", 12)}}}};
    nlohmann::json current = {{"status", 200}, {"rrl", 20}, {"data", {{"4a0002", parkedArray("NEW", "KLM2", 12)}}}};
    server.enqueue("/v4/traffic", "parkedtraffic", Reply::held(Reply::json(late.dump())));
    server.enqueue("/v4/traffic", "parkedtraffic", Reply::json(current.dump()));
    ReaderLoop loop;

    EXPECT_FALSE(qdr::gf_getParkedTraffic(std::chrono::milliseconds(300)));
    EXPECT_THAT(log(), HasSubstr("ParkedTraffic receiving timed out after 0.3 seconds"));

    // The call blocks until its answer comes, so it runs on a thread of its own while this one
    // releases the first reply.
    auto second = std::async(std::launch::async, [] { return qdr::gf_getParkedTraffic(); });
    // The reader still waits for the first reply while the engine asks again.
    while (!qdr::trafficReader.parkedRequest.load()) std::this_thread::yield();
    // The OLD reply now arrives with the second request already pending, which is when it could be
    // mistaken for the answer. The reader has to drop it and fetch NEW.
    server.releaseHeld();
    ASSERT_TRUE(second.get());
    EXPECT_THAT(stands(), ElementsAre("NEW"));
    EXPECT_THAT(log(), HasSubstr(" dropped, request "));
}

TEST_F(ParkedExchangeTest, WithoutASessionTheRequestFailsAtOnce) {
    ReaderLoop loop;
    // The first request is the buffered start; the second shows that the live rounds have begun
    // before the session is taken away.
    ASSERT_TRUE(server.waitForRequests("/v4/traffic", "locationtraffic", 2));
    qdr::trafficReader.sessionGuid.set(std::string());
    EXPECT_FALSE(qdr::gf_getParkedTraffic());
    // The call failed without anything being sent to the service.
    EXPECT_EQ(server.requestCount("/v4/traffic", "parkedtraffic"), 0u);
}

}  // namespace
}  // namespace hmor::test
