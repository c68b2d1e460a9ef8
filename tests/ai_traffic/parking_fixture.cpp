/*
 * Builds a repeatable world for tests of static parking: a fixed clock, hand-made stands and
 * aircraft, and a reader thread that talks to a scripted local server. The records go into the
 * engine's global lists, so these are emptied both before and after a test. A test that needs
 * parked traffic creates the service, enqueues its reply, starts a parking run and then ticks the
 * engine until the reader has delivered.
 */
#include "tests/ai_traffic/parking_fixture.h"

#include <algorithm>

#include "ai_traffic/parking_run.h"
#include "ai_traffic/traffic_ac.h"
#include "ai_traffic/week_slots.h"
#include "airports/park_airport.h"
#include "core/time_version.h"
#include "tests/traffic_service/test_service_config.h"
#include "traffic_service/reader_inputs.h"
#include "liveries/livery_data.h"
#include "liveries/livery_tables.h"
#include "liveries/scan_driver.h"
#include "traffic_service/reader_threads.h"
#include "traffic_service/rt_client.h"
#include "traffic_service/traffic_reader.h"
#include "core/dbase_lookup.h"
#include "core/settings_keys.h"
#include "core/window_globals.h"
#include "simlink/user_aircraft.h"

namespace hmor::test {

// The thread starts last, so that the reader's first round finds the server address, the session
// and the default reply in place.
ParkedService::ParkedService() {
    qdr::gf_resetRtReaders();
    useTestService(server.baseUrl(), std::chrono::seconds(20));
    qdr::trafficReader.rrl.store(20);
    qdr::trafficReader.sessionGuid.set("GUID-1");
    server.setDefault("/v4/traffic", "locationtraffic", Reply::json(R"({"status":200,"rrl":20})"));
    reader_ = std::thread([this] { qdr::trafficReader.receive(end_); });
}

// join() returns only once receive() has ended, so the stop request and the release of held
// replies come first. Configuration and session are reset after it, when the reader no longer uses
// them.
ParkedService::~ParkedService() {
    qdr::trafficReader.requestStop();
    server.releaseHeld();
    reader_.join();
    qdr::gf_setRtServiceConfig({});
    qdr::trafficReader.sessionGuid.set({});
}

void ParkedService::answer(const nlohmann::json& data, bool held) {
    const nlohmann::json reply = {{"status", 200}, {"rrl", 20}, {"data", data}};
    const Reply json = Reply::json(reply.dump());
    server.enqueue("/v4/traffic", "parkedtraffic", held ? Reply::held(json) : json);
}

nlohmann::json ParkedService::parkedArray(const qdr::LatLon& position, const std::string& stand, const std::string& type,
                                          const std::string& reg, int slot, const std::string& callsign) {
    constexpr int64_t midnight = 1717977600;  // 2024-06-10 00:00 UTC
    // The extra 60 seconds put the time inside the half hour instead of on its edge: slot 12 gives
    // midnight + 21600 + 60, which is 06:01.
    return {position.lat, position.lon, stand, type, reg, midnight + slot * 1800 + 60, callsign};
}

void ParkingTest::useLiveries() {
    qdr::LiveryList liveries;
    const auto add = [&](const char* airline, const char* type, const char* title) {
        qdr::LiveryData livery;
        livery.airl = airline;
        livery.type = type;
        livery.title = title;
        livery.rank = 1;
        liveries.push_back(livery);
    };
    add("BAW", "A319", "British A319");
    add("DLH", "A320", "Lufthansa A320");
    add("EZY", "A320", "easyJet A320");
    add("KLM", "B738", "KLM B738");
    add("KLM", "B77W", "KLM B77W");
    add("ZZZ", "B738", "Generic B738");
    // The qualified name is needed, because this class's own useLiveries() hides the base class's
    // one that takes a list.
    EngineTest::useLiveries(liveries);
}

void ParkingTest::tickUntilParkedTrafficArrived() {
    // Sleeps for at least six seconds in all before giving up. Running out is not reported here,
    // so a test checks gf_parkingRunWaiting() itself where it matters.
    for (int i = 0; i < 3000 && qdr::gf_parkingRunWaiting(); ++i) {
        ticks(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ParkingTest::SetUp() {
    EngineTest::SetUp();
    resetLists();
    // The clock is replaced before the week slot is updated, since the slot follows from it: 22400
    // seconds after midnight fall in half hour 12.
    qdr::gf_setSystemClockForTests([] { return parkingTestEpoch; });
    qdr::gf_updateWeekSlotNow();
    qdr::gf_windowGlobals().reservedStandName.set({});
}

void ParkingTest::TearDown() {
    qdr::gf_abandonParkingRun();
    resetLists();
    qdr::gf_clearParkAirport();
    qdr::parkAirportPos.set({});
    qdr::gf_setSystemClockForTests({});
    qdr::gf_clearLiveryTables();
    for (auto* setting : {&qdr::RT_PARKTRAFFIC_ONLY, &qdr::WEEK, &qdr::PARK_SOFT, &qdr::INITIAL_LOAD_ONLY})
        setting->value = setting->defaultValue;
    qdr::MAX_FIT.value = qdr::MAX_FIT.defaultValue;
    qdr::gf_windowGlobals().parkingBusy = false;
    qdr::gf_windowGlobals().parkingLimit = 0;
    qdr::HELICOPTERS.value = qdr::HELICOPTERS.defaultValue;
    qdr::gf_windowGlobals().reservedStandName.set({});
    qdr::gf_windowGlobals().parkingMarkerW = false;
    qdr::gf_windowGlobals().averageFitStatic = -1.0F;
    qdr::userOnGround = false;
    qdr::userOnGroundKnown = false;
    EngineTest::TearDown();
}

// A minute of latitude is one nautical mile of 1852 m, so 200 m come to about 0.0018 degrees.
qdr::LatLon ParkingTest::north(double metres) const { return {base.lat + metres / 1852.0 / 60.0, base.lon}; }

qdr::Stand& ParkingTest::addStand(const std::string& name, const qdr::LatLon& position, double radiusMetres) {
    qdr::Stand stand(name, {}, position, 0.0, radiusMetres, false, false, false);
    // The id is the index plus one, so standList[11] has id 12; tests that place aircraft by
    // number count on this.
    stand.standId = static_cast<int32_t>(qdr::standList.size()) + 1;
    qdr::standList.push_back(std::move(stand));
    return qdr::standList.back();
}

qdr::StandOption ParkingTest::option(const std::string& airline, const std::string& type, const std::string& reg,
                                     const std::string& callsign, uint32_t day, const std::vector<int>& hours,
                                     const std::string& callsign2) {
    qdr::StandOption option;
    option.airline = airline;
    option.type = type;
    option.reg = reg;
    option.callsign = callsign;
    option.callsign2 = callsign2;
    for (int half : hours) option.hours.set(static_cast<std::size_t>(half));
    option.id = 1;
    option.day = day;
    return option;
}

qdr::LiveAc ParkingTest::liveAc(const std::string& callsign, const std::string& type, uint32_t trafficId) {
    qdr::LiveAc ac;
    ac.callsign = callsign;
    ac.origCallsign = callsign;
    // The first three characters serve as the airline, so "DLH1" gives "DLH"; a shorter callsign
    // is taken whole.
    ac.airline = callsign.substr(0, 3);
    ac.acType = type;
    ac.trafficId = trafficId;
    ac.sizeNm = qdr::gf_getWingspan(type);
    ac.category = qdr::gf_getSizeCategory(type);
    return ac;
}

qdr::StaticAc ParkingTest::staticAc(const std::string& callsign, const std::string& type, uint32_t trafficId,
                                    const qdr::Stand& stand) {
    qdr::TrafficAc head;
    head.callsign = callsign;
    head.airline = callsign.substr(0, 3);
    head.acType = type;
    head.trafficId = trafficId;
    head.sizeNm = qdr::gf_getWingspan(type);
    head.category = qdr::gf_getSizeCategory(type);
    return qdr::initStaticAc(head, static_cast<uint32_t>(stand.standId), stand.latitude, stand.longitude, stand.heading,
                             stand.cargo);
}

void ParkingTest::resetLists() {
    qdr::gf_clearStands();
    qdr::liveAcList.clear();
    qdr::staticAcList.clear();
    qdr::parkActionList.clear();
    qdr::keptStaticList.clear();
    qdr::parkedLiveList.clear();
    qdr::removedStaticList.clear();
    qdr::trafficCallsignSet.clear();
    qdr::trafficIdSet.clear();
    qdr::staticCreateDeque.clear();
    qdr::removeDeque.clear();
}

void ParkingTest::putUserOnGroundAt(const qdr::LatLon& position) {
    qdr::UserAcData user;
    user.latitude = position.lat;
    user.longitude = position.lon;
    // Both records get the same position, so code that reads either one finds the user here.
    qdr::userAcData.set(user);
    qdr::engineUserAcData.set(user);
    qdr::userOnGround = true;
    qdr::userOnGroundKnown = true;
}

std::string ParkingTest::log() { return logText(); }

}  // namespace hmor::test
