#pragma once
// Live aircraft for the motion tests: received positions placed by distance and bearing, an
// aircraft made active with its stream (as if its object existed), and ticks of the engine
// that run only the live update.
#include <cstdint>
#include <vector>

#include "ai_traffic/traffic_ac.h"
#include "core/geometry.h"
#include "tests/ai_traffic/engine_fixture.h"

namespace hmor::test {

// A received position: airborne when the altitude is above 0.
struct EntrySpec {
    double latitude = 50.0;
    double longitude = 5.0;
    double altitudeFt = 20000.0;
    double speedKt = 300.0;
    int64_t playTick = 0;
    double verticalRateFpm = 0.0;
    double trackDeg = 90.0;
};
qdr::StreamEntry entryOf(const EntrySpec& spec);

class MotionTest : public EngineTest {
protected:
    void SetUp() override;
    // An active live aircraft (object id 100 + its place in the list) placed at the first
    // entry, with the entries as its stream.
    static qdr::LiveAc& activeAc(const std::vector<qdr::StreamEntry>& stream, const std::string& type = "A320",
                                 uint32_t id = 0x4ca7b5);
    // Ticks that run only the live update of every aircraft and count the tick.
    static void motionTicks(int count);
    static std::vector<qdr::AiEventCmd> takeEvents();
};

}  // namespace hmor::test
