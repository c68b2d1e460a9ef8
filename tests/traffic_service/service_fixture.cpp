/*
 * Puts the process-wide state that the service client works on into a known condition before each
 * test and takes the test's hooks out again afterwards. Batches from the Traffic Reader arrive
 * through a receiver function in a list behind a mutex, from which tests take copies. Sessions are
 * set directly in the readers, without a login request. A reader loop can run on its own thread,
 * and its result is read after the join.
 */
#include "tests/traffic_service/service_fixture.h"

#include "core/app_shell.h"
#include "core/engine_shared.h"
#include "core/log.h"
#include "core/status.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "tests/traffic_service/test_service_config.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/reader_threads.h"
#include "traffic_service/weather_reader.h"

#include <mutex>

namespace hmor::test {

TrafficArray::TrafficArray() {
    values_ = nlohmann::json::array({"4ca7b5", 52.34, 4.80, 71.2, 24975, 421.0, "4721", "F-EHAM2", "A320", "EI-DEO",
                                     1718000000.5, "EIDW", "EDDF", "EIN656", 0, 0, "EIN656", "adsb_icao", 25100,
                                     24975, 430, 0.79, 0.0, 0, 69.6, 69.9, 72.5, -0.03, "A3", 1013.2, 36250, nullptr,
                                     nullptr, 11.5, -56.0, 250, 290, "tcas", 8, 186, 2, 9, 2, 0.1, -14.3, -2.5, 0,
                                     1718000000.1});
}

// An index outside the array throws instead of growing it, so the array keeps its length.
// Returning the object lets calls be chained.
TrafficArray& TrafficArray::set(std::size_t index, nlohmann::json value) {
    values_.at(index) = std::move(value);
    return *this;
}

qdr::LiveParseContext testLiveContext() {
    qdr::LiveParseContext context;
    context.queryCentre = testCentre;
    context.rangeNm = 40.0;
    context.parkAirportSet = true;
    context.parkAirportPosition = {52.3086, 4.7639};
    context.parkAirportElevation = -11.0;
    context.referenceElevation = -11.0;
    return context;
}

// Replaces a limit where the reply has one and adds none where it is absent. The text is written
// anew from the parsed JSON, so it need not match the fixture file byte for byte.
std::string fixtureReply(const std::string& name) {
    auto reply = nlohmann::json::parse(readFile(fixturePath("traffic_service/" + name)));
    for (const char* limit : {"rrl", "wrrl"}) {
        if (reply.contains(limit)) reply[limit] = 20;
    }
    return reply.dump();
}

namespace {

std::mutex handedMutex;
std::vector<HandedBatch> handed;

// Called on the thread that hands the batch over, hence the lock. The records are moved out of the
// caller's vector.
void lf_takeBatch(std::vector<qdr::TrafficRecord>& batch, const qdr::TrafficBatchKind& kind) {
    std::lock_guard lock(handedMutex);
    handed.push_back({kind, std::move(batch)});
}

}  // namespace

std::vector<HandedBatch> ServiceTest::handOvers() {
    std::lock_guard lock(handedMutex);
    return handed;
}

void ServiceTest::clearHandOvers() {
    std::lock_guard lock(handedMutex);
    handed.clear();
}

// The base state must stand before a derived fixture or a test adds its own. The log is restarted
// last, so that tests search it without lines from this preparation.
void ServiceTest::SetUp() {
    loadTestDbase();
    qdr::gf_resetRtReaders();
    useTestService(server.baseUrl());
    // The casts give both readers the common base type that the braced list needs.
    for (qdr::RtClient* reader : {static_cast<qdr::RtClient*>(&qdr::trafficReader), static_cast<qdr::RtClient*>(&qdr::weatherReader)}) {
        reader->rrl.store(20);
        reader->wrrl.store(20);
    }
    qdr::gf_resetExitState();
    qdr::gf_serviceAnswered();
    qdr::gf_clearStatusError();
    clearHandOvers();
    qdr::gf_setTrafficBatchReceiver(lf_takeBatch);
    {
        std::lock_guard lock(qdr::newObjectMutex);
        qdr::newObjectList.clear();
    }
    qdr::parkAirport.set({"EHAM", 52.3086, 4.7639, -11.0});
    qdr::parkAirportPos.set({52.3086, 4.7639});
    qdr::reservedStand.set(std::string());
    qdr::queryRangeNm.store(40.0);
    qdr::engineUserAcData.set(qdr::UserAcData{testCentre.lat, testCentre.lon, 0, 0, 0, 3500.7, 0, 0, 0, 0, 0, 0});
    qdr::trafficReader.queryCentre.set(testCentre);
    qdr::motionQnh.store(1013);
    auto& globals = qdr::gf_windowGlobals();
    globals.displayQnh.store(0);
    globals.rtSessionActive.store(false);
    globals.trafficReaderState.store(qdr::lampNoData);
    globals.weatherReaderState.store(qdr::lampNoData);
    qdr::rtProfessional.store(0);
    // Freezes the clock at testEpoch, so times derived from it are the same in every run.
    qdr::gf_setSystemClockForTests([] { return testEpoch; });
    qdr::gf_installWindowPort(window);
    restartLog();
}

void ServiceTest::TearDown() {
    qdr::gf_setTrafficBatchReceiver({});
    qdr::gf_installWindowPort(nullptr);
    qdr::gf_setSystemClockForTests({});
    qdr::gf_setRtServiceConfig({});
    qdr::gf_resetExitState();
}

// Sets the GUIDs alone; the 20 ms rates come from SetUp.
void ServiceTest::startSession(const std::string& guid) {
    qdr::weatherReader.sessionGuid.set(guid);
    qdr::trafficReader.sessionGuid.set(guid);
}

// end_ is declared before thread_, so it exists when the thread starts writing to it.
ReaderLoop::ReaderLoop() : thread_([this] { qdr::trafficReader.receive(end_); }) {}

// After finish() the thread is no longer joinable, and a second join would throw.
ReaderLoop::~ReaderLoop() {
    if (thread_.joinable()) finish();
}

// The join comes before the read of end_, which the loop's thread may write until it ends. Call it
// once at most.
qdr::ReaderEnd ReaderLoop::finish() {
    qdr::trafficReader.requestStop();
    thread_.join();
    return end_;
}

}  // namespace hmor::test
