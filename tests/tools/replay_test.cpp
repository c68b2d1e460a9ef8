// The program's own service client (libcurl) against the local service playing a folder of
// hand-made replies in the real service's shapes: the login, a buffered start with several
// snapshots and null members, live polls, parked traffic with airport-prefixed stand names, and
// the weather, all with their data times moved to the service's now.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/engine_shared.h"
#include "core/time_version.h"
#include "tests/traffic_service/service_fixture.h"
#include "tools/local_service.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/login.h"
#include "traffic_service/weather_reader.h"

namespace hmor::test {
namespace {

using hmor::tools::ReplyKind;

constexpr double serviceNow = testEpoch + 0.25;  // the service's clock; the replies are of another day
constexpr qdr::LatLon heathrow{51.4706, -0.461941};

class ReplayTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        tools::LocalServiceOptions options;
        options.replies = fixturePath("replies");
        options.clock = [] { return serviceNow; };
        options.recordRequests = true;
        options.rateLimitMs = 20;
        service = std::make_unique<tools::LocalService>(options);
        qdr::RtServiceConfig config = qdr::gf_rtServiceConfig();
        config.apiHost = service->baseUrl();
        qdr::gf_setRtServiceConfig(config);

        qdr::parkAirport.set({"EGLL", heathrow.lat, heathrow.lon, 83.0});
        qdr::parkAirportPos.set(heathrow);
        qdr::engineUserAcData.set(qdr::UserAcData{heathrow.lat, heathrow.lon, 0, 0, 0, 83.0, 0, 0, 0, 0, 0, 0});
        qdr::trafficReader.queryCentre.set(heathrow);
        qdr::gf_setQueryBox();
    }
    void TearDown() override {
        service.reset();
        ServiceTest::TearDown();
    }
    std::unique_ptr<tools::LocalService> service;
};

TEST_F(ReplayTest, TheClientReceivesTheRecordedTrafficAsOfNow) {
    std::optional<int32_t> status;
    ASSERT_TRUE(qdr::authenticate(status));
    qdr::trafficReader.sessionGuid.set(qdr::weatherReader.sessionGuidCopy());

    {
        ReaderLoop loop;
        // The buffered start, both recorded polls, and one more after the recording's end.
        ASSERT_TRUE(service->server().waitForRequests("/v4/traffic", "locationtraffic", 4));
        EXPECT_EQ(loop.finish(), qdr::ReaderEnd::of(qdr::ReaderEndCause::stopRequested));
    }
    EXPECT_EQ(service->played(ReplyKind::buffered), 1u);
    EXPECT_EQ(service->played(ReplyKind::live), 2u);

    const auto batches = handOvers();
    ASSERT_GE(batches.size(), 8u);
    // buffer_4 and buffer_3 are not in the reply; buffer_2 is the oldest snapshot and plays first.
    const std::size_t snapshotCounts[] = {0, 0, 1, 2, 2};
    std::vector<qdr::TrafficRecord> applied;
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_TRUE(batches[k].kind.buffered);
        EXPECT_NEAR(batches[k].kind.bufferedStartTime, serviceNow - 12.61, 1e-3);  // the oldest plays at once
        EXPECT_EQ(batches[k].records.size(), snapshotCounts[k]) << "snapshot " << k;
        applied.insert(applied.end(), batches[k].records.begin(), batches[k].records.end());
    }
    // The live polls: the record with null members passes like the complete one; the second
    // poll adds the aircraft on its stand and the overflight; then the traffic ends.
    EXPECT_FALSE(batches[5].kind.buffered);
    EXPECT_EQ(batches[5].records.size(), 2u);
    EXPECT_EQ(batches[6].records.size(), 4u);
    EXPECT_EQ(batches[7].records.size(), 0u);
    ASSERT_EQ(applied.size(), 5u);
    EXPECT_TRUE(std::is_sorted(applied.begin(), applied.end(), [](const auto& a, const auto& b) {
        return a.sample.dataTime < b.sample.dataTime;
    })) << "the oldest snapshot is played first";
    const auto newest = std::max_element(applied.begin(), applied.end(), [](const auto& a, const auto& b) {
        return a.sample.dataTime < b.sample.dataTime;
    });
    EXPECT_NEAR(newest->sample.dataTime, serviceNow, 1e-3);
    EXPECT_NEAR(applied.front().sample.dataTime, serviceNow - 12.61, 1e-3);
    const auto nulls = std::find_if(applied.begin(), applied.end(), [](const auto& r) { return r.callsign == "EIN154"; });
    ASSERT_NE(nulls, applied.end());
    EXPECT_TRUE(nulls->origin.empty() && nulls->destination.empty());
    EXPECT_EQ(nulls->sample.trueAirspeedKt, 250.0) << "no airspeed: the table's value for 5600 ft";
    EXPECT_FALSE(nulls->sample.bankRad);
    // The traffic clock follows the replies' data times, now rather than the day they were recorded.
    EXPECT_NEAR(qdr::trafficEpochTime.load(), serviceNow, 1e-3);
}

TEST_F(ReplayTest, ParkedTrafficAndWeatherComeFromTheFolder) {
    std::optional<int32_t> status;
    ASSERT_TRUE(qdr::authenticate(status));
    qdr::trafficReader.sessionGuid.set(qdr::weatherReader.sessionGuidCopy());

    // The engine's request, served by the reader as its loop would between two polls.
    qdr::QueryBox box;
    box.top = heathrow.lat + 0.05;
    box.bottom = heathrow.lat - 0.05;
    box.left = heathrow.lon - 0.08;
    box.right = heathrow.lon + 0.08;
    const uint64_t request = qdr::trafficReader.requestParked(box);
    qdr::trafficReader.parkedtraffic();
    const auto answer = qdr::trafficReader.takeParkedAnswer(request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 0);
    const auto find = [&](const std::string& stand) {
        return std::find_if(answer->records.begin(), answer->records.end(),
                            [&](const qdr::ParkedTrafficRecord& r) { return r.standName == stand; });
    };
    // Records with and without fractional data times are read; the neighbouring airport's
    // aircraft lay outside the box asked for and were not sent.
    EXPECT_EQ(answer->records.size(), 4u);
    for (const char* stand : {"EGLL_511", "EGLL_218R", "EGLL_305", "EGLL_221"}) {
        EXPECT_NE(find(stand), answer->records.end()) << stand;
    }
    EXPECT_EQ(find("EGWU_12"), answer->records.end());
    const auto older = find("EGLL_218R");
    ASSERT_NE(older, answer->records.end());
    // About two hours before now: testEpoch is 06:13:20 UTC, the record's time 04:13:38, slot 8.
    EXPECT_EQ(older->halfHourSlot, 8);
    EXPECT_EQ(older->airline, "BAW");

    qdr::ReaderEnd end;
    EXPECT_TRUE(qdr::weatherReader.nearestmetar(end));
    EXPECT_EQ(qdr::weatherReader.metarStation, "EGLL");
}

}  // namespace
}  // namespace hmor::test
