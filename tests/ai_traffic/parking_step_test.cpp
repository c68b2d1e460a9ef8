#include "ai_traffic/parking_step.h"

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "ai_traffic/engine_tick.h"
#include "ai_traffic/park_airports.h"
#include "ai_traffic/parking_run.h"
#include "ai_traffic/static_parking.h"
#include "airports/airports_db.h"
#include "airports/apf_paths.h"
#include "airports/park_airport.h"
#include "core/app_shell.h"
#include "core/clock.h"
#include "core/download.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/window_globals.h"
#include "simlink/user_aircraft.h"
#include "tests/ai_traffic/parking_fixture.h"
#include "tests/airports/airports_fixture.h"

namespace hmor::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr double nmNorth = 1.0 / 60.0;  // degrees of latitude

// EHAM's airport file: two stands north of the airport's position.
std::string ehamFile() {
    return apfText("11.10.9", {{"airport_name", "Test Airport"}, {"altitude", "-11"}},
                   R"(<parkpos id="A1" latitude="52.300000" longitude="4.760000" heading="90" radius="30"/>
<parkpos id="A2" latitude="52.302000" longitude="4.760000" heading="90" radius="30"/>
)");
}

class ParkingStepTest : public ParkingTest {
protected:
    void SetUp() override {
        ParkingTest::SetUp();
        fs::remove_all(qdr::airportsFolder);
        writeFile(qdr::myThirdpartyFolder / "EHAM.xml", ehamFile());
        qdr::airportTable = {{"EHAM", "AMS", base.lat, base.lon, -11, 2},
                             {"EHNO", "", base.lat + 10 * nmNorth, base.lon, 0, 1},
                             {"EHSO", "", base.lat - 10 * nmNorth, base.lon, 0, 1}};
        qdr::parkAirportList.clear();
        qdr::MAX_PARK_SEL.value = 0;  // no parked traffic fetch: the fill ends at once
        qdr::DESTINATION.value.set({});
        resetApfSettings();
    }
    void TearDown() override {
        qdr::gf_leaveParkAirport();
        qdr::parkAirportChangePending = false;
        qdr::parkAirportList.clear();
        qdr::gf_clearAirports();
        qdr::DESTINATION.value.set({});
        fs::remove_all(qdr::airportsFolder);
        resetApfSettings();
        ParkingTest::TearDown();
    }
    static void userAt(const qdr::LatLon& position, bool onGround, double altAboveGround = 0.0) {
        qdr::UserAcData user;
        user.latitude = position.lat;
        user.longitude = position.lon;
        user.altAboveGround = altAboveGround;
        qdr::engineUserAcData.set(user);
        qdr::userAcData.set(user);
        qdr::userOnGround = onGround;
        qdr::userOnGroundKnown = true;
    }
    static void listAirports(std::initializer_list<const char*> idents) {
        qdr::parkAirportList.clear();
        for (const char* ident : idents) {
            const qdr::AirportData* airport = qdr::gf_findAirport(ident);
            qdr::parkAirportList.push_back({ident, {}, airport->lat, airport->lon, 0.0});
        }
    }
    static std::string parkCode() { return qdr::gf_parkAirport().code; }
    static std::vector<std::string> listOrder() {
        std::vector<std::string> idents;
        for (const auto& entry : qdr::parkAirportList) idents.push_back(entry.ident);
        return idents;
    }
};

TEST_F(ParkingStepTest, OnTheGroundTheFirstStepLoadsAtOnceAndLaterOnesOneStepLater) {
    userAt(base, true);
    qdr::gf_parkingStep(true);
    EXPECT_EQ(parkCode(), "EHAM");
    EXPECT_EQ(qdr::standList.size(), 2u);
    EXPECT_THAT(log(), HasSubstr("User aircraft on the ground at EHAM"));
    EXPECT_THAT(log(), HasSubstr("no parking positions found"));
    EXPECT_TRUE(qdr::gf_windowGlobals().parkFileRead.load());

    // However far the user taxis, the airport stays.
    userAt({base.lat + 30 * nmNorth, base.lon}, true);
    qdr::gf_parkingStep(false);
    EXPECT_EQ(parkCode(), "EHAM");

    qdr::gf_leaveParkAirport();
    userAt(base, true);
    qdr::gf_parkingStep(false);
    EXPECT_EQ(parkCode(), "EHAM");
    EXPECT_TRUE(qdr::standList.empty());  // chosen; loaded at the next step
    EXPECT_TRUE(qdr::gf_windowGlobals().parkingBusy.load());
    qdr::gf_parkingStep(false);
    EXPECT_EQ(qdr::standList.size(), 2u);
    EXPECT_FALSE(qdr::gf_windowGlobals().parkingBusy.load());

    // No airport file (none of the user's, none archived): said so, and nothing is chosen.
    qdr::gf_leaveParkAirport();
    fs::remove_all(qdr::myThirdpartyFolder);
    qdr::airportTable[0].stands = 0;
    qdr::gf_parkingStep(false);
    EXPECT_EQ(parkCode(), "");
    EXPECT_THAT(log(), HasSubstr("User aircraft on the ground at EHAM, no airport file found"));
}

TEST_F(ParkingStepTest, InTheAirTheFirstListedAirportIsInSightUpToBothBoundsInclusive) {
    struct Case {
        double distanceNm;
        double altAboveGround;
        bool inSight;
    };
    qdr::AIRP_RANGE.value = 20;
    qdr::AIRP_HEIGHT.value = 18000;
    const Case cases[] = {{20.001, 17000.0, false}, {10.0, 18000.5, false}, {19.999, 18000.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distanceNm);
        qdr::gf_leaveParkAirport();
        qdr::parkAirportChangePending = false;
        listAirports({"EHAM"});
        userAt({base.lat - c.distanceNm * nmNorth, base.lon}, false, c.altAboveGround);
        qdr::gf_parkingStep(false);
        EXPECT_EQ(parkCode(), c.inSight ? "EHAM" : "");
        EXPECT_EQ(qdr::parkAirportChangePending, c.inSight);
    }
    EXPECT_THAT(log(), HasSubstr("EHAM in sight at 20.0 nm"));
    qdr::gf_parkingStep(false);  // loaded one step later
    EXPECT_EQ(qdr::standList.size(), 2u);
    qdr::AIRP_RANGE.value = qdr::AIRP_RANGE.defaultValue;
    qdr::AIRP_HEIGHT.value = qdr::AIRP_HEIGHT.defaultValue;
}

TEST_F(ParkingStepTest, AnotherListedAirportAsNearAsTheParkAirportTakesOver) {
    listAirports({"EHSO", "EHNO"});
    userAt(base, false, 1000.0);
    ASSERT_TRUE(qdr::lf_setParkAirport("EHNO"));
    qdr::gf_parkingStep(false);  // both 10 nm away: EHSO comes first and is not farther
    EXPECT_EQ(parkCode(), "");
    EXPECT_THAT(log(), HasSubstr("EHSO is in sight (10.0 nm), parked aircraft at EHNO will be removed first"));

    ASSERT_TRUE(qdr::lf_setParkAirport("EHNO"));
    userAt({base.lat + 0.1 * nmNorth, base.lon}, false, 1000.0);
    qdr::gf_parkingStep(false);  // EHNO is nearer now and sorted first
    EXPECT_EQ(parkCode(), "EHNO");
    EXPECT_THAT(listOrder(), ElementsAre("EHNO", "EHSO"));
}

TEST_F(ParkingStepTest, WithADestinationTheListKeepsItsOrder) {
    listAirports({"EHSO", "EHAM", "EHNO"});
    qdr::gf_sortParkAirportsByDistance(base.lat + 9 * nmNorth, base.lon);
    EXPECT_THAT(listOrder(), ElementsAre("EHNO", "EHAM", "EHSO"));

    listAirports({"EHSO", "EHAM", "EHNO"});
    qdr::DESTINATION.value.set("EHSO");
    qdr::gf_sortParkAirportsByDistance(base.lat + 8 * nmNorth, base.lon);
    EXPECT_THAT(listOrder(), ElementsAre("EHSO", "EHAM", "EHNO"));
    // Standing still, only the first entry's distance is brought up to date.
    qdr::gf_sortParkAirportsByDistance(base.lat + 8 * nmNorth, base.lon);
    EXPECT_NEAR(qdr::parkAirportList[0].distance, 18.0, 1e-6);
    EXPECT_EQ(qdr::parkAirportList[1].distance, 0.0);
}

TEST_F(ParkingStepTest, LeavingRemovesTheGroundTrafficAndNoStandIdOutlivesTheStands) {
    userAt(base, true);
    qdr::gf_parkingStep(true);
    ASSERT_EQ(qdr::standList.size(), 2u);
    qdr::LiveAc parking = liveAc("DLH1", "A320", 0x3c0001);
    parking.moveState = qdr::MoveState::parking;
    parking.simStatus = qdr::SimStatus::active;
    parking.standId = 2;
    parking.standLat = qdr::standList[1].latitude;
    qdr::LiveAc parked = liveAc("DLH2", "A320", 0x3c0002);
    parked.moveState = qdr::MoveState::parked;
    parked.simStatus = qdr::SimStatus::active;
    parked.objectId = 71;
    parked.standId = 1;
    parked.standLat = qdr::standList[0].latitude;
    qdr::liveAcList = {parking, parked};
    qdr::StaticAc shown = staticAc("KLM1*", "B738", 5, qdr::standList[0]);
    shown.simStatus = qdr::SimStatus::active;
    shown.objectId = 72;
    qdr::staticAcList.push_back(shown);

    qdr::gf_leaveParkAirport();
    EXPECT_EQ(parkCode(), "");
    EXPECT_TRUE(qdr::standList.empty());
    EXPECT_EQ(qdr::liveAcList[0].standId, 0u);  // still drives to where its stand was
    EXPECT_EQ(qdr::liveAcList[0].standLat, parking.standLat);
    EXPECT_EQ(qdr::liveAcList[0].simStatus, qdr::SimStatus::active);
    EXPECT_EQ(qdr::liveAcList[1].standId, 0u);
    EXPECT_EQ(qdr::liveAcList[1].standLat, 0.0);
    EXPECT_EQ(qdr::liveAcList[1].simStatus, qdr::SimStatus::removingfromsim);
    EXPECT_EQ(qdr::staticAcList[0].simStatus, qdr::SimStatus::removingfromsim);
    EXPECT_EQ(qdr::staticAcList[0].standId, 0u);
    EXPECT_FALSE(qdr::gf_windowGlobals().parkFileRead.load());
}

TEST_F(ParkingStepTest, TheUsersStandBecomesTheReservedStandOfItsOwnAirport) {
    writeFile(qdr::gf_myParkAirportsPath(), "EHNO\nEHAM,A1\n");
    ASSERT_TRUE(qdr::lf_readMyParkAirports());
    qdr::gf_sortParkAirportsByDistance(base.lat + 5 * nmNorth, base.lon);  // EHNO first
    userAt({52.302, 4.76}, true);  // on stand A2
    ASSERT_TRUE(qdr::lf_setParkAirport("EHAM"));
    EXPECT_EQ(qdr::lf_readParkedFile(qdr::gf_findApf("EHAM")), "");
    EXPECT_EQ(readFile(qdr::gf_myParkAirportsPath()), "EHAM,A2\nEHNO\n");
    EXPECT_THAT(listOrder(), ElementsAre("EHNO", "EHAM"));
    EXPECT_EQ(qdr::parkAirportList[1].stand, "A2");
    EXPECT_EQ(qdr::gf_windowGlobals().reservedStandName.get(), "");  // not the first airport

    // The user changes the file by hand while standing at no stand: the re-read applies it.
    userAt(base, true);
    qdr::gf_publishStands();
    qdr::userStandName.set({});
    writeFile(qdr::gf_myParkAirportsPath(), "EHAM,A2\n");
    std::string message;
    ASSERT_TRUE(qdr::gf_checkParkAirports(true, message));
    EXPECT_EQ(message, "reserved stand changed from '' to 'A2'");
    EXPECT_EQ(qdr::gf_windowGlobals().reservedStandName.get(), "A2");
    EXPECT_TRUE(qdr::standList[1].userStand);
    message.clear();
    ASSERT_TRUE(qdr::gf_checkParkAirports(true, message));
    EXPECT_EQ(message, "park airports and stands are okay");
}

// An airport chosen in the air and not yet loaded when the run ends is forgotten with the park
// airport: the next run's first step loads the airport the user stands at.
TEST_F(ParkingStepTest, AnAirportChosenButNotLoadedIsForgottenWhenTheRunEnds) {
    listAirports({"EHAM"});
    userAt(base, false, 1000.0);
    qdr::gf_parkingStep(true);
    ASSERT_TRUE(qdr::parkAirportChangePending);
    qdr::gf_leaveParkAirport();  // as the close-down does

    userAt(base, true);
    qdr::gf_parkingStep(true);
    EXPECT_EQ(parkCode(), "EHAM");
    EXPECT_EQ(qdr::standList.size(), 2u);
    EXPECT_THAT(log(), ::testing::Not(HasSubstr("not found")));
}

// The re-read applies the park airport's own line wherever it stands in the file, and a
// destination stays the first airport of the list, as the window put it there.
TEST_F(ParkingStepTest, TheReReadAppliesTheParkAirportsOwnLineAndKeepsTheDestinationFirst) {
    qdr::airportTable.insert(qdr::airportTable.begin(), {"EHAA", "", base.lat + 30 * nmNorth, base.lon, 0, 1});
    userAt(base, true);
    qdr::gf_parkingStep(true);
    qdr::gf_parkingStep(false);  // the fill is done
    ASSERT_EQ(parkCode(), "EHAM");
    ASSERT_FALSE(qdr::gf_windowGlobals().parkingBusy.load());
    qdr::gf_publishStands();
    qdr::userStandName.set({});
    qdr::DESTINATION.value.set("EHSO");
    writeFile(qdr::gf_myParkAirportsPath(), "EHAA\nEHAM,A2\nEHSO\n");

    std::string message;
    ASSERT_TRUE(qdr::gf_checkParkAirports(true, message));
    EXPECT_EQ(message, "reserved stand changed from 'A1' to 'A2'");  // A1: the stand the user stood on
    EXPECT_EQ(qdr::gf_windowGlobals().reservedStandName.get(), "A2");
    EXPECT_FALSE(qdr::standList[0].userStand);
    EXPECT_TRUE(qdr::standList[1].userStand);
    EXPECT_THAT(listOrder(), ElementsAre("EHSO", "EHAA", "EHAM"));
    qdr::gf_sortParkAirportsByDistance(base.lat + 25 * nmNorth, base.lon);
    EXPECT_EQ(listOrder().front(), "EHSO");
}

// The download site of archived airport files, on 127.0.0.1, for the cases of one test.
class DownloadSite {
public:
    DownloadSite() { qdr::gf_setDownloadSite(server.baseUrl()); }
    ~DownloadSite() { qdr::gf_setDownloadSite(std::string(qdr::defaultDownloadSite)); }
    DownloadSite(const DownloadSite&) = delete;
    DownloadSite& operator=(const DownloadSite&) = delete;
    void serve(const std::string& icao, const Reply& reply) { server.setDefault(path(icao), "", reply); }
    static std::string path(const std::string& icao) { return "/downloads/MSFS/archive/stock/" + icao + ".xml"; }

    TestHttpServer server;
};

// The engine ticks (with a little real time for the download's thread) while the parking run
// waits, for at most `limit` of real time; whether it still waits.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

bool tickWhileWaiting(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (qdr::gf_parkingRunWaiting() && std::chrono::steady_clock::now() < end) {
        qdr::lf_handleAddingStack();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return qdr::gf_parkingRunWaiting();
}

TEST_F(ParkingStepTest, AnArchivedFileIsFetchedWhileTheTicksGoOn) {
    fs::remove_all(qdr::myThirdpartyFolder);  // EHAM's file is the archived one
    DownloadSite site;
    site.serve("EHAM", Reply::stall());  // accepts and never answers
    userAt(base, true);
    {
        // The time of the download limit, moved on by the test.
        qdr::ManualClock clock;
        const qdr::ScopedClock useClock(clock);
        const struct {
            const char* what;
            std::function<void()> end;
        } cases[] = {
            {"close request", [] { qdr::gf_requestClose(); }},
            {"download limit", [&] { clock.advance(qdr::archivedApfDownloadLimit + std::chrono::seconds(1)); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::size_t asked = site.server.requestCount(DownloadSite::path("EHAM"));
            qdr::gf_parkingStep(false);  // chosen
            qdr::gf_parkingStep(false);  // its file asked for
            EXPECT_EQ(parkCode(), "EHAM");
            ASSERT_TRUE(site.server.waitForRequests(DownloadSite::path("EHAM"), "", asked + 1));
            const int64_t before = qdr::tickCounter.load();
            ticks(100);
            EXPECT_EQ(qdr::tickCounter.load(), before + 100) << "the ticks go on";
            EXPECT_TRUE(qdr::gf_parkingRunWaiting());
            EXPECT_TRUE(qdr::standList.empty());
            c.end();
            EXPECT_FALSE(tickWhileWaiting(std::chrono::seconds(2)));
            EXPECT_EQ(parkCode(), "") << "a failed load forgets the airport";
            EXPECT_FALSE(qdr::gf_windowGlobals().parkingBusy.load());
            qdr::gf_resetExitState();
        }
    }
    // Each failed download is logged once, as the status line shows it.
    const std::string failed = "failed to download: '" + site.server.baseUrl() + DownloadSite::path("EHAM") + "'";
    EXPECT_EQ(countOf(log(), failed), 2u) << log();

    // The file comes: its stands are read on a later tick.
    site.serve("EHAM", Reply::text(ehamFile(), "application/xml"));
    qdr::gf_parkingStep(false);
    qdr::gf_parkingStep(false);
    EXPECT_TRUE(qdr::standList.empty());
    EXPECT_FALSE(tickWhileWaiting(std::chrono::seconds(10)));
    EXPECT_EQ(parkCode(), "EHAM");
    EXPECT_EQ(qdr::standList.size(), 2u);
    EXPECT_TRUE(qdr::gf_windowGlobals().parkFileRead.load());

    // The first step of a run comes before the ticks: the reader's buffered history, taken in
    // next, needs the stands, so it waits for the file (on the real clock here).
    qdr::gf_leaveParkAirport();
    qdr::gf_parkingStep(true);
    EXPECT_FALSE(qdr::gf_parkingRunWaiting());
    EXPECT_EQ(qdr::standList.size(), 2u);
}

TEST_F(ParkingStepTest, TwoNeighbouringAirportsAreToldApartByTheirArchivedStandsWhileTheTicksGoOn) {
    fs::remove_all(qdr::myThirdpartyFolder);
    qdr::airportTable.insert(qdr::airportTable.begin() + 1, {"EHAX", "", base.lat + 2 * nmNorth, base.lon, 0, 2});
    const qdr::LatLon user{base.lat + 0.9 * nmNorth, base.lon};  // nearer to EHAM's reference point
    DownloadSite site;
    site.serve("EHAM", Reply::text(ehamFile(), "application/xml"));
    site.serve("EHAX", Reply::text(apfText("11.10.9", {{"airport_name", "Cargo Side"}, {"altitude", "-11"}},
                                           fmt::format(R"(<parkpos id="X1" latitude="{:.6f}" longitude="{:.6f}" )"
                                                       R"(heading="0" radius="30"/>)",
                                                       user.lat, user.lon)),
                                   "application/xml"));
    userAt(user, true);
    qdr::gf_parkingStep(false);
    EXPECT_TRUE(qdr::gf_parkingRunWaiting());
    EXPECT_EQ(parkCode(), "");
    qdr::gf_parkingStep(false);  // a later step while the files are read starts nothing new
    EXPECT_FALSE(tickWhileWaiting(std::chrono::seconds(10)));
    EXPECT_EQ(parkCode(), "EHAX");
    EXPECT_THAT(log(), HasSubstr("Airport EHAM is closest, but stand X1 at neighbouring airport EHAX is closer"));
    qdr::gf_parkingStep(false);  // its file, fetched as well while the ticks go on
    EXPECT_FALSE(tickWhileWaiting(std::chrono::seconds(10)));
    ASSERT_EQ(qdr::standList.size(), 1u);
    EXPECT_EQ(qdr::standList[0].name, "X1");
}

}  // namespace
}  // namespace hmor::test
