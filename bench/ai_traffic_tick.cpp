// The engine tick with 512 live aircraft in the simulator: a quarter each in cruise, climbing,
// on approach down to the flare, and dead reckoning after their data stopped. Reports the time
// per aircraft and tick, the p50, p99 and largest tick, and the heap allocations per tick
// (counted by this program's operator new) once the lists have their capacity.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_tick.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/traffic_ac.h"
#include "core/geometry.h"
#include "simlink/sim_queues.h"
#include "traffic_service/reader_inputs.h"

namespace {

std::atomic<bool> countAllocations{false};
std::atomic<int64_t> allocations{0};

}  // namespace

// Every allocation of the program comes from malloc here, so free is its match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (countAllocations.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

constexpr int fleetSize = 512;
constexpr int kinds = 4;
constexpr int64_t ticksPerRound = 6000;  // one minute of play; then the fleet is made anew
constexpr qdr::LatLon field{50.9, 4.48};
constexpr double fieldElevationFt = 184.0;

qdr::LatLon lf_travel(const qdr::LatLon& from, double bearingDeg, double distanceNm) {
    return qdr::gf_destination(from, bearingDeg * qdr::degToRad, distanceNm * qdr::feetPerNm);
}

qdr::StreamEntry lf_entry(const qdr::LatLon& at, double altitudeFt, double speedKt, double rateFpm, int64_t tick) {
    qdr::StreamEntry entry;
    entry.latitude = at.lat;
    entry.longitude = at.lon;
    entry.altitudeFt = altitudeFt;
    entry.groundSpeedKt = speedKt;
    entry.airspeedKt = speedKt;
    entry.verticalRateFpm = rateFpm;
    entry.playTick = tick;
    entry.airborne = altitudeFt > 0.0;
    return entry;
}

qdr::LiveAc lf_aircraft(int index) {
    qdr::LiveAc ac;
    ac.trafficId = 0x400000 + static_cast<uint32_t>(index);
    ac.callsign = "BM" + std::to_string(index);
    ac.category = 2;  // Large
    const qdr::CategoryValues& values = qdr::gf_categoryValues(ac.category);
    ac.sizeNm = 0.0097;
    ac.cgHeightFt = 8.0;
    ac.groundPitch = 0.012;
    ac.rotatePitch = values.rotatePitchDeg * qdr::degToRad;
    ac.climbPitch = values.climbPitchDeg * qdr::degToRad;
    ac.turnRateMax = values.turnRateDeg * qdr::degToRad;
    ac.turnRate = ac.turnRateMax;
    ac.flareTicks = values.ticksA;
    ac.onGroundSlots = values.ticksB;
    ac.rotateTicks = values.ticksC;
    ac.climbTicks = values.ticksD;
    ac.maxAltRate = values.perCatA;
    ac.taxiSpeedKt = values.perCatB;
    ac.simStatus = qdr::SimStatus::active;
    ac.objectId = 1000 + static_cast<uint32_t>(index);
    ac.setMoveState(qdr::MoveState::flying);
    return ac;
}

// Positions every 8 s from the start, along the bearing, with the altitude changing at the rate.
void lf_track(qdr::LiveAc& ac, qdr::LatLon start, double bearingDeg, double altitudeFt, double speedKt, double rateFpm,
              int count, int64_t firstTick, double turnDeg = 0.0) {
    for (int i = 0; i < count; ++i) {
        ac.posStream.push_back(lf_entry(start, altitudeFt, speedKt, rateFpm, firstTick + 800 * i));
        start = lf_travel(start, bearingDeg, speedKt * 8.0 / 3600.0);
        bearingDeg += turnDeg;
        altitudeFt += rateFpm * 8.0 / 60.0;
    }
}

void lf_place(qdr::LiveAc& ac) {
    const qdr::StreamEntry& front = ac.posStream.front();
    ac.posBlock.latitude = front.latitude;
    ac.posBlock.longitude = front.longitude;
    ac.posBlock.altitude = front.altitudeFt;
    if (ac.posStream.size() > 1)
        ac.posBlock.heading = qdr::gf_bearing({front.latitude, front.longitude},
                                              {ac.posStream[1].latitude, ac.posStream[1].longitude});
}

void lf_makeFleet() {
    qdr::gf_resetTrafficLists();
    qdr::parkAirport.set({"EBBR", field.lat, field.lon, fieldElevationFt});
    for (int i = 0; i < fleetSize; ++i) {
        qdr::LiveAc ac = lf_aircraft(i);
        const double spread = static_cast<double>(i / kinds);
        const qdr::LatLon start = lf_travel(field, spread * 2.8, 12.0 + spread * 0.1);
        const int64_t offset = -(i / kinds) * 50;  // each a little further along its track
        switch (i % kinds) {
            case 0:  // cruise with gentle turns
                lf_track(ac, start, spread * 2.8, 33000.0, 450.0, 0.0, 120, offset, 1.0);
                break;
            case 1:  // climbing out
                lf_track(ac, start, spread * 2.8, 3000.0, 250.0, 2000.0, 120, offset);
                ac.motion.agl = 3000.0;
                break;
            case 2: {  // a 3-degree approach to the field, from 3000 ft over 10 nm at 150 kt
                const qdr::LatLon approachStart = lf_travel(field, spread * 2.8, 9.5 - (i / kinds) * 0.06);
                lf_track(ac, approachStart, spread * 2.8 + 180.0, 3000.0 - (i / kinds) * 18.0, 150.0, -760.0, 40, 0);
                ac.motion.approach = true;
                ac.motion.agl = 500.0;
                ac.throttleLevel = 1;
                break;
            }
            default:  // the data has stopped: dead reckoning
                lf_track(ac, start, spread * 2.8, 12000.0, 300.0, 0.0, 1, offset);
                break;
        }
        lf_place(ac);
        qdr::liveAcList.push_back(std::move(ac));
    }
    qdr::tickCounter = 0;
}

double lf_percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

void BM_EngineTickWith512LiveAircraft(benchmark::State& state) {
    qdr::gf_reserveTrafficLists();
    qdr::gf_resetSimConnectQueues();
    lf_makeFleet();
    std::vector<double> tickNs;
    tickNs.reserve(1 << 20);
    int64_t countedTicks = 0;
    int64_t countedAllocations = 0;
    for (auto _ : state) {
        if (qdr::tickCounter.load() >= ticksPerRound) {
            state.PauseTiming();
            lf_makeFleet();
            state.ResumeTiming();
        }
        // Warm: the lists and queues have their capacity after the first ticks of a round.
        const bool steady = qdr::tickCounter.load() >= 100;
        allocations = 0;
        countAllocations = steady;
        const auto start = std::chrono::steady_clock::now();
        qdr::lf_handleAddingStack();
        const auto end = std::chrono::steady_clock::now();
        countAllocations = false;
        if (steady) {
            tickNs.push_back(static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()));
            countedAllocations += allocations.load();
            ++countedTicks;
        }
        // What the simulator thread's frame would do with the queues.
        state.PauseTiming();
        {
            std::lock_guard lock(qdr::simQueueMutex);
            qdr::positionSendBuffer->clear();
            qdr::eventQueue.clear();
            qdr::removeQueue.clear();
        }
        state.ResumeTiming();
    }
    const double p50 = lf_percentile(tickNs, 0.5);
    state.counters["ns_per_ac_tick"] = p50 / fleetSize;
    state.counters["p50_us"] = p50 / 1000.0;
    state.counters["p99_us"] = lf_percentile(tickNs, 0.99) / 1000.0;
    state.counters["max_us"] = tickNs.empty() ? 0.0 : *std::max_element(tickNs.begin(), tickNs.end()) / 1000.0;
    state.counters["allocs_per_tick"] =
        countedTicks == 0 ? 0.0 : static_cast<double>(countedAllocations) / static_cast<double>(countedTicks);
    qdr::gf_resetTrafficLists();
}
BENCHMARK(BM_EngineTickWith512LiveAircraft)->Unit(benchmark::kMicrosecond)->Iterations(30000);

}  // namespace

BENCHMARK_MAIN();
