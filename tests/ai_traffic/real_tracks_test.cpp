// What real service data does to the main road: irregular spacing, duplicates, records out of
// order and stale ones, data gaps, positions that jump, aircraft across the antimeridian and
// over the pole, a helicopter that slows to a hover, a simulator that stops for minutes, parsed
// by the Traffic Reader and played through the intake, the engine tick and the emulated simulator.
// The shown positions must stay numbers inside their ranges and never move farther in a tick than
// three ticks at the fastest speed of the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <random>

#include "ai_traffic/creation_handover.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_tick.h"
#include "ai_traffic/traffic_intake.h"
#include "core/geometry.h"
#include "core/random.h"
#include "core/settings_keys.h"
#include "liveries/livery_tables.h"
#include "simlink/user_aircraft.h"
#include "tests/ai_traffic/engine_fixture.h"
#include "tests/ai_traffic/played_sample.h"
#include "tests/ai_traffic/truth_play.h"
#include "tests/liveries/livery_tables_fixture.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/traffic_reader.h"

namespace hmor::test {
namespace {

using qdr::LatLon;

constexpr LatLon field{52.3086, 4.7639};

struct Fix {
    double time;  // seconds after epoch0
    LatLon position;
    double altitudeFt;
    double speedKt;
    double trackDeg;
    double verticalRateFpm = 0.0;
};

struct Track {
    uint32_t id;
    std::string callsign;
    std::string type;
    std::vector<Fix> fixes;
};

// The record the Traffic Reader's parser makes of the fix, or nothing when it drops it.
std::optional<qdr::TrafficRecord> lf_parsed(const Track& track, const Fix& fix) {
    const ht::TrackIdentity identity{track.id, track.callsign, track.type, "", "", "", "A3"};
    ht::ReceivedFix received;
    received.time = fix.time;
    received.position = fix.position;
    received.pressureAltitudeFt = fix.altitudeFt;
    received.groundSpeedKt = fix.speedKt;
    received.trackDeg = fix.trackDeg;
    received.verticalRateFpm = fix.verticalRateFpm;
    return gf_parsedFix(identity, received);
}

// A track flown from `start`: legs of {speed, altitude, track, seconds}, a fix every `every` s.
struct Leg {
    double speedKt;
    double altitudeFt;
    double trackDeg;
    double seconds;
};
Track lf_flown(uint32_t id, std::string callsign, std::string type, LatLon start, const std::vector<Leg>& legs,
               double every) {
    Track track{id, std::move(callsign), std::move(type), {}};
    double t = 0.0;
    LatLon legStart = start;
    for (const Leg& leg : legs) {
        // Along the great circle from the leg's start, the track of each fix toward the next.
        const auto at = [&](double k) { return travel(legStart, leg.trackDeg, leg.speedKt * k / 3600.0); };
        double k = 0.0;
        for (; k < leg.seconds; k += every, t += every) {
            const LatLon p = at(k);
            const LatLon ahead = leg.speedKt > 0.0 ? at(k + every) : travel(p, leg.trackDeg, 0.01);
            track.fixes.push_back({t, p, leg.altitudeFt, leg.speedKt, qdr::gf_bearing(p, ahead) / qdr::degToRad});
        }
        legStart = at(k);
    }
    return track;
}

// A turning, climbing and descending flight with what real data holds: positions 1 to 70 s
// apart, now and then one that jumps several miles off the track.
Track lf_messyFlight(uint32_t seed, double seconds) {
    std::mt19937 rng(seed);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng); };
    Track track{0x500000 + seed, "DLH" + std::to_string(100 + seed), "A320", {}};
    LatLon p{52.0 + uniform(-0.3, 0.3), 4.5 + uniform(-0.3, 0.3)};
    double heading = uniform(0.0, 360.0);
    double speed = uniform(180.0, 420.0);
    double altitude = uniform(3000.0, 30000.0);
    double rate = 0.0;
    const double spacings[] = {1.1, 1.5, 2.0, 3.0, 5.0, 5.0, 5.0, 5.0, 5.0, 5.0, 5.0, 5.0, 8.0, 12.0, 20.0, 35.0, 70.0};
    for (double t = 0.0; t < seconds;) {
        Fix fix{t, p, altitude, speed, heading, rate};
        if (uniform(0.0, 1.0) < 0.08) fix.position = travel(p, uniform(0.0, 360.0), uniform(2.0, 20.0));
        track.fixes.push_back(fix);
        const double dt = spacings[rng() % std::size(spacings)];
        heading = std::fmod(heading + uniform(-1.0, 1.0) * dt + 360.0, 360.0);
        speed = std::clamp(speed + uniform(-2.0, 2.0) * dt, 150.0, 450.0);
        rate = std::clamp(rate + uniform(-300.0, 300.0), -2500.0, 2500.0);
        altitude = std::max(altitude + rate * dt / 60.0, 1500.0);
        p = travel(p, heading, speed * dt / 3600.0);
        t += dt;
    }
    return track;
}

struct Shown {
    int64_t tick;
    qdr::AiPositionBlock block;
    uint32_t objectId;
};

class RealTracksTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        connect();
        useLiveries({livery("DLH", "A320", "DLH A320 Lufthansa"), livery("CHX", "EC35", "CHX EC35 Rescue")});
        qdr::gf_seedThreadRandom(7);
        qdr::objectSearchRadius = 400000;
        qdr::queryRangeNm.store(250.0);
        qdr::HELICOPTERS.value = true;
    }
    void TearDown() override {
        qdr::gf_setTrafficHandOver(false);
        qdr::gf_clearLiveryTables();
        qdr::objectSearchRadius = 40 * 1852;
        qdr::parkAirport.set({});
        qdr::trafficReader.queryCentre.set({});
        qdr::userOnGround = false;
        EngineTest::TearDown();
    }

    // A new run with the user (far from the traffic's way) and, when given, the park airport.
    void startRun(LatLon user, bool parkAirport) {
        qdr::gf_resetTrafficLists();
        qdr::gf_setTrafficHandOver(true);
        qdr::parkAirport.set(parkAirport ? qdr::ParkAirportRecord{"EHAM", field.lat, field.lon, -11.0}
                                         : qdr::ParkAirportRecord{});
        qdr::trafficReader.queryCentre.set(user);
        auto aircraft = sim.userAircraft();
        aircraft.latitude = user.lat;
        aircraft.longitude = user.lon;
        sim.setUserAircraft(aircraft);
        qdr::UserAcData data;
        data.latitude = user.lat;
        data.longitude = user.lon;
        qdr::engineUserAcData.set(data);
    }

    // Hands the track's records over in batches, one every 5 s of data time, shuffled, with
    // duplicates and stale records as the service sends them; one tick and one simulator frame
    // per 10 ms, except while the simulator stands still (data times in [from, to)), when
    // nothing ticks and no batch is handed over. Returns what the aircraft was shown while it
    // was moved (and where its object was created).
    struct StandStill {
        double from;
        double to;
    };
    std::vector<Shown> play(const Track& track, uint32_t seed, std::optional<StandStill> still = {}) {
        std::mt19937 rng(seed);
        auto chance = [&](double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p; };
        std::vector<Shown> shown;
        const double end = track.fixes.back().time;
        for (double t = 0.0; t <= end + 90.0; t += 5.0) {
            std::vector<qdr::TrafficRecord> batch;
            for (std::size_t i = 0; i < track.fixes.size(); ++i) {
                const Fix& fix = track.fixes[i];
                if (fix.time <= t - 5.0 || fix.time > t) continue;
                const auto record = lf_parsed(track, fix);
                if (!record) continue;
                batch.push_back(*record);
                if (chance(0.1)) batch.push_back(*record);
                if (i >= 3 && chance(0.05))
                    if (const auto stale = lf_parsed(track, track.fixes[i - 3])) batch.push_back(*stale);
            }
            std::shuffle(batch.begin(), batch.end(), rng);
            if (still && t >= still->from && t < still->to) continue;
            qdr::gf_takeInTraffic(batch, 30);
            for (int k = 0; k < 500; ++k) {
                const int64_t tick = qdr::tickCounter.load();
                qdr::lf_handleAddingStack();
                if (const qdr::LiveAc* ac = qdr::gf_findLiveAc(track.id); ac && ac->objectId != 0 && qdr::gf_objectMoved(*ac)) {
                    // The step from where its object was created is the hand-over's.
                    const bool first = shown.empty() || shown.back().objectId != ac->objectId;
                    if (first)
                        if (const auto created = gf_objectBlock(*ac)) shown.push_back({tick - 1, *created, ac->objectId});
                    shown.push_back({tick, ac->posBlock, ac->objectId});
                }
                frame();
            }
        }
        return shown;
    }
};

double lf_nm(const qdr::AiPositionBlock& a, const qdr::AiPositionBlock& b) {
    return qdr::gf_distanceNM({a.latitude, a.longitude}, {b.latitude, b.longitude});
}

// Numbers inside their ranges, and no step in a tick beyond three ticks at `fastestKt`.
void lf_expectSmooth(const std::vector<Shown>& shown, double fastestKt) {
    ASSERT_GT(shown.size(), 1000u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(shown[i].tick);
        const qdr::AiPositionBlock& b = shown[i].block;
        for (double value : {b.latitude, b.longitude, b.altitude, b.heading, b.pitch, b.bank, b.verticalSpeed,
                             b.airspeedTrue})
            ASSERT_TRUE(std::isfinite(value));
        ASSERT_LE(std::fabs(b.latitude), 90.0);
        ASSERT_GE(b.longitude, -180.0);
        ASSERT_LT(b.longitude, 180.0);
        ASSERT_GE(b.heading, 0.0);
        ASSERT_LT(b.heading, 2.0 * std::numbers::pi);
        if (i > 0 && shown[i].objectId == shown[i - 1].objectId && shown[i].tick == shown[i - 1].tick + 1) {
            ASSERT_LE(lf_nm(shown[i - 1].block, b), 3.0 * fastestKt / 360000.0);
        }
    }
}

TEST_F(RealTracksTest, AcrossTheAntimeridianAndOverThePole) {
    const Track east =
        lf_flown(0x400001, "DLH401", "A320", {0.0, 179.85}, {{450.0, 35000.0, 90.0, 120.0}}, 5.0);
    startRun({0.0, 179.9}, false);
    const auto shownEast = play(east, 1);
    lf_expectSmooth(shownEast, 450.0);
    EXPECT_LT(shownEast.back().block.longitude, -179.8);  // it crossed

    const Track north = lf_flown(0x400002, "DLH402", "A320", {89.8, 0.0}, {{450.0, 35000.0, 0.0, 120.0}}, 5.0);
    startRun({89.9, 0.0}, false);
    const auto shownNorth = play(north, 2);
    lf_expectSmooth(shownNorth, 450.0);
    EXPECT_GT(std::fabs(shownNorth.back().block.longitude), 179.0);  // over the pole
}

TEST_F(RealTracksTest, IrregularDuplicatedStaleAndJumpingPositions) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const Track track = lf_messyFlight(seed, 200.0);
        startRun({53.5, 4.5}, false);
        lf_expectSmooth(play(track, seed), 450.0);
    }
}

TEST_F(RealTracksTest, AfterTheSimulatorStoodStillForMinutesTheTrafficDoesNotRaceToItsData) {
    const Track cruise = lf_flown(0x400003, "DLH403", "A320", {52.0, 4.0}, {{450.0, 35000.0, 90.0, 500.0}}, 5.0);
    startRun({52.0, 4.5}, false);
    const auto shown = play(cruise, 5, StandStill{120.0, 300.0});
    lf_expectSmooth(shown, 450.0);
    // Made anew from its data after the standstill, and flown on.
    const auto again = std::count_if(shown.begin(), shown.end(),
                                     [&](const Shown& s) { return s.objectId != shown.front().objectId; });
    EXPECT_GT(again, 10000);
}

TEST_F(RealTracksTest, AHelicopterSlowsToAHoverAndGoesOn) {
    const Track heli = lf_flown(0x600001, "CHX12", "EC35", travel(field, 270.0, 3.0),
                                {{100.0, 500.0, 90.0, 40.0},
                                 {60.0, 400.0, 90.0, 15.0},
                                 {20.0, 300.0, 90.0, 20.0},
                                 {0.0, 300.0, 90.0, 40.0},
                                 {20.0, 300.0, 0.0, 20.0},
                                 {80.0, 600.0, 0.0, 60.0}},
                                5.0);
    startRun({52.6, 4.7}, true);
    lf_expectSmooth(play(heli, 4), 100.0);
}

}  // namespace
}  // namespace hmor::test
