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

#include "ai_traffic/engine_hooks.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_tick.h"
#include "ai_traffic/traffic_intake.h"
#include "airports/airports_db.h"
#include "airports/park_airport.h"
#include "airports/stands.h"
#include "bench/bench_folder.h"
#include "bench/engine_world.h"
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

namespace {

constexpr double t0 = 1718000000.0;
constexpr LatLon park{52.3086, 4.7639};
constexpr double fieldFt = -11.0;  // the emulated world is flat: every field lies at this height
constexpr double latencyS = 1.0;   // from a fix's data time to its arrival
constexpr int64_t liveDelayTicks = 3000;
constexpr double metresPerNm = 1852.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Truth time (s from the track's start) that tick k shows: fixes arrive latencyS after their
// data time and play 30 s after they arrive.
double lf_truthTime(int64_t tick) { return static_cast<double>(tick - liveDelayTicks) / 100.0 - latencyS; }
int64_t lf_arrivalTick(double time) { return std::llround((time + latencyS) * 100.0); }

// ---------------------------------------------------------------- the world

const ht::Runway parkRunway{ht::gf_travel(park, 90.0, 1.0), 270.0, fieldFt};
// An airport 25 nm from the park airport, in the airports database but without a park file.
const LatLon remoteField = ht::gf_travel(park, 200.0, 25.0);
const ht::Runway remoteRunway{ht::gf_travel(remoteField, 60.0, 0.8), 240.0, fieldFt};
const LatLon standAt = ht::gf_travel(park, 0.0, 0.5);
// An airport 6 nm from the park airport; the park airport lies 174 ft higher in its case.
const LatLon nearField = ht::gf_travel(park, 200.0, 6.0);
const ht::Runway nearRunway{ht::gf_travel(nearField, 60.0, 0.8), 240.0, fieldFt};

struct Case {
    Case(std::string name_, std::string covers_, ht::TrackIdentity identity_, ht::ReceiverOptions receiver_)
        : name(std::move(name_)), covers(std::move(covers_)), identity(std::move(identity_)),
          receiver(std::move(receiver_)) {}

    std::string name;
    std::string covers;  // what the row shows
    ht::TrackIdentity identity;
    ht::TruthTrack truth;
    ht::ReceiverOptions receiver;
    std::optional<ht::Runway> runway;     // a landing: its touchdown is compared
    std::optional<qdr::Stand> stand;      // the park airport's stand the aircraft stands on
    double parkFieldFt = fieldFt;         // the park airport's elevation (the ground lies at fieldFt)
    double qnh = 1013.0;
    int bufferedSnapshots = 0;            // the first snapshots, 10 s apart, as a buffered reply
    int runs = 3;                         // each with its own seed of the receiver
};

struct Row {
    std::string name;
    std::string covers;
    std::map<std::string, double> values;
    bool landing = false;  // a touchdown is expected
};

const std::vector<std::string> columns{
    "objs",        "xt_air_p95_m", "xt_air_max_m", "xt_gnd_p95_m", "fit_gnd_p95_m", "xt_gnd_max_m", "hdg_str_p95",
    "hdg_turn_p95", "bank_str_max", "bank_max",    "alt_low_p95",  "alt_low_max",   "alt_max",      "td_m",
    "gnd_fly_s",   "step_x_tick",  "spd_x_truth",  "t_off_med_s",  "t_off_max_s",   "vs_gnd_max",   "push_end_m",
    "left_runs",   "left_s",       "stand_off_m",  "nan"};

std::vector<Row>& lf_rows() {
    static std::vector<Row> rows;
    return rows;
}

// A livery for every type of the cases.
std::vector<qdr::LiveryData> lf_liveries() {
    std::vector<qdr::LiveryData> liveries;
    for (const auto& [airline, type] : std::vector<std::pair<std::string, std::string>>{
             {"KLM", "B738"}, {"DLH", "A320"}, {"KLM", "B744"}, {"ZZZ", "C172"}, {"ZZZ", "EC35"}}) {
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

    explicit World(const Case& c) : engine({park.lat + 0.03, park.lon - 0.05}, fieldFt, static_cast<int32_t>(c.qnh)) {
        for (const auto& livery : lf_liveries()) qdr::platform::gf_simEmulator().installTitles({livery.title});
        qdr::airportTable = {{"EHAM", "AMS", park.lat, park.lon, c.parkFieldFt, 1},
                             {"EHRD", "RTM", remoteField.lat, remoteField.lon, fieldFt, 1},
                             {"EHLO", "", nearField.lat, nearField.lon, fieldFt, 1}};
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
    int32_t code = 0;
    reader.receiveBuffered(code);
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
        if (ac != nullptr && ac->objectId != 0 && ac->simStatus == qdr::SimStatus::active) {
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

Row lf_row(const Case& c, const ht::TruthFigures& f) {
    Row row{c.name, c.covers, {}, c.runway.has_value()};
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
    v["step_x_tick"] = f.stepTicks;
    v["spd_x_truth"] = f.speedRatio;
    v["t_off_med_s"] = f.timeOffsetMedianS;
    v["t_off_max_s"] = f.timeOffsetMaxS;
    v["vs_gnd_max"] = f.groundVsMaxFpm;
    v["push_end_m"] = f.pushBackEndM;
    v["left_runs"] = c.stand ? f.leftRuns : nan;
    v["left_s"] = f.leftS;
    v["stand_off_m"] = f.standOffM;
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
        scoreCase.groundFt = fieldFt;
        ht::TruthScore score(scoreCase);
        for (int i = 0; i < base.runs; ++i) {
            Case c = base;
            c.receiver.seed = base.receiver.seed + 1000u * static_cast<uint32_t>(i);
            const Run run = lf_play(c);
            score.addRun(run.played, run.fixes, run.lastPlay, run.objects);
        }
        Row row = lf_row(base, score.figures());
        for (const auto& column : columns) state.counters[column] = row.values[column];
        state.SetLabel(base.covers);
        lf_rows().push_back(std::move(row));
    }
}

// ---------------------------------------------------------------- the cases

ht::TrackIdentity lf_airliner(const std::string& type = "A320") {
    ht::TrackIdentity id;
    id.hexId = 0x3c6752;
    id.type = type;
    id.callsign = type == "A320" ? "DLH4RT" : (type == "B744" ? "KLM685" : "KLM1701");
    id.registration = type == "A320" ? "D-AITR" : (type == "B744" ? "PH-BTR" : "PH-BTX");
    id.emitterCategory = type == "B744" ? "A5" : "A3";
    return id;
}

// A final approach of an airliner from `nm` out on the runway's centreline at the glide height.
ht::TruthTrack lf_approach(const ht::Runway& runway, double nm, double exitKt = 25.0) {
    const LatLon start = ht::gf_travel(runway.threshold, runway.headingDeg + 180.0, nm);
    const double altitude = runway.elevationFt + (nm * metresPerNm + runway.touchdownM) * 0.05240777928 * 3.2808;
    ht::TruthBuilder b(start, runway.headingDeg, 160.0, altitude, false);
    b.land(runway, 140.0, exitKt);
    return b.track();
}

// The time at which the truth is `nm` before the runway's threshold.
double lf_timeAtDistance(const ht::TruthTrack& truth, const ht::Runway& runway, double nm) {
    for (const auto& s : truth.samples)
        if (qdr::gf_distanceNM(s.position, runway.threshold) <= nm) return s.time;
    return truth.duration();
}

ht::ReceiverOptions lf_adsb(uint32_t seed, double noiseM, bool trueHeading = true) {
    ht::ReceiverOptions r;
    r.seed = seed;
    r.noiseAirM = noiseM;
    r.noiseGroundM = std::min(noiseM, 6.0);
    r.trueHeading = trueHeading;
    r.missingRateChance = 0.03;
    return r;
}

Case lf_helicopter() {
    Case c{"heli 500 ft", "low level flight", {}, lf_adsb(11, 8.0, false)};
    c.identity = {0x484f10, "PHHLC", "EC35", "PH-HLC", "EHAM", "EHAM", "A7"};
    ht::TruthBuilder b(ht::gf_travel(park, 180.0, 4.0), 90.0, 100.0, fieldFt + 500.0, false, ht::gf_lightLimits());
    b.fly(60.0).turnTo(0.0).fly(30.0, 3.0).fly(60.0).fly(60.0, -2.0).fly(90.0).fly(45.0, 2.0).fly(60.0);
    c.truth = b.track();
    return c;
}

Case lf_circuit() {
    Case c{"C172 circuit", "low approach, landing", {}, lf_adsb(12, 8.0, false)};
    c.identity = {0x484f11, "PHTRU", "C172", "PH-TRU", "EHAM", "EHAM", "A1"};
    // Downwind north of the runway, eastbound at 1000 ft, the base turn and a descending base
    // leg, then the final to the west.
    const LatLon start = ht::gf_travel(ht::gf_travel(parkRunway.threshold, 270.0, 1.2), 0.0, 1.3);
    ht::TruthBuilder b(start, 90.0, 90.0, fieldFt + 1000.0, false, ht::gf_lightLimits());
    b.fly(90.0).turnTo(180.0).fly(20.0, 0.0, -700.0, 75.0);
    b.land(parkRunway, 70.0, 15.0);
    c.truth = b.track();
    c.runway = parkRunway;
    return c;
}

Case lf_remoteLanding() {
    Case c{"A320 lands 25 nm away", "approach away from the park airport", lf_airliner(), lf_adsb(13, 10.0)};
    c.truth = lf_approach(remoteRunway, 10.0);
    c.runway = remoteRunway;
    return c;
}

Case lf_ils(const std::string& name, const std::string& covers, ht::ReceiverOptions receiver, double qnh = 1013.0) {
    Case c{name, covers, lf_airliner(), std::move(receiver)};
    c.truth = lf_approach(parkRunway, 10.0);
    c.runway = parkRunway;
    c.qnh = qnh;
    c.receiver.qnh = qnh;
    return c;
}

Case lf_ilsAdsb15() { return lf_ils("A320 ILS ADS-B 15 m", "noisy approach", lf_adsb(14, 15.0)); }

Case lf_ilsMlat() {
    ht::ReceiverOptions r;
    r.seed = 15;
    r.source = ht::DataSource::mlat;
    r.noiseAirM = 30.0;
    r.noiseGroundM = 20.0;
    r.missingRateChance = 0.1;
    return lf_ils("A320 ILS MLAT 30 m", "noisy approach (MLAT)", r);
}

Case lf_ilsNoAltitude(double nm) {
    Case c = lf_ils(fmt::format("A320 no altitude at {:.1f} nm", nm), "record without altitude on final", lf_adsb(16, 10.0));
    c.receiver.missingAltitudeAt = {lf_timeAtDistance(c.truth, parkRunway, nm)};
    return c;
}

Case lf_ilsSpikes() {
    Case c = lf_ils("A320 altitude spikes", "single-record altitude spikes", lf_adsb(17, 10.0));
    c.receiver.minIntervalS = 6.0;  // far enough apart that no spike is thinned out as adding nothing
    // A spike of thousands of feet on final (the approach has begun), smaller ones before and after.
    c.receiver.spikeAt = {{lf_timeAtDistance(c.truth, parkRunway, 7.0), 300.0},
                          {lf_timeAtDistance(c.truth, parkRunway, 5.0), 25700.0},
                          {lf_timeAtDistance(c.truth, parkRunway, 3.0), 300.0}};
    return c;
}

Case lf_ils100(double qnh) {
    ht::ReceiverOptions r = lf_adsb(18, 10.0);
    r.altitudeStepFt = 100.0;
    return lf_ils(fmt::format("A320 100 ft steps QNH {:.0f}", qnh), "equal altitudes on final", r, qnh);
}

Case lf_holding() {
    Case c{"B744 holding, roll data", "bank limit, real turns", lf_airliner("B744"), lf_adsb(19, 10.0)};
    c.receiver.roll = true;
    ht::TruthBuilder b(ht::gf_travel(park, 270.0, 15.0), 90.0, 230.0, 8000.0, false);
    for (int lap = 0; lap < 2; ++lap) b.fly(60.0).turnTo(270.0).fly(60.0).turnTo(90.0);
    c.truth = b.track();
    return c;
}

Case lf_taxi() {
    Case c{"B738 taxi 90° corners, 8 m", "taxi corners, ground jitter", lf_airliner("B738"), lf_adsb(20, 8.0, false)};
    c.receiver.noiseGroundM = 8.0;
    const LatLon start = ht::gf_travel(park, 45.0, 0.8);
    ht::TruthBuilder b(start, 0.0, 0.0, fieldFt, true);
    b.stand(5.0).taxi({ht::gf_offsetMetres(start, 0.0, 400.0), ht::gf_offsetMetres(start, 300.0, 400.0),
                       ht::gf_offsetMetres(start, 300.0, 100.0), ht::gf_offsetMetres(start, 700.0, 100.0)},
                      15.0, 25.0);
    b.stand(20.0);
    c.truth = b.track();
    return c;
}

Case lf_taxiGaps() {
    Case c{"B738 taxi, 65 s gap, frozen fixes", "ground gaps, catch-up hops", lf_airliner("B738"), lf_adsb(21, 5.0, false)};
    c.receiver.freezeChance = 0.12;
    const LatLon start = ht::gf_travel(park, 135.0, 0.8);
    ht::TruthBuilder b(start, 0.0, 0.0, fieldFt, true);
    b.stand(5.0).taxi({ht::gf_offsetMetres(start, 0.0, 900.0), ht::gf_offsetMetres(start, 600.0, 900.0)}, 15.0, 30.0);
    b.stand(20.0);
    c.truth = b.track();
    c.receiver.silences = {{60.0, 125.0}};
    return c;
}

qdr::Stand lf_stand(double radiusM) {
    return qdr::Stand("S1", {}, standAt, 0.0, radiusM, false, false, false);
}

Case lf_parked(const std::string& name, const std::string& covers, ht::ReceiverOptions receiver) {
    Case c{name, covers, lf_airliner("B738"), std::move(receiver)};
    ht::TruthBuilder b(standAt, 0.0, 0.0, fieldFt, true);
    b.stand(15.0 * 60.0);
    c.truth = b.track();
    c.stand = lf_stand(24.0);
    c.runs = 8;  // whether noise moves it off its stand is a matter of chance
    return c;
}

Case lf_parkedNoise(double noiseM) {
    ht::ReceiverOptions r = lf_adsb(22 + static_cast<uint32_t>(noiseM), noiseM);
    r.noiseGroundM = noiseM;
    return lf_parked(fmt::format("B738 parked 15 min, {:.0f} m", noiseM), "parked noise", r);
}

Case lf_parkedMlat() {
    ht::ReceiverOptions r;
    r.seed = 40;
    r.source = ht::DataSource::mlat;
    r.noiseGroundM = 20.0;
    r.groundJumpChance = 0.3;
    return lf_parked("B738 parked 15 min, MLAT jumps", "parked MLAT noise", r);
}

Case lf_pushBack() {
    Case c{"B738 push-back, course only", "push-back side", lf_airliner("B738"), lf_adsb(41, 3.0, false)};
    c.receiver.noiseGroundM = 3.0;
    c.receiver.maxIntervalS = 5.0;
    ht::TruthBuilder b(standAt, 0.0, 0.0, fieldFt, true);
    // Tail first 40 m south, then the tail swung to the south-east (the nose to the north-west).
    b.stand(120.0).taxi({ht::gf_offsetMetres(standAt, 0.0, -40.0), ht::gf_offsetMetres(standAt, 40.0, -80.0)}, 3.0, 35.0, true);
    b.stand(30.0);
    const LatLon pushed = b.last().position;
    b.taxi({ht::gf_offsetMetres(pushed, -30.0, 30.0), ht::gf_offsetMetres(pushed, -330.0, 30.0)}, 12.0, 30.0);
    c.truth = b.track();
    c.stand = lf_stand(24.0);
    return c;
}

Case lf_buffered(int snapshots) {
    Case c{fmt::format("B738 buffered start {} x 10 s", snapshots), "buffered start spacing", lf_airliner("B738"),
           lf_adsb(42, 10.0)};
    ht::TruthBuilder b(ht::gf_travel(park, 250.0, 20.0), 60.0, 300.0, 6000.0, false);
    b.fly(180.0);
    c.truth = b.track();
    c.bufferedSnapshots = snapshots;
    return c;
}

// The same approach at three QNHs: the touchdowns must agree.
Case lf_ilsQnh(double qnh) {
    return lf_ils(fmt::format("A320 ILS QNH {:.0f}", qnh), "every altitude corrected for the QNH", lf_adsb(43, 10.0), qnh);
}

Case lf_slowHelicopterGap() {
    Case c{"heli 30 kt at 500 ft, 60 s gap", "slow low flight, gap", {}, lf_adsb(44, 8.0, false)};
    c.identity = {0x484f12, "PHHLD", "EC35", "PH-HLD", "EHAM", "EHAM", "A7"};
    ht::TruthBuilder b(ht::gf_travel(park, 180.0, 1.5), 90.0, 30.0, fieldFt + 500.0, false, ht::gf_lightLimits());
    b.fly(60.0, 3.0).fly(180.0).fly(30.0, -3.0);
    c.truth = b.track();
    c.receiver.silences = {{95.0, 150.0}};
    return c;
}

Case lf_levelGap() {
    Case c{"A320 level at 1500 ft, 50 s gap", "approach ends when level", lf_airliner(), lf_adsb(45, 10.0)};
    ht::TruthBuilder b(ht::gf_travel(park, 90.0, 9.0), 270.0, 180.0, 2500.0, false);
    b.fly(60.0, 0.0, -1000.0).fly(120.0);
    c.truth = b.track();
    c.receiver.silences = {{80.0, 130.0}};
    return c;
}

Case lf_lowerFieldNearby() {
    Case c{"A320 lands 6 nm away, 174 ft lower", "landing field the data lead to", lf_airliner(), lf_adsb(46, 10.0)};
    c.truth = lf_approach(nearRunway, 6.0);
    c.runway = nearRunway;
    c.parkFieldFt = fieldFt + 174.0;
    return c;
}

Case lf_goAround() {
    Case c{"A320 go-around at 40 ft", "go-around from the flare", lf_airliner(), lf_adsb(47, 10.0)};
    ht::TruthLimits limits;
    limits.verticalAccelFpmS = 150.0;
    ht::TruthBuilder b(ht::gf_travel(parkRunway.threshold, 90.0, 3.0), 270.0, 140.0, fieldFt + 1002.0, false, limits);
    b.fly(78.0, 0.0, -740.0).fly(60.0, 0.0, 1500.0);
    c.truth = b.track();
    return c;
}

Case lf_touchAndGo() {
    Case c{"C172 touch-and-go", "climb after a touch-and-go", {}, lf_adsb(48, 8.0, false)};
    c.identity = {0x484f13, "PHTRV", "C172", "PH-TRV", "EHAM", "EHAM", "A1"};
    ht::TruthBuilder b(ht::gf_travel(parkRunway.threshold, 90.0, 1.5), 270.0, 70.0, fieldFt + 480.0, false,
                       ht::gf_lightLimits());
    b.land(parkRunway, 70.0, 55.0, 3.0).fly(90.0, 0.0, 700.0, 75.0);
    c.truth = b.track();
    return c;
}

Case lf_departure() {
    Case c{"B738 departure, fixes 5-10 s", "take-off roll with its data", lf_airliner("B738"), lf_adsb(49, 5.0, false)};
    c.receiver.minIntervalS = 5.0;
    c.receiver.pairChance = 0.0;
    const LatLon start = ht::gf_travel(park, 90.0, 0.6);
    ht::TruthBuilder b(start, 0.0, 0.0, fieldFt, true);
    b.stand(10.0).taxi({ht::gf_offsetMetres(start, 0.0, 300.0), ht::gf_offsetMetres(start, -100.0, 300.0)}, 15.0, 30.0);
    b.stand(20.0).takeOff(150.0, 2000.0).fly(90.0, 0.0, 2000.0);
    c.truth = b.track();
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::pair<const char*, Case (*)()>> cases{
        {"Heli500ft", lf_helicopter},
        {"C172Circuit", lf_circuit},
        {"A320Remote25nm", lf_remoteLanding},
        {"A320IlsAdsb15m", lf_ilsAdsb15},
        {"A320IlsMlat30m", lf_ilsMlat},
        {"A320NoAltitudeOnFinal", [] { return lf_ilsNoAltitude(1.5); }},
        {"A320AltitudeSpikes", lf_ilsSpikes},
        {"A320Steps100ftQnh1013", [] { return lf_ils100(1013.0); }},
        {"A320Steps100ftQnh1020", [] { return lf_ils100(1020.0); }},
        {"B744Holding", lf_holding},
        {"B738TaxiCorners8m", lf_taxi},
        {"B738TaxiGaps", lf_taxiGaps},
        {"B738Parked6m", [] { return lf_parkedNoise(6.0); }},
        {"B738Parked10m", [] { return lf_parkedNoise(10.0); }},
        {"B738ParkedMlat", lf_parkedMlat},
        {"B738PushBackCourseOnly", lf_pushBack},
        {"B738BufferedStart", [] { return lf_buffered(4); }},
        {"B738BufferedStart40s", [] { return lf_buffered(5); }},
        {"A320IlsQnh1000", [] { return lf_ilsQnh(1000.0); }},
        {"A320IlsQnh1013", [] { return lf_ilsQnh(1013.0); }},
        {"A320IlsQnh1030", [] { return lf_ilsQnh(1030.0); }},
        {"A320NoAltitude05nm", [] { return lf_ilsNoAltitude(0.5); }},
        {"Heli30ktGap", lf_slowHelicopterGap},
        {"A320LevelGap", lf_levelGap},
        {"A320LowerFieldNearby", lf_lowerFieldNearby},
        {"A320GoAround40ft", lf_goAround},
        {"C172TouchAndGo", lf_touchAndGo},
        {"B738Departure", lf_departure},
    };
    for (const auto& [name, make] : cases) {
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
               "touchdown (negative short of it; none: no touchdown). gnd_fly_s: seconds on the ground where the truth flies "
               "more than 50 ft up. step_x_tick: the largest step of one tick in ticks "
               "of travel at the truth's top speed. spd_x_truth: the played speed over a second against the truth's, in "
               "the air. t_off_med_s / t_off_max_s: the median (negative: behind) / the most seconds the played aircraft is "
               "ahead of or behind the truth at its data time, in the air. vs_gnd_max: ft/min shown on the ground. push_end_m: where the push-back ended from the truth's "
               "end. left_runs / left_s: runs in which the aircraft left its stand / the earliest time it did (s after "
               "the start). stand_off_m: the farthest from the stand while the truth stood on it. nan: values that are "
               "not numbers. Figures are taken while data comes in (the data's last play time).");
    return 0;
}
