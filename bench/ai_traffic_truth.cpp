// Live motion against the truth. Smooth truth tracks (tools/truth_tracks.h) are sampled as the
// live traffic service delivers real data (irregular times, ADS-B or multilateration noise,
// quantised altitudes and rates, missing values, spikes, parked wander, poor ground coverage),
// parsed as service records by the Traffic Reader, taken in by the engine's intake (the buffered
// start through the reader's own request against a local server), played by the engine tick
// with the emulated simulator creating and moving the object, and the played path compared
// with the truth, not with the samples (tools/truth_score.h). The aircraft database is the sample
// world's, so every
// type has its category and its real wingspan. Each case runs with three receiver seeds (eight
// for the parked ones); its figures are pooled over them (percentiles) or the worst of them.
// After the run the table is printed in Markdown with a legend of its columns.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "ai_traffic/creation_handover.h"
#include "ai_traffic/engine_hooks.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_tick.h"
#include "ai_traffic/traffic_ac.h"
#include "ai_traffic/traffic_intake.h"
#include "airports/airports_db.h"
#include "airports/park_airport.h"
#include "airports/stands.h"
#include "bench/bench_folder.h"
#include "bench/engine_world.h"
#include "bench/truth_cases.h"
#include "core/dbase.h"
#include "core/dbase_lookup.h"
#include "core/engine_shared.h"
#include "core/geometry.h"
#include "core/settings_keys.h"
#include "liveries/livery_data.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_driver.h"
#include "platform/emulation/sim_emulator.h"
#include "platform/simconnect.h"
#include "simlink/sim_client.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_queues.h"
#include "tests/ai_traffic/played_sample.h"
#include "tools/stream_encrypt.h"
#include "tools/test_http_server.h"
#include "tools/truth_score.h"
#include "tools/truth_tracks.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/rt_client.h"
#include "traffic_service/traffic_reader.h"

namespace qp = qdr::platform;
namespace ht = hmor::tools;
using qdr::LatLon;
using namespace hmor::bench;

namespace {

constexpr double t0 = 1718000000.0;
constexpr double latencyS = 1.0;   // from a fix's data time to its arrival
constexpr int64_t liveDelayTicks = 3000;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Truth time (s from the track's start) that tick k shows: fixes arrive latencyS after their
// data time and play 30 s after they arrive.
double lf_truthTime(int64_t tick) { return static_cast<double>(tick - liveDelayTicks) / 100.0 - latencyS; }
int64_t lf_arrivalTick(double time) { return std::llround((time + latencyS) * 100.0); }


struct Row {
    std::string name;
    std::string covers;
    std::map<std::string, double> values;
    bool landing = false;  // a touchdown is expected
    bool staysOnGround = false;
    bool liftsOff = false;
    bool phases = false;  // held to the phases' targets too
    bool rotorcraft = false;
};

const std::vector<std::string> columns{
    "objs",        "xt_air_p95_m", "xt_air_max_m", "xt_gnd_p95_m", "fit_gnd_p95_m", "xt_gnd_max_m", "hdg_str_p95",
    "hdg_turn_p95", "bank_str_max", "bank_max",    "alt_low_p95",  "alt_low_max",   "alt_max",      "td_m",
    "gnd_fly_s",   "gnd_clr_s",    "step_x_tick",  "spd_x_truth",  "t_off_med_s",  "t_off_max_s",   "vs_gnd_max",   "desc_max",
    "desc_bound",  "push_end_m",   "left_runs",    "left_s",       "stand_off_m",   "air_gnd_s",    "air_land_s",
    "tkof_land_s", "liftoff_s",    "sw_phase",     "nan"};

std::vector<Row>& lf_rows() {
    static std::vector<Row> rows;
    return rows;
}

// A livery for every type of the cases.
std::vector<qdr::LiveryData> lf_liveries() {
    std::vector<qdr::LiveryData> liveries;
    for (const auto& [airline, type] : std::vector<std::pair<std::string, std::string>>{
             {"KLM", "B738"}, {"DLH", "A320"}, {"KLM", "B744"}, {"ZZZ", "C172"}, {"ZZZ", "EC35"}, {"NJE", "C56X"}}) {
        qdr::LiveryData livery;
        livery.airl = airline;
        livery.type = type;
        livery.title = fmt::format("{} {} truth", airline, type);
        livery.rank = 1;
        liveries.push_back(livery);
    }
    return liveries;
}

// The sample world's aircraft database (types, categories and wingspans), the airports of the
// cases and the liveries; once per process.
void lf_prepareOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    static hmor::bench::BenchFolder folder;
    const std::filesystem::path plain = std::filesystem::path(HMOR_SOURCE_DIR) / "tools/sample_world/dbase.xml";
    qdr::tools::gf_encryptFile(plain, folder.path() / "dbase.enc");
    qdr::gf_clearDbase();
    if (!qdr::gf_readDbaseIn(folder.path())) std::abort();
    qdr::gf_buildLiveryTables(lf_liveries());
    qdr::LIGHT_AIRCRAFT.value.store(true);
    qdr::HELICOPTERS.value.store(true);
}

struct World {
    hmor::bench::EngineWorld engine;

    explicit World(const Case& c) : engine({park.lat + 0.03, park.lon - 0.05}, c.groundFt, static_cast<int32_t>(c.qnh)) {
        for (const auto& livery : lf_liveries()) qdr::platform::gf_simEmulator().installTitles({livery.title});
        qdr::airportTable = {{"EHAM", "AMS", park.lat, park.lon, c.parkFieldFt, 1},
                             {"EHRD", "RTM", remoteField.lat, remoteField.lon, fieldFt, 1},
                             {"EHLO", "", nearField.lat, nearField.lon, fieldFt, 1}};
        qdr::airportTable.insert(qdr::airportTable.end(), c.airports.begin(), c.airports.end());
        qdr::gf_setFieldSource(qdr::gf_airportFieldsNear);
        qdr::parkAirport.set(qdr::ParkAirportRecord{"EHAM", park.lat, park.lon, c.parkFieldFt});
        auto& reader = qdr::trafficReader;
        reader.qnh.store(static_cast<int32_t>(c.qnh));
        reader.parkElevation.set(c.parkFieldFt);
        reader.queryCentre.set(park);
        qdr::queryRangeNm.store(40.0);
        qdr::gf_clearStands();
        if (c.stand) {
            qdr::standList = {*c.stand};
            qdr::standList[0].standId = 1;
            qdr::gf_publishStands();
        }
        qdr::parkAirportLoaded = c.stand.has_value();
    }
    ~World() {
        qdr::gf_clearStands();
        qdr::parkAirportLoaded = false;
        qdr::gf_setFieldSource({});
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    void pump() const { engine.pump(); }
};

// ---------------------------------------------------------------- playing a case

struct Run {
    std::vector<ht::PlayedSample> played;
    std::vector<ht::ReceivedFix> fixes;
    int objects = 0;
    int64_t lastPlay = 0;
};

// The service records of the fixes, parsed by the Traffic Reader as a reply's arrays.
std::vector<qdr::TrafficRecord> lf_parsed(const Case& c, const std::vector<ht::ReceivedFix>& fixes) {
    auto& reader = qdr::trafficReader;
    reader.receivedTraffic.clear();
    const qdr::LiveParseContext context = reader.liveParseContext();
    for (const auto& fix : fixes) reader.processLine(ht::gf_serviceRecord(c.identity, fix, t0), context);
    std::vector<qdr::TrafficRecord> batch = std::move(reader.receivedTraffic);
    reader.receivedTraffic.clear();
    return batch;
}

// The buffered start: snapshots 10 s apart, the newest at `newest`, each with the last fix at or
// before its time, asked for by the Traffic Reader from a local server and handed to the engine
// through its installed receiver.
void lf_bufferedStart(const Case& c, const std::vector<ht::ReceivedFix>& fixes, double newest) {
    nlohmann::json data = nlohmann::json::object();
    for (int j = 0; j < c.bufferedSnapshots; ++j) {
        const double at = newest - 10.0 * j;
        nlohmann::json snapshot = nlohmann::json::object();
        const ht::ReceivedFix* last = nullptr;
        for (const auto& fix : fixes)
            if (fix.time <= at) last = &fix;
        if (last != nullptr) snapshot[fmt::format("{:06x}", c.identity.hexId)] = ht::gf_serviceRecord(c.identity, *last, t0);
        data[fmt::format("buffer_{}", j)] = snapshot;
    }
    const double oldest = newest - 10.0 * (c.bufferedSnapshots - 1);
    const nlohmann::json reply{{"status", 200}, {"rrl", 20}, {"data", data},
                               {"dataepoch", std::llround(t0 + newest)}, {"endepoch", std::llround(t0 + oldest)}};
    hmor::test::TestHttpServer server;
    server.enqueue("/v4/traffic", "locationtraffic", hmor::test::Reply::json(reply.dump()));
    qdr::RtServiceConfig config;
    config.apiHost = server.baseUrl();
    config.licenseKey = "BENCH";
    qdr::gf_setRtServiceConfig(config);
    auto& reader = qdr::trafficReader;
    reader.sessionGuid.set("GUID-BENCH");
    reader.rrl.store(20);
    qdr::gf_installEngineHooks();
    qdr::gf_openBufferedIntake();  // the buffered history goes in before the main loop runs
    qdr::ReaderEnd end;
    reader.receiveBuffered(end);
    qdr::gf_setTrafficHandOver(true);
    qdr::gf_removeEngineHooks();
    qdr::gf_setFieldSource(qdr::gf_airportFieldsNear);
    qdr::gf_setRtServiceConfig({});
}

Run lf_play(const Case& c) {
    Run run;
    World world(c);
    run.fixes = ht::gf_receive(c.truth, c.receiver);
    const auto& fixes = run.fixes;
    const uint32_t id = c.identity.hexId;
    const double bufferedNewest = 10.0 * (c.bufferedSnapshots - 1) + 1.0;
    std::size_t next = 0;
    bool bufferedDone = c.bufferedSnapshots == 0;
    if (!bufferedDone)
        while (next < fixes.size() && fixes[next].time <= bufferedNewest) ++next;
    const int64_t end = lf_arrivalTick(c.truth.duration()) + liveDelayTicks + 6000;
    uint32_t lastObject = 0;
    uint32_t lastMoved = 0;
    for (int64_t tick = 0; tick < end; ++tick) {
        if (!bufferedDone && tick >= lf_arrivalTick(bufferedNewest)) {
            lf_bufferedStart(c, fixes, bufferedNewest);
            bufferedDone = true;
        }
        while (next < fixes.size() && tick >= lf_arrivalTick(fixes[next].time)) {
            auto batch = lf_parsed(c, {fixes[next]});
            if (!batch.empty()) {
                run.lastPlay = tick + liveDelayTicks;
                qdr::gf_takeInTraffic(batch, 30);
            }
            ++next;
        }
        qdr::lf_handleAddingStack();
        const qdr::LiveAc* ac = qdr::gf_findLiveAc(id);
        if (ac != nullptr && ac->objectId != 0 && qdr::gf_objectMoved(*ac)) {
            // Before the motion first moves it, the object stands where it was created: the step
            // from there is the hand-over's.
            if (ac->objectId != lastMoved) {
                lastMoved = ac->objectId;
                if (const auto created = hmor::test::gf_objectBlock(*ac))
                    run.played.push_back(hmor::test::gf_playedSample(*ac, *created, tick - 1, lf_truthTime(tick - 1)));
            }
            std::lock_guard lock(qdr::simQueueMutex);
            for (const auto& command : *qdr::positionSendBuffer) {
                if (command.objectId != ac->objectId) continue;
                run.played.push_back(hmor::test::gf_playedSample(*ac, command.block, tick, lf_truthTime(tick)));
            }
        }
        if (ac != nullptr && ac->objectId != 0 && ac->objectId != lastObject) {
            lastObject = ac->objectId;
            ++run.objects;
        }
        qp::gf_simEmulator().advanceFrames(1);
        world.pump();
    }
    return run;
}

// ---------------------------------------------------------------- the table

// The steepest descent the aircraft may show (ft/min): as steep as its category climbs, or where
// its truth descends steeper, 1.3 times that descent (the motion follows a descent its data
// sustain up to a fifth steeper, to catch up with them, and the data's descent is measured
// within their steps and noise).
double lf_descentBoundFpm(const Case& c) {
    double truthSink = 0.0;
    for (const ht::TruthSample& s : c.truth.samples) truthSink = std::max(truthSink, -s.verticalRateFpm);
    return std::max(qdr::gf_categoryValues(qdr::gf_getSizeCategory(c.identity.type)).perCatA * 6000.0, truthSink * 1.3);
}

Row lf_row(const Case& c, const ht::TruthFigures& f) {
    Row row{c.name,
            c.covers,
            {},
            c.runway.has_value(),
            c.staysOnGround,
            c.liftsOff,
            c.phases,
            qdr::gf_getSizeCategory(c.identity.type) == qdr::acRotorcraft};
    auto& v = row.values;
    v["objs"] = f.objects;
    v["xt_air_p95_m"] = f.crossAirP95M;
    v["xt_air_max_m"] = f.crossAirMaxM;
    v["xt_gnd_p95_m"] = f.crossGroundP95M;
    v["fit_gnd_p95_m"] = f.fitGroundP95M;
    v["xt_gnd_max_m"] = f.crossGroundMaxM;
    v["hdg_str_p95"] = f.headingStraightP95Deg;
    v["hdg_turn_p95"] = f.headingTurnP95Deg;
    v["bank_str_max"] = f.bankStraightMaxDeg;
    v["bank_max"] = f.bankMaxDeg;
    v["alt_low_p95"] = f.altitudeLowP95Ft;
    v["alt_low_max"] = f.altitudeLowMaxFt;
    v["alt_max"] = f.altitudeMaxFt;
    v["td_m"] = f.touchdownM;
    v["gnd_fly_s"] = f.groundWhileFlyingS;
    v["gnd_clr_s"] = f.groundWhileClearS;
    v["step_x_tick"] = f.stepTicks;
    v["spd_x_truth"] = f.speedRatio;
    v["t_off_med_s"] = f.timeOffsetMedianS;
    v["t_off_max_s"] = f.timeOffsetMaxS;
    v["vs_gnd_max"] = f.groundVsMaxFpm;
    v["desc_max"] = f.descentMaxFpm;
    v["desc_bound"] = lf_descentBoundFpm(c);
    v["push_end_m"] = f.pushBackEndM;
    v["left_runs"] = c.stand ? f.leftRuns : nan;
    v["left_s"] = f.leftS;
    v["stand_off_m"] = f.standOffM;
    v["air_gnd_s"] = f.airWhileGroundS;
    v["air_land_s"] = f.airAfterLandingS;
    v["tkof_land_s"] = f.takeOffAfterLandingS;
    v["liftoff_s"] = f.liftOffS;
    v["sw_phase"] = f.switchesPerPhase;
    v["nan"] = f.nan;
    return row;
}

void lf_runCase(benchmark::State& state, const std::function<Case()>& make) {
    lf_prepareOnce();
    const Case base = make();
    for (auto _ : state) {
        ht::ScoreCase scoreCase;
        scoreCase.truth = &base.truth;
        scoreCase.runway = base.runway;
        if (base.stand) scoreCase.stand = LatLon{base.stand->latitude, base.stand->longitude};
        scoreCase.groundFt = base.groundFt;
        ht::TruthScore score(scoreCase);
        for (int i = 0; i < base.runs; ++i) {
            Case c = base;
            c.receiver.seed = base.receiver.seed + 1000u * static_cast<uint32_t>(i);
            if (!base.qnhs.empty()) {
                c.qnh = base.qnhs[static_cast<std::size_t>(i) % base.qnhs.size()];
                c.receiver.qnh = c.qnh;
            }
            const Run run = lf_play(c);
            score.addRun(run.played, run.fixes, run.lastPlay, run.objects);
        }
        Row row = lf_row(base, score.figures());
        for (const auto& column : columns) state.counters[column] = row.values[column];
        state.SetLabel(base.covers);
        lf_rows().push_back(std::move(row));
    }
}

// The ground rows against their targets: never in the air while the truth stands or taxis, one
// object, steps within 3 ticks, a parked aircraft never off its stand; a lift-off in the air
// within 5 s of the truth's climbing past 50 ft, low flight within 100 ft, a touchdown within 300 m,
// a helicopter of the phase rows on the ground at most 5 s while its truth flies more than 15 ft
// up, and no descent steeper than its category's bound (within a foot a minute: the sums of the
// ticks' steps round).
void lf_printMissedGroundTargets() {
    std::string missed;
    for (const Row& row : lf_rows()) {
        if (!row.staysOnGround && !row.liftsOff) continue;
        const auto& v = row.values;
        bool ok = v.at("objs") == 1.0 && v.at("step_x_tick") < 3.0;
        // A phase row may stand in the air a moment while its truth stands (a hover-taxi shown
        // hovering), never once it has landed; every other row never does.
        if (row.phases) {
            ok = ok && v.at("air_gnd_s") <= 5.0 && v.at("air_land_s") == 0.0 && v.at("tkof_land_s") == 0.0 &&
                 v.at("sw_phase") <= 1.0 && (std::isnan(v.at("liftoff_s")) || std::fabs(v.at("liftoff_s")) <= 5.0);
        } else {
            ok = ok && v.at("air_gnd_s") == 0.0;
        }
        if (row.staysOnGround && !std::isnan(v.at("left_runs"))) ok = ok && v.at("left_runs") == 0.0;
        // A row that never flies low (a descent that levels off high) has no low-flight figure.
        const double lowMax = v.at("alt_low_max");
        if (row.liftsOff) ok = ok && v.at("gnd_fly_s") <= 5.0 && (std::isnan(lowMax) || lowMax < (row.phases ? 120.0 : 100.0));
        // A helicopter sets down where its data do, not while they still fly clear of the ground.
        if (row.phases && row.rotorcraft) ok = ok && v.at("gnd_clr_s") <= 5.0;
        if (row.liftsOff && row.landing) ok = ok && std::fabs(v.at("td_m")) <= 300.0;
        if (row.liftsOff && !std::isnan(v.at("desc_max"))) ok = ok && v.at("desc_max") <= v.at("desc_bound") + 1.0;
        if (!ok) missed += fmt::format(" {}", row.name);
    }
    fmt::print("\nGround rows that miss their targets:{}\n", missed.empty() ? " none" : missed);
}

}  // namespace

int main(int argc, char** argv) {
    for (const auto& [name, make] : hmor::bench::gf_truthCases()) {
        benchmark::RegisterBenchmark(fmt::format("BM_Truth/{}", name).c_str(), [make](benchmark::State& state) {
            lf_runCase(state, make);
        })->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The table to paste into a note: "-" where a figure does not apply.
    std::string header = "| case | shows |";
    std::string rule = "|---|---|";
    for (const auto& column : columns) {
        header += fmt::format(" {} |", column);
        rule += "---:|";
    }
    fmt::print("\n{}\n{}\n", header, rule);
    for (const Row& row : lf_rows()) {
        std::string line = fmt::format("| {} | {} |", row.name, row.covers);
        for (const auto& column : columns) {
            const double value = row.values.at(column);
            if (std::isnan(value) && column == "td_m" && row.landing) {
                line += " none |";  // it never touched down
            } else if (std::isnan(value)) {
                line += " - |";
            } else if (column == "objs" || column == "nan") {
                line += fmt::format(" {:.0f} |", value);
            } else {
                line += fmt::format(" {:.1f} |", value);
            }
        }
        fmt::print("{}\n", line);
    }
    fmt::print("\n{}\n",
               "objs: objects created for the aircraft. xt_air / xt_gnd: metres from the played position to the truth's "
               "path in the air / on the ground on straight parts (max: also in corners). fit_gnd: a line fitted over all "
               "fixes of each straight taxi leg, against the truth's. hdg_str / hdg_turn: degrees "
               "between the nose and the direction of the played motion on straight parts / in turns. bank_str_max / "
               "bank_max: degrees of bank on straight legs / anywhere in the air. alt_low: feet from the truth's altitude "
               "below 1000 ft above the field; alt_max: at any height. td_m: metres along the runway from the truth's "
               "touchdown (negative short of it; none: no touchdown). gnd_fly_s / gnd_clr_s: seconds on the ground while the truth flies "
               "more than 50 ft / 15 ft up, at the data time the tick shows. step_x_tick: the largest step of one tick in ticks "
               "of travel at the truth's top speed. spd_x_truth: the played speed over a second against the truth's, in "
               "the air. t_off_med_s / t_off_max_s: the median (negative: behind) / the most seconds the played aircraft is "
               "ahead of or behind the truth at its data time, in the air. vs_gnd_max: ft/min shown on the ground. desc_max / "
               "desc_bound: the steepest played descent over a second in the air / the category's bound, or 1.3 times the truth's steepest descent where steeper (ft/min). push_end_m: where the push-back ended from the truth's "
               "end. left_runs / left_s: runs in which the aircraft left its stand / the earliest time it did (s after "
               "the start). stand_off_m: the farthest from the stand while the truth stood on it. air_gnd_s: seconds in "
               "the air while the truth stands or taxis (on the ground below 40 kt), at the data time the tick shows. air_land_s / tkof_land_s: seconds in the "
               "air / in the take-off state after the aircraft is down from a landing of the truth (until the truth leaves "
               "the ground again: while it stands or taxis). liftoff_s: the played "
               "lift-off against the truth's (negative: early). sw_phase: the most switches between the ground and the air "
               "within one phase of the truth. nan: values that are "
               "not numbers. Figures are taken while data comes in (the data's last play time).");
    lf_printMissedGroundTargets();
    return 0;
}
