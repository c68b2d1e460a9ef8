// The scenario generator: its folder has the service's shapes and the program's parser takes its
// records; its flights move as aircraft do and do what arrivals, departures and overflights do.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/geometry.h"
#include "tests/support/test_env.h"
#include "tests/tools/sample_world_fixture.h"
#include "tools/reply_folder.h"
#include "tools/scenario.h"
#include "traffic_service/traffic_reader.h"

namespace hmor::test {
namespace {

using hmor::tools::FlightKind;
using hmor::tools::ReplyKind;
using nlohmann::json;

// Checks the generated traffic in two forms: the one-second track samples held in memory, and the
// JSON replies written to a temporary folder and read back through ReplyFolder and the program's
// own parser. The link between the two is the hex id and data time of a record, which look up the
// flight and its state in the scenario. Most tests build a scenario from testOptions() with a few
// changes, while sampleScenario() is built once and shared. The parser is a program-wide object
// that gathers records, so the tests clear it around its use.
constexpr double firstLive = 1725117000.0;

// Live replies are 2 s apart, so ten minutes make the 300 replies expected below. The scenario and
// the folder written from it must get equal options, which is why the values are fixed here and
// not drawn per test.
tools::ScenarioOptions testOptions() {
    tools::ScenarioOptions options;
    options.firstLiveEpoch = firstLive;
    options.minutes = 10;
    options.seed = 7;
    return options;
}

// Built at the first call and then kept for the whole run, so the tests that use it see the same
// flights and pointers into them stay valid. A test that needs other options has to make its own
// scenario.
const tools::Scenario& sampleScenario() {
    static const tools::Scenario scenario = tools::gf_makeScenario(sampleWorld(), testOptions());
    return scenario;
}

// Points lie in a flat local plane in metres, so the length of the difference is the distance and
// no spherical formula is needed.
double distanceM(const tools::Point& a, const tools::Point& b) { return tools::gf_length(a - b); }

TEST(Scenario, FolderHasTheServiceShapesAndTheParserTakesItsRecords) {
    const TempDir dir;
    tools::gf_writeScenario(sampleWorld(), sampleScenario(), testOptions(), dir.path());
    const tools::ReplyFolder folder(dir.path());
    ASSERT_EQ(folder.count(ReplyKind::buffered), 1u);
    ASSERT_EQ(folder.count(ReplyKind::live), 300u);
    ASSERT_EQ(folder.count(ReplyKind::parked), 1u);
    EXPECT_EQ(folder.reply(ReplyKind::weather, 0)["data"]["QNH"], 1018);
    EXPECT_EQ(folder.reply(ReplyKind::nearestmetar, 0)["data"][0]["ICAO"], "EGLL");

    // buffer_0 is the newest snapshot, 6 s after buffer_1.
    const json buffered = folder.reply(ReplyKind::buffered, 0);
    std::vector<double> newest;
    for (int k = 0; k < 5; ++k) {
        // gf_newestDataTime expects a whole reply with its records under "data", so each snapshot
        // is wrapped to look like a live reply before its newest time is asked for.
        json one{{"data", buffered["data"][fmt::format("buffer_{}", k)]}};
        const auto time = tools::gf_newestDataTime(one, ReplyKind::live);
        ASSERT_TRUE(time) << k;
        newest.push_back(*time);
    }
    // Index 0 is the latest, so the differences are positive. Each may lie between 4.4 and 7.6 s,
    // since the newest record in a snapshot need not be taken at the moment of the snapshot.
    for (int k = 1; k < 5; ++k) EXPECT_NEAR(newest[k - 1] - newest[k], 6.0, 1.6);
    EXPECT_LT(newest[0], firstLive);

    std::map<std::string, const tools::ScenarioFlight*> flights;
    // The key must be formatted as the reply's keys are: lower case and padded to six digits, so
    // an id of 0x1a2b becomes "001a2b". Without the padding the lookup of such a record would
    // fail.
    for (const auto& flight : sampleScenario().flights) flights[fmt::format("{:06x}", flight.hexId)] = &flight;
    std::map<std::string, double> lastTime;
    std::set<std::string> sources;
    std::map<bool, int> shapes;  // records on the ground and in the air
    for (std::size_t n = 0; n < folder.count(ReplyKind::live); ++n) {
        const json reply = folder.reply(ReplyKind::live, n);
        // Reply n stands for the time 2n seconds after the first, so reply 150 shows the traffic
        // 300 s into the live span.
        const double replyTime = firstLive + 2.0 * static_cast<double>(n);
        ASSERT_EQ(reply["status"], 200);
        ASSERT_EQ(reply["rrl"], 2000);
        for (const auto& [key, record] : reply["data"].items()) {
            // The size is asserted before the fields are read by their index, because reading past
            // the end of a const JSON array is undefined behaviour.
            ASSERT_TRUE(record.is_array() && record.size() == 48) << key;
            ASSERT_EQ(record[0], key);
            // The key is read as hexadecimal but the limit is decimal: 10000 is 0x2710, so
            // "002710" would fail and "002711" would pass.
            EXPECT_GT(std::stoul(key, nullptr, 16), 10000u);
            const double time = record[10].get<double>();
            // The window is open at its old end and closed at its new one. For n = 3 it runs from
            // just after 4 s to 6 s inclusive, so the windows of two neighbouring replies share no
            // data time.
            EXPECT_TRUE(time <= replyTime && time > replyTime - 2.0) << key;
            // The last time is kept across all replies, so an aircraft that is missing from some
            // of them must still come back with a later time than it had before.
            if (lastTime.contains(key)) {
                EXPECT_GT(time, lastTime[key]) << key << " data times only grow";
            }
            lastTime[key] = time;
            const std::string source = record[17];
            ASSERT_GE(source.size(), 3u);
            EXPECT_TRUE(source.substr(0, 2) == "X_" || source.substr(0, 2) == "T_") << source;
            // The two-character prefix is cut off, so "X_mlat" and "T_mlat" would count as the
            // same source in the check after the loop.
            sources.insert(source.substr(2));
            // On the ground as the service sends it: altitude 0 and the ground flag; in the air the
            // flag clear and the pressure altitude in 25 ft steps.
            ASSERT_TRUE(flights.contains(key)) << key;
            // The truth is taken at the record's own data time, not at the reply's, which may be
            // almost 2 s later. The key was checked first because the map's index operator would
            // insert a null pointer for an unknown one.
            const auto truth = flights[key]->at(time);
            ASSERT_TRUE(truth) << key << " at " << time;
            ++shapes[truth->onGround];
            ASSERT_EQ(record[14], truth->onGround ? 1 : 0) << key << " at " << time;
            if (truth->onGround) {
                ASSERT_EQ(record[4], 0.0) << key << " at " << time;
                ASSERT_EQ(record[19], 0.0) << key << " at " << time;
            } else {
                // fmod keeps the sign of its first argument, so a pressure altitude below zero
                // passes as well: -225 gives -0.0, which compares equal to 0.0.
                ASSERT_EQ(std::fmod(record[4].get<double>(), 25.0), 0.0) << key << " at " << time;
                ASSERT_EQ(record[19], record[4]) << key << " at " << time;
            }
        }
    }
    // Both branches above must have run often; without these counts a scenario with no aircraft on
    // the ground, or none in the air, would pass unnoticed.
    EXPECT_GT(shapes[true], 100);
    EXPECT_GT(shapes[false], 100);
    EXPECT_TRUE(sources.contains("adsb_icao") && sources.contains("mlat"));

    // The program's parser takes every record of a live reply, those on the ground too.
    qdr::LiveParseContext context;
    context.queryCentre = {51.4706, -0.461941};
    // The range is wider than the 45 NM from the local origin within which checkMotion holds the
    // flights, so distance should not cost a record.
    context.rangeNm = 60.0;
    context.parkAirportSet = true;
    context.parkAirportPosition = context.queryCentre;
    context.parkAirportElevation = 83.0;
    context.referenceElevation = 83.0;
    context.qnh = 1018;
    // The reply is kept in a variable of its own because the reference on the next line points
    // into it.
    const json middleReply = folder.reply(ReplyKind::live, 150);
    const json& middle = middleReply["data"];
    // Records of an earlier test would still be in the reader and spoil the count. The count must
    // then equal the reply's size, so a record that is dropped or split in two fails the test.
    qdr::trafficReader.receivedTraffic.clear();
    for (const auto& record : middle) qdr::trafficReader.processLine(record, context);
    EXPECT_EQ(qdr::trafficReader.receivedTraffic.size(), middle.size());
    const auto onGround = std::count_if(qdr::trafficReader.receivedTraffic.begin(), qdr::trafficReader.receivedTraffic.end(),
                                        [](const qdr::TrafficRecord& r) { return !r.sample.airborne; });
    EXPECT_GT(onGround, 0);
    qdr::trafficReader.receivedTraffic.clear();

    // Parked aircraft stand on stands of the airport file, named with the airport's code.
    std::set<std::string> stands;
    for (const auto& stand : sampleWorld().stands()) stands.insert("EGLL_" + stand.name);
    // Parked records carry their last-seen time either in whole seconds or with a fraction, and
    // both forms must occur. Each record sets one of the two flags: 1725110000.0 sets whole,
    // 1725110000.25 sets fractional.
    bool fractional = false;
    bool whole = false;
    const json parkedReply = folder.reply(ReplyKind::parked, 0);
    const json& parked = parkedReply["data"];
    EXPECT_EQ(parked.size(), 40u);
    for (const auto& [key, record] : parked.items()) {
        ASSERT_EQ(record.size(), 7u) << key;
        EXPECT_TRUE(stands.contains(record[2].get<std::string>())) << record[2];
        const double seen = record[5].get<double>();
        EXPECT_TRUE(seen < firstLive && seen > firstLive - 5.0 * 3600.0) << key;
        (std::floor(seen) == seen ? whole : fractional) = true;
    }
    EXPECT_TRUE(fractional && whole);
}

// A record's pressure altitude is the standard atmosphere's, in the 25 ft steps of the data:
// the height where it has the pressure around the aircraft. Near the sea level and the standard
// pressure 27 ft a hectopascal come close; away from them they do not (364 ft at 1000 hPa, not
// 358; at 10000 ft under 1030 hPa the correction is 423 ft, not 452).
TEST(Scenario, PressureAltitudesFollowTheStandardAtmosphere) {
    // The cases tell the atmosphere from the 27 ft rule after rounding too. At 100 ft and 1000
    // hPa, 100 + 364 = 464 rounds to 475, while 100 + 358 = 458 would give 450. At 10000 ft and
    // 1030 hPa, 9577 rounds to 9575, while 9548 would give 9550.
    struct Case {
        double trueFt, qnh, pressureFt;
    };
    const Case cases[] = {
        {500.0, 1013.25, 500.0},  {35000.0, 1013.25, 35000.0}, {100.0, 1000.0, 475.0}, {83.0, 1025.0, -225.0},
        {1000.0, 1030.0, 550.0}, {10000.0, 1030.0, 9575.0},
    };
    tools::ScenarioFlight flight;
    flight.aircraft = sampleWorld().fleet().front();
    flight.hexId = 0x400001;
    flight.callsign = "BAW1";
    flight.source = "X_adsb_icao";
    // One sample is enough, and it must exist before front() is called on the track. Each case
    // overwrites its altitude and speed in place.
    flight.track.resize(1);
    for (const auto& c : cases) {
        tools::MotionSample& sample = flight.track.front();
        sample.altitudeFt = c.trueFt;
        sample.speedKt = 250.0;
        const json record = tools::gf_trafficRecord(sampleWorld(), flight, sample, firstLive, c.qnh);
        EXPECT_EQ(record[4], c.pressureFt) << c.trueFt << " ft at " << c.qnh;
        // The sample is not put on the ground, so the record must be an airborne one; a ground
        // record would carry altitude 0 whatever the pressure.
        EXPECT_EQ(record[14], 0);
    }
}

// The weather reply's QNH is the one of the aircraft's pressure altitudes: the program's parser,
// told that QNH, reads the altitudes of the aircraft in the air near the airport back as their
// true altitudes, whatever the QNH.
TEST(Scenario, TheWeatherAndTheTrafficShareTheirQnh) {
    // The two pressures lie on either side of the standard 1013.25 hPa, so the correction has the
    // opposite sign in each run and a reversed sign or a fixed QNH cannot pass both.
    for (const int qnh : {1000, 1025}) {
        SCOPED_TRACE(qnh);
        auto options = testOptions();
        options.minutes = 3;
        options.qnh = qnh;
        const auto scenario = tools::gf_makeScenario(sampleWorld(), options);
        const TempDir dir;
        tools::gf_writeScenario(sampleWorld(), scenario, options, dir.path());
        const tools::ReplyFolder folder(dir.path());
        const json weather = folder.reply(ReplyKind::weather, 0);
        EXPECT_EQ(weather["data"]["QNH"], qnh);
        // The spaces on both sides make sure the pressure is a group of its own in the report and
        // not part of a longer one.
        EXPECT_NE(weather["data"]["METAR"].get<std::string>().find(fmt::format(" Q{} ", qnh)), std::string::npos);

        qdr::LiveParseContext context;
        context.queryCentre = {51.4706, -0.461941};
        context.rangeNm = 60.0;
        context.qnh = qnh;
        int low = 0;
        // Three minutes make 90 live replies; every fifth gives 18 of them, spread over the whole
        // span.
        for (std::size_t n = 0; n < folder.count(ReplyKind::live); n += 5) {
            qdr::trafficReader.receivedTraffic.clear();
            const json reply = folder.reply(ReplyKind::live, n);
            for (const auto& record : reply["data"]) qdr::trafficReader.processLine(record, context);
            for (const auto& parsed : qdr::trafficReader.receivedTraffic) {
                const auto flight = std::find_if(scenario.flights.begin(), scenario.flights.end(),
                                                 [&](const auto& f) { return f.hexId == parsed.sample.trafficId; });
                ASSERT_NE(flight, scenario.flights.end());
                const auto truth = flight->at(parsed.sample.dataTime);
                ASSERT_TRUE(truth);
                // Ground records carry altitude 0 and not a pressure altitude, so they have
                // nothing to convert back. Aircraft above 5000 ft are not held to the tolerance,
                // nor are those the parser itself takes to be on the ground.
                if (truth->onGround || truth->altitudeFt > 5000.0 || !parsed.sample.airborne) continue;
                ++low;
                // Rounding to 25 ft steps alone can shift an altitude by 12.5 ft. A wrong QNH
                // would show clearly: 1000 instead of 1013.25 hPa is an error of about 364 ft.
                EXPECT_NEAR(parsed.sample.altitudeFt, truth->altitudeFt, 25.0) << parsed.callsign;
            }
        }
        qdr::trafficReader.receivedTraffic.clear();
        // Guards against a filter that skips everything, which would leave the comparison above
        // without a single case.
        EXPECT_GT(low, 20);
    }

    auto wrong = testOptions();
    wrong.qnh = 29.92;  // inches of mercury, not hectopascals
    EXPECT_THROW(tools::gf_makeScenario(sampleWorld(), wrong), std::invalid_argument);
}

// Each second of a flight against the limits of an aircraft's motion.
void checkMotion(const tools::ScenarioFlight& flight, double elevationFt) {
    // A loop over an empty or one-sample track would check nothing and pass, so a minimum length
    // is asked for first.
    ASSERT_GT(flight.track.size(), 30u);
    for (std::size_t i = 1; i < flight.track.size(); ++i) {
        const auto& a = flight.track[i - 1];
        const auto& b = flight.track[i];
        SCOPED_TRACE(fmt::format("{} at {} s, {}", flight.callsign, b.time, b.phase));
        // The limits below rely on steps of exactly one second: differences between two samples
        // are read directly as changes per second.
        ASSERT_DOUBLE_EQ(b.time - a.time, 1.0);
        const double moved = distanceM(a.position, b.position);
        // The mean of both speeds over one second, in metres: 100 kt and then 104 kt give 102 kt,
        // about 52.5 m.
        const double expected = 0.5 * (a.speedKt + b.speedKt) * tools::knot;
        // Straight on, the distance is the speed's; a corner cuts the chord short.
        ASSERT_LE(moved, 1.05 * expected + 1.0);
        if (std::fabs(tools::gf_turnDeg(a.trackDeg, b.trackDeg)) < 5.0) {
            ASSERT_NEAR(moved, expected, 0.05 * expected + 1.0);
        }
        ASSERT_LE(std::fabs(b.speedKt - a.speedKt), 4.5);
        ASSERT_LE(std::fabs(b.verticalRateFpm), 4000.0);
        // The vertical rate of a sample describes the step that led to it: 1200 ft/min must have
        // raised it by 20 ft since the previous second, give or take 1 ft.
        ASSERT_NEAR(b.altitudeFt - a.altitudeFt, b.verticalRateFpm / 60.0, 1.0);
        ASSERT_LT(tools::gf_length(b.position) / tools::metresPerNm, 45.0);
        if (b.onGround) {
            ASSERT_EQ(b.altitudeFt, elevationFt);
            // Only the rolls on the runway may be faster than 30 kt on the ground, so the phase
            // name decides whether the taxi limit applies.
            if (b.phase != "landing" && b.phase != "takeoff") {
                ASSERT_LE(b.speedKt, 30.0);
            }
        } else {
            ASSERT_GE(b.altitudeFt, elevationFt);
            ASSERT_GE(b.speedKt, 60.0);
            ASSERT_LE(b.speedKt, 560.0);
            ASSERT_LE(std::fabs(tools::gf_turnDeg(a.trackDeg, b.trackDeg)), 3.01) << "a rate-one turn at most";
            ASSERT_LE(std::fabs(b.bankDeg), 30.0);
        }
    }
}

TEST(Scenario, AircraftMoveWithinTheirLimits) {
    auto options = testOptions();
    for (const uint32_t seed : {7u, 11u, 23u}) {
        options.seed = seed;
        for (const auto& flight : tools::gf_makeScenario(sampleWorld(), options).flights) {
            checkMotion(flight, sampleWorld().elevationFt());
            // A failed ASSERT in checkMotion leaves only that function. Without this return the
            // loop would go on through the other flights and seeds and bury the first failure.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(Scenario, ArrivalsParkDeparturesLeaveOverflightsCrossAtSeveralLevels) {
    const auto& world = sampleWorld();
    const auto& scenario = sampleScenario();
    std::map<FlightKind, int> counts;
    std::set<double> levels;
    std::set<std::string> standsInUse;
    for (const auto& flight : scenario.flights) {
        SCOPED_TRACE(flight.callsign);
        ++counts[flight.kind];
        std::set<std::string> phases;
        for (const auto& sample : flight.track) phases.insert(sample.phase);
        // An overflight's stand is not checked, so the iterator may be the end one for it. Only
        // the arrival and departure cases use it, after the assertion below.
        const auto stand = std::find_if(world.stands().begin(), world.stands().end(),
                                        [&](const tools::StandSpot& s) { return s.name == flight.stand; });
        if (flight.kind != FlightKind::overflight) {
            ASSERT_NE(stand, world.stands().end());
            EXPECT_TRUE(standsInUse.insert(flight.stand).second) << "one flight a stand";
        }
        switch (flight.kind) {
            case FlightKind::arrival:
                EXPECT_EQ(flight.destination, "EGLL");
                EXPECT_TRUE(phases.contains("final") && phases.contains("landing") && phases.contains("taxi"));
                EXPECT_EQ(flight.track.back().phase, "parked");
                EXPECT_LT(distanceM(flight.track.back().position, stand->position), 1.0);
                EXPECT_EQ(flight.track.back().speedKt, 0.0);
                EXPECT_NEAR(flight.track.back().headingDeg, stand->headingDeg, 0.01);
                EXPECT_GT(flight.track.front().altitudeFt, 3000.0);
                break;
            case FlightKind::departure:
                EXPECT_EQ(flight.origin, "EGLL");
                EXPECT_LT(distanceM(flight.track.front().position, stand->position), 1.0);
                EXPECT_TRUE(phases.contains("pushback") && phases.contains("taxi") && phases.contains("takeoff"));
                EXPECT_EQ(flight.track.back().phase, "climb");
                EXPECT_GT(flight.track.back().altitudeFt, 8000.0);
                break;
            case FlightKind::overflight:
                // Levels are counted in whole thousands of feet, so 35000 and 35020 ft are both 35
                // and do not pass as two levels.
                levels.insert(std::round(flight.track.back().altitudeFt / 1000.0));
                break;
        }
    }
    EXPECT_GE(counts[FlightKind::arrival], 4);
    EXPECT_GE(counts[FlightKind::departure], 4);
    EXPECT_GE(counts[FlightKind::overflight], 5);
    EXPECT_GE(levels.size(), 3u);
    for (const auto& parked : scenario.parked) EXPECT_FALSE(standsInUse.contains(parked.stand)) << parked.stand;

    // Records come and go: some aircraft are seen only after the first reply, some not in the last.
    const double last = firstLive + 2.0 * (scenario.liveReplies - 1);
    int appearing = 0;
    int leaving = 0;
    for (const auto& flight : scenario.flights) {
        appearing += flight.startEpoch > firstLive ? 1 : 0;
        leaving += flight.endEpoch() < last ? 1 : 0;
    }
    EXPECT_GT(appearing, 2);
    EXPECT_GT(leaving, 2);
}

TEST(Scenario, EveryStandIsReachedFromTheRunwaysByItsTaxilane) {
    const auto& world = sampleWorld();
    const auto& arrival = world.runway("arrival");
    const auto& departure = world.runway("departure");
    for (const auto& stand : world.stands()) {
        SCOPED_TRACE(stand.name);
        const auto pushback = world.pushbackPoint(stand);
        // The same taxilane node serves both directions, so a stand is usable only if a route
        // leads to it from the arrival runway's first exit and another from it to the departure
        // runway's entry. Finding no route is expected to throw.
        const std::string lane = world.nearestNode(pushback);
        EXPECT_LT(distanceM(world.node(lane), pushback), 5.0) << "the taxilane runs behind the stand";
        EXPECT_NO_THROW(world.taxiRoute(arrival.exits.front().node, lane));
        EXPECT_NO_THROW(world.taxiRoute(lane, departure.entry));
    }
}

// High rates fill the span instead of thinning it (flights the spacing would push past its end
// are not made and take no aircraft or stand), and copies of the fleet let overflights come
// closer together, every aircraft under an identity of its own.
TEST(Scenario, DenseTrafficTakesCopiesOfTheFleetUnderIdentitiesOfTheirOwn) {
    auto options = testOptions();
    options.minutes = 5;
    // A rate of 1000 an hour asks for a flight every 3.6 s, far closer than the 90 s between
    // runway movements and also below the 5 s between overflights, so the spacing sets the number
    // of flights and not the rate.
    options.arrivalsPerHour = 1000.0;
    options.departuresPerHour = 1000.0;
    options.overflightsPerHour = 1000.0;
    options.parked = 500;
    options.copies = 2;
    const auto dense = tools::gf_makeScenario(sampleWorld(), options);
    std::map<FlightKind, int> counts;
    std::set<std::string> regs;
    std::set<uint32_t> hexIds;
    std::set<std::string> callsigns;
    for (const auto& flight : dense.flights) {
        ++counts[flight.kind];
        EXPECT_TRUE(regs.insert(flight.aircraft.reg).second) << flight.aircraft.reg;
        EXPECT_TRUE(hexIds.insert(flight.hexId).second) << flight.callsign;
        EXPECT_TRUE(callsigns.insert(flight.callsign).second) << flight.callsign;
    }
    // The sets still hold the identities of the flights, so a parked aircraft may not share a
    // registration or hex id with a moving one either.
    for (const auto& parked : dense.parked) {
        EXPECT_TRUE(regs.insert(parked.aircraft.reg).second) << parked.aircraft.reg;
        EXPECT_TRUE(hexIds.insert(parked.hexId).second) << parked.aircraft.reg;
    }
    // Landings and take-offs 90 s apart over their spans (22 and 25 minutes), overflights 5 s
    // apart over 17 minutes, and the stands left to the parked aircraft.
    EXPECT_GE(counts[FlightKind::arrival], 10);
    EXPECT_GE(counts[FlightKind::departure], 12);
    EXPECT_GE(counts[FlightKind::overflight], 180);
    EXPECT_GT(dense.parked.size(), 20u);
    std::set<std::string> fleetRegs;
    for (const auto& aircraft : sampleWorld().fleet()) fleetRegs.insert(aircraft.reg);
    // A registration outside the fleet proves that copies were really used; otherwise the
    // uniqueness checks would only have tested the fleet's own identities.
    EXPECT_TRUE(std::any_of(regs.begin(), regs.end(), [&](const std::string& reg) { return !fleetRegs.contains(reg); }));

    auto tooMany = testOptions();
    tooMany.copies = tools::maxCopies + 1;
    EXPECT_THROW(tools::gf_makeScenario(sampleWorld(), tooMany), std::invalid_argument);
}

TEST(Scenario, TheSeedDecidesTheTraffic) {
    const auto again = tools::gf_makeScenario(sampleWorld(), testOptions());
    // Asserted, not expected, because the loop indexes both lists with the same i.
    ASSERT_EQ(again.flights.size(), sampleScenario().flights.size());
    for (std::size_t i = 0; i < again.flights.size(); ++i) {
        EXPECT_EQ(again.flights[i].callsign, sampleScenario().flights[i].callsign);
        EXPECT_EQ(again.flights[i].track.size(), sampleScenario().flights[i].track.size());
    }
    auto other = testOptions();
    other.seed = 8;
    // Only the first callsign is compared, which is enough for seeds 7 and 8. Another pair of
    // seeds could draw the same first callsign by chance.
    EXPECT_NE(tools::gf_makeScenario(sampleWorld(), other).flights.front().callsign, sampleScenario().flights.front().callsign);

    auto none = testOptions();
    none.minutes = 0;
    EXPECT_THROW(tools::gf_makeScenario(sampleWorld(), none), std::invalid_argument);
}

}  // namespace
}  // namespace hmor::test
