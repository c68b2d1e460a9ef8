// The worst ticks of the ground motion, each timed as one whole engine tick: 50 taxiing aircraft
// whose data ends beside a stand search for a stand in the same tick (512 stands in rows, 256 of
// them with static aircraft) and drive onto it; and 512 taxiing aircraft whose data runs out in
// the same tick, each looking for another taxiing aircraft near it before it holds.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_tick.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/traffic_ac.h"
#include "airports/park_airport.h"
#include "airports/stands.h"
#include "core/geometry.h"
#include "simlink/sim_queues.h"
#include "traffic_service/reader_inputs.h"

namespace {

constexpr qdr::LatLon field{50.9, 4.48};
constexpr int standCount = 512;
constexpr int standsPerRow = 32;
constexpr double standSpacingM = 35.0;  // neighbours in a row overlap (radius 20 m each)
constexpr double rowSpacingM = 120.0;
constexpr int staticCount = 256;
constexpr int parkingCount = 50;
constexpr int holdingCount = 512;
constexpr int64_t now = 100000;

qdr::LatLon lf_metresAway(const qdr::LatLon& from, double bearingDeg, double metres) {
    return qdr::gf_destination(from, bearingDeg * qdr::degToRad, metres / 1852.0 * qdr::feetPerNm);
}

qdr::StreamEntry lf_entry(const qdr::LatLon& at, double speedKt, int64_t tick, bool standing) {
    qdr::StreamEntry entry;
    entry.latitude = at.lat;
    entry.longitude = at.lon;
    entry.groundSpeedKt = standing ? 0.0 : speedKt;
    entry.airspeedKt = entry.groundSpeedKt;
    entry.playTick = tick;
    entry.stationary = standing;
    return entry;
}

qdr::TrafficAc lf_head(uint32_t trafficId, const std::string& callsign) {
    qdr::TrafficAc head;
    head.trafficId = trafficId;
    head.callsign = callsign;
    head.airline = "BMK";
    head.acType = "A320";
    head.category = 2;  // Large
    const qdr::CategoryValues& values = qdr::gf_categoryValues(head.category);
    head.sizeNm = 0.0097;
    head.turnRateMax = values.turnRateDeg * qdr::degToRad;
    head.turnRate = head.turnRateMax;
    head.taxiSpeedKt = values.perCatB;
    return head;
}

// A taxiing aircraft in the simulator at the first entry of its stream.
qdr::LiveAc lf_taxiing(int index, const std::vector<qdr::StreamEntry>& stream) {
    qdr::LiveAc ac = qdr::initLiveAc(stream.front(), lf_head(0x400000 + static_cast<uint32_t>(index),
                                                             fmt::format("BM{}", index)),
                                     0.0);
    ac.posStream.assign(stream.begin(), stream.end());
    ac.simStatus = qdr::SimStatus::active;
    ac.objectId = 1000 + static_cast<uint32_t>(index);
    ac.moveState = qdr::MoveState::taxi;
    ac.prevMoveState = qdr::MoveState::flying;
    ac.onGround = true;
    ac.posBlock.latitude = stream.front().latitude;
    ac.posBlock.longitude = stream.front().longitude;
    ac.motion.lagTicks = 3000;
    ac.motion.leadTicks = 3000;
    return ac;
}

qdr::LatLon lf_standPosition(int index) {
    const qdr::LatLon rowStart = lf_metresAway(field, 180.0, (index / standsPerRow) * rowSpacingM);
    return lf_metresAway(rowStart, 90.0, (index % standsPerRow) * standSpacingM);
}

// 512 stands facing north in rows, neighbours in a row adjacent; a static aircraft on every
// other stand.
void lf_fillAirport() {
    qdr::standList.clear();
    for (int i = 0; i < standCount; ++i) {
        qdr::Stand stand(fmt::format("S{}", i + 1), {}, lf_standPosition(i), 0.0, 20.0, false, false, false);
        stand.standId = i + 1;
        if (i % standsPerRow > 0) stand.adjacent.push_back(static_cast<uint32_t>(i));
        if (i % standsPerRow < standsPerRow - 1) stand.adjacent.push_back(static_cast<uint32_t>(i + 2));
        qdr::standList.push_back(std::move(stand));
    }
    qdr::gf_publishStands();
    for (int i = 0; i < staticCount; ++i) {
        const qdr::Stand& stand = qdr::standList[static_cast<std::size_t>(2 * i)];
        qdr::StaticAc s = qdr::initStaticAc(lf_head(static_cast<uint32_t>(i + 1), fmt::format("ST{}*", i)),
                                            static_cast<uint32_t>(stand.standId), stand.latitude, stand.longitude,
                                            stand.heading, false);
        s.simStatus = qdr::SimStatus::active;
        s.objectId = 5000 + static_cast<uint32_t>(i);
        qdr::staticAcList.push_back(std::move(s));
    }
}

void lf_resetEngine() {
    qdr::gf_reserveTrafficLists();
    qdr::gf_resetTrafficLists();
    qdr::gf_resetSimConnectQueues();
    qdr::tickCounter = now;
    qdr::parkAirport.set({"EBBR", field.lat, field.lon, 184.0});
}

// One engine tick, timed.
double lf_timedTick() {
    const auto start = std::chrono::steady_clock::now();
    qdr::lf_handleAddingStack();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void lf_reportTick(benchmark::State& state, const std::vector<double>& seconds) {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    state.counters["tick_p50_ms"] = sorted[sorted.size() / 2] * 1000.0;
    state.counters["tick_max_ms"] = sorted.back() * 1000.0;
}

void BM_FiftyAircraftSearchAStandInOneTick(benchmark::State& state) {
    std::vector<double> ticks;
    int parked = 0;
    for (auto _ : state) {
        lf_resetEngine();
        lf_fillAirport();
        qdr::parkAirportLoaded = true;
        // Each stops 12 m short of a free stand (an odd one, between two static aircraft).
        for (int i = 0; i < parkingCount; ++i) {
            const qdr::Stand& stand = qdr::standList[static_cast<std::size_t>(2 * i + 1)];
            const qdr::LatLon stop = lf_metresAway({stand.latitude, stand.longitude}, 180.0, 12.0);
            const qdr::LatLon from = lf_metresAway(stop, 180.0, 30.0);
            qdr::liveAcList.push_back(lf_taxiing(
                i, {lf_entry(from, 6.0, now, false), lf_entry(stop, 0.0, now + 1000, true), lf_entry(stop, 0.0, now + 2500, true)}));
        }
        const double seconds = lf_timedTick();
        state.SetIterationTime(seconds);
        ticks.push_back(seconds);
        parked = static_cast<int>(std::count_if(qdr::liveAcList.begin(), qdr::liveAcList.end(), [](const qdr::LiveAc& ac) {
            return ac.moveState == qdr::MoveState::parking;
        }));
    }
    lf_reportTick(state, ticks);
    state.counters["parking"] = parked;
    qdr::parkAirportLoaded = false;
    lf_resetEngine();
}

void BM_FiveHundredAircraftRunOutOfDataInOneTick(benchmark::State& state) {
    std::vector<double> ticks;
    int holding = 0;
    for (auto _ : state) {
        lf_resetEngine();
        // Spread over the airport, 60 m apart: none is near another, so each looks at all.
        for (int i = 0; i < holdingCount; ++i) {
            const qdr::LatLon row = lf_metresAway(field, 180.0, (i / 32) * 60.0);
            const qdr::LatLon at = lf_metresAway(row, 90.0, (i % 32) * 60.0);
            qdr::liveAcList.push_back(lf_taxiing(i, {lf_entry(at, 8.0, now, false)}));
        }
        const double seconds = lf_timedTick();
        state.SetIterationTime(seconds);
        ticks.push_back(seconds);
        holding = static_cast<int>(
            std::count_if(qdr::liveAcList.begin(), qdr::liveAcList.end(), [](const qdr::LiveAc& ac) { return ac.holding; }));
    }
    lf_reportTick(state, ticks);
    state.counters["holding"] = holding;
    lf_resetEngine();
}

BENCHMARK(BM_FiftyAircraftSearchAStandInOneTick)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveHundredAircraftRunOutOfDataInOneTick)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
