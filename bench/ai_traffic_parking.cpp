// The static parking of a large airport without the network: 512 stands with about 20
// remembered flights each, 200 parked traffic records, MAX_FIT 47 with WEEK and PARK_SOFT.
// "InitialFill" runs the initial fill, "PlanningRun" one planning run with 256 static aircraft
// present, each with a parking percentage of 50 and of 100. Each run has two parts that fall on different ticks (the part up to the parked
// traffic request, and the part after its answer); the counters give both, the longest part
// being the longest tick the run adds to the engine.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/parking_planner.h"
#include "ai_traffic/parking_run.h"
#include "ai_traffic/static_parking.h"
#include "airports/stands.h"
#include "bench/bench_folder.h"
#include "core/geometry.h"
#include "core/settings_keys.h"
#include "core/window_globals.h"
#include "traffic_service/traffic_reader.h"

namespace {

// Must be at least twice staticCount and twice parkedRecords, since the builders below place
// aircraft on stand indices up to 2 * 255 + 1 = 511 and 2 * 199 = 398.
constexpr int standCount = 512;
constexpr int flightsPerStand = 20;
constexpr int parkedRecords = 200;
constexpr int staticCount = 256;
constexpr qdr::WeekSlot now{3, 20};
// Metres to nautical miles to degrees of latitude: 80 / 1852 / 60 is about 0.00072 degrees.
constexpr double spacingDeg = 80.0 / 1852.0 / 60.0;  // 80 m between stands

const std::vector<std::string> airlines{"KLM", "DLH", "BAW", "AFR", "EZY", "RYR", "UAL", "DAL", "FIN", "IBE"};
const std::vector<std::string> types{"A320", "B738", "A319", "E190", "B77W"};

qdr::LatLon lf_standPosition(int index) {
    // A grid of 16 rows with 32 stands each; index 33 is row 1, column 1. The factor 1.6 roughly
    // makes up for the shorter degree of longitude at 52.3 degrees north (1 / cos is about 1.64),
    // so columns lie about 78 m apart.
    return {52.30 + (index / 32) * spacingDeg, 4.76 + (index % 32) * spacingDeg * 1.6};
}

void lf_buildAirport() {
    // The fixed seed gives the same airport at every rebuild, so all iterations and both
    // percentages work on equal data.
    std::mt19937 random(42);
    qdr::gf_clearStands();
    for (int s = 0; s < standCount; ++s) {
        std::vector<qdr::StandOption> flights;
        for (int f = 0; f < flightsPerStand; ++f) {
            qdr::StandOption option;
            option.airline = airlines[random() % airlines.size()];
            option.type = types[random() % types.size()];
            // Numbered across the whole airport, so no two flights share a registration; parked
            // records use the prefix P and never match one.
            option.reg = fmt::format("R{}", s * flightsPerStand + f);
            option.callsign = fmt::format("{}{}", option.airline, 100 + s * flightsPerStand + f);
            if (f % 4 == 0) option.callsign2 = fmt::format("{}X", option.callsign);
            const int first = static_cast<int>(random() % 44);
            // The bound is drawn anew at each check: two slots are always set, a fifth is the
            // most. With first at 43 at most, the highest slot is 47.
            for (int h = first; h < first + 2 + static_cast<int>(random() % 4); ++h) option.hours.set(h);
            option.id = static_cast<uint32_t>(f + 1);
            option.day = 1 + static_cast<uint32_t>(random() % 7);
            option.real = f % 5 == 0 ? 0 : 1;
            flights.push_back(std::move(option));
        }
        qdr::Stand stand(fmt::format("S{}", s), std::move(flights), lf_standPosition(s), 0.0, 30.0, false, false,
                         false);
        stand.standId = s + 1;
        qdr::standList.push_back(std::move(stand));
    }
    // Published only once the list holds every stand with its id.
    qdr::gf_publishStands();
}

void lf_buildParkedTraffic() {
    qdr::trafficReader.parkedRecords.clear();
    for (int r = 0; r < parkedRecords; ++r) {
        qdr::ParkedTrafficRecord record;
        // Parked traffic takes the even stands, 0 to 398, and the static aircraft take the odd
        // ones, so the two never share a stand.
        const qdr::LatLon at = lf_standPosition(r * 2);
        record.latitude = at.lat;
        record.longitude = at.lon;
        record.trafficId = 0x480000 + static_cast<uint32_t>(r);
        record.airline = airlines[r % airlines.size()];
        record.type = types[r % types.size()];
        record.callsign = fmt::format("{}{}", record.airline, 9000 + r);
        record.registration = fmt::format("P{}", r);
        record.halfHourSlot = r % 10;
        record.standName = fmt::format("EHAM_S{}", r * 2);
        qdr::trafficReader.parkedRecords.push_back(std::move(record));
    }
}

// Static aircraft on every other stand: a third of them shown for parked traffic.
void lf_buildStatics() {
    qdr::staticAcList.clear();
    for (int i = 0; i < staticCount; ++i) {
        // Reads the stands, so lf_buildAirport must have run before.
        const qdr::Stand& stand = qdr::standList[static_cast<std::size_t>(i * 2 + 1)];
        const qdr::StandOption& flight = stand.options.front();
        qdr::TrafficAc head;
        head.airline = flight.airline;
        head.acType = flight.type;
        head.callsign = fmt::format("{}*", flight.callsign);
        head.origCallsign = flight.callsign;
        head.altCallsign = flight.callsign2;
        head.registration = flight.reg;
        head.trafficId = static_cast<uint32_t>(i + 1);
        qdr::StaticAc ac = qdr::initStaticAc(head, static_cast<uint32_t>(stand.standId), stand.latitude,
                                             stand.longitude, stand.heading, false);
        ac.simStatus = qdr::SimStatus::active;
        ac.objectId = 1000 + static_cast<uint32_t>(i);
        ac.parkOrigin = i % 3 == 0 ? 0 : 1;
        // Uses the id range of the parked records: i = 3 names the record with r = 3. Records end
        // at r = 199, so twins from i = 201 up name an id that no record carries.
        ac.twinTrafficId = ac.parkOrigin == 0 ? 0x480000 + static_cast<uint32_t>(i) : 0;
        // Spreads the slots over 13 to 20. The subtraction is unsigned, so now.halfHour must stay
        // at 7 or more or it wraps.
        ac.parkSlot = {now.day, now.halfHour - static_cast<uint32_t>(i % 8)};
        qdr::staticAcList.push_back(std::move(ac));
    }
}

void lf_settings(int32_t percentage) {
    qdr::MAX_FIT.value = 47;
    qdr::WEEK.value = true;
    qdr::PARK_SOFT.value = true;
    qdr::RT_PARKTRAFFIC_ONLY.value = false;
    qdr::MAX_PARK_SEL.value = 500;
    qdr::parking_percentage.value = percentage;
    qdr::weekSlotNow = now;
}

// Clears what the previous iteration left in the engine's global lists. Stands, parked records and
// static aircraft are not touched here; lf_measure renews those itself.
void lf_resetRun() {
    qdr::gf_abandonParkingRun();
    qdr::parkActionList.clear();
    qdr::removedStaticList.clear();
    qdr::keptStaticList.clear();
    qdr::parkedLiveList.clear();
    qdr::removeDeque.clear();
    qdr::trafficCallsignSet.clear();
    qdr::trafficIdSet.clear();
}

double lf_ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs both parts of a parking run and reports them.
template <typename Start>
void lf_measure(benchmark::State& state, bool withStatics, Start start) {
    hmor::bench::BenchFolder folder;
    lf_settings(static_cast<int32_t>(state.range(0)));
    double longestPart = 0.0;
    double worstRun = 0.0;
    for (auto _ : state) {
        // The rebuild is kept out of the benchmark's time; every iteration needs it because the
        // run works on global state.
        state.PauseTiming();
        lf_resetRun();
        lf_buildAirport();
        lf_buildParkedTraffic();
        if (withStatics) {
            lf_buildStatics();
        } else {
            qdr::staticAcList.clear();
        }
        state.ResumeTiming();
        // Own clock readings, because the library reports an average over the iterations while the
        // counters need the worst single run and the split between the parts.
        const auto t0 = std::chrono::steady_clock::now();
        start();
        const auto t1 = std::chrono::steady_clock::now();
        qdr::gf_finishParkingRunWith(true);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(qdr::parkActionList.data());
        // Parts of 3 ms and 5 ms count as a longest tick of 5 ms and a run of 8 ms; both maxima
        // are kept over all iterations.
        longestPart = std::max({longestPart, lf_ms(t1 - t0), lf_ms(t2 - t1)});
        worstRun = std::max(worstRun, lf_ms(t2 - t0));
    }
    state.counters["longest_tick_ms"] = longestPart;
    state.counters["worst_run_ms"] = worstRun;
    // The count from the last iteration alone, as lf_resetRun empties the list before each one.
    state.counters["additions"] = static_cast<double>(qdr::parkActionList.size());
}

void InitialFill(benchmark::State& state) {
    lf_measure(state, false, [] { qdr::lf_initialParkingFill(); });
}
// 50 %: the wanted count is reached early; 100 %: never, so every pass searches all 48 offsets.
BENCHMARK(InitialFill)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(20);

void PlanningRun(benchmark::State& state) {
    lf_measure(state, true, [] { qdr::gf_adjustParking(0); });
}
// The iteration count is fixed because the library would otherwise choose it by timed work alone,
// and the untimed rebuilds could make the benchmark very long.
BENCHMARK(PlanningRun)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
