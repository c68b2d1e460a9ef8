#pragma once
// The surroundings of the engine tests: the aircraft database of the fixtures, the engine's
// lists and run state emptied, the simulator link reset (and, when a test asks, connected to
// the emulated simulator, pumped on the test's thread), and builders of traffic records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "liveries/livery_data.h"
#include "core/geometry.h"
#include "platform/emulation/sim_emulator.h"
#include "platform/simconnect.h"
#include "tests/support/test_env.h"
#include "traffic_service/traffic_records.h"

namespace hmor::test {

// A live traffic record as the parser leaves it: airborne when the altitude is above 0.
struct RecordSpec {
    uint32_t id = 0x4ca7b5;
    std::string callsign = "DLH123";
    std::string type = "A320";
    double dataTime = 1718000000.0;
    double altitudeFt = 20000.0;
    double speedKt = 300.0;
    double trackDeg = 90.0;
    double latitude = 52.30;
    double longitude = 4.76;
    std::string registration = {};
};
qdr::TrafficRecord trafficRecord(const RecordSpec& spec);
// The position reached from `from` along the bearing (degrees) over the distance (nm).
qdr::LatLon travel(const qdr::LatLon& from, double bearingDeg, double distanceNm);

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the emulated simulator's connection as the SimConnect thread does.
    void connect();
    void pump();
    // One simulator frame, then its messages.
    void frame();
    // Runs `count` engine ticks.
    static void ticks(int count);
    // One engine tick and one simulator frame.
    void tickAndFrame();
    // A live aircraft made from the record through the intake.
    static qdr::LiveAc& addLive(const RecordSpec& spec);
    // The live aircraft as spawning leaves it: livery chosen, shown at its first position, its
    // creation waiting for the pacing.
    static qdr::LiveAc& readyToCreate(const RecordSpec& spec, qdr::MoveState state);
    // The livery tables made of these liveries (sorted), and their models installed in the
    // simulator, which creates no other.
    static void useLiveries(const qdr::LiveryList& liveries);

    qdr::platform::SimEmulator& sim = qdr::platform::gf_simEmulator();
    HANDLE handle = nullptr;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
};

}  // namespace hmor::test
