// Records of an aircraft into its stream, judged on the ground or in the air with its history:
// no single record takes it off the ground, consistent evidence does (a surface flag that clears,
// a sustained height, a speed nothing on the ground reaches), and a fixed-wing aircraft slower
// than it can fly stands or taxis whatever its altitude says, near a field or standing still;
// far above the fields such a speed is a slow flight over the ground, or a fault of the data.
#include "ai_traffic/lift_off.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/traffic_intake.h"
#include "core/settings_keys.h"
#include "tests/ai_traffic/engine_fixture.h"

namespace hmor::test {
namespace {

constexpr double fieldFt = -11.0;

// One record as the parser hands it over: its speed, its altitude as read (none: a surface
// position), its surface flag and vertical rate, and what the parser guessed.
struct Fix {
    double speedKt;
    std::optional<double> readFt;
    qdr::SurfaceFlag flag = qdr::SurfaceFlag::absent;
    double verticalRateFpm = 0.0;
    bool speedMissing = false;
    bool farFromFields = false;
    bool flarm = false;
    bool coarse = false;  // read as a multiple of 100 ft
    double nudgeM = 0.0;  // this far north of where its speed takes it: near the last, not on it
};

qdr::TrafficRecord lf_record(const std::string& type, const Fix& fix, int index, qdr::LatLon& position) {
    RecordSpec spec;
    spec.id = 0x484a00;
    spec.callsign = "PHLFT";
    spec.type = type;
    // Far enough apart in time that none is thinned out or taken for a jump of the speed.
    spec.dataTime = 1718000000.0 + 31.0 * index;
    spec.speedKt = fix.speedKt;
    position = travel(position, 90.0, fix.speedKt * 31.0 / 3600.0);
    const qdr::LatLon nudged = travel(position, 0.0, fix.nudgeM / 1852.0);
    spec.latitude = nudged.lat;
    spec.longitude = nudged.lon;
    const bool surface = !fix.readFt;
    const double heightFt = fix.readFt.value_or(fieldFt) - fieldFt;
    spec.altitudeFt = surface || heightFt <= (fix.coarse ? 50.0 : 25.0) ? 0.0 : *fix.readFt;
    qdr::TrafficRecord record = trafficRecord(spec);
    record.sample.altitudeReadFt = fix.readFt;
    record.sample.coarseAltitude = fix.coarse;
    record.sample.surfaceFlag = fix.flag;
    record.sample.verticalRateFpm = fix.verticalRateFpm;
    if (!fix.farFromFields) record.sample.fieldElevationFt = fieldFt;
    record.sample.groundSpeedMissing = fix.speedMissing;
    record.sample.flarm = fix.flarm;
    record.sample.playTick = 3000 + 3100 * index;
    return record;
}

class LiftOffTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        qdr::LIGHT_AIRCRAFT.value = true;
        qdr::HELICOPTERS.value = true;
    }
};

TEST_F(LiftOffTest, OnlyConsistentEvidenceTakesAnAircraftOffTheGround) {
    using qdr::SurfaceFlag;
    struct Case {
        const char* name;
        std::string type;
        std::vector<Fix> fixes;
        // Of the stream's entries afterwards: a rotorcraft's lift-off gets an entry on the ground
        // just before its first in the air, where it stood until then.
        std::vector<bool> airborne;
    };
    const Case cases[] = {
        {"a light aircraft standing 100 ft above its field's elevation", "C172",
         {{0.0, 89.0}, {1.0, 92.0}, {0.0, 89.0}}, {false, false, false}},
        {"taxiing 110 ft up at 14 kt", "C172", {{14.0, 99.0}, {14.0, 101.0}, {15.0, 98.0}}, {false, false, false}},
        {"a helicopter standing, one record 75 ft up", "EC35",
         {{0.0, -7.0}, {0.0, 68.0}, {0.0, -7.0}, {0.0, 18.0}}, {false, false, false, false}},
        {"a helicopter standing, one record 54 ft up, the next beside it on the ground", "EC35",
         {{0.0, -7.0}, {0.0, -7.0}, {0.0, 43.0}, {0.0, -7.0, SurfaceFlag::absent, 0.0, false, false, false, false, 5.0}},
         {false, false, false, false}},
        {"a helicopter's height sustained", "EC35",
         {{0.0, -7.0}, {0.0, -7.0}, {0.0, 68.0}, {2.0, 93.0}}, {false, false, false, true, true}},
        {"a helicopter climbing, the rise backdated", "EC35",
         {{0.0, -7.0}, {0.0, 18.0, SurfaceFlag::absent, 320.0}, {3.0, 43.0, SurfaceFlag::absent, 320.0},
          {5.0, 68.0, SurfaceFlag::absent, 320.0}},
         {false, false, true, true, true}},
        {"a surface flag that clears once", "EC35",
         {{0.0, std::nullopt, SurfaceFlag::set}, {0.0, -7.0, SurfaceFlag::clear}, {0.0, std::nullopt, SurfaceFlag::set}},
         {false, false, false}},
        {"a surface flag that stays clear", "EC35",
         {{0.0, std::nullopt, SurfaceFlag::set}, {30.0, -7.0, SurfaceFlag::clear}, {30.0, 18.0, SurfaceFlag::clear}},
         {false, false, true, true}},
        {"FLARM's surface flag that stays clear, as any source's", "EC35",
         {{0.0, std::nullopt, SurfaceFlag::set, 0.0, false, false, true},
          {30.0, -7.0, SurfaceFlag::clear, 0.0, false, false, true},
          {30.0, 18.0, SurfaceFlag::clear, 0.0, false, false, true}},
         {false, false, true, true}},
        {"a helicopter hover-taxiing a few feet up, its flag clear", "EC35",
         {{0.0, std::nullopt, SurfaceFlag::set}, {15.0, -7.0, SurfaceFlag::clear}, {15.0, 18.0, SurfaceFlag::clear},
          {15.0, -7.0, SurfaceFlag::clear}},
         {false, false, false, false}},
        {"a helicopter slow with its flag clear and its height shown", "EC35",
         {{0.0, std::nullopt, SurfaceFlag::set}, {5.0, 68.0, SurfaceFlag::clear}, {5.0, 93.0, SurfaceFlag::clear}},
         {false, false, true, true}},
        {"a flag never set is no evidence", "EC35", {{0.0, -7.0, SurfaceFlag::clear}, {0.0, -7.0, SurfaceFlag::clear}},
         {false, false}},
        {"an airliner whose first record reads 0 kt", "A320", {{0.0, 30000.0}, {450.0, 30000.0}, {450.0, 30025.0}},
         {true, true, true}},
        {"a light aircraft flying slowly into the wind far above its field", "C172",
         {{25.0, 3000.0}, {28.0, 3025.0}, {24.0, 3000.0}}, {true, true, true}},
        {"a light aircraft slow over the ground far from any field", "C172",
         {{22.0, 2500.0, SurfaceFlag::absent, 0.0, false, true}, {60.0, 2525.0, SurfaceFlag::absent, 0.0, false, true},
          {20.0, 2500.0, SurfaceFlag::absent, 0.0, false, true}},
         {true, true, true}},
        {"a light aircraft standing on a strip far from any field", "C172",
         {{0.0, 300.0, SurfaceFlag::absent, 0.0, false, true}, {0.0, 325.0, SurfaceFlag::absent, 0.0, false, true}},
         {false, false}},
        {"a light aircraft slowing on its runway 50 ft above the field's elevation", "C172",
         {{65.0, 400.0}, {55.0, 150.0}, {25.0, 40.0}, {12.0, 40.0}}, {true, true, false, false}},
        {"an airliner whose first record lacks its speed", "A320",
         {{0.0, 30000.0, SurfaceFlag::absent, 0.0, true}, {450.0, 30000.0}}, {true, true}},
        {"an airliner on its final", "A320", {{140.0, 800.0}, {140.0, 650.0}}, {true, true}},
        {"a light aircraft on final at 25 kt over the ground", "C172",
         {{25.0, 400.0, SurfaceFlag::absent, -128.0}, {26.0, 330.0, SurfaceFlag::absent, -128.0},
          {25.0, 260.0, SurfaceFlag::absent, -128.0}},
         {true, true, true}},
        {"a light aircraft on final at 27 kt, one record 55 ft up reading a single step of sink", "C172",
         {{27.0, 120.0, SurfaceFlag::absent, -128.0}, {27.0, 90.0, SurfaceFlag::absent, -192.0},
          {27.0, 44.0, SurfaceFlag::absent, -64.0}},
         {true, true, true}},
        {"an airliner on final at 65 kt over the ground", "A320",
         {{65.0, 600.0, SurfaceFlag::absent, -320.0}, {64.0, 430.0, SurfaceFlag::absent, -320.0}}, {true, true}},
        {"a light aircraft level at 28 kt over the ground, then faster", "C172",
         {{28.0, 389.0}, {28.0, 389.0}, {50.0, 389.0}}, {true, true, true}},
        {"a light aircraft slow over its runway's height", "C172",
         {{60.0, 200.0}, {28.0, 9.0}, {26.0, -7.0}}, {true, false, false}},
        // A helicopter near its field's elevation while its data fly: one reading within a step
        // of the field sets it down only when the next agrees, and none that still sinks or climbs
        // by two steps of the vertical rates; a hover that reads one multiple of 100 again and
        // again shows no 100 ft coding, whose steps would let its 36 ft lie within one.
        {"a helicopter on a slow final, sinking 160 ft/min within a step of its field", "EC35",
         {{30.0, 68.0, SurfaceFlag::absent, -192.0}, {30.0, 43.0, SurfaceFlag::absent, -128.0},
          {30.0, 12.0, SurfaceFlag::absent, -192.0}, {30.0, -2.0, SurfaceFlag::absent, -128.0}},
         {true, true, true, true}},
        {"a helicopter sets down from a hover, then stands", "EC35",
         {{0.0, 68.0}, {0.0, 7.0, SurfaceFlag::absent, -192.0}, {0.0, -7.0}, {0.0, -7.0}},
         {true, true, false, false}},
        {"a helicopter hovering 36 ft up, read as one multiple of 100 again and again", "EC35",
         {{0.0, 68.0}, {0.0, 43.0}, {0.0, 25.0, SurfaceFlag::absent, 0.0, false, false, false, true},
          {0.0, 25.0, SurfaceFlag::absent, 0.0, false, false, false, true},
          {0.0, 25.0, SurfaceFlag::absent, 0.0, false, false, false, true},
          {0.0, 25.0, SurfaceFlag::absent, 0.0, false, false, false, true},
          {0.0, 25.0, SurfaceFlag::absent, 0.0, false, false, false, true}},
         {true, true, true, true, true, true, true}},
        {"an airliner whose surface flag clears twice on its roll", "B738",
         {{80.0, std::nullopt, SurfaceFlag::set}, {95.0, -7.0, SurfaceFlag::clear}, {105.0, -11.0, SurfaceFlag::clear},
          {115.0, std::nullopt, SurfaceFlag::set}},
         {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qdr::gf_resetTrafficLists();
        qdr::LatLon position{52.31, 4.76};
        for (std::size_t i = 0; i < c.fixes.size(); ++i) {
            qdr::TrafficRecord record = lf_record(c.type, c.fixes[i], static_cast<int>(i), position);
            qdr::lf_applyTrafficRecord(record);
        }
        const qdr::LiveAc* ac = qdr::gf_findLiveAc(0x484a00);
        ASSERT_NE(ac, nullptr);
        std::vector<bool> airborne;
        for (const auto& e : ac->posStream) airborne.push_back(e.airborne);
        EXPECT_EQ(airborne, c.airborne);
    }
}

}  // namespace
}  // namespace hmor::test
