// The engine's intake of live traffic: a batch of 1,000 records (half of known aircraft, half
// new) taken in and worked off two records per tick, and the tick's bookkeeping at 512 live
// aircraft without motion. Reports the time per record and per tick.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_tick.h"
#include "ai_traffic/traffic_intake.h"
#include "core/dbase.h"
#include "core/dbase_lookup.h"

namespace {

constexpr int knownAircraft = 512;
constexpr int batchSize = 1000;
constexpr double startTime = 1718000000.0;

const std::array<std::string, 8> largeTypes{"A320", "B738", "A21N", "A319", "E190", "CRJ9", "B38M", "A20N"};
const std::array<std::string, 4> heavyTypes{"B77W", "A359", "B789", "A333"};

void lf_fillDatabase() {
    auto& sets = qdr::dbaseTypeSets;
    sets = {};
    sets.large.insert(largeTypes.begin(), largeTypes.end());
    sets.heavy.insert(heavyTypes.begin(), heavyTypes.end());
    sets.aircrafts.insert(largeTypes.begin(), largeTypes.end());
    sets.aircrafts.insert(heavyTypes.begin(), heavyTypes.end());
    qdr::dbaseRecords.clear();
    for (int i = 0; i < 20'000; ++i)
        qdr::dbaseRecords.push_back({fmt::format("PH-{:05}", i), "KLM", largeTypes[i % 8], "KLM", false});
}

qdr::TrafficRecord lf_record(int number, double dataTime, double trackDeg) {
    qdr::TrafficRecord record;
    record.airline = "KLM";
    record.type = number % 5 == 0 ? heavyTypes[number % 4] : largeTypes[number % 8];
    record.callsign = fmt::format("KLM{}", 1000 + number);
    record.registration = fmt::format("PH-{:05}", number * 3);
    record.origin = "EHAM";
    record.destination = "EGLL";
    qdr::TrafficSample& s = record.sample;
    s.latitude = 52.0 + number * 0.001;
    s.longitude = 4.5 + number * 0.001;
    s.altitudeFt = 12000.0 + number;
    s.groundSpeedKt = 320.0;
    s.headingDeg = trackDeg;
    s.trueAirspeedKt = 380.0;
    s.airborne = true;
    s.dataTime = dataTime;
    s.trafficId = 0x400000 + static_cast<uint32_t>(number);
    return record;
}

// 512 live aircraft in the simulator, the hand-over on, the tick counter at the start.
void lf_startRun() {
    qdr::gf_resetTrafficLists();
    qdr::gf_setTrafficHandOver(false);
    std::vector<qdr::TrafficRecord> known;
    for (int i = 0; i < knownAircraft; ++i) known.push_back(lf_record(i, startTime, 90.0));
    qdr::gf_takeInTraffic(known, 0);
    for (auto& ac : qdr::liveAcList) ac.simStatus = qdr::SimStatus::active;
    qdr::gf_setTrafficHandOver(true);
}

// Half updates of known aircraft (5 s later, turned by 5 degrees), half new aircraft.
std::vector<qdr::TrafficRecord> lf_mixedBatch() {
    std::vector<qdr::TrafficRecord> batch;
    batch.reserve(batchSize);
    std::mt19937 random(3);
    for (int i = 0; i < batchSize / 2; ++i) batch.push_back(lf_record(i, startTime + 5.0 + (random() % 10) / 10.0, 95.0));
    for (int i = 0; i < batchSize / 2; ++i) batch.push_back(lf_record(knownAircraft + i, startTime + 5.0, 90.0));
    return batch;
}

void BM_IntakeOfAMixedBatch(benchmark::State& state) {
    lf_fillDatabase();
    qdr::gf_reserveTrafficLists();
    int64_t ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lf_startRun();
        auto batch = lf_mixedBatch();
        state.ResumeTiming();
        qdr::gf_takeInTraffic(batch, 30);
        while (true) {
            {
                std::lock_guard lock(qdr::trafficMutex);
                if (qdr::trafficQueue.empty()) break;
            }
            qdr::lf_handleAddingStack();
            ++ticks;
        }
    }
    state.counters["live_after"] = static_cast<double>(qdr::liveAcList.size());
    // Seconds per record and per tick (shown with their SI prefix).
    state.counters["per_record"] = benchmark::Counter(static_cast<double>(state.iterations()) * batchSize,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_tick"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IntakeOfAMixedBatch)->Unit(benchmark::kMillisecond);

// The steady tick at 512 live aircraft: two records of known aircraft taken in per tick.
void BM_TickAt512LiveAircraft(benchmark::State& state) {
    lf_fillDatabase();
    qdr::gf_reserveTrafficLists();
    lf_startRun();
    double dataTime = startTime;
    int next = 0;
    for (auto _ : state) {
        bool empty = false;
        {
            std::lock_guard lock(qdr::trafficMutex);
            empty = qdr::trafficQueue.empty();
        }
        if (empty) {
            // Every 100 ticks, outside the timing: the next records, and the streams kept short
            // as the motion would keep them.
            state.PauseTiming();
            dataTime += 5.0;
            {
                std::lock_guard lock(qdr::trafficMutex);
                for (int i = 0; i < 200; ++i, ++next)
                    qdr::trafficQueue.push_back(lf_record(next % knownAircraft, dataTime, 90.0 + (next % 7)));
            }
            for (auto& ac : qdr::liveAcList)
                while (ac.posStream.size() > 4) ac.posStream.pop_front();
            state.ResumeTiming();
        }
        qdr::lf_handleAddingStack();
    }
    state.counters["live"] = static_cast<double>(qdr::liveAcList.size());
}
BENCHMARK(BM_TickAt512LiveAircraft)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
