#include "tests/ai_traffic/parking_fixture.h"

#include "ai_traffic/traffic_ac.h"
#include "core/dbase_lookup.h"
#include "core/settings_keys.h"
#include "core/window_globals.h"
#include "simlink/user_aircraft.h"

namespace hmor::test {

void ParkingTest::SetUp() {
    EngineTest::SetUp();
    resetLists();
    qdr::weekSlotNow = qdr::WeekSlot{3, 20};
    qdr::gf_windowGlobals().reservedStandName.set({});
}

void ParkingTest::TearDown() {
    resetLists();
    qdr::HELICOPTERS.value = qdr::HELICOPTERS.defaultValue;
    qdr::gf_windowGlobals().reservedStandName.set({});
    qdr::gf_windowGlobals().parkingMarkerW = false;
    qdr::gf_windowGlobals().averageFitStatic = -1.0F;
    qdr::userOnGround = false;
    qdr::userOnGroundKnown = false;
    EngineTest::TearDown();
}

qdr::LatLon ParkingTest::north(double metres) const { return {base.lat + metres / 1852.0 / 60.0, base.lon}; }

qdr::Stand& ParkingTest::addStand(const std::string& name, const qdr::LatLon& position, double radiusMetres) {
    qdr::Stand stand(name, {}, position, 0.0, radiusMetres, false, false, false);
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
    qdr::userAcData.set(user);
    qdr::engineUserAcData.set(user);
    qdr::userOnGround = true;
    qdr::userOnGroundKnown = true;
}

std::string ParkingTest::log() { return logText(); }

}  // namespace hmor::test
