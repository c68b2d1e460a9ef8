#pragma once
// The surroundings of the parking tests: stands, remembered flights and aircraft records made
// by hand around one airport position, on top of the engine tests' surroundings.
#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "airports/stands.h"
#include "core/geometry.h"
#include "tests/ai_traffic/engine_fixture.h"
#include "traffic_service/reader_end.h"
#include "tools/test_http_server.h"

namespace hmor::test {

// The Traffic Reader in its loop on a thread of its own, answering from a scripted server on
// 127.0.0.1: live rounds get an empty reply, parked traffic requests what the test enqueues.
class ParkedService {
public:
    ParkedService();
    ~ParkedService();
    ParkedService(const ParkedService&) = delete;
    ParkedService& operator=(const ParkedService&) = delete;

    // One parked traffic reply: id (hex text) -> array {lat, lon, stand, type, reg, time, callsign}.
    void answer(const nlohmann::json& data, bool held = false);
    // One parked array at the position, parked since the half hour `slot` of the test's day.
    static nlohmann::json parkedArray(const qdr::LatLon& position, const std::string& stand, const std::string& type,
                                      const std::string& reg, int slot, const std::string& callsign);

    TestHttpServer server;

private:
    qdr::ReaderEnd end_;
    std::thread reader_;
};

class ParkingTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The airport's position and a point `metres` north of it.
    const qdr::LatLon base{52.30, 4.76};
    qdr::LatLon north(double metres) const;

    // Appends a stand numbered after the last one.
    static qdr::Stand& addStand(const std::string& name, const qdr::LatLon& position, double radiusMetres);
    static qdr::StandOption option(const std::string& airline, const std::string& type, const std::string& reg,
                                   const std::string& callsign, uint32_t day, const std::vector<int>& hours,
                                   const std::string& callsign2 = {});
    // Records with their size and category from the aircraft database.
    static qdr::LiveAc liveAc(const std::string& callsign, const std::string& type, uint32_t trafficId);
    static qdr::StaticAc staticAc(const std::string& callsign, const std::string& type, uint32_t trafficId,
                                  const qdr::Stand& stand);
    // Empties the stands, the aircraft and the parking lists between the cases of a table.
    static void resetLists();
    // The user aircraft stands at the position (as the simulator link last reported it).
    static void putUserOnGroundAt(const qdr::LatLon& position);
    static std::string log();
    // Livery tables with liveries of the types the parking tests use (KLM/ZZZ B738, DLH/EZY A320,
    // BAW A319, KLM B77W).
    static void useLiveries();
    // The engine ticks until the parking run has its parked traffic (bounded).
    static void tickUntilParkedTrafficArrived();
};

// The test clock: Monday 2024-06-10 06:13:20 UTC, week slot {1, 12}.
inline constexpr int64_t parkingTestEpoch = 1718000000;

}  // namespace hmor::test
