#pragma once
// The surroundings of the parking tests: stands, remembered flights and aircraft records made
// by hand around one airport position, on top of the engine tests' surroundings.
#include <string>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "airports/stands.h"
#include "core/geometry.h"
#include "tests/ai_traffic/engine_fixture.h"

namespace hmor::test {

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
};

}  // namespace hmor::test
