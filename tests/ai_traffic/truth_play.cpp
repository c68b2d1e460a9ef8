/*
 * Plays a truth track through the live traffic path tick by tick and records what the simulated
 * object showed, for scoring afterwards. A test sets the world, calls play() and passes the run to
 * measure(). For a received fix, play() gets a parsed record from gf_parsedFix(), hands it to the
 * intake at the tick of the fix's time, and samples the live aircraft before that tick's frame.
 * Much of this works on process-wide globals, which play() fills from world_ and TearDown()
 * resets.
 */
#include "tests/ai_traffic/truth_play.h"

#include <cmath>
#include <set>

#include "ai_traffic/creation_handover.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_tick.h"
#include "ai_traffic/traffic_intake.h"
#include "airports/park_airport.h"
#include "core/random.h"
#include "core/settings_keys.h"
#include "liveries/livery_tables.h"
#include "tests/ai_traffic/played_sample.h"
#include "tests/liveries/livery_tables_fixture.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/traffic_reader.h"

namespace hmor::test {

namespace {

// Ticks are hundredths of a second, so this is the 30 s passed to gf_takeInTraffic() in play().
// Change the two together: lastPlayTick and the sample times are worked out from this one.
constexpr int64_t playDelayTicks = 3000;

}  // namespace

void TruthPlayTest::SetUp() {
    EngineTest::SetUp();
    connect();
    useLiveries({livery("DLH", "A320", "DLH A320 Lufthansa"), livery("KLM", "B738", "KLM B738 Royal Dutch"),
                 livery("KLM", "B744", "KLM B744 Royal Dutch"), livery("", "C172", "C172 Private"),
                 livery("", "EC35", "EC35 Rescue"), livery("NJE", "C56X", "NJE C56X NetJets")});
    // The fixed seed makes this thread's random draws repeat from run to run.
    qdr::gf_seedThreadRandom(7);
    qdr::objectSearchRadius = 400000;
    qdr::queryRangeNm.store(250.0);
    qdr::HELICOPTERS.value = true;
    qdr::LIGHT_AIRCRAFT.value = true;
    qdr::gf_setFieldSource(qdr::gf_airportFieldsNear);
}

// These globals outlive the fixture, so a later test in the same process would otherwise inherit
// this one's radius, park airport and query centre.
void TruthPlayTest::TearDown() {
    qdr::gf_setFieldSource({});
    qdr::gf_setTrafficHandOver(false);
    qdr::gf_clearLiveryTables();
    qdr::gf_clearAirports();
    qdr::objectSearchRadius = 40 * 1852;
    qdr::queryRangeNm.store(40.0);
    qdr::parkAirport.set({});
    qdr::parkAirportLoaded = false;
    auto& reader = qdr::trafficReader;
    reader.qnh.store(1013);
    reader.parkElevation.set(std::nullopt);
    reader.queryCentre.set({});
    EngineTest::TearDown();
}

void TruthPlayTest::setWorld(const TruthWorld& world) { world_ = world; }

TruthRun TruthPlayTest::play(const ht::TruthTrack& truth, const ht::ReceiverOptions& receiver,
                             const ht::TrackIdentity& identity, double afterS) {
    qdr::gf_resetTrafficLists();
    qdr::gf_setTrafficHandOver(true);
    const double parkFt = world_.parkFieldFt.value_or(world_.fieldFt);
    qdr::airportTable = world_.airports;
    qdr::airportTable.push_back({"EHAM", "AMS", world_.park.lat, world_.park.lon, parkFt, 1});
    qdr::parkAirport.set({"EHAM", world_.park.lat, world_.park.lon, parkFt});
    qdr::standList = world_.stands;
    for (std::size_t i = 0; i < qdr::standList.size(); ++i) qdr::standList[i].standId = static_cast<int32_t>(i + 1);
    qdr::gf_publishStands();
    qdr::parkAirportLoaded = !world_.stands.empty();
    // The user aircraft stands 6 nm north of where the truth begins.
    const qdr::LatLon user = travel(truth.samples.front().position, 0.0, 6.0);
    auto aircraft = sim.userAircraft();
    aircraft.latitude = user.lat;
    aircraft.longitude = user.lon;
    aircraft.groundAltitude = world_.fieldFt;
    aircraft.altitude = world_.fieldFt + 5.0;
    sim.setUserAircraft(aircraft);
    qdr::UserAcData data;
    data.latitude = user.lat;
    data.longitude = user.lon;
    qdr::engineUserAcData.set(data);
    auto& reader = qdr::trafficReader;
    reader.qnh.store(world_.qnh);
    reader.parkElevation.set(parkFt);
    reader.queryCentre.set(user);

    TruthRun run;
    run.fixes = ht::gf_receive(truth, receiver);
    // A run without fixes stays empty, and back() below needs at least one.
    if (run.fixes.empty()) return run;
    std::set<uint32_t> objects;
    std::size_t next = 0;
    // With a last fix at 120 s and afterS 60 this gives 12000 + 3000 + 6000 = 21000 ticks.
    const int64_t end = std::llround(run.fixes.back().time * 100.0) + playDelayTicks + std::llround(afterS * 100.0);
    for (int64_t tick = 0; tick < end; ++tick) {
        while (next < run.fixes.size() && std::llround(run.fixes[next].time * 100.0) <= tick) {
            const auto record = gf_parsedFix(identity, run.fixes[next++]);
            // The index has already moved on, so a fix the parser drops is passed over and leaves
            // lastPlayTick as it was.
            if (!record) continue;
            run.lastPlayTick = tick + playDelayTicks;
            std::vector<qdr::TrafficRecord> batch{*record};
            qdr::gf_takeInTraffic(batch, 30);
        }
        qdr::lf_handleAddingStack();
        const qdr::LiveAc* ac = qdr::gf_findLiveAc(identity.hexId);
        if (ac != nullptr && ac->objectId != 0 && qdr::gf_objectMoved(*ac)) {
            // Takes the play delay off again to get back to the truth's clock: a fix of 15 s plays
            // at tick 4500, and (4500 - 3000) / 100 is 15 s.
            const auto time = [&](int64_t at) { return static_cast<double>(at - playDelayTicks) / 100.0; };
            // Before the motion first moves it, the object stands where it was created: the step
            // from there is the hand-over's.
            if (objects.insert(ac->objectId).second)
                if (const auto created = gf_objectBlock(*ac))
                    run.played.push_back(gf_playedSample(*ac, *created, tick - 1, time(tick - 1)));
            run.played.push_back(gf_playedSample(*ac, ac->posBlock, tick, time(tick)));
        }
        frame();
    }
    // Counts distinct object ids seen moving. An aircraft whose object was created anew counts
    // twice, and an object that never moved is left out.
    run.objects = static_cast<int>(objects.size());
    return run;
}

ht::TruthFigures TruthPlayTest::measure(const ht::ScoreCase& scoreCase, const TruthRun& run) const {
    ht::TruthScore score(scoreCase);
    score.addRun(run.played, run.fixes, run.lastPlayTick, run.objects);
    return score.figures();
}

// Borrows the reader's shared receivedTraffic list. It is emptied first, so that an older record
// cannot pass for this fix, and again afterwards, so that nothing is left for the next user of the
// list.
std::optional<qdr::TrafficRecord> gf_parsedFix(const ht::TrackIdentity& identity, const ht::ReceivedFix& fix) {
    auto& reader = qdr::trafficReader;
    reader.receivedTraffic.clear();
    reader.processLine(ht::gf_serviceRecord(identity, fix, truthEpoch0), reader.liveParseContext());
    std::optional<qdr::TrafficRecord> record;
    if (!reader.receivedTraffic.empty()) record = reader.receivedTraffic.back();
    reader.receivedTraffic.clear();
    return record;
}

// Types other than A320 get the KLM identity. The hexId is the same for both, and play() finds its
// aircraft by it.
ht::TrackIdentity gf_airliner(const std::string& type) {
    ht::TrackIdentity id;
    id.hexId = 0x3c6752;
    id.type = type;
    id.callsign = type == "A320" ? "DLH4RT" : "KLM1701";
    id.registration = type == "A320" ? "D-AITR" : "PH-BXE";
    return id;
}

ht::TrackIdentity gf_lightAircraft() { return {0x484f11, "PHTRU", "C172", "PH-TRU", "EHAM", "EHAM", "A1"}; }

ht::TrackIdentity gf_helicopter() { return {0x484f10, "PHHLC", "EC35", "PH-HLC", "EHAM", "EHAM", "A7"}; }

// The 3 degree glide path meets the runway's elevation touchdownM beyond the threshold, not at it.
// For 5 nm and a touchdownM of 300 the start is (9260 + 300) * tan(3°) * 3.2808, about 1644 ft
// above the runway.
ht::TruthTrack gf_finalApproach(const ht::Runway& runway, double nm, double speedKt) {
    const qdr::LatLon start = ht::gf_travel(runway.threshold, runway.headingDeg + 180.0, nm);
    const double glideFt = (nm * 1852.0 + runway.touchdownM) * std::tan(3.0 * qdr::degToRad) * 3.2808;
    ht::TruthBuilder b(start, runway.headingDeg, speedKt, runway.elevationFt + glideFt, false);
    b.land(runway, speedKt, 25.0);
    return b.track();
}

// Returns the first sample within `nm` of the threshold in any direction, so a track that begins
// that close gives its first sample's time. A track that never gets so near gives its full
// duration.
double gf_timeAtDistance(const ht::TruthTrack& truth, const ht::Runway& runway, double nm) {
    for (const auto& s : truth.samples)
        if (qdr::gf_distanceNM(s.position, runway.threshold) <= nm) return s.time;
    return truth.duration();
}

}  // namespace hmor::test
