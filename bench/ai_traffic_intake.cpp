// The engine's intake of live traffic: a batch of 1,000 records (half of known aircraft, half
// new) taken in and worked off tick by tick while 512 live aircraft stand active in the simulator
// without starting a segment; and the steady tick with 512 active live aircraft that fly along
// their data, a reply of 540 records (every aircraft and 28 second ids of known flights) handed
// over every 2 s as the service sends them. Reports the time per record and per tick, the p50,
// p99 and largest tick, and the replies dropped.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_tick.h"
#include "ai_traffic/traffic_intake.h"
#include "core/dbase.h"
#include "core/dbase_lookup.h"
#include "core/geometry.h"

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

// Every aircraft flies east at 320 kt from its own start; its record shows where it is at the
// data time.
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
    s.longitude = 4.5 + number * 0.001 + 320.0 * (dataTime - startTime) / 3600.0 / 60.0 / std::cos(52.0 * qdr::degToRad);
    s.altitudeFt = 12000.0 + number;
    s.groundSpeedKt = 320.0;
    s.headingDeg = trackDeg;
    s.trueAirspeedKt = 380.0;
    s.airborne = true;
    s.dataTime = dataTime;
    s.trafficId = 0x400000 + static_cast<uint32_t>(number);
    return record;
}

// 512 live aircraft active in the simulator (each with its object), the hand-over on, the tick
// counter at the start. Held aircraft do not start a segment while the benchmark runs; the
// others show their first position 30 s after its data time, as the records that follow.
void lf_startRun(bool held) {
    qdr::gf_resetTrafficLists();
    qdr::gf_openBufferedIntake();
    std::vector<qdr::TrafficRecord> known;
    for (int i = 0; i < knownAircraft; ++i) known.push_back(lf_record(i, startTime, 90.0));
    qdr::gf_takeInTraffic(known, 0);
    uint32_t objectId = 1000;
    for (auto& ac : qdr::liveAcList) {
        const qdr::StreamEntry& first = ac.posStream.front();
        ac.simStatus = qdr::SimStatus::active;
        ac.objectId = objectId++;
        ac.setMoveState(qdr::MoveState::flying);
        ac.posBlock.latitude = first.latitude;
        ac.posBlock.longitude = first.longitude;
        ac.posBlock.altitude = first.altitudeFt;
        ac.posBlock.heading = 90.0 * qdr::degToRad;
        ac.posStream.front().playTick = held ? int64_t{1} << 40 : 3000;
    }
    qdr::gf_setTrafficHandOver(true);
}

int64_t lf_activeAircraft() {
    return std::count_if(qdr::liveAcList.begin(), qdr::liveAcList.end(),
                         [](const qdr::LiveAc& ac) { return ac.simStatus == qdr::SimStatus::active; });
}

constexpr int replyRecords = 540;
constexpr int64_t replyTicks = 200;

// A reply as the service sends it every 2 s: the next records of every known aircraft (their
// track a little changed from the last reply's, so that none is thinned out) and second ids of
// known flights, at the data time of the tick counter.
void lf_handOverReply() {
    const int64_t tick = qdr::tickCounter.load();
    const double dataTime = startTime + static_cast<double>(tick) / 100.0;
    const double trackDeg = (tick / replyTicks) % 2 == 0 ? 90.0 : 91.5;
    std::vector<qdr::TrafficRecord> batch;
    batch.reserve(replyRecords);
    for (int i = 0; i < replyRecords - knownAircraft; ++i) {
        batch.push_back(lf_record(i, dataTime, trackDeg));
        // The flight's type as the aircraft database gave it for the registration.
        batch.back().type = largeTypes[static_cast<std::size_t>(i * 3) % largeTypes.size()];
        batch.back().sample.trafficId = 0x600000 + static_cast<uint32_t>(i);
    }
    for (int i = 0; i < knownAircraft; ++i) batch.push_back(lf_record(i, dataTime, trackDeg));
    qdr::gf_takeInTraffic(batch, 30);
}

double lf_percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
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
        lf_startRun(true);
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
    state.counters["active_after"] = static_cast<double>(lf_activeAircraft());
    // Seconds per record and per tick (shown with their SI prefix).
    state.counters["per_record"] = benchmark::Counter(static_cast<double>(state.iterations()) * batchSize,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_tick"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IntakeOfAMixedBatch)->Unit(benchmark::kMillisecond);

// The steady tick at 512 active live aircraft flying along their data, a reply handed over
// (outside the timing) every 200 ticks.
void BM_TickAt512LiveAircraft(benchmark::State& state) {
    lf_fillDatabase();
    qdr::gf_reserveTrafficLists();
    lf_startRun(false);
    qdr::gf_resetTrafficDrops();
    // Until the first handed-over positions play, 30 s later, and a little beyond.
    for (int i = 0; i < 4000; ++i) {
        if (qdr::tickCounter.load() % replyTicks == 0) lf_handOverReply();
        qdr::lf_handleAddingStack();
    }
    std::vector<double> tickNs;
    tickNs.reserve(1 << 20);
    for (auto _ : state) {
        if (qdr::tickCounter.load() % replyTicks == 0) {
            state.PauseTiming();
            lf_handOverReply();
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        qdr::lf_handleAddingStack();
        const auto end = std::chrono::steady_clock::now();
        tickNs.push_back(static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()));
    }
    state.counters["live"] = static_cast<double>(qdr::liveAcList.size());
    state.counters["active"] = static_cast<double>(lf_activeAircraft());
    // Flying along received positions, not dead reckoning.
    state.counters["on_data"] = static_cast<double>(std::count_if(
        qdr::liveAcList.begin(), qdr::liveAcList.end(), [](const qdr::LiveAc& ac) { return ac.missCount == 0; }));
    state.counters["dropped"] = static_cast<double>(qdr::gf_droppedTrafficBatches());
    state.counters["p50_us"] = lf_percentile(tickNs, 0.5) / 1000.0;
    state.counters["p99_us"] = lf_percentile(tickNs, 0.99) / 1000.0;
    state.counters["max_us"] = tickNs.empty() ? 0.0 : *std::max_element(tickNs.begin(), tickNs.end()) / 1000.0;
    state.counters["per_aircraft"] = benchmark::Counter(static_cast<double>(state.iterations()) * knownAircraft,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickAt512LiveAircraft)->Unit(benchmark::kMicrosecond)->Iterations(60000);

}  // namespace

BENCHMARK_MAIN();
