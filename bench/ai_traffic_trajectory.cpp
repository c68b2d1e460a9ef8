// Trajectory quality of the live motion: synthetic tracks played through the engine's chain
// (the intake with its 30 s delay, the engine tick, the emulated simulator creating, finding and
// activating the object, one frame per tick) and the position blocks sent for the object
// compared with the positions received. Per track: the largest distance between the played
// position and the received one at its play tick, the cross-track error against the received
// polyline (largest and 95th percentile), the earliest and latest passing of a received position
// against its play tick, the largest step of one tick against one tick at the data's speed, the
// sink rate at touchdown and the count of values that are not numbers.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_tick.h"
#include "ai_traffic/traffic_intake.h"
#include "airports/stands.h"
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
#include "traffic_service/reader_inputs.h"

namespace qp = qdr::platform;
using qdr::LatLon;

namespace {

constexpr double t0 = 1718000000.0;
constexpr LatLon centre{52.30, 4.76};
constexpr double fieldElevationFt = -11.0;

// One received position.
struct Fix {
    double time = 0.0;
    LatLon position;
    double altitudeFt = 0.0;  // 0 on the ground
    double speedKt = 0.0;
    double trackDeg = 0.0;
    double verticalRateFpm = 0.0;
};

// A part of a flight: its length, turn rate, vertical rate and change of speed per second.
struct Leg {
    double seconds;
    double turnDegPerS = 0.0;
    double rateFpm = 0.0;
    double accelKtPerS = 0.0;
};

LatLon lf_travel(const LatLon& from, double bearingDeg, double distanceNm) {
    return qdr::gf_destination(from, bearingDeg * qdr::degToRad, distanceNm * qdr::feetPerNm);
}

// Flies the legs in steps of 0.5 s and keeps a fix every `every` seconds.
std::vector<Fix> lf_fly(LatLon position, double heading, double speed, double altitude, const std::vector<Leg>& legs,
                        double every) {
    std::vector<Fix> fixes;
    double t = 0.0;
    double nextFix = 0.0;
    for (const Leg& leg : legs) {
        for (double s = 0.0; s < leg.seconds - 1e-9; s += 0.5) {
            if (t >= nextFix - 1e-9) {
                fixes.push_back({t0 + t, position, altitude, speed, heading, leg.rateFpm});
                nextFix += every;
            }
            position = lf_travel(position, heading, speed * 0.5 / 3600.0);
            heading = std::fmod(heading + leg.turnDegPerS * 0.5 + 360.0, 360.0);
            altitude += leg.rateFpm * 0.5 / 60.0;
            speed += leg.accelKtPerS * 0.5;
            t += 0.5;
        }
    }
    fixes.push_back({t0 + t, position, altitude, speed, heading, legs.back().rateFpm});
    return fixes;
}

// A 3-degree approach at 140 kt from 6 nm east of the field, touchdown, the roll-out.
std::vector<Fix> lf_approach() {
    std::vector<Fix> fixes;
    const LatLon field = centre;
    double distance = 6.0;
    double t = t0;
    while (distance > 0.0) {
        fixes.push_back({t, lf_travel(field, 90.0, distance), fieldElevationFt + distance * 318.4, 140.0, 270.0, -743.0});
        distance -= 140.0 * 5.0 / 3600.0;
        t += 5.0;
    }
    LatLon position = lf_travel(field, 270.0, -distance);
    for (double speed : {130.0, 110.0, 90.0, 70.0, 50.0, 35.0, 25.0, 20.0}) {
        fixes.push_back({t, position, 0.0, speed, 270.0, 0.0});
        position = lf_travel(position, 270.0, speed * 5.0 / 3600.0);
        t += 5.0;
    }
    return fixes;
}

std::vector<Fix> lf_withGap(double gapSeconds) {
    auto fixes = lf_fly(lf_travel(centre, 270.0, 12.0), 90.0, 300.0, 9000.0, {{120.0 + gapSeconds + 120.0}}, 5.0);
    std::erase_if(fixes, [&](const Fix& f) { return f.time > t0 + 120.0 && f.time < t0 + 120.0 + gapSeconds; });
    return fixes;
}

// The batches handed over: one per 5 s, each with its fix; the burst adds an older fix and the
// previous one again, out of order.
struct Batch {
    double arrival;  // data time at which it arrives
    std::vector<Fix> fixes;
};

std::vector<Batch> lf_batches(const std::vector<Fix>& fixes, bool burst) {
    std::vector<Batch> batches;
    if (!burst) {
        for (const Fix& f : fixes) batches.push_back({f.time, {f}});
        return batches;
    }
    // Fixes every 2.5 s: each 5 s poll brings the newest, the one between that arrives late and
    // a duplicate of the last poll's newest.
    for (std::size_t i = 2; i < fixes.size(); i += 2)
        batches.push_back({fixes[i].time, {fixes[i], fixes[i - 2], fixes[i - 1]}});
    return batches;
}

qdr::TrafficRecord lf_record(const Fix& fix, uint32_t id) {
    qdr::TrafficRecord record;
    record.airline = "KLM";
    record.type = "B738";
    record.callsign = fmt::format("KLM{}", id % 10000);
    qdr::TrafficSample& s = record.sample;
    s.latitude = fix.position.lat;
    s.longitude = fix.position.lon;
    s.altitudeFt = fix.altitudeFt;
    s.groundSpeedKt = fix.speedKt;
    s.trueAirspeedKt = fix.speedKt;
    s.headingDeg = fix.trackDeg;
    s.verticalRateFpm = fix.verticalRateFpm;
    s.airborne = fix.altitudeFt > 0.0;
    s.dataTime = fix.time;
    s.trafficId = id;
    return record;
}

// The one livery of the benchmark, which the simulator has installed.
constexpr const char* klmTitle = "KLM B738 Sky Team";

struct World {
    hmor::bench::EngineWorld engine{{centre.lat + 0.01, centre.lon + 0.02}, fieldElevationFt};

    explicit World(bool parkAirport) {
        qdr::platform::gf_simEmulator().installTitles({klmTitle});
        qdr::parkAirport.set(parkAirport ? qdr::ParkAirportRecord{"EHAM", centre.lat, centre.lon, fieldElevationFt}
                                         : qdr::ParkAirportRecord{});
    }
    void pump() const { engine.pump(); }
};

void lf_prepareTables() {
    static bool done = false;
    if (done) return;
    done = true;
    auto& sets = qdr::dbaseTypeSets;
    sets = {};
    sets.large = {"B738"};
    sets.aircrafts = {"B738"};
    sets.icaoAirlines = {"KLM"};
    qdr::LiveryData klm;
    klm.airl = "KLM";
    klm.type = "B738";
    klm.title = klmTitle;
    klm.rank = 1;
    qdr::gf_buildLiveryTables({klm});
}

// The played position at each tick of the object(s) of the aircraft.
struct Played {
    int64_t tick;
    qdr::AiPositionBlock block;
    bool onGround;
    qdr::MoveState state;
};

double lf_crossTrackNm(const LatLon& p, const std::vector<Fix>& line) {
    const double cosLat = std::cos(p.lat * qdr::degToRad);
    double best = 1e9;
    for (std::size_t i = 1; i < line.size(); ++i) {
        const double ax = (line[i - 1].position.lon - p.lon) * cosLat * 60.0;
        const double ay = (line[i - 1].position.lat - p.lat) * 60.0;
        const double bx = (line[i].position.lon - p.lon) * cosLat * 60.0;
        const double by = (line[i].position.lat - p.lat) * 60.0;
        const double dx = bx - ax;
        const double dy = by - ay;
        const double length = dx * dx + dy * dy;
        const double u = length > 0.0 ? std::clamp(-(ax * dx + ay * dy) / length, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(ax + u * dx, ay + u * dy));
    }
    return best;
}

// What one track played: the position blocks of its object, the play tick of each received
// position and the number of objects created for it.
struct Run {
    std::vector<Played> played;
    std::map<double, int64_t> playOf;  // by data time, as stamped at the hand-over
    int objects = 0;
};

// Plays the fixes through the intake, the engine tick and the emulated simulator; the stands,
// when given, are the park airport's.
Run lf_run(const std::vector<Fix>& fixes, bool burst, bool parkAirport, const std::vector<qdr::Stand>& stands = {}) {
    Run run;
    World world(parkAirport);
    if (!stands.empty()) {
        qdr::standList = stands;
        qdr::gf_publishStands();
    }
    {
        const uint32_t id = 0x480000;
        const auto batches = lf_batches(fixes, burst);
        auto& playOf = run.playOf;
        auto& played = run.played;
        std::size_t next = 0;
        const int64_t end = std::llround((fixes.back().time - t0) * 100.0) + 3000 + 9000;
        uint32_t lastObject = 0;
        for (int64_t tick = 0; tick < end; ++tick) {
            if (next < batches.size() && tick >= std::llround((batches[next].arrival - t0) * 100.0)) {
                std::vector<qdr::TrafficRecord> batch;
                for (const Fix& f : batches[next].fixes) batch.push_back(lf_record(f, id));
                const std::vector<qdr::TrafficRecord> sent = batch;
                qdr::gf_takeInTraffic(batch, 30);
                // The play ticks as the intake stamped them: around the batch's median time.
                std::vector<double> times;
                for (const auto& r : sent) times.push_back(r.sample.dataTime);
                std::sort(times.begin(), times.end());
                const double median = times[times.size() / 2];
                for (const auto& r : sent)
                    playOf.try_emplace(r.sample.dataTime,
                                       tick + 3000 + 10 * std::llround((r.sample.dataTime - median) * 10.0));
                ++next;
            }
            qdr::lf_handleAddingStack();
            const qdr::LiveAc* ac = qdr::gf_findLiveAc(id);
            {
                std::lock_guard lock(qdr::simQueueMutex);
                for (const auto& command : *qdr::positionSendBuffer) {
                    if (ac == nullptr || command.objectId != ac->objectId) continue;
                    played.push_back({tick, command.block, ac->onGround, ac->moveState});
                }
            }
            if (ac != nullptr && ac->objectId != 0 && ac->objectId != lastObject) {
                lastObject = ac->objectId;
                ++run.objects;
            }
            qp::gf_simEmulator().advanceFrames(1);
            world.pump();
        }
    }
    return run;
}

void lf_playTrack(benchmark::State& state, const std::vector<Fix>& fixes, bool burst, bool parkAirport) {
    lf_prepareTables();
    for (auto _ : state) {
        Run run = lf_run(fixes, burst, parkAirport);
        const auto& played = run.played;
        const auto& playOf = run.playOf;

        // The received polyline: the distinct fixes in time order.
        std::vector<Fix> line = fixes;
        std::map<int64_t, const Played*> byTick;
        for (const auto& p : played) byTick[p.tick] = &p;
        int nan = 0;
        double largestAtPlay = 0.0;
        std::vector<double> crossTrack;
        double largestJump = 0.0;
        double earliest = 1e9;
        double latest = -1e9;
        double sinkFpm = 0.0;
        // After the last received position the aircraft flies on by dead reckoning: no line there.
        const int64_t lastPlay = playOf.empty() ? 0 : playOf.rbegin()->second;
        for (std::size_t i = 0; i < played.size(); ++i) {
            const auto& b = played[i].block;
            for (double v : {b.latitude, b.longitude, b.pitch, b.bank, b.heading, b.altitude, b.verticalSpeed,
                             b.airspeedTrue})
                if (!std::isfinite(v)) ++nan;
            if (!played[i].onGround && played[i].tick <= lastPlay)
                crossTrack.push_back(lf_crossTrackNm({b.latitude, b.longitude}, line));
            if (i > 0 && played[i - 1].tick + 1 == played[i].tick) {
                const auto& a = played[i - 1].block;
                largestJump = std::max(largestJump, qdr::gf_distanceNM({a.latitude, a.longitude}, {b.latitude, b.longitude}));
                if (played[i].onGround && !played[i - 1].onGround && sinkFpm == 0.0 && i > 1)
                    sinkFpm = (a.altitude - played[i - 2].block.altitude) * 6000.0;
            }
        }
        for (const Fix& f : fixes) {
            const auto play = playOf.find(f.time);
            if (play == playOf.end()) continue;
            if (auto at = byTick.find(play->second); at != byTick.end() && f.altitudeFt > 0.0)
                largestAtPlay = std::max(largestAtPlay, qdr::gf_distanceNM(f.position, {at->second->block.latitude,
                                                                                        at->second->block.longitude}));
            // The passing: the nearest played position while the aircraft flew.
            double nearest = 1e9;
            int64_t nearestTick = 0;
            for (const auto& p : played) {
                const double d = qdr::gf_distanceNM(f.position, {p.block.latitude, p.block.longitude});
                if (d < nearest) {
                    nearest = d;
                    nearestTick = p.tick;
                }
            }
            if (nearest < 0.01 && f.altitudeFt > 0.0 && nearestTick > played.front().tick) {
                const double offset = static_cast<double>(nearestTick - play->second) / 100.0;
                earliest = std::min(earliest, offset);
                latest = std::max(latest, offset);
            }
        }
        std::sort(crossTrack.begin(), crossTrack.end());
        const double maxSpeed = std::max_element(fixes.begin(), fixes.end(), [](const Fix& a, const Fix& b) {
                                    return a.speedKt < b.speedKt;
                                })->speedKt;
        state.counters["atPlay_nm"] = largestAtPlay;
        state.counters["xtrk_max_nm"] = crossTrack.empty() ? 0.0 : crossTrack.back();
        state.counters["xtrk_p95_nm"] =
            crossTrack.empty() ? 0.0 : crossTrack[static_cast<std::size_t>(0.95 * static_cast<double>(crossTrack.size() - 1))];
        state.counters["pass_early_s"] = earliest > 1e8 ? 0.0 : earliest;
        state.counters["pass_late_s"] = latest < -1e8 ? 0.0 : latest;
        state.counters["jump_x_tick"] = largestJump / (maxSpeed / 360000.0);
        state.counters["sink_fpm"] = sinkFpm;
        state.counters["nan"] = nan;
        state.counters["objects"] = run.objects;
    }
}

// ---- on the ground: taxi tracks with sharp corners, a push-back and a pull-out

constexpr double taxiKt = 15.0;
constexpr double metresPerNm = 1852.0;

// Straight legs (bearing, seconds) at constant speed, a fix every 5 s; every corner is a fix.
std::vector<Fix> lf_taxi(LatLon position, double speedKt, const std::vector<std::pair<double, int>>& legs,
                         double startTime) {
    std::vector<Fix> fixes;
    double t = startTime;
    for (const auto& [bearing, seconds] : legs) {
        for (int k = 0; k < seconds; k += 5) {
            fixes.push_back({t, position, 0.0, speedKt, bearing});
            position = lf_travel(position, bearing, speedKt * 5.0 / 3600.0);
            t += 5.0;
        }
    }
    fixes.push_back({t, position, 0.0, speedKt, legs.back().first});
    return fixes;
}

// Standing at the position for the seconds, a fix every 5 s.
std::vector<Fix> lf_standing(const LatLon& position, double trackDeg, int seconds) {
    std::vector<Fix> fixes;
    for (int k = 0; k < seconds; k += 5) fixes.push_back({t0 + k, position, 0.0, 0.0, trackDeg});
    return fixes;
}

std::vector<Fix> lf_then(std::vector<Fix> first, const std::vector<Fix>& second) {
    first.insert(first.end(), second.begin() + 1, second.end());
    return first;
}

// North and east metres from an origin.
struct Local {
    double north;
    double east;
};
Local lf_local(const LatLon& origin, const LatLon& p) {
    return {(p.lat - origin.lat) * qdr::metresPerDegree,
            (p.lon - origin.lon) * std::cos(origin.lat * qdr::degToRad) * qdr::metresPerDegree};
}

double lf_metres(const LatLon& a, const LatLon& b) { return qdr::gf_distanceNM(a, b) * metresPerNm; }

// A corner of the received track: the fixes before, at and after it, and the turn.
struct Corner {
    LatLon before;
    LatLon at;
    LatLon after;
    double turnDeg;
};

std::vector<Corner> lf_corners(const std::vector<Fix>& fixes) {
    std::vector<Corner> corners;
    for (std::size_t i = 1; i + 1 < fixes.size(); ++i) {
        if (fixes[i - 1].speedKt <= 0.0 || fixes[i + 1].speedKt <= 0.0) continue;
        const double in = qdr::gf_bearing(fixes[i - 1].position, fixes[i].position);
        const double out = qdr::gf_bearing(fixes[i].position, fixes[i + 1].position);
        const double turn = std::fabs(std::remainder(out - in, 2.0 * std::numbers::pi)) * qdr::radToDeg;
        if (turn > 3.0) corners.push_back({fixes[i - 1].position, fixes[i].position, fixes[i + 1].position, turn});
    }
    return corners;
}

// How far from the corner the curve through it passes (0 for a turn made in place).
double lf_theoreticalCutM(const Corner& c) {
    if (c.turnDeg > 160.0) return 0.0;
    const Local control = lf_local(c.before, c.at);
    const Local end = lf_local(c.before, c.after);
    double best = 1e9;
    for (int i = 0; i <= 10000; ++i) {
        const double u = i / 10000.0;
        const double n = 2.0 * (1.0 - u) * u * control.north + u * u * end.north;
        const double e = 2.0 * (1.0 - u) * u * control.east + u * u * end.east;
        best = std::min(best, std::hypot(n - control.north, e - control.east));
    }
    return best;
}

// The cross-track error (m) of a position against the segments of the received track.
double lf_crossTrackM(const LatLon& p, const std::vector<Fix>& line) { return lf_crossTrackNm(p, line) * metresPerNm; }

struct GroundMetrics {
    double excessCutM = 0.0;    // the most a corner is cut beyond the theoretical cut (negative: less)
    double straightMaxM = 0.0;  // cross-track on straight legs, 40 m and more from every corner
    double straightP95M = 0.0;
    double earliestS = 0.0;  // passing a received position against its play tick
    double latestS = 0.0;
    double jumpPerTick = 0.0;  // the largest step against one tick at the fastest speed
    int nan = 0;
};

GroundMetrics lf_groundMetrics(const Run& run, const std::vector<Fix>& fixes, const std::vector<Fix>& line) {
    GroundMetrics m;
    const auto corners = lf_corners(line);
    const int64_t lastPlay = run.playOf.empty() ? 0 : run.playOf.rbegin()->second;
    std::vector<double> straight;
    double fastest = 1.0;
    for (const Fix& f : fixes) fastest = std::max(fastest, f.speedKt);
    for (std::size_t i = 0; i < run.played.size(); ++i) {
        const auto& p = run.played[i];
        const LatLon here{p.block.latitude, p.block.longitude};
        for (double v : {p.block.latitude, p.block.longitude, p.block.pitch, p.block.bank, p.block.heading,
                         p.block.altitude, p.block.verticalSpeed, p.block.airspeedTrue})
            if (!std::isfinite(v)) ++m.nan;
        if (i > 0 && run.played[i - 1].tick + 1 == p.tick) {
            const auto& a = run.played[i - 1].block;
            m.jumpPerTick = std::max(m.jumpPerTick, qdr::gf_distanceNM({a.latitude, a.longitude}, here) /
                                                        (fastest / 360000.0));
        }
        if (p.state != qdr::MoveState::taxi || p.tick > lastPlay) continue;
        const bool nearCorner = std::any_of(corners.begin(), corners.end(),
                                            [&](const Corner& c) { return lf_metres(here, c.at) < 40.0; });
        if (!nearCorner) straight.push_back(lf_crossTrackM(here, line));
    }
    for (std::size_t i = 0; i < corners.size(); ++i) {
        double cut = 1e9;
        for (const auto& p : run.played) cut = std::min(cut, lf_metres(corners[i].at, {p.block.latitude, p.block.longitude}));
        const double excess = cut - lf_theoreticalCutM(corners[i]);
        m.excessCutM = i == 0 ? excess : std::max(m.excessCutM, excess);
    }
    std::sort(straight.begin(), straight.end());
    if (!straight.empty()) {
        m.straightMaxM = straight.back();
        m.straightP95M = straight[static_cast<std::size_t>(0.95 * static_cast<double>(straight.size() - 1))];
    }
    double earliest = 1e9;
    double latest = -1e9;
    for (const Fix& f : line) {
        const auto play = run.playOf.find(f.time);
        if (play == run.playOf.end() || f.speedKt <= 0.0) continue;
        double nearest = 1e9;
        int64_t at = 0;
        for (const auto& p : run.played) {
            const double d = lf_metres(f.position, {p.block.latitude, p.block.longitude});
            if (d < nearest) {
                nearest = d;
                at = p.tick;
            }
        }
        if (nearest > 2.0) continue;  // a corner cut by its curve is not passed
        const double offset = static_cast<double>(at - play->second) / 100.0;
        earliest = std::min(earliest, offset);
        latest = std::max(latest, offset);
    }
    m.earliestS = earliest > 1e8 ? 0.0 : earliest;
    m.latestS = latest < -1e8 ? 0.0 : latest;
    return m;
}

void lf_report(benchmark::State& state, const GroundMetrics& m, const Run& run) {
    state.counters["cut_excess_m"] = m.excessCutM;
    state.counters["xtrk_straight_max_m"] = m.straightMaxM;
    state.counters["xtrk_straight_p95_m"] = m.straightP95M;
    state.counters["pass_early_s"] = m.earliestS;
    state.counters["pass_late_s"] = m.latestS;
    state.counters["jump_x_tick"] = m.jumpPerTick;
    state.counters["nan"] = m.nan;
    state.counters["objects"] = run.objects;
}

// A taxi track north, then a turn by the angle, 120 m before and 230 m after it.
void lf_taxiTurn(benchmark::State& state, double turnDeg) {
    lf_prepareTables();
    const auto fixes = lf_taxi(lf_travel(centre, 225.0, 1.0), taxiKt, {{0.0, 20}, {turnDeg, 30}}, t0);
    for (auto _ : state) {
        const Run run = lf_run(fixes, false, false);
        lf_report(state, lf_groundMetrics(run, fixes, fixes), run);
    }
}

qdr::Stand lf_stand(const LatLon& at, double headingDeg) {
    qdr::Stand stand("S1", {}, at, headingDeg * qdr::degToRad, 20.0, false, false, false);
    stand.standId = 1;
    return stand;
}

// Where the aircraft stood when it entered the state first; NaN when it never did.
LatLon lf_whereEntered(const Run& run, qdr::MoveState state) {
    for (const auto& p : run.played)
        if (p.state == state) return {p.block.latitude, p.block.longitude};
    return {std::nan(""), std::nan("")};
}

// Parked facing north for a minute, pushed back south at 3 kt for 30 s, then taxiing east.
void BM_GroundPushBack(benchmark::State& state) {
    lf_prepareTables();
    const LatLon at = lf_travel(centre, 0.0, 0.5);
    const auto pushed = lf_taxi(at, 3.0, {{180.0, 30}}, t0 + 60.0);
    const auto taxiOut = lf_taxi(pushed.back().position, 10.0, {{90.0, 120}}, pushed.back().time);
    const auto fixes = lf_then(lf_then(lf_standing(at, 0.0, 65), pushed), taxiOut);
    const double halfSpan = qdr::gf_getWingspan("B738");
    for (auto _ : state) {
        const Run run = lf_run(fixes, false, true, {lf_stand(at, 0.0)});
        lf_report(state, lf_groundMetrics(run, fixes, taxiOut), run);
        // 2.5 stand radii behind the stand, the tail swung one size to the side the data showed.
        const LatLon expected = lf_travel(lf_travel(at, 180.0, 50.0 / metresPerNm), 90.0, halfSpan);
        state.counters["pushback_end_m"] = lf_metres(lf_whereEntered(run, qdr::MoveState::pushed_back), expected);
    }
}

// Parked facing east for a minute, then taxiing out forwards to the east.
void BM_GroundPullOut(benchmark::State& state) {
    lf_prepareTables();
    const LatLon at = lf_travel(centre, 0.0, 0.5);
    const auto taxiOut = lf_taxi(at, 10.0, {{90.0, 120}}, t0 + 60.0);
    const auto fixes = lf_then(lf_standing(at, 90.0, 65), taxiOut);
    for (auto _ : state) {
        const Run run = lf_run(fixes, false, true, {lf_stand(at, 90.0)});
        lf_report(state, lf_groundMetrics(run, fixes, taxiOut), run);
        state.counters["pulled_out"] = std::isnan(lf_whereEntered(run, qdr::MoveState::parked).lat) ? 0 : 1;
    }
}

void BM_GroundTurn30(benchmark::State& s) { lf_taxiTurn(s, 30.0); }
void BM_GroundTurn90(benchmark::State& s) { lf_taxiTurn(s, 90.0); }
void BM_GroundTurn170(benchmark::State& s) { lf_taxiTurn(s, 170.0); }

void BM_Cruise(benchmark::State& s) {
    lf_playTrack(s, lf_fly(lf_travel(centre, 270.0, 20.0), 90.0, 450.0, 35000.0, {{300.0}}, 5.0), false, false);
}
void BM_Turn90(benchmark::State& s) {
    lf_playTrack(s, lf_fly(lf_travel(centre, 270.0, 10.0), 90.0, 250.0, 12000.0, {{60.0}, {30.0, 3.0}, {120.0}}, 5.0),
                 false, false);
}
void BM_Turn180(benchmark::State& s) {
    lf_playTrack(s, lf_fly(lf_travel(centre, 270.0, 10.0), 90.0, 250.0, 12000.0, {{60.0}, {60.0, 3.0}, {120.0}}, 5.0),
                 false, false);
}
void BM_Climb(benchmark::State& s) {
    lf_playTrack(s, lf_fly(centre, 270.0, 250.0, 3000.0, {{360.0, 0.0, 2000.0}}, 5.0), false, false);
}
void BM_Descent(benchmark::State& s) {
    lf_playTrack(s, lf_fly(lf_travel(centre, 90.0, 30.0), 270.0, 280.0, 15000.0, {{400.0, 0.0, -1500.0}}, 5.0), false,
                 false);
}
void BM_ApproachTouchdownRollout(benchmark::State& s) { lf_playTrack(s, lf_approach(), false, true); }
void BM_Gap10s(benchmark::State& s) { lf_playTrack(s, lf_withGap(10.0), false, false); }
void BM_Gap60s(benchmark::State& s) { lf_playTrack(s, lf_withGap(60.0), false, false); }
void BM_Gap120s(benchmark::State& s) { lf_playTrack(s, lf_withGap(120.0), false, false); }
void BM_BurstOutOfOrderAndDuplicates(benchmark::State& s) {
    lf_playTrack(s, lf_fly(lf_travel(centre, 270.0, 10.0), 90.0, 250.0, 12000.0, {{60.0}, {30.0, 3.0}, {120.0}}, 2.5),
                 true, false);
}

BENCHMARK(BM_Cruise)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Turn90)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Turn180)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Climb)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Descent)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApproachTouchdownRollout)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gap10s)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gap60s)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gap120s)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstOutOfOrderAndDuplicates)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroundTurn30)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroundTurn90)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroundTurn170)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroundPushBack)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroundPullOut)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
