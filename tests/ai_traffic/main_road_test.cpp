// The main road end to end, without a wall clock: a scripted service on 127.0.0.1 (login, nearest
// METAR, the weather's QNH, a buffered start and live traffic replies handed out one at a time,
// parked traffic, and the park airport's file from the download site),
// the service client's own readers handing their batches to the engine, engine ticks called
// here with one emulated-simulator frame each, and the emulated simulator creating, moving and
// removing the aircraft. A cruising airliner, one that lands and rolls out, a type nobody
// knows, and one whose creation the simulator refuses; and the park airport filling with static
// aircraft.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_plans.h"
#include "ai_traffic/parking_run.h"
#include "ai_traffic/parking_step.h"
#include "ai_traffic/week_slots.h"
#include "airports/airports_db.h"
#include "airports/apf_paths.h"
#include "airports/park_airport.h"
#include "airports/stands.h"
#include "core/download.h"
#include "ai_traffic/traffic_intake.h"
#include "core/geometry.h"
#include "core/settings_keys.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "liveries/livery_matcher.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_driver.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"
#include "tests/ai_traffic/engine_fixture.h"
#include "tests/airports/airports_fixture.h"
#include "tests/liveries/livery_tables_fixture.h"
#include "tests/traffic_service/test_service_config.h"
#include "tools/test_http_server.h"
#include "traffic_service/login.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/reader_threads.h"
#include "traffic_service/rt_client.h"
#include "traffic_service/traffic_reader.h"
#include "traffic_service/weather_reader.h"

namespace hmor::test {
namespace {

using qdr::LatLon;
using json = nlohmann::json;

constexpr LatLon field{52.3086, 4.7639};  // the park airport, 11 ft below sea level
constexpr double fieldElevationFt = -11.0;
constexpr double epoch0 = 1718000000.0;  // the data time of the first live reply minus 5 s
constexpr int liveReplies = 44;
constexpr int64_t ticksPerReply = 500;  // a live poll every 5 s
constexpr int64_t ticksAfterTheData = 9000;

// One position of a flight as the service sends it.
struct Fix {
    double time;
    LatLon position;
    double altitudeFt;  // barometric; 0 on the ground
    double speedKt;
    double trackDeg;
    double verticalRateFpm = 0.0;
};

struct Flight {
    std::string hexId;
    std::string callsign;
    std::string type;
    std::string registration;
    std::string origin;
    std::string destination;
    std::vector<Fix> fixes;
};

json lf_array(const Flight& flight, const Fix& fix) {
    json a = json::array({flight.hexId, fix.position.lat, fix.position.lon, fix.trackDeg, fix.altitudeFt, fix.speedKt,
                          "4721", "F-EHAM2", flight.type, flight.registration, fix.time, flight.origin,
                          flight.destination, flight.callsign, 0, fix.verticalRateFpm, flight.callsign, "X_mlat",
                          fix.altitudeFt, fix.altitudeFt, fix.speedKt, 0.79, 0.0, 0, fix.trackDeg, fix.trackDeg,
                          fix.trackDeg, -0.03, "A3", 1013.2, 36250, nullptr, nullptr, 11.5, -56.0, 250, 290, "tcas",
                          8, 186, 2, 9, 2, 0.1, -14.3, -2.5, 0, fix.time});
    return a;
}

// Cruise at 8000 ft eastbound at 250 kt: the buffered start every 6 s from 24 s before the live
// replies, then every 5 s up to 60 s in.
Flight lf_cruise() {
    Flight f{"484b46", "KLM1701", "B738", "PH-BXE", "EHAM", "LEMD", {}};
    const LatLon start{52.25, 4.35};
    std::vector<double> times;
    for (double t = epoch0 - 24.0; t <= epoch0; t += 6.0) times.push_back(t);
    for (double t = epoch0 + 5.0; t <= epoch0 + 60.0; t += 5.0) times.push_back(t);
    for (double t : times)
        f.fixes.push_back({t, travel(start, 90.0, 250.0 * (t - times.front()) / 3600.0), 8000.0, 250.0, 90.0});
    return f;
}

// A 3-degree approach from the east at 140 kt to the field, then the roll-out westbound.
Flight lf_arrival() {
    Flight f{"3c6752", "DLH4RT", "A320", "D-AIZZ", "EDDM", "EHAM", {}};
    const double feetPerNm = 318.4;
    double distance = 6.0;
    double t = epoch0 + 5.0;
    while (distance > 0.0) {
        f.fixes.push_back({t, travel(field, 90.0, distance), fieldElevationFt + distance * feetPerNm, 140.0, 270.0,
                           -743.0});
        distance -= 140.0 * 5.0 / 3600.0;
        t += 5.0;
    }
    LatLon position = travel(field, 270.0, -distance);
    for (double speed : {130.0, 110.0, 90.0, 70.0, 50.0, 35.0, 25.0, 20.0}) {
        f.fixes.push_back({t, position, 0.0, speed, 270.0});
        position = travel(position, 270.0, speed * 5.0 / 3600.0);
        t += 5.0;
    }
    return f;
}

Flight lf_unknownType() {
    Flight f{"4ca7b5", "KLM77X", "Z999", "", "EHAM", "EGLL", {}};
    for (int k = 1; k <= 6; ++k)
        f.fixes.push_back({epoch0 + 5.0 * k, travel({52.40, 4.60}, 0.0, 0.3 * k), 6000.0, 200.0, 0.0});
    return f;
}

Flight lf_refused() {
    Flight f{"3944ef", "AFR1234", "A320", "F-HEPA", "LFPG", "EHAM", {}};
    for (int k = 1; k <= 2; ++k)
        f.fixes.push_back({epoch0 + 5.0 * k, travel({52.20, 4.90}, 180.0, 0.3 * k), 9000.0, 220.0, 180.0});
    return f;
}

// Another flight of the airline after the refusal.
Flight lf_laterSameAirline() {
    Flight f{"3944f0", "AFR5678", "A320", "F-HEPB", "LFPG", "EHAM", {}};
    for (int k = 15; k <= 24; ++k)
        f.fixes.push_back({epoch0 + 5.0 * k, travel({52.10, 4.70}, 0.0, 0.3 * (k - 15)), 7000.0, 220.0, 0.0});
    return f;
}

// Hands out the traffic replies one at a time, when the test lets the next one go.
class ScriptedService {
public:
    explicit ScriptedService(TestHttpServer& server) {
        server.setHandler([this](const RecordedRequest& request) { return answer(request); });
    }
    void post(json reply) {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(reply));
        wake_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        wake_.notify_all();
    }
    // The answer to every parked traffic request.
    void setParked(json reply) {
        std::lock_guard lock(mutex_);
        parked_ = std::move(reply);
    }
    json buffered;

private:
    std::optional<Reply> answer(const RecordedRequest& request) {
        if (request.path == "/v4/auth")
            return Reply::json(R"({"status":200,"type":2,"rrl":20,"wrrl":20,"GUID":"GUID-E2E","expiry":1718129600})");
        if (request.path == "/v4/nearestmetar")
            return Reply::json(R"({"status":200,"data":[{"ICAO":"EHAM","Dist":1.3,"METAR":"EHAM 101025Z Q1013"}]})");
        if (request.path == "/v4/weather")
            return Reply::json(R"({"status":200,"wrrl":20,"data":{"QNH":1013,"locWX":{"SLP":1013.0}}})");
        if (request.path != "/v4/traffic") return std::nullopt;
        if (!request.field("buffercount").empty()) return Reply::json(buffered.dump());
        std::unique_lock lock(mutex_);
        if (request.field("querytype") == "parkedtraffic") return Reply::json(parked_.dump());
        wake_.wait(lock, [this] { return closed_ || !pending_.empty(); });
        if (pending_.empty()) return Reply::json(R"({"status":200,"rrl":20,"data":{}})");
        json reply = std::move(pending_.front());
        pending_.pop_front();
        return Reply::json(reply.dump());
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<json> pending_;
    json parked_ = json{{"status", 200}, {"rrl", 20}, {"data", json::object()}};
    bool closed_ = false;
};

std::atomic<int> handedBatches{0};

void lf_takeInAndCount(std::vector<qdr::TrafficRecord>& batch, const qdr::TrafficBatchKind& kind) {
    qdr::gf_takeInTrafficBatch(batch, kind);
    ++handedBatches;
}

bool lf_waitForBatches(int count) {
    for (int i = 0; i < 10000 && handedBatches.load() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return handedBatches.load() >= count;
}

// The Traffic Reader's loop on a thread of its own.
class ReaderThread {
public:
    ReaderThread()
        : thread_([] {
              qdr::ReaderEnd end;
              qdr::trafficReader.receive(end);
          }) {}
    ~ReaderThread() { stop(); }
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;
    void stop() {
        if (!thread_.joinable()) return;
        qdr::trafficReader.requestStop();
        thread_.join();
    }

private:
    std::thread thread_;
};

// What one aircraft of ours went through, tick by tick.
struct Seen {
    uint32_t objectId = 0;
    int64_t createdAt = -1;   // the creation call
    std::optional<double> createdAltitudeFt;  // where the simulator put the new object
    int creations = 0;
    std::string title;
    int64_t activeAt = -1;
    int64_t removalAt = -1;   // the removal call
    int removals = 0;
    int64_t goneAt = -1;      // the record left the live list
    std::vector<std::pair<int64_t, qdr::AiPositionBlock>> played;
    std::vector<int> blocksPerFrame;  // from the activation until the removal was asked for
    std::vector<uint32_t> events;
    std::vector<int32_t> flareStages;
    double touchdownFpm = 0.0;
    double touchdownShownFpm = 0.0;
    int64_t touchdownAt = -1;
    bool landingRoll = false;
    bool hadPlan = false;
    std::vector<qdr::MoveState> states;  // each motion state as it was entered
};

class MainRoadTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        connect();
        useLiveries({livery("KLM", "B738", "KLM B738 Sky Team"), livery("DLH", "A320", "DLH A320 Lufthansa"),
                     livery("AFR", "A320", "AFR A320 One"), livery("AFR", "A320", "AFR A320 Two")});
        qdr::gf_seedThreadRandom(7);
        qdr::gf_resetRtReaders();
        useTestService(server.baseUrl(), std::chrono::seconds(30));
        handedBatches = 0;
        qdr::gf_setTrafficBatchReceiver(lf_takeInAndCount);

        auto user = sim.userAircraft();
        user.latitude = 52.3150;
        user.longitude = 4.7800;
        user.altitude = fieldElevationFt + 6.0;
        user.groundAltitude = fieldElevationFt;
        user.onGround = true;
        sim.setUserAircraft(user);
        qdr::parkAirport.set({"EHAM", field.lat, field.lon, fieldElevationFt});
        qdr::parkAirportPos.set(field);
        qdr::trafficReader.parkElevation.set(fieldElevationFt);
        qdr::queryRangeNm.store(40.0);
        qdr::objectSearchRadius = 100000;
        qdr::engineUserAcData.set(qdr::UserAcData{52.3150, 4.7800, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        qdr::trafficReader.queryCentre.set({52.3150, 4.7800});
        qdr::gf_setQueryBox();
        qdr::gf_setSystemClockForTests([] { return static_cast<int64_t>(epoch0); });
    }
    void TearDown() override {
        service.close();
        qdr::gf_leaveParkAirport();
        qdr::gf_clearAirports();
        qdr::gf_setDownloadSite(std::string(qdr::defaultDownloadSite));
        std::filesystem::remove_all(qdr::airportsFolder);
        qdr::userOnGround = false;
        qdr::userOnGroundKnown = false;
        qdr::gf_setTrafficBatchReceiver({});
        qdr::gf_setRtServiceConfig({});
        qdr::gf_setSystemClockForTests({});
        qdr::gf_clearLiveryTables();
        qdr::parkAirport.set({});
        qdr::trafficReader.parkElevation.set(std::nullopt);
        qdr::objectSearchRadius = 40 * 1852;
        EngineTest::TearDown();
    }

    // Logs in and runs the Weather Reader until the QNH of the weather is the motion's.
    void loginAndWeather() {
        std::optional<int32_t> status;
        ASSERT_TRUE(qdr::authenticate(status));
        qdr::trafficReader.sessionGuid.set(qdr::weatherReader.sessionGuidCopy());
        qdr::motionQnh.store(0);
        std::thread weather([] {
            qdr::ReaderEnd end;
            qdr::weatherReader.receive(end);
        });
        for (int i = 0; i < 5000 && qdr::motionQnh.load() != 1013; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        qdr::weatherReader.requestStop();
        weather.join();
        ASSERT_EQ(qdr::motionQnh.load(), 1013);
    }

    // The aircraft of one record, by its hex id, after every tick and frame.
    void observe(const std::map<uint32_t, std::string>& tracked) {
        const int64_t tick = qdr::tickCounter.load() - 1;
        std::map<uint32_t, int> blocks;
        for (const auto& call : sim.calls()) {
            if (call.function == "SimConnect_SetDataOnSimObject" && call.id == qdr::defineAiPosition)
                ++blocks[call.objectId];
            if (call.function == "SimConnect_AICreateNonATCAircraft") {
                const auto bar = call.text.find('|');
                for (auto& [id, callsign] : tracked) {
                    if (call.text.substr(bar + 1) != callsign) continue;
                    seen[id].createdAt = tick;
                    seen[id].title = call.text.substr(0, bar);
                    ++seen[id].creations;
                }
            }
            for (auto& [id, s] : seen) {
                if (s.objectId == 0 || call.objectId != s.objectId) continue;
                if (call.function == "SimConnect_AIRemoveObject") {
                    s.removalAt = tick;
                    ++s.removals;
                }
                if (call.function == "SimConnect_TransmitClientEvent") s.events.push_back(call.id);
            }
        }
        sim.clearCalls();
        for (auto& [id, callsign] : tracked) {
            Seen& s = seen[id];
            const qdr::LiveAc* ac = qdr::gf_findLiveAc(id);
            if (ac == nullptr) {
                if (s.objectId != 0 && s.goneAt < 0) s.goneAt = tick;
                continue;
            }
            if (ac->objectId != 0 && s.objectId == 0) {
                s.objectId = ac->objectId;
                s.hadPlan = std::filesystem::exists(qdr::lf_flightPlanPath(ac->objectId));
                // Found this tick: the object is where it was created, or a tick of motion on.
                if (const auto object = sim.aiObject(ac->objectId)) s.createdAltitudeFt = object->state.altitude;
            }
            if (ac->simStatus == qdr::SimStatus::active && s.activeAt < 0) s.activeAt = tick;
            if (s.activeAt >= 0 && s.removalAt < 0 && ac->simStatus == qdr::SimStatus::active) {
                s.blocksPerFrame.push_back(blocks[ac->objectId]);
                s.played.emplace_back(tick, ac->posBlock);
            }
            if (s.flareStages.empty() || s.flareStages.back() != ac->motion.flareStage)
                s.flareStages.push_back(ac->motion.flareStage);
            if (ac->onGround && s.touchdownAt < 0 && s.activeAt >= 0 && s.played.size() > 3) {
                // The sink of the last tick in the air, as flown and as shown.
                const auto& before = s.played[s.played.size() - 3].second;
                const auto& last = s.played[s.played.size() - 2].second;
                s.touchdownAt = tick;
                s.touchdownFpm = (last.altitude - before.altitude) * 6000.0;
                s.touchdownShownFpm = last.verticalSpeed * 60.0;
            }
            s.landingRoll = s.landingRoll || ac->motion.landingRoll;
            if (s.states.empty() || s.states.back() != ac->moveState) s.states.push_back(ac->moveState);
        }
    }

    void tickAndObserve(const std::map<uint32_t, std::string>& tracked, uint32_t refusedId) {
        // The simulator refuses the creation of this record (its exception 22).
        if (qdr::tickCounter.load() % 50 == 0 && !qdr::liveCreateDeque.empty() &&
            qdr::liveCreateDeque.front().recordId == refusedId)
            sim.setCreateOutcome(qdr::platform::SimCreateOutcome::failLater);
        tickAndFrame();
        observe(tracked);
    }

    TestHttpServer server;
    ScriptedService service{server};
    std::map<uint32_t, Seen> seen;
};

json lf_reply(const std::vector<Flight>& flights, double time) {
    json data = json::object();
    for (const auto& flight : flights)
        for (const auto& fix : flight.fixes)
            if (std::fabs(fix.time - time) < 0.01) data[flight.hexId] = lf_array(flight, fix);
    return json{{"status", 200}, {"rrl", 20}, {"data", data}};
}

TEST_F(MainRoadTest, LiveTrafficIsCreatedFliesLandsAndLeavesWithItsData) {
    const std::vector<Flight> flights{lf_cruise(), lf_arrival(), lf_unknownType(), lf_refused(), lf_laterSameAirline()};
    const uint32_t cruiseId = 0x484b46, arrivalId = 0x3c6752, unknownId = 0x4ca7b5, refusedId = 0x3944ef,
                   laterId = 0x3944f0;
    const std::map<uint32_t, std::string> tracked{{cruiseId, "KLM1701"}, {arrivalId, "DLH4RT"},
                                                  {unknownId, "KLM77X"},  {refusedId, "AFR1234"},
                                                  {laterId, "AFR5678"}};
    // The buffered start: the cruise's positions 24 s to 0 s before the live replies, oldest
    // first as buffer_4; they play 0, 6 ... 24 s from now.
    json buffers = json::object();
    for (int k = 0; k < 5; ++k) buffers[fmt::format("buffer_{}", 4 - k)] = lf_reply(flights, epoch0 - 24.0 + 6.0 * k)["data"];
    service.buffered = json{{"status", 200}, {"rrl", 20}, {"data", buffers}};

    loginAndWeather();
    qdr::gf_openBufferedIntake();  // the buffered history goes in before the main loop runs
    ReaderThread reader;
    ASSERT_TRUE(lf_waitForBatches(5));
    qdr::gf_setTrafficHandOver(true);
    ASSERT_EQ(qdr::liveAcList.size(), 1u);

    // The play tick of each received position: live replies play 30 s after they were handed
    // over, the buffered ones 0 to 24 s after the start.
    std::map<double, int64_t> playOf;
    for (const auto& fix : flights[0].fixes)
        if (fix.time <= epoch0) playOf[fix.time] = std::llround((fix.time - (epoch0 - 24.0)) * 100.0);
    for (int k = 1; k <= liveReplies; ++k) {
        const double time = epoch0 + 5.0 * k;
        for (const auto& flight : flights)
            for (const auto& fix : flight.fixes)
                if (std::fabs(fix.time - time) < 0.01) playOf[fix.time] = qdr::tickCounter.load() + 3000;
        service.post(lf_reply(flights, time));
        ASSERT_TRUE(lf_waitForBatches(5 + k)) << "reply " << k;
        for (int64_t i = 0; i < ticksPerReply; ++i) tickAndObserve(tracked, refusedId);
    }
    for (int64_t i = 0; i < ticksAfterTheData; ++i) tickAndObserve(tracked, refusedId);
    service.close();
    reader.stop();

    // --- created once, with the callsign as ATC id and the matched livery, in time.
    const Seen& cruise = seen[cruiseId];
    EXPECT_EQ(cruise.creations, 1);
    EXPECT_EQ(cruise.title, "KLM B738 Sky Team");
    EXPECT_LE(cruise.createdAt, 100);  // its first position plays at once
    const Seen& arrival = seen[arrivalId];
    EXPECT_EQ(arrival.creations, 1);
    EXPECT_EQ(arrival.title, "DLH A320 Lufthansa");
    const int64_t arrivalPlay = playOf.at(flights[1].fixes.front().time);
    EXPECT_GE(arrival.createdAt, arrivalPlay - 100);
    EXPECT_LE(arrival.createdAt, arrivalPlay + 100);
    EXPECT_EQ(seen[unknownId].creations, 0);
    EXPECT_EQ(qdr::gf_findLiveAc(unknownId), nullptr);

    // --- lights and engines at the activation, then one position block per frame.
    for (const Seen* s : {&cruise, &arrival}) {
        ASSERT_GE(s->activeAt, 0);
        EXPECT_EQ(std::count(s->events.begin(), s->events.end(), qdr::eventAllLightsToggle), 2);
        EXPECT_THAT(s->events, ::testing::Contains(qdr::eventEngineAutoStart));
        EXPECT_THAT(s->events, ::testing::Contains(qdr::eventNavLightsSet));
        ASSERT_FALSE(s->blocksPerFrame.empty());
        EXPECT_THAT(std::vector<int>(s->blocksPerFrame.begin() + 1, s->blocksPerFrame.end()), ::testing::Each(1));
    }

    // --- the cruise passes each received position inside its lag and lead windows.
    int passed = 0;
    for (const auto& fix : flights[0].fixes) {
        const int64_t play = playOf.at(fix.time);
        if (play <= cruise.activeAt) continue;
        double nearest = 1e9;
        int64_t at = 0;
        for (const auto& [tick, block] : cruise.played) {
            const double d = qdr::gf_distanceNM(fix.position, {block.latitude, block.longitude});
            if (d < nearest) {
                nearest = d;
                at = tick;
            }
        }
        EXPECT_LT(nearest, 0.05) << fix.time;
        EXPECT_GE(at, play - 1000) << fix.time;
        EXPECT_LE(at, play + 1000) << fix.time;
        ++passed;
    }
    EXPECT_GE(passed, 12);

    // --- the landing: the four flare stages in order, a soft touchdown, the roll-out.
    std::vector<int32_t> stages;
    for (int32_t stage : arrival.flareStages)
        if (stage != 0) stages.push_back(stage);
    EXPECT_EQ(stages, (std::vector<int32_t>{1, 2, 3, 4}));
    ASSERT_GE(arrival.touchdownAt, 0);
    EXPECT_GE(arrival.touchdownFpm, -150.0 - 1e-6);
    EXPECT_LT(arrival.touchdownFpm, 0.0);
    EXPECT_DOUBLE_EQ(arrival.touchdownShownFpm, -150.0);
    EXPECT_TRUE(arrival.landingRoll);

    // --- the cruise goes once after its data stopped; the record and its plan with the object.
    EXPECT_EQ(cruise.removals, 1);
    EXPECT_GT(cruise.removalAt, playOf.at(flights[0].fixes.back().time));
    EXPECT_TRUE(cruise.hadPlan);
    EXPECT_GT(cruise.goneAt, cruise.removalAt);
    EXPECT_EQ(qdr::gf_findLiveAc(cruiseId), nullptr);
    EXPECT_FALSE(std::filesystem::exists(qdr::lf_flightPlanPath(cruise.objectId)));

    // --- the refused creation: the record goes, the status says so, the title is not used again.
    const Seen& refused = seen[refusedId];
    EXPECT_EQ(refused.creations, 1);
    ASSERT_THAT(refused.title, ::testing::StartsWith("AFR A320 "));
    EXPECT_EQ(qdr::gf_findLiveAc(refusedId), nullptr);
    EXPECT_THAT(logText(), ::testing::HasSubstr(fmt::format("AFR1234 '{}' could not be created by your Sim!", refused.title)));
    EXPECT_TRUE(qdr::refusedLiveries.contains(refused.title));
    const Seen& later = seen[laterId];
    EXPECT_EQ(later.creations, 1);
    EXPECT_THAT(later.title, ::testing::StartsWith("AFR A320 "));
    EXPECT_NE(later.title, refused.title);
}

// ---- on the ground: at a small airport of four stands, a landing aircraft taxis to a free stand
// and parks; a parked one pushes back and taxis out.

// The position `metres` from `from` along the bearing.
LatLon lf_metresAway(const LatLon& from, double bearingDeg, double metres) {
    return travel(from, bearingDeg, metres / 1852.0);
}

double lf_metresBetween(const LatLon& a, const LatLon& b) { return qdr::gf_distanceNM(a, b) * 1852.0; }

// A 3-degree approach from the east at 140 kt, the roll-out westbound, two 30-degree turns off
// the runway, the taxi north and the stop 12 m short of the stand (which faces north). Built
// backwards from the stop.
Flight lf_arrivalToStand(const LatLon& stand) {
    Flight f{"3c6799", "DLH5GR", "A320", "D-AIZY", "EDDM", "EHAM", {}};
    struct Leg {
        double speedKt;
        double trackDeg;
        double altitudeFt = 0.0;
        double verticalRateFpm = 0.0;
    };
    std::vector<std::pair<LatLon, Leg>> backwards;
    LatLon at = lf_metresAway(stand, 180.0, 12.0);
    for (int k = 0; k < 6; ++k) backwards.push_back({at, {0.0, 0.0}});  // standing still
    const auto walkBack = [&](double speedKt, double trackDeg) {
        backwards.push_back({at, {speedKt, trackDeg}});
        at = travel(at, trackDeg + 180.0, speedKt * 5.0 / 3600.0);
    };
    for (int k = 0; k < 4; ++k) walkBack(15.0, 0.0);
    walkBack(15.0, 330.0);
    walkBack(15.0, 300.0);
    for (double speed : {20.0, 25.0, 40.0, 60.0, 90.0, 120.0}) walkBack(speed, 270.0);
    const double feetPerNm = 318.4;
    for (int k = 1; k <= 20; ++k) {
        const double distance = 140.0 * 5.0 / 3600.0 * k;
        backwards.push_back({travel(at, 90.0, distance), {140.0, 270.0, fieldElevationFt + distance * feetPerNm, -743.0}});
    }
    double t = epoch0 + 5.0;
    for (auto it = backwards.rbegin(); it != backwards.rend(); ++it, t += 5.0)
        f.fixes.push_back({t, it->first, it->second.altitudeFt, it->second.speedKt, it->second.trackDeg,
                           it->second.verticalRateFpm});
    return f;
}

// Parked on its stand (facing east) for a minute, pushed back west at 3 kt, then taxiing north
// at 10 kt.
Flight lf_departureFromStand(const LatLon& stand) {
    Flight f{"484c01", "KLM1234", "B738", "PH-BXF", "EHAM", "LEMD", {}};
    double t = epoch0 + 5.0;
    for (int k = 0; k < 12; ++k, t += 5.0) f.fixes.push_back({t, stand, 0.0, 0.0, 90.0});
    LatLon at = stand;
    for (int k = 0; k < 6; ++k, t += 5.0) {
        at = travel(at, 270.0, 3.0 * 5.0 / 3600.0);
        f.fixes.push_back({t, at, 0.0, 3.0, 270.0});
    }
    for (int k = 0; k < 12; ++k, t += 5.0) {
        at = travel(at, 0.0, 10.0 * 5.0 / 3600.0);
        f.fixes.push_back({t, at, 0.0, 10.0, 0.0});
    }
    return f;
}

const qdr::Stand& lf_standNamed(const std::string& name) {
    const auto it = std::find_if(qdr::standList.begin(), qdr::standList.end(),
                                 [&](const qdr::Stand& s) { return s.name == name; });
    if (it == qdr::standList.end()) throw std::runtime_error("no stand " + name);
    return *it;
}

TEST_F(MainRoadTest, BufferedSnapshotsPlayAtTheSpacingOfTheirDataTimes) {
    // The service sent four snapshots 10 s apart where six were asked for: played 6 s apart the
    // aircraft would fly two thirds faster than its data.
    Flight cruise{"484b46", "KLM1701", "B738", "PH-BXE", "EHAM", "LEMD", {}};
    for (int k = 0; k < 4; ++k) {
        const double t = epoch0 - 30.0 + 10.0 * k;
        cruise.fixes.push_back({t, travel({52.25, 4.35}, 90.0, 250.0 * 10.0 * k / 3600.0), 8000.0, 250.0, 90.0});
    }
    json buffers = json::object();
    for (int k = 0; k < 4; ++k) buffers[fmt::format("buffer_{}", 3 - k)] = lf_reply({cruise}, cruise.fixes[k].time)["data"];
    service.buffered = json{{"status", 200}, {"rrl", 20}, {"data", buffers},
                            {"dataepoch", static_cast<int64_t>(epoch0)}, {"endepoch", static_cast<int64_t>(epoch0 - 30.0)}};

    loginAndWeather();
    qdr::gf_openBufferedIntake();  // the run start: the buffered history goes in before the main loop runs
    const int64_t start = qdr::tickCounter.load();
    ReaderThread reader;
    ASSERT_TRUE(lf_waitForBatches(5));
    service.close();
    reader.stop();

    const qdr::LiveAc* ac = qdr::gf_findLiveAc(0x484b46);
    ASSERT_NE(ac, nullptr);
    ASSERT_EQ(ac->posStream.size(), 4u);
    // The oldest at once, each later one its data time later: the newest as late as a live
    // reply's records.
    EXPECT_EQ(ac->posStream.front().playTick, start);
    EXPECT_EQ(ac->posStream.back().playTick, start + 3000);
    for (std::size_t k = 1; k < 4; ++k) {
        const auto& a = ac->posStream[k - 1];
        const auto& b = ac->posStream[k];
        const double shownKt = qdr::gf_distanceNM({a.latitude, a.longitude}, {b.latitude, b.longitude}) * 360000.0 /
                               static_cast<double>(b.playTick - a.playTick);
        EXPECT_NEAR(shownKt, 250.0, 2.5) << k;
    }
}

TEST_F(MainRoadTest, ALandedAircraftTaxisToAFreeStandAndParksAParkedOnePushesBackAndTaxisOut) {
    qdr::airportTable = {{"EHAM", "AMS", field.lat, field.lon, fieldElevationFt, 2}};
    qdr::gf_setParkAirport(qdr::airportTable[0]);
    std::filesystem::create_directories(qdr::myThirdpartyFolder);
    std::filesystem::copy_file(fixturePath("ai_traffic/EHAM_stands.xml"), qdr::myThirdpartyFolder / "EHAM.xml",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(qdr::gf_readApf("airports/my_thirdparty/EHAM.xml"), "");
    ASSERT_EQ(qdr::standList.size(), 4u);
    const qdr::Stand& arrivalStand = lf_standNamed("G1");
    const qdr::Stand& departureStand = lf_standNamed("G7");
    const LatLon arrivalStandAt{arrivalStand.latitude, arrivalStand.longitude};
    const LatLon departureStandAt{departureStand.latitude, departureStand.longitude};
    const std::vector<Flight> flights{lf_arrivalToStand(arrivalStandAt), lf_departureFromStand(departureStandAt)};
    const uint32_t arrivalId = 0x3c6799, departureId = 0x484c01;
    const std::map<uint32_t, std::string> tracked{{arrivalId, "DLH5GR"}, {departureId, "KLM1234"}};
    // An empty buffered start.
    json buffers = json::object();
    for (int k = 0; k < 5; ++k) buffers[fmt::format("buffer_{}", k)] = json::object();
    service.buffered = json{{"status", 200}, {"rrl", 20}, {"data", buffers}};

    loginAndWeather();
    qdr::gf_openBufferedIntake();
    ReaderThread reader;
    ASSERT_TRUE(lf_waitForBatches(5));
    qdr::gf_setTrafficHandOver(true);
    const int replies = static_cast<int>(flights[0].fixes.size());
    for (int k = 1; k <= replies; ++k) {
        service.post(lf_reply(flights, epoch0 + 5.0 * k));
        ASSERT_TRUE(lf_waitForBatches(5 + k)) << "reply " << k;
        for (int64_t i = 0; i < ticksPerReply; ++i) tickAndObserve(tracked, 0);
    }
    for (int64_t i = 0; i < 6000; ++i) tickAndObserve(tracked, 0);
    service.close();
    reader.stop();

    using MS = qdr::MoveState;
    // The arrival lands, taxis off the runway, finds the stand near the end of its data, drives
    // onto it and parks there; the stand is held.
    const Seen& arrival = seen[arrivalId];
    EXPECT_EQ(arrival.creations, 1);
    EXPECT_EQ(arrival.removals, 0);
    EXPECT_TRUE(arrival.landingRoll);
    const qdr::LiveAc* landed = qdr::gf_findLiveAc(arrivalId);
    ASSERT_NE(landed, nullptr);
    EXPECT_THAT(arrival.states, ::testing::IsSupersetOf({MS::flying, MS::taxi, MS::parking, MS::parked}));
    EXPECT_EQ(arrival.states.back(), MS::parked);
    EXPECT_LT(lf_metresBetween({landed->posBlock.latitude, landed->posBlock.longitude}, arrivalStandAt), 2.0);
    EXPECT_EQ(landed->standId, static_cast<uint32_t>(arrivalStand.standId));
    EXPECT_TRUE(arrivalStand.occupied);
    EXPECT_THAT(logText(), ::testing::HasSubstr("G1      : DLH5GR   arrived at stand"));
    // Created in the air where its data have it when its object is expected to be found, between
    // its first two altitudes (corrected for the QNH of 1013 hPa), and on the ground at the
    // field's elevation (the service gives no altitude there).
    ASSERT_TRUE(arrival.createdAltitudeFt.has_value());
    EXPECT_LE(*arrival.createdAltitudeFt, flights[0].fixes[0].altitudeFt + 10.0);
    EXPECT_GE(*arrival.createdAltitudeFt, flights[0].fixes[1].altitudeFt - 10.0);
    EXPECT_EQ(seen[departureId].createdAltitudeFt, fieldElevationFt);

    // The parked aircraft appears on its stand, pushes back when its data moves away, waits, and
    // taxis out along its data once that shows it going; the stand is free again.
    const Seen& departure = seen[departureId];
    EXPECT_EQ(departure.creations, 1);
    ASSERT_GE(departure.activeAt, 0);
    std::vector<MS> path;
    for (MS state : departure.states)
        if (state != MS::birth) path.push_back(state);
    EXPECT_THAT(path, ::testing::ElementsAre(MS::parked, MS::pushing_back, MS::pushed_back, MS::taxi));
    EXPECT_FALSE(departureStand.occupied);
    const qdr::LiveAc* gone = qdr::gf_findLiveAc(departureId);
    ASSERT_NE(gone, nullptr);
    const LatLon last = flights[1].fixes.back().position;
    EXPECT_LT(lf_metresBetween({gone->posBlock.latitude, gone->posBlock.longitude}, last), 5.0);
    // Once on the taxi-out line it keeps to it.
    const LatLon lineStart = flights[1].fixes[18].position;
    double worst = 0.0;
    for (const auto& [tick, block] : departure.played) {
        const LatLon here{block.latitude, block.longitude};
        const double along = (here.lat - lineStart.lat) * qdr::metresPerDegree;
        if (along < 60.0) continue;
        worst = std::max(worst, std::fabs(lf_metresBetween(here, {here.lat, lineStart.lon})));
    }
    EXPECT_LT(worst, 10.0);
}

// The park airport's file as the download site has it: four stands north of the field, a KLM
// flight remembered at P1 on Mondays 06:00 to 07:00.
std::string lf_parkAirportFile() {
    std::string stands;
    for (int i = 1; i <= 4; ++i) {
        const LatLon at = travel(field, 0.0, 0.15 + 0.06 * i);
        stands += fmt::format(R"(<parkpos id="P{}" latitude="{:.7f}" longitude="{:.7f}" heading="180" radius="20">)",
                              i, at.lat, at.lon);
        if (i == 1) stands += R"(<opt reg="PH-BXA" airl="KLM" type="B738" day="1" hh="12:13" cs="KLM1234"/>)";
        stands += "</parkpos>\n";
    }
    return apfText("11.10.9", {{"airport_name", "Schiphol"}, {"altitude", "-11"}}, stands);
}

TEST_F(MainRoadTest, TheParkAirportFillsWithStaticAircraftFromParkedTrafficAndRememberedFlights) {
    qdr::airportTable = {{"EHAM", "AMS", field.lat, field.lon, fieldElevationFt, 2}};
    qdr::gf_setDownloadSite(server.baseUrl());
    server.setDefault("/downloads/MSFS/archive/stock/EHAM.xml", "",
                      Reply::text(lf_parkAirportFile(), "application/xml"));
    const LatLon p2 = travel(field, 0.0, 0.27);
    service.setParked(json{{"status", 200},
                           {"rrl", 20},
                           {"data", {{"3c4b21", {p2.lat, p2.lon, "EHAM_P2", "A320", "", epoch0 - 600.0, "DLH9AB"}}}}});
    service.buffered = json{{"status", 200}, {"rrl", 20}, {"data", json::object()}};
    qdr::userOnGround = true;
    qdr::userOnGroundKnown = true;
    qdr::gf_updateWeekSlotNow();  // Monday, half hour 12

    loginAndWeather();
    qdr::gf_setTrafficHandOver(true);
    ReaderThread reader;
    qdr::gf_parkingStep(true);  // on the ground at EHAM: its stands are read at once
    ASSERT_EQ(qdr::standList.size(), 4u);
    ASSERT_TRUE(qdr::gf_parkingRunWaiting());
    for (int i = 0; i < 2000 && qdr::gf_parkingRunWaiting(); ++i) {
        if (i % 20 == 0) service.post(json{{"status", 200}, {"rrl", 20}, {"data", json::object()}});
        tickAndFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(qdr::gf_parkingRunWaiting());
    std::map<std::string, int> creations;
    std::map<std::string, std::string> titles;
    for (int i = 0; i < 1500; ++i) {
        tickAndFrame();
        for (const auto& call : sim.calls()) {
            if (call.function != "SimConnect_AICreateNonATCAircraft") continue;
            const auto bar = call.text.find('|');
            ++creations[call.text.substr(bar + 1)];
            titles[call.text.substr(bar + 1)] = call.text.substr(0, bar);
        }
        sim.clearCalls();
    }
    service.close();
    reader.stop();

    EXPECT_EQ(creations, (std::map<std::string, int>{{"DLH9AB*", 1}, {"KLM1234*", 1}}));
    EXPECT_EQ(titles["DLH9AB*"], "DLH A320 Lufthansa");
    EXPECT_EQ(titles["KLM1234*"], "KLM B738 Sky Team");
    ASSERT_EQ(qdr::staticAcList.size(), 2u);
    for (const auto& ac : qdr::staticAcList) {
        SCOPED_TRACE(ac.callsign);
        EXPECT_EQ(ac.simStatus, qdr::SimStatus::active);
        const qdr::Stand* stand = qdr::gf_findStand(static_cast<int32_t>(ac.standId));
        ASSERT_NE(stand, nullptr);
        EXPECT_EQ(stand->name, ac.callsign == "DLH9AB*" ? "P2" : "P1");
        const auto object = sim.aiObject(ac.objectId);
        ASSERT_TRUE(object.has_value());
        EXPECT_NEAR(object->state.latitude, stand->latitude, 1e-9);
        EXPECT_NEAR(object->state.longitude, stand->longitude, 1e-9);
        EXPECT_EQ(ac.parkOrigin, ac.callsign == "DLH9AB*" ? 0u : 1u);
    }
}

}  // namespace
}  // namespace hmor::test
