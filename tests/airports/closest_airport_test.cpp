/*
 * Checks which airport counts as closest to a fixed user position: the nearest entry of the table
 * within 5 nm, unless its neighbour has a stand nearer to the user. The tests fill the global
 * airportTable, offer airport files through a local HTTP server or the my_thirdparty folder, and
 * compare the chosen code, the stand distance and the log. The fixture points downloads at that
 * server in SetUp and puts the download site and the airport data back in TearDown.
 */
#include "airports/closest_airport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "airports/apf_paths.h"
#include "core/download.h"
#include "tests/airports/airports_fixture.h"
#include "tools/test_http_server.h"

namespace {

namespace fs = std::filesystem;
using hmor::test::apfText;
using hmor::test::logText;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr double nm = 1.0 / 60.0;  // degrees of latitude
constexpr double metre = nm / 1852.0;
const qdr::LatLon user{50.0, 8.0};

qdr::AirportData airportNorth(const std::string& code, double nmNorth, int32_t stands = 1) {
    return {code, "", user.lat + nmNorth * nm, user.lon, 0.0, stands};
}

std::string standFile(double metresNorth) {
    // The far stand comes first in the file, 0.5 nm or 926 m away, so a search that took the first
    // stand instead of the nearest would show. With 150.0 the second stand is named S150, the name
    // the log is expected to give.
    return apfText("11.10.9", {{"altitude", "0"}},
                   fmt::format(R"(<parkpos id="far" latitude="{:.9f}" longitude="8.0" radius="20"/>
<parkpos id="S{}" latitude="{:.9f}" longitude="8.0" radius="20"/>
)",
                               user.lat + 0.5 * nm, metresNorth, user.lat + metresNorth * metre));
}

class ClosestAirportTest : public hmor::test::AirportsTest {
protected:
    void SetUp() override {
        AirportsTest::SetUp();
        qdr::gf_setDownloadSite(server.baseUrl());
    }
    void TearDown() override {
        qdr::gf_clearAirports();
        qdr::gf_setDownloadSite(std::string(qdr::defaultDownloadSite));
        AirportsTest::TearDown();
    }
    void table(std::vector<qdr::AirportData> airports) {
        // Tests may list their airports in any order. The table itself is put in code order, which
        // says nothing about distance.
        std::sort(airports.begin(), airports.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
        qdr::airportTable = std::move(airports);
    }
    std::string closest() {
        const auto* airport = qdr::gf_closestAirport(user);
        return airport == nullptr ? std::string() : airport->code;
    }

    hmor::test::TestHttpServer server;
};

TEST_F(ClosestAirportTest, OnlyAirportsWithin5Nm) {
    table({airportNorth("EDDF", 4.9)});
    EXPECT_EQ(closest(), "EDDF");
    table({airportNorth("EDDF", 5.1)});
    EXPECT_EQ(closest(), "");
    // Neither table holds two airports in range to compare, so no airport file is requested.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClosestAirportTest, NeighbourIsTheSecondNearestWhateverTheTableOrder) {
    // Codes in every order of the distances 3, 1 and 2 nm: the neighbour is always the one at 2.
    const std::vector<std::vector<double>> orders = {{3, 1, 2}, {1, 2, 3}, {2, 3, 1}, {1, 3, 2}};
    const std::string codes[] = {"AAAA", "BBBB", "CCCC"};
    for (const auto& order : orders) {
        table({airportNorth(codes[0], order[0]), airportNorth(codes[1], order[1]), airportNorth(codes[2], order[2])});
        const auto codeAt = [&](double distance) {
            return codes[std::find(order.begin(), order.end(), distance) - order.begin()];
        };
        // Each order gets a new log, or the line of an earlier round could satisfy the check. For
        // {1, 3, 2} the line must name AAAA as closest and CCCC as neighbour.
        hmor::test::restartLog();
        // No airport file is served in this test, so stand distances cannot tell the two apart and
        // the closest airport stays.
        EXPECT_EQ(closest(), codeAt(1));
        EXPECT_THAT(logText(), HasSubstr(fmt::format("Airport {} is closest, neighbour is {}", codeAt(1), codeAt(2))));
    }
}

TEST_F(ClosestAirportTest, NeighbourWinsWhenItsStandIsNearer) {
    // EDDF (closest, archived file) has its nearest stand 400 m away, EDFE (neighbour, a file of
    // my_thirdparty) one at 150 m.
    table({airportNorth("EDDF", 1.0, 2), airportNorth("EDFE", 2.0)});
    server.setDefault("/downloads/MSFS/archive/stock/EDDF.xml", "",
                      hmor::test::Reply::text(standFile(400.0), "application/xml"));
    hmor::test::writeFile(qdr::myThirdpartyFolder / "EDFE.xml", standFile(150.0));
    EXPECT_EQ(closest(), "EDFE");
    EXPECT_THAT(logText(), HasSubstr("Airport EDDF is closest, but stand S150 at neighbouring airport EDFE is closer "
                                     "at 150 meters ..."));
    EXPECT_FALSE(fs::exists("airport.xml"));

    // Equal stand distances keep the closest airport.
    hmor::test::writeFile(qdr::myThirdpartyFolder / "EDFE.xml", standFile(400.0));
    EXPECT_EQ(closest(), "EDDF");
}

TEST_F(ClosestAirportTest, StandDistanceOfAirportsWithoutUsableFiles) {
    // Passed to every call below as the place for the stand's name. It must stay as it is through
    // the three failures and change only when a stand is found, to T1 at the end.
    std::string name = "unchanged";
    // Listed with stands, but the download fails: 100 nm, and no file stays behind.
    const auto failed = airportNorth("EDDF", 1.0, 2);
    table({failed});
    EXPECT_EQ(qdr::gf_readDestApfForClosestStand(failed, user, name), 100.0);
    EXPECT_FALSE(fs::exists("airport.xml"));
    // No file at all.
    EXPECT_EQ(qdr::gf_readDestApfForClosestStand(airportNorth("ZZZZ", 1.0, 0), user, name), 100.0);
    // A downloaded file that does not load is removed too.
    server.setDefault("/downloads/MSFS/archive/stock/EDDF.xml", "",
                      hmor::test::Reply::text("<root>", "application/xml"));
    EXPECT_EQ(qdr::gf_readDestApfForClosestStand(failed, user, name), 100.0);
    EXPECT_FALSE(fs::exists("airport.xml"));
    EXPECT_EQ(name, "unchanged");
    // A file without "root" holds its stands at the top.
    hmor::test::writeFile(qdr::myThirdpartyFolder / "EDFE.xml",
                          fmt::format(R"(<parkpositions><parkpos id="T1" latitude="{:.9f}" longitude="8.0"/>)"
                                      R"(</parkpositions>)",
                                      user.lat + 90 * metre));
    // The distance comes back in nautical miles: 90 m is about 0.0486 nm, and times 1852 gives
    // metres again.
    EXPECT_NEAR(qdr::gf_readDestApfForClosestStand(airportNorth("EDFE", 2.0), user, name) * 1852.0, 90.0, 0.01);
    EXPECT_EQ(name, "T1");
    EXPECT_THAT(logText(), Not(HasSubstr("gf_readDestApfForClosestStand:")));
}

}  // namespace
