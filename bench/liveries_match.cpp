// Matching 10,000 random live and parked aircraft against the livery tables of 30,000
// generated liveries, with the log open as in the program: matches per second, latency
// percentiles, and a burst of 256 parked matches (one engine tick is 10 ms).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "core/dbase.h"
#include "core/dbase_lookup.h"
#include "core/engine_shared.h"
#include "core/log.h"
#include "core/random.h"
#include "core/settings_keys.h"
#include "liveries/livery_data.h"
#include "liveries/livery_matcher.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_driver.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Fills the type sets, the aircraft records and the livery tables with generated data, then times
// the livery matcher on them. lf_prepareTables does this once per process, and the three
// benchmarks share the global tables it leaves, so each calls it before anything else. Requests go
// through the matcher either one by one, each with its own timing, or as a burst timed as a whole;
// the last benchmark times building the tables. The generators use fixed seeds, so the input is
// the same from run to run.
constexpr int liveryCount = 30'000;
constexpr int requestCount = 10'000;
constexpr int airlineCount = 600;
constexpr int parkedBurst = 256;

constexpr std::array<const char*, 8> largeTypes = {"A319", "A320", "A321", "A20N", "B737", "B738", "B38M", "E190"};
constexpr std::array<const char*, 6> heavyTypes = {"A332", "A359", "B744", "B77W", "B788", "B789"};
constexpr std::array<const char*, 4> lightTypes = {"C172", "PA28", "DA40", "C208"};
constexpr std::array<const char*, 2> bizjetTypes = {"C25A", "CL60"};
constexpr std::array<const char*, 2> rotorTypes = {"EC35", "H145"};

template <std::size_t N>
const char* lf_pick(std::mt19937& random, const std::array<const char*, N>& list) {
    return list[random() % N];
}

// Writes the number in base 26 with the lowest digit first: 27 gives BBA and 599 gives BXA. Below
// airlineCount the third letter stays A, which keeps the generated codes apart from ZZZ, PVT and
// QQQ. From 26 * 26 * 26 on the codes would repeat.
std::string lf_letters(int number) {
    std::string text(3, 'A');
    for (auto& letter : text) {
        letter = static_cast<char>('A' + number % 26);
        number /= 26;
    }
    return text;
}

std::string lf_registration(int number) { return fmt::format("R-{:05}", number); }

void lf_fillDatabase() {
    auto& sets = qdr::dbaseTypeSets;
    // The inserts below only add, so entries left from before have to go first.
    sets = {};
    sets.large.insert(largeTypes.begin(), largeTypes.end());
    sets.heavy.insert(heavyTypes.begin(), heavyTypes.end());
    sets.buzjet.insert(bizjetTypes.begin(), bizjetTypes.end());
    sets.rotorcraft.insert(rotorTypes.begin(), rotorTypes.end());
    for (const auto* set : {&sets.large, &sets.heavy, &sets.buzjet, &sets.rotorcraft}) {
        sets.aircrafts.insert(set->begin(), set->end());
    }
    // Light types become known aircraft without belonging to any of the four sets above.
    sets.aircrafts.insert(lightTypes.begin(), lightTypes.end());
    qdr::similarTypeGroups = {{"A20N", "A320", "B738"}, {"A319", "A321", "B737"}, {"A359", "B788", "B789"},
                              {"C172", "PA28"}, {"B744", "B77W"}};
    std::mt19937 random(7);
    qdr::dbaseRecords.clear();
    for (int i = 0; i < 20'000; ++i) {
        const auto airline = lf_letters(static_cast<int>(random() % airlineCount));
        // These numbers run without a gap from 0 to 19,999, so every D- registration drawn for a
        // request has a record here.
        qdr::dbaseRecords.push_back({fmt::format("D-{:05}", i), airline, lf_pick(random, largeTypes), airline,
                                     random() % 10 == 0});
    }
}

qdr::LiveryList lf_generateLiveries() {
    std::mt19937 random(11);
    qdr::LiveryList liveries;
    liveries.reserve(liveryCount);
    for (int i = 0; i < liveryCount; ++i) {
        qdr::LiveryData livery;
        // One draw settles both airline and type: 0-1 is light, 2 a business jet and 3-4 a
        // rotorcraft, all under ZZZ; 5-74 is large and 75-99 heavy.
        const auto kind = random() % 100;
        if (kind < 5) {
            livery.airl = "ZZZ";
            livery.type = kind < 2 ? lf_pick(random, lightTypes) : kind < 3 ? lf_pick(random, bizjetTypes)
                                                                            : lf_pick(random, rotorTypes);
        } else {
            livery.airl = lf_letters(static_cast<int>(random() % airlineCount));
            livery.type = kind < 75 ? lf_pick(random, largeTypes) : lf_pick(random, heavyTypes);
        }
        livery.title = fmt::format("Generated {} {} livery number {}", livery.airl, livery.type, i);
        // About a third of the liveries get a registration, made from their own index, so a
        // request's random R- number often belongs to no livery.
        if (random() % 3 == 0) livery.atcid = lf_registration(i);
        livery.cargo = random() % 12 == 0;
        livery.rank = 1;
        liveries.push_back(std::move(livery));
    }
    qdr::gf_sortLiveries(liveries);
    return liveries;
}

struct Request {
    qdr::TrafficAc record;
    qdr::Stand stand;
    bool parked = false;
};

std::vector<Request> lf_generateRequests(int count, bool parkedOnly) {
    std::mt19937 random(23);
    std::vector<Request> requests(static_cast<std::size_t>(count));
    int number = 0;
    for (auto& request : requests) {
        auto& record = request.record;
        // The same draw is compared with different limits for airline and type, so the groups
        // overlap: 5 to 7 gives QQQ with a light type, 8 to 14 gives QQQ with a large one. No
        // generated livery has the airline PVT or QQQ.
        const auto kind = random() % 100;
        record.airline = kind < 5 ? "PVT" : kind < 15 ? "QQQ" : lf_letters(static_cast<int>(random() % airlineCount));
        record.acType = kind < 8 ? lf_pick(random, lightTypes) : kind < 75 ? lf_pick(random, largeTypes)
                                                                         : lf_pick(random, heavyTypes);
        const auto regKind = random() % 10;
        if (regKind < 2) record.registration = lf_registration(static_cast<int>(random() % liveryCount));
        if (regKind == 2) record.registration = fmt::format("D-{:05}", random() % 20'000);
        // Numbers run from 100 to 999 and then start again at 100, so callsigns can repeat in a
        // long list.
        record.callsign = fmt::format("{}{}", record.airline, 100 + number++ % 900);
        record.category = qdr::gf_getSizeCategory(record.acType);
        record.isCargo = random() % 10 == 0;
        // With parkedOnly the second draw is skipped, which shifts the random sequence: the
        // burst's requests are not simply the first 256 of the mixed list.
        request.parked = parkedOnly || random() % 2 == 0;
        request.stand.name = fmt::format("A{}", random() % 120);
        request.stand.cargo = record.isCargo;
    }
    return requests;
}

using hmor::bench::BenchFolder;

// The library may call a benchmark function several times while it looks for an iteration count,
// so the flag keeps the set-up from being repeated. The folder is static because it has to outlive
// every benchmark.
void lf_prepareTables() {
    static const BenchFolder folder;
    static bool built = false;
    if (built) return;
    built = true;
    lf_fillDatabase();
    qdr::MATCHING_DEPTH.value = 4;
    qdr::HIGH_PERF_AIRCRAFT.value = false;
    qdr::gf_buildLiveryTables(lf_generateLiveries());
    // A few liveries the simulator refused.
    int refused = 0;
    // Has to follow the build, since it walks the finished tables. Entries 0, 3, 6 and so on each
    // give up their first title, which requires every title list here to be non-empty.
    for (const auto& [type, titles] : qdr::paxModelLiveries) {
        if (refused++ % 3 == 0) qdr::refusedLiveries.emplace(titles.front());
    }
}

// Rounds the rank down: for 10,000 values and 0.99, 0.99 * 9,999 gives index 9,899. The values
// must not be empty, or size() - 1 wraps around. They are reordered but none is lost, so further
// percentiles and the maximum can be taken from the same vector.
double lf_percentile(std::vector<double>& values, double fraction) {
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

// One match, timed; the record starts without a title each time.
double lf_timeMatch(Request& request) {
    // Cleared before the clock starts; the caller then reads an empty title as no match.
    request.record.liveryTitle.clear();
    const auto start = Clock::now();
    if (request.parked) {
        benchmark::DoNotOptimize(qdr::gf_matchParkedLivery(request.record, request.stand));
    } else {
        qdr::gf_matchLiveLivery(request.record);
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_MatchLiveAndParked(benchmark::State& state) {
    lf_prepareTables();
    qdr::gf_seedThreadRandom(99);
    auto requests = lf_generateRequests(requestCount, false);
    std::vector<double> latencies;
    // Room for 16 passes. Should the vector still grow, it does so between two timed matches and
    // adds to no latency.
    latencies.reserve(requests.size() * 16);
    std::size_t matched = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        for (auto& request : requests) {
            const double micros = lf_timeMatch(request);
            latencies.push_back(micros);
            seconds += micros / 1e6;
            matched += request.record.liveryTitle.empty() ? 0 : 1;
        }
    }
    const auto total = static_cast<double>(latencies.size());
    // Divides by the summed match times, not by the loop's time, so the bookkeeping between
    // matches does not lower the rate.
    state.counters["matches_per_s"] = total / seconds;
    state.counters["found_pct"] = 100.0 * static_cast<double>(matched) / total;
    state.counters["p50_us"] = lf_percentile(latencies, 0.50);
    state.counters["p99_us"] = lf_percentile(latencies, 0.99);
    state.counters["max_us"] = *std::max_element(latencies.begin(), latencies.end());
}
BENCHMARK(BM_MatchLiveAndParked)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ParkedBurst(benchmark::State& state) {
    lf_prepareTables();
    auto requests = lf_generateRequests(parkedBurst, true);
    // Keeps the slowest burst of all passes, which the library's mean time would hide.
    double worstMs = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (auto& request : requests) {
            request.record.liveryTitle.clear();
            benchmark::DoNotOptimize(qdr::gf_matchParkedLivery(request.record, request.stand));
        }
        worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["worst_burst_ms"] = worstMs;
}
BENCHMARK(BM_ParkedBurst)->Unit(benchmark::kMicrosecond);

void BM_BuildTables(benchmark::State& state) {
    lf_prepareTables();
    // Generated outside the timed loop and from the same seed as in lf_prepareTables, so each pass
    // rebuilds the tables from the same liveries.
    const auto liveries = lf_generateLiveries();
    for (auto _ : state) qdr::gf_buildLiveryTables(liveries);
    state.counters["liveries"] = static_cast<double>(liveries.size());
}
BENCHMARK(BM_BuildTables)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
