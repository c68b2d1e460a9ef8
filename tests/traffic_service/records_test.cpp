// One live or parked array of a reply into a record, or dropped, by each rule once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/altimeter.h"
#include "core/engine_shared.h"
#include "core/geometry.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "tests/traffic_service/service_fixture.h"
#include "traffic_service/parked_stand.h"

namespace hmor::test {
namespace {

using ::testing::DoubleEq;
using ::testing::HasSubstr;
using ::testing::Optional;

// One reader lives through a whole test, so what it remembers between calls (callsigns already
// reported as blocked, collected callsigns and ids) carries over from one parse to the next, while
// GoogleTest builds a new fixture, and so a new reader, for the next test.
class RecordTest : public ServiceTest {
protected:
    // The record the array becomes, or none when it is dropped.
    std::optional<qdr::TrafficRecord> parse(const nlohmann::json& array, const qdr::LiveParseContext& context) {
        // processLine appends to receivedTraffic and returns nothing used here. Emptying the list
        // first makes an empty list mean that this very array was dropped, and back() mean this
        // array's record rather than one left by an earlier call.
        reader.receivedTraffic.clear();
        reader.processLine(array, context);
        if (reader.receivedTraffic.empty()) return std::nullopt;
        return reader.receivedTraffic.back();
    }
    qdr::TrafficReader reader;
};

// The tests address the array by index: 0 id, 1 and 2 latitude and longitude, 3 track, 4 altitude,
// 5 ground speed, 8 type, 9 registration, 10 data time, 11 origin, 13 callsign, 14 surface flag,
// 15 vertical rate, 17 source, 20 true airspeed, 23 bank, 25 true heading, 28 category.
TEST_F(RecordTest, ACapturedStyleArrayFillsEveryField) {
    const auto record = parse(TrafficArray().json(), testLiveContext());
    // ASSERT rather than EXPECT: the lines below dereference the optional, which is undefined when
    // the array was dropped.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->airline, "");
    EXPECT_EQ(record->type, "A320");
    EXPECT_EQ(record->origin, "EIDW");
    EXPECT_EQ(record->destination, "EDDF");
    EXPECT_EQ(record->callsign, "EIN656");
    EXPECT_EQ(record->initialCallsign, "");
    EXPECT_EQ(record->registration, "EI-DEO");
    const auto& s = record->sample;
    // The id arrives as hexadecimal text, "4ca7b5", and is kept as a number.
    EXPECT_EQ(s.trafficId, 0x4ca7b5u);
    EXPECT_DOUBLE_EQ(s.latitude, 52.34);
    EXPECT_DOUBLE_EQ(s.longitude, 4.80);
    EXPECT_NEAR(s.altitudeFt, 24969.35, 0.01);  // the pressure altitude at QNH 1013
    EXPECT_DOUBLE_EQ(s.groundSpeedKt, 421.0);
    // The track of 71.2 stays the heading, and the true heading of 69.9 travels apart from it, in
    // radians. The rule table below shows the true heading taking over where the track is 0.
    EXPECT_DOUBLE_EQ(s.headingDeg, 71.2);
    EXPECT_DOUBLE_EQ(s.trueAirspeedKt, 430.0);
    EXPECT_TRUE(s.airborne);
    EXPECT_TRUE(s.trueHeadingSeen);
    EXPECT_THAT(s.trueHeadingRad, Optional(DoubleEq(69.9 * qdr::degToRad)));
    EXPECT_FALSE(s.bankRad);
    EXPECT_DOUBLE_EQ(s.dataTime, 1718000000.5);
    // Besides filling the record, processLine publishes the array's data time in this global,
    // which outlives the reader.
    EXPECT_DOUBLE_EQ(qdr::trafficEpochTime.load(), 1718000000.5);
}

// Each row changes a few values of an array and a context that are kept as they stand, as the test
// above shows, so the outcome of a row comes from the values it sets.
TEST_F(RecordTest, EachRuleKeepsOrDropsTheArray) {
    using Setup = std::function<void(TrafficArray&, qdr::LiveParseContext&)>;
    using Check = std::function<void(const qdr::TrafficRecord&)>;
    // check runs for a kept record. Its default does nothing, so a row that cares just about being
    // kept or dropped can leave it out.
    struct Case {
        const char* name;
        Setup setup;
        bool kept;
        Check check = [](const qdr::TrafficRecord&) {};
    };
    // Altitude 0 at 12 kt is the shared way to put an aircraft on the ground. It takes a
    // TrafficArray by reference, and set returns the array itself, so rows can chain their own
    // changes inside the call.
    const auto onGround = [](TrafficArray& a) { a.set(4, 0).set(5, 12.0); };
    // Ids are read as hexadecimal: "2710" is 10000 and is dropped as a static id, "2711" is 10001
    // and is the first shown to pass. Reading stops at the first character that is no hex digit,
    // so "2711xyz" is 10001 too, while "zz12" yields no number and "123456789" needs 33 bits; both
    // are dropped.
    const Case cases[] = {
        {"type ZZZZ", [](auto& a, auto&) { a.set(8, "ZZZZ"); }, false},
        {"type 0", [](auto& a, auto&) { a.set(8, "0"); }, false},
        {"category C1", [](auto& a, auto&) { a.set(28, "C1"); }, false},
        {"glider without category", [](auto& a, auto&) { a.set(8, "GLID").set(28, "null"); }, true},
        {"glider with category A3", [](auto& a, auto&) { a.set(8, "GLID"); }, false},
        {"id 2710 is a static id", [](auto& a, auto&) { a.set(0, "2710"); }, false},
        {"id 2711", [](auto& a, auto&) { a.set(0, "2711"); }, true,
         [](const auto& r) { EXPECT_EQ(r.sample.trafficId, 10001u); }},
        {"id digits then other characters", [](auto& a, auto&) { a.set(0, "2711xyz"); }, true,
         [](const auto& r) { EXPECT_EQ(r.sample.trafficId, 10001u); }},
        {"id without a hex digit", [](auto& a, auto&) { a.set(0, "zz12"); }, false},
        {"id beyond 32 bits", [](auto& a, auto&) { a.set(0, "123456789"); }, false},
        {"position near 0, 0", [](auto& a, auto&) { a.set(1, 0.00005).set(2, -0.00005); }, false},
        {"latitude beyond 90", [](auto& a, auto&) { a.set(1, 90.5); }, false},
        {"position as integers", [](auto& a, auto&) { a.set(1, 52).set(2, 5); }, true},
        {"beyond the range", [](auto& a, auto&) { a.set(1, 53.5); }, false},
        {"true heading 0", [](auto& a, auto&) { a.set(25, 0); }, true,
         [](const auto& r) { EXPECT_THAT(r.sample.trueHeadingRad, Optional(DoubleEq(qdr::fullCircle))); }},
        {"null true heading", [](auto& a, auto&) { a.set(25, nullptr); }, true,
         [](const auto& r) {
             // Null means no true heading, so neither the value nor the seen mark is set. A true
             // heading of 0 is different: it is a real heading, due north, and is stored as a full
             // circle instead of 0.
             EXPECT_FALSE(r.sample.trueHeadingRad);
             EXPECT_FALSE(r.sample.trueHeadingSeen);
         }},
        {"true heading as text", [](auto& a, auto&) { a.set(25, "69.9"); }, true,
         [](const auto& r) { EXPECT_FALSE(r.sample.trueHeadingRad); }},
        {"null true heading with track 0 leaves the heading 0",
         [](auto& a, auto&) { a.set(3, 0).set(25, nullptr); }, true,
         [](const auto& r) { EXPECT_EQ(r.sample.headingDeg, 0.0); }},
        {"true heading above 360", [](auto& a, auto&) { a.set(25, 360.5); }, false},
        {"negative true heading", [](auto& a, auto&) { a.set(25, -3); }, true,
         [](const auto& r) {
             // A negative value counts as no true heading and the record is kept, whereas 360.5,
             // beyond the circle, drops the whole array. The rows after this one show that the
             // value is taken from ADS-B sources, with or without a prefix of one letter and an
             // underscore: "X_adsb_icao" passes, "1_adsb_icao" does not.
             EXPECT_FALSE(r.sample.trueHeadingRad);
             EXPECT_FALSE(r.sample.trueHeadingSeen);
         }},
        {"true heading of another source", [](auto& a, auto&) { a.set(17, "mlat"); }, true,
         [](const auto& r) { EXPECT_FALSE(r.sample.trueHeadingRad); }},
        {"prefixed ADS-B source", [](auto& a, auto&) { a.set(17, "X_adsb_icao"); }, true,
         [](const auto& r) { EXPECT_THAT(r.sample.trueHeadingRad, Optional(DoubleEq(69.9 * qdr::degToRad))); }},
        {"prefixed other source", [](auto& a, auto&) { a.set(17, "T_mlat"); }, true,
         [](const auto& r) { EXPECT_FALSE(r.sample.trueHeadingRad); }},
        {"prefix without a letter", [](auto& a, auto&) { a.set(17, "1_adsb_icao"); }, true,
         [](const auto& r) { EXPECT_FALSE(r.sample.trueHeadingRad); }},
        {"on the ground with track 0 and a prefixed ADS-B source",
         [&](auto& a, auto&) { onGround(a.set(3, 0).set(17, "T_adsb_icao").set(25, 182.0)); }, true,
         [](const auto& r) { EXPECT_NEAR(r.sample.headingDeg, 182.0, 1e-9); }},
        {"heading 0 takes the true heading", [](auto& a, auto&) { a.set(3, 0); }, true,
         [](const auto& r) { EXPECT_NEAR(r.sample.headingDeg, 69.9, 1e-9); }},
        {"QNH 1003 without an airport elevation",
         [](auto& a, auto& c) {
             // QNH 1003 lies 10.25 hPa below the standard 1013.25, and near sea level a
             // hectopascal is about 27.3 ft, so the reported 1000 ft come down by 279.58 ft to
             // 720.42.
             a.set(4, 1000).set(5, 250.0);
             c.qnh = 1003;
             // An elevation of -1000 stands for no known airport elevation. The correction must
             // still be made without one.
             c.referenceElevation = -1000.0;
         },
         true, [](const auto& r) { EXPECT_NEAR(r.sample.altitudeFt, 720.42, 0.01); }},
        {"on the ground 6 nm from the park airport, at another field",
         [&](auto& a, auto& c) {
             // The latitude is 0.1 degrees north of the park airport's 52.3086, and a degree of
             // latitude is 60 nm, which gives the 6 nm. The field added next makes the aircraft
             // stand on the ground there, and a ground record away from the park airport is
             // dropped.
             onGround(a.set(1, 52.4086).set(2, 4.7639));
             c.fields = {{{52.41, 4.76}, -11.0}};
         },
         false},
        {"on the ground at a field without a park airport",
         [&](auto& a, auto& c) {
             onGround(a);
             // The field in the list has the park airport's position and elevation, so the ground
             // is found as before; with no park airport set, a ground record has no airport to
             // belong to and goes. The next row shows that a flyer needs none.
             c.parkAirportSet = false;
             c.fields = {{{52.3086, 4.7639}, -11.0}};
         },
         false},
        {"airborne without a park airport", [](auto&, auto& c) { c.parkAirportSet = false; }, true},
        {"airborne only drops a ground record at a high field",
         [&](auto& a, auto& c) {
             onGround(a);
             c.airborneOnly = true;
             // Both elevations must move together. The height for the airborne only rule is taken
             // above the field, so a bare altitude limit would behave differently here than at sea
             // level.
             c.parkAirportElevation = c.referenceElevation = 5433.0;
         },
         false},
        {"airborne only drops a flyer within 300 ft of a high field",
         [](auto& a, auto& c) {
             // At QNH 1013 the reported 5633 ft become about 5627, some 194 ft above the field at
             // 5433 ft. That is within the 300 ft, so the record is dropped though it flies.
             a.set(4, 5633).set(5, 140.0);
             c.airborneOnly = true;
             c.parkAirportElevation = c.referenceElevation = 5433.0;
         },
         false},
        {"airborne only keeps a flyer more than 300 ft above a high field",
         [](auto& a, auto& c) {
             // About 5827 ft after the correction, some 394 ft above the field and so beyond the
             // 300 ft limit.
             a.set(4, 5833).set(5, 140.0);
             c.airborneOnly = true;
             c.parkAirportElevation = c.referenceElevation = 5433.0;
         },
         true},
        {"airborne only without a park airport measures from sea level",
         [](auto& a, auto& c) {
             // Corrected, this is about 283 ft above sea level, within the 300 ft, so the record
             // goes. Had the -1000 below been taken as an elevation, the height would be about
             // 1283 ft and the record would stay.
             a.set(4, 290).set(5, 140.0);
             c.airborneOnly = true;
             c.parkAirportSet = false;
             c.referenceElevation = -1000.0;
         },
         false},
        {"callsign ERARMTR0", [](auto& a, auto&) { a.set(13, "ERARMTR0"); }, false},
        {"callsign with @", [](auto& a, auto&) { a.set(13, "DLH2TW@"); }, true,
         [](const auto& r) { EXPECT_EQ(r.callsign, ""); }},
        {"neither registration nor callsign", [](auto& a, auto&) { a.set(9, "null").set(13, "null"); }, false},
        {"registration of 13 characters", [](auto& a, auto&) { a.set(9, "ABCDEFGHIJKLM"); }, false},
        {"origin null", [](auto& a, auto&) { a.set(11, "null"); }, true, [](const auto& r) { EXPECT_EQ(r.origin, ""); }},
        {"no airspeed at 3000 ft", [](auto& a, auto&) { a.set(20, -1).set(4, 3000).set(5, 250.0); }, true,
         [](const auto& r) { EXPECT_DOUBLE_EQ(r.sample.trueAirspeedKt, 220.0); }},
        {"no airspeed above 20000 ft", [](auto& a, auto&) { a.set(20, -1); }, true,
         [](const auto& r) { EXPECT_DOUBLE_EQ(r.sample.trueAirspeedKt, 430.0); }},
        {"airspeed as text", [](auto& a, auto&) { a.set(20, "fast"); }, true,
         [](const auto& r) { EXPECT_DOUBLE_EQ(r.sample.trueAirspeedKt, 430.0); }},
        {"bank in the air", [](auto& a, auto&) { a.set(23, 5.0); }, true,
         [](const auto& r) { EXPECT_THAT(r.sample.bankRad, Optional(DoubleEq(-5.0 * qdr::degToRad))); }},
        {"bank -1", [](auto& a, auto&) { a.set(23, -1); }, true, [](const auto& r) { EXPECT_FALSE(r.sample.bankRad); }},
        {"bank on the ground", [&](auto& a, auto&) { onGround(a.set(23, 5.0)); }, true,
         [](const auto& r) { EXPECT_FALSE(r.sample.bankRad); }},
    };
    // Array and context are built anew for each row, since setup changes both in place and a row
    // must not inherit the changes of the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrafficArray array;
        auto context = testLiveContext();
        c.setup(array, context);
        const auto record = parse(array.json(), context);
        // EXPECT lets the remaining rows run after a wrong outcome, and the condition below keeps
        // check from dereferencing a record that is not there.
        EXPECT_EQ(record.has_value(), c.kept);
        if (record) c.check(*record);
    }
}

// Every altitude is corrected for the QNH first; the aircraft stands on the ground only within
// the altitudes' resolution of the nearest airfield's elevation, with no climb or sink in its
// data. A record without an altitude keeps its position and says so.
TEST_F(RecordTest, TheHeightAboveTheNearestFieldTellsTheGround) {
    // reported and verticalRate are JSON values, not numbers, so that a row can send null or text
    // where the service normally sends a number. altitudeFt is 0 for an aircraft found on the
    // ground, whatever its corrected altitude was.
    struct Case {
        const char* name;
        nlohmann::json reported;
        nlohmann::json verticalRate;
        double speedKt;
        int32_t qnh;
        bool airborne;
        double altitudeFt;
        bool missing = false;
    };
    // The park airport lies at -11 ft, 2.4 nm from the record; another field at 1487 ft lies
    // 1.2 nm from the records sent at its place.
    const Case cases[] = {
        {"level at the field", 0, 0, 12.0, 1013, false, 0.0},
        {"31 ft above the field in 100 ft steps", 0, 0, 140.0, 1014, false, 0.0},
        {"29 ft above the field in 25 ft steps", 25, 0, 140.0, 1013, true, 18.18},
        {"43 ft above the field at 70 kt", 39, 0, 70.0, 1013, true, 32.18},
        {"54 ft above the field in 25 ft steps", 50, 0, 140.0, 1013, true, 43.18},
        {"59 ft above the field in 100 ft steps", 0, 0, 140.0, 1015, true, 47.72},
        {"sinking within the resolution", 0, -640, 130.0, 1013, true, -6.83},
        {"climbing within the resolution", 0, 704, 150.0, 1013, true, -6.83},
        {"on the ground with two steps of noise in its vertical rate", 0, 128, 15.0, 1013, false, 0.0},
        {"a slow helicopter at 3000 ft", 3000, 0, 30.0, 1013, true, 2993.32},
        {"439 ft above the field at QNH 1030", -25, 0, 140.0, 1030, true, 427.89},
        {"195 ft above the field at QNH 1020", 0, 0, 140.0, 1020, true, 183.54},
        {"on the ground at QNH 1030", -475, 0, 15.0, 1030, false, 0.0},
        {"no altitude, fast", nullptr, 0, 140.0, 1013, true, 0.0, true},
        {"no altitude, slow near a field", nullptr, 0, 20.0, 1013, false, 0.0, true},
        {"no altitude as text", "ground", 0, 20.0, 1013, false, 0.0, true},
    };
    // A vertical rate of 128 is taken as noise and leaves the aircraft standing, while -640 and
    // 704 make it fly at the same reported 0. Ground speed does not decide while there is an
    // altitude: 140 kt can stand and 30 kt can fly. It decides when the altitude is missing: 140
    // kt flies, 20 kt stands.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = testLiveContext();
        context.qnh = c.qnh;
        const auto record =
            parse(TrafficArray().set(4, c.reported).set(15, c.verticalRate).set(5, c.speedKt).json(), context);
        // A dropped record ends the whole test here, with the rows after it, because the checks
        // below dereference it.
        ASSERT_TRUE(record);
        EXPECT_EQ(record->sample.airborne, c.airborne);
        // Even QNH 1013 shifts an altitude, being 0.25 hPa below 1013.25: a reported 0 becomes
        // -6.83 ft and 3000 becomes 2993.32.
        EXPECT_NEAR(record->sample.altitudeFt, c.altitudeFt, 0.01);
        EXPECT_EQ(record->sample.altitudeMissing, c.missing);
        // The elevation compared with goes along with flying and standing records alike, and with
        // those that have no altitude.
        EXPECT_THAT(record->sample.fieldElevationFt, Optional(DoubleEq(-11.0)));
    }
    // The field nearest to the record, not the park airport, is the ground: a record at the
    // park airport's elevation is 1500 ft below this field, one at its elevation on it.
    auto context = testLiveContext();
    // The field is 0.02 degrees of latitude, 1.2 nm, from the record at 52.34, nearer than the
    // park airport, so its 1487 ft win over the -11 ft.
    context.fields = {{{52.36, 4.80}, 1487.0}};
    // After the correction for QNH 1013, 1487 ft is about 7 ft below the field and stands, and
    // 1600 ft is about 106 ft above it and flies, both at 120 kt.
    for (const auto& [reported, airborne] : {std::pair{1487, false}, std::pair{1600, true}}) {
        const auto record = parse(TrafficArray().set(4, reported).set(5, 120.0).json(), context);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->sample.airborne, airborne) << reported;
        EXPECT_THAT(record->sample.fieldElevationFt, Optional(DoubleEq(1487.0)));
    }
    // Far from every field nothing stands on the ground; high up no field is looked for.
    context.parkAirportSet = false;
    // With the park airport unset as well, there is no elevation left to compare with. Altitude 0
    // at 12 kt then counts as flying, and the field elevation stays empty rather than 0, which
    // would be a real elevation.
    context.fields.clear();
    const auto farAway = parse(TrafficArray().set(4, 0).set(5, 12.0).json(), context);
    ASSERT_TRUE(farAway);
    EXPECT_TRUE(farAway->sample.airborne);
    EXPECT_FALSE(farAway->sample.fieldElevationFt);
}

// The QNH's correction is the standard atmosphere's, at the highest fields too: a linear 27 ft
// per hectopascal put a helicopter standing at a 13,300 ft field 52 ft above it at QNH 1035 (and
// 54 ft below it at 985), 8,360 ft: 32 ft. Pressure altitudes as an altimeter at 1013.25 hPa
// shows them, on the field and 500 ft above it.
TEST_F(RecordTest, TheQnhCorrectionHoldsAtHighFields) {
    // The fields run from below sea level to 13,300 ft and the QNHs lie on both sides of 1013.25,
    // so an error that grows with height or with pressure, in either direction, shows up in one of
    // the twelve pairs.
    for (const double fieldFt : {-11.0, 5400.0, 8360.0, 13300.0}) {
        for (const int32_t qnh : {985, 1013, 1035}) {
            SCOPED_TRACE(testing::Message() << fieldFt << " ft, QNH " << qnh);
            auto context = testLiveContext();
            context.qnh = qnh;
            // The record is compared with the park airport's elevation, so moving it moves the
            // ground under the aircraft without changing its position.
            context.referenceElevation = context.parkAirportElevation = fieldFt;
            // Goes the opposite way to the reader: from a true altitude and a QNH to what the
            // aircraft would report. The result is rounded to whole feet, as sent, which costs up
            // to half a foot and explains the tolerance of 1 ft in the checks below.
            const auto pressureFt = [&](double trueFt) { return std::round(qdr::gf_pressureAltitudeFt(trueFt, qnh)); };
            const auto standing = parse(TrafficArray().set(4, pressureFt(fieldFt)).set(5, 0.0).set(15, 0).json(), context);
            ASSERT_TRUE(standing);
            EXPECT_FALSE(standing->sample.airborne);
            // altitudeReadFt keeps the corrected altitude of a standing aircraft, where altitudeFt
            // is 0, so the precision of the correction on the ground can be checked here and
            // nowhere else.
            ASSERT_TRUE(standing->sample.altitudeReadFt);
            EXPECT_NEAR(*standing->sample.altitudeReadFt, fieldFt, 1.0);
            // The same way up and back for an aircraft 500 ft higher at 60 kt, which must read as
            // flying. In the air altitudeFt itself carries the corrected altitude.
            const auto above =
                parse(TrafficArray().set(4, pressureFt(fieldFt + 500.0)).set(5, 60.0).set(15, 0).json(), context);
            ASSERT_TRUE(above);
            EXPECT_TRUE(above->sample.airborne);
            EXPECT_NEAR(above->sample.altitudeFt, fieldFt + 500.0, 1.0);
        }
    }
}

// The service's surface position (altitude 0, surface flag set) stands on the ground at every
// field and QNH, and its 0 is never corrected: at QNH 1022 it used to become 236 ft, 89 ft above
// a field 147 ft high. Where a record has no flag, an altitude of exactly 0 is one too.
TEST_F(RecordTest, ASurfacePositionStandsOnTheGroundAtEveryQnh) {
    // Five fields, five QNHs and three flags make 75 combinations, with one outcome expected of
    // all of them.
    for (const double fieldFt : {-11.0, 83.0, 147.0, 1416.0, 5400.0}) {
        for (const int32_t qnh : {980, 1000, 1013, 1022, 1035}) {
            // 1 and true are two forms of a set flag. The default constructed JSON value is null,
            // a record without the flag, which is recognised by its altitude of exactly 0.
            for (const nlohmann::json& flag : {nlohmann::json(1), nlohmann::json(true), nlohmann::json()}) {
                SCOPED_TRACE(testing::Message() << fieldFt << " ft, QNH " << qnh << ", flag " << flag.dump());
                auto context = testLiveContext();
                context.qnh = qnh;
                context.referenceElevation = context.parkAirportElevation = fieldFt;
                const auto record = parse(TrafficArray().set(4, 0).set(14, flag).set(5, 12.0).json(), context);
                ASSERT_TRUE(record);
                EXPECT_FALSE(record->sample.airborne);
                EXPECT_EQ(record->sample.altitudeFt, 0.0);
                // The record tells the two ways apart: a flag that was sent is set, one inferred
                // from the altitude stays absent, although both stand on the ground.
                EXPECT_EQ(record->sample.surfaceFlag, flag.is_null() ? qdr::SurfaceFlag::absent : qdr::SurfaceFlag::set);
                EXPECT_THAT(record->sample.fieldElevationFt, Optional(DoubleEq(fieldFt)));
                // The 0 of a surface position marks a state and is no measured altitude, so none
                // is passed on as read.
                EXPECT_FALSE(record->sample.altitudeReadFt);
            }
        }
    }
}

// The flag in its forms, and what a record that is no surface position carries on: its altitude
// as read, corrected for the QNH, which the engine weighs with the aircraft's history (here by
// its height above the park airport's -11 ft).
TEST_F(RecordTest, TheSurfaceFlagAndTheHeightAboveTheFieldGoWithTheRecord) {
    // heightFt is the expected altitude as read, counted from the park airport's -11 ft; none
    // means that the record must carry no such altitude.
    struct Case {
        const char* name;
        nlohmann::json flag;
        nlohmann::json reported;
        int32_t qnh;
        qdr::SurfaceFlag surfaceFlag;
        bool airborne;
        std::optional<double> heightFt;
    };
    // A clear flag makes 0 a barometric altitude: at QNH 1030 it becomes 452.82 ft, 463.82 above
    // the field, and flies; at 1013 it becomes -6.83 ft, 4.17 above, and stands. A flag of 2 or
    // "1" as text counts as absent, so with 2 the reported 0 is a surface position again, while
    // "1" leaves the 500 ft to be read as barometric.
    const Case cases[] = {
        {"flag set with an altitude: the flag tells", 1, 3000, 1030, qdr::SurfaceFlag::set, false, std::nullopt},
        {"flag clear, 0 corrected at QNH 1030", 0, 0, 1030, qdr::SurfaceFlag::clear, true, 463.82},
        {"flag clear near the field", 0, 0, 1013, qdr::SurfaceFlag::clear, false, 4.17},
        {"no flag, an altitude of 25 is barometric", nullptr, 25, 1022, qdr::SurfaceFlag::absent, true, 273.61},
        {"a flag of 2 is no flag", 2, 0, 1013, qdr::SurfaceFlag::absent, false, std::nullopt},
        {"flag false", false, 1200, 1013, qdr::SurfaceFlag::clear, true, 1204.23},
        {"a flag as text is none", "1", 500, 1013, qdr::SurfaceFlag::absent, true, 504.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = testLiveContext();
        context.qnh = c.qnh;
        const auto record = parse(TrafficArray().set(4, c.reported).set(14, c.flag).set(5, 120.0).json(), context);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->sample.surfaceFlag, c.surfaceFlag);
        EXPECT_EQ(record->sample.airborne, c.airborne);
        // Both directions are checked: an altitude where none belongs fails as surely as a wrong
        // one.
        if (c.heightFt) {
            ASSERT_TRUE(record->sample.altitudeReadFt);
            // The field lies below sea level, so subtracting its -11 ft adds 11 to the altitude.
            EXPECT_NEAR(*record->sample.altitudeReadFt - -11.0, *c.heightFt, 0.01);
        } else {
            EXPECT_FALSE(record->sample.altitudeReadFt);
        }
    }
}

// FLARM's altitudes are its own: not corrected for the QNH, and its 0 is an altitude. Its records
// as captured: a C206 taxiing 87 ft above a field 424 ft high, its flag never set.
TEST_F(RecordTest, FlarmAltitudesAreNotCorrectedForTheQnh) {
    // One QNH well below and one well above the standard: at 1030 a corrected altitude would gain
    // some 450 ft, at 990 it would lose several hundred, so 511 under both proves that it was left
    // alone.
    for (const int32_t qnh : {990, 1030}) {
        SCOPED_TRACE(qnh);
        auto context = testLiveContext();
        context.qnh = qnh;
        context.referenceElevation = context.parkAirportElevation = 424.0;
        const auto record =
            parse(TrafficArray().set(17, "T_flarm").set(4, 511).set(14, 0).set(5, 14.0).set(15, 0).json(), context);
        ASSERT_TRUE(record);
        EXPECT_TRUE(record->sample.flarm);
        EXPECT_EQ(record->sample.surfaceFlag, qdr::SurfaceFlag::clear);
        EXPECT_THAT(record->sample.altitudeReadFt, Optional(DoubleEq(511.0)));
        EXPECT_DOUBLE_EQ(record->sample.altitudeFt, 511.0);
        // From another source, 0 without a flag would be a surface position with no altitude as
        // read. From FLARM it must come through as an altitude of 0, here 11 ft above the field,
        // and the source name works with and without its prefix.
        context.referenceElevation = context.parkAirportElevation = -11.0;
        const auto zero = parse(TrafficArray().set(17, "flarm").set(4, 0).set(14, nullptr).json(), context);
        ASSERT_TRUE(zero);
        EXPECT_THAT(zero->sample.altitudeReadFt, Optional(DoubleEq(0.0)));
    }
}

// A ground speed or vertical rate of null is none, not a standstill or level flight.
TEST_F(RecordTest, AMissingGroundSpeedOrVerticalRateSaysSo) {
    // The two records differ just in null against 0 at the same two places, so the missing marks
    // must come from the null and not from the value, which may read as 0 in both.
    const auto missing = parse(TrafficArray().set(5, nullptr).set(15, nullptr).json(), testLiveContext());
    const auto standing = parse(TrafficArray().set(5, 0).set(15, 0).json(), testLiveContext());
    ASSERT_TRUE(missing && standing);
    EXPECT_TRUE(missing->sample.groundSpeedMissing);
    EXPECT_FALSE(standing->sample.groundSpeedMissing);
    EXPECT_TRUE(missing->sample.verticalRateMissing);
    EXPECT_FALSE(standing->sample.verticalRateMissing);
}

// Multilateration's ground speeds are made from its positions.
TEST_F(RecordTest, AMultilaterationRecordSaysSo) {
    // The mark is set through the one letter prefix too, as with the true heading's source.
    const auto mlat = parse(TrafficArray().set(17, "T_mlat").json(), testLiveContext());
    const auto adsb = parse(TrafficArray().json(), testLiveContext());
    ASSERT_TRUE(mlat && adsb);
    EXPECT_TRUE(mlat->sample.mlat);
    EXPECT_FALSE(adsb->sample.mlat);
}

TEST_F(RecordTest, AShortArrayReadsZerosAndEmptyTexts) {
    // The array ends at index 9, the registration. The callsign at 13 then reads as an empty text
    // and the data time at 10 as 0, and reading past the end does not drop the record. Without an
    // airspeed, 250 kt over the ground at 5000 ft gives 220 kt, as at 3000 ft in the rule table.
    const nlohmann::json withType = {"4ca7b5", 52.34, 4.80, 90.0, 5000, 250.0, nullptr, nullptr, "A320", "EI-DEO"};
    const auto record = parse(withType, testLiveContext());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->callsign, "");
    EXPECT_EQ(record->sample.dataTime, 0.0);
    EXPECT_DOUBLE_EQ(record->sample.trueAirspeedKt, 220.0);
    // Six values end before the type and the registration, and there is no callsign either, so
    // nothing is left to make an aircraft of.
    EXPECT_FALSE(parse(nlohmann::json{"4ca7b5", 52.34, 4.80, 90.0, 5000, 250.0}, testLiveContext()));
}

TEST_F(RecordTest, ADroppedArrayStillSetsTheTrafficTime) {
    // The registration of 13 characters drops the record, but the time is taken from the array all
    // the same: the traffic clock follows what the service sends, not what passes the rules.
    EXPECT_FALSE(parse(TrafficArray().set(9, "ABCDEFGHIJKLM").set(10, 1718000123.0).json(), testLiveContext()));
    EXPECT_DOUBLE_EQ(qdr::trafficEpochTime.load(), 1718000123.0);
}

TEST_F(RecordTest, ABlockedCallsignIsReportedOnceAndThenDroppedSilently) {
    auto context = testLiveContext();
    context.blockCallsign = "EIN656";
    // Both calls drop the aircraft; the size of 1 checked below shows that just the first one
    // added an entry to the list.
    EXPECT_FALSE(parse(TrafficArray().json(), context));
    EXPECT_FALSE(parse(TrafficArray().json(), context));
    {
        // newObjectList is a global guarded by this mutex. The inner block releases it before the
        // next parse, so the reader is not called while the test holds the lock.
        std::lock_guard lock(qdr::newObjectMutex);
        ASSERT_EQ(qdr::newObjectList.size(), 1u);
        EXPECT_EQ(qdr::newObjectList[0].kind, qdr::NewObjectKind::blockedCallsign);
        EXPECT_EQ(qdr::newObjectList[0].recordId, 0x4ca7b5u);
        // The blocked aircraft is named by its record id; there is no object for it, so the object
        // id is 0.
        EXPECT_EQ(qdr::newObjectList[0].objectId, 0u);
    }
    EXPECT_THAT(log(), HasSubstr("Live aircraft 'EIN656' blocked"));
    // The callsign must match as a whole: EIN657 shares five characters with the blocked EIN656
    // and is kept.
    EXPECT_TRUE(parse(TrafficArray().set(13, "EIN657").json(), context));
}

TEST_F(RecordTest, CollectedCallsignsAndIdsAreTakenOverUnderTheLock) {
    // The flag is raised before the arrays are parsed, and takeCollected lowers it when it hands
    // the sets over.
    reader.bufferDone.store(true);
    parse(TrafficArray().json(), testLiveContext());
    // An aircraft without a callsign still counts by its id, so the two sets may differ in size.
    parse(TrafficArray().set(0, "4ca7b6").set(13, "null").json(), testLiveContext());
    std::set<std::string> callsigns;
    std::set<uint32_t> ids;
    reader.takeCollected(callsigns, ids);
    EXPECT_EQ(callsigns, (std::set<std::string>{"EIN656"}));
    EXPECT_EQ(ids, (std::set<uint32_t>{0x4ca7b5, 0x4ca7b6}));
    EXPECT_FALSE(reader.bufferDone.load());
    // The sets still hold the first result when they are passed in again. They must come back
    // empty, which shows that takeCollected replaces their contents instead of adding to them, and
    // that the reader gave up what it had collected.
    reader.takeCollected(callsigns, ids);
    EXPECT_TRUE(callsigns.empty());
    EXPECT_TRUE(ids.empty());
}

// The flag may stay set for hours (a cruise from the buffered start to the destination's first
// fill): only what the service still reports counts as live there.
TEST_F(RecordTest, OnlyRecentlySeenCallsignsAreTakenOver) {
    // The clock is declared before the object that puts it into use, so it is destroyed after it
    // and the reader has a live clock for as long as this one is installed.
    qdr::ManualClock clock;
    const qdr::ScopedClock useClock(clock);
    reader.bufferDone.store(true);
    parse(TrafficArray().set(0, "4ca001").set(13, "KLM1").json(), testLiveContext());
    clock.advance(std::chrono::hours(3));
    parse(TrafficArray().set(0, "4ca002").set(13, "KLM2").json(), testLiveContext());
    // KLM2 is now exactly collectWindow old and still counts, so the limit is inclusive. KLM1 is
    // three hours older than that and is left out, and KLM3 is seen at the present moment.
    clock.advance(qdr::TrafficReader::collectWindow);
    parse(TrafficArray().set(0, "4ca003").set(13, "KLM3").json(), testLiveContext());
    std::set<std::string> callsigns;
    std::set<uint32_t> ids;
    reader.takeCollected(callsigns, ids);
    EXPECT_EQ(callsigns, (std::set<std::string>{"KLM2", "KLM3"}));
    EXPECT_EQ(ids, (std::set<uint32_t>{0x4ca002, 0x4ca003}));
}

// Parked arrays: latitude, longitude, stand, type, registration, data time, callsign.
class ParkedRecordTest : public RecordTest {
protected:
    std::optional<qdr::ParkedTrafficRecord> parseParked(const std::string& key, const nlohmann::json& array) {
        std::vector<qdr::ParkedTrafficRecord> parked;
        // Both the reserved stand and the user's own are set, so that rows can park an aircraft at
        // either; base() uses D3, which is neither.
        const qdr::ParkedParseContext context{.parkAirportCode = "EHAM", .reservedStand = "D7", .userStand = "E18"};
        reader.processParkedTrafficLine(key, array, context, parked);
        if (parked.empty()) return std::nullopt;
        return parked.back();
    }
    // 2024-06-10 10:29:30 UTC
    static constexpr int64_t halfPast = 1718015370;
    // Returned by value, so a test can overwrite elements by index without touching the next
    // one's. The id is not in the array: it comes apart, as the key.
    static nlohmann::json base() { return {52.30911, 4.76172, "D3", "B738", "PH-BXA", halfPast, "KLM1015"}; }
};

TEST_F(ParkedRecordTest, EachRuleKeepsOrDropsTheArray) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> setup;
        bool kept;
        std::function<void(const qdr::ParkedTrafficRecord&)> check = [](const auto&) {};
    };
    const Case cases[] = {
        {"captured style", [](auto&) {}, true,
         [](const auto& r) {
             EXPECT_EQ(r.trafficId, 0x484c52u);
             // The slots count half hours of the UTC day, but 10:29:30 already belongs to slot 21,
             // that of 10:30, and one second earlier to slot 20. A fraction of a second is cut off
             // and not rounded: 0.01 s before the limit is still slot 20.
             EXPECT_EQ(r.halfHourSlot, 21);
             EXPECT_EQ(r.standName, "D3");
             EXPECT_EQ(r.type, "B738");
             EXPECT_EQ(r.registration, "PH-BXA");
             EXPECT_EQ(r.callsign, "KLM1015");
             EXPECT_DOUBLE_EQ(r.latitude, 52.30911);
         }},
        {"one second before the half hour", [](auto& a) { a[5] = halfPast - 1; }, true,
         [](const auto& r) { EXPECT_EQ(r.halfHourSlot, 20); }},
        {"data time with a fraction, just before the half hour", [](auto& a) { a[5] = halfPast - 0.01; }, true,
         [](const auto& r) { EXPECT_EQ(r.halfHourSlot, 20); }},
        {"data time with a fraction", [](auto& a) { a[5] = halfPast + 0.99; }, true,
         [](const auto& r) { EXPECT_EQ(r.halfHourSlot, 21); }},
        {"positions as integers", [](auto& a) { a[0] = 52; a[1] = 4; }, true,
         [](const auto& r) { EXPECT_DOUBLE_EQ(r.longitude, 4.0); }},
        {"position near 0, 0", [](auto& a) { a[0] = 0.00001; a[1] = 0.0; }, false},
        {"registration null", [](auto& a) { a[4] = "null"; }, true, [](const auto& r) { EXPECT_EQ(r.registration, ""); }},
        {"registration of 13 characters", [](auto& a) { a[4] = "ABCDEFGHIJKLM"; }, true,
         [](const auto& r) { EXPECT_EQ(r.registration, ""); }},
        {"generic type B747", [](auto& a) { a[3] = "B747"; }, true, [](const auto& r) { EXPECT_EQ(r.type, "B744"); }},
        {"type ZZZZ", [](auto& a) { a[3] = "ZZZZ"; }, false},
        {"callsign null", [](auto& a) { a[6] = "null"; }, true, [](const auto& r) { EXPECT_EQ(r.callsign, ""); }},
        {"callsign with 00000", [](auto& a) { a[6] = "KL000001"; }, true, [](const auto& r) { EXPECT_EQ(r.callsign, ""); }},
        {"callsign of 9 characters", [](auto& a) { a[6] = "KLM101599"; }, true,
         [](const auto& r) { EXPECT_EQ(r.callsign, ""); }},
        {"callsign with a final dot", [](auto& a) { a[6] = "EXS1AB."; }, true,
         [](const auto& r) { EXPECT_EQ(r.callsign, "EXS1AB"); }},
        {"at the reserved stand", [](auto& a) { a[2] = "D7"; }, false},
        {"at the user's stand", [](auto& a) { a[2] = "E18"; }, false},
        {"without a stand name", [](auto& a) { a[2] = ""; }, true},
        {"at the reserved stand, named with the airport", [](auto& a) { a[2] = "EHAM_D7"; }, false},
        {"at the user's stand, named with the airport", [](auto& a) { a[2] = "EHAM_E18"; }, false},
        {"at a stand of that name at another airport", [](auto& a) { a[2] = "EHHV_D7"; }, true,
         [](const auto& r) { EXPECT_EQ(r.standName, "EHHV_D7"); }},
    };
    // Unusable details are emptied here rather than dropping the aircraft: a registration of 13
    // characters, which drops a live record, leaves a parked one without a registration. A stand
    // counts as taken with or without the park airport's prefix, while EHHV_D7 is another
    // airport's and keeps its full name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto array = base();
        c.setup(array);
        const auto record = parseParked("484c52", array);
        EXPECT_EQ(record.has_value(), c.kept);
        if (record) c.check(*record);
    }
    // An exception while reading would be logged under this name and would also drop the array.
    // Its absence proves that the rows above were dropped by the rules and not by an error.
    EXPECT_EQ(log().find("processParkedTrafficLine"), std::string::npos);
}

TEST_F(ParkedRecordTest, ABadKeyOrDataTimeDropsTheArray) {
    // 2710 is a static id for parked aircraft too, and it goes without a log entry.
    EXPECT_FALSE(parseParked("2710", base()));
    EXPECT_EQ(log().find("processParkedTrafficLine"), std::string::npos);
    auto text = base();
    text[5] = "10:29";
    EXPECT_FALSE(parseParked("484c52", text));
    // The text makes the JSON library throw a type error, which is caught inside the call and
    // logged, so one bad array does not reach the caller as an exception.
    EXPECT_THAT(log(), HasSubstr("processParkedTrafficLine: [json.exception.type_error"));
    auto huge = base();
    // 1e300 is a valid JSON number but fits no 64-bit integer, and converting it would be
    // undefined in C++, so it must be refused by its range before the conversion.
    huge[5] = 1e300;
    EXPECT_FALSE(parseParked("484c52", huge));
    EXPECT_THAT(log(), HasSubstr("processParkedTrafficLine: data time 1e+300 out of range"));
}

TEST_F(ParkedRecordTest, TheAircraftDatabaseCompletesTheHeadAndChoosesTheTypes) {
    // The last four members are the values expected after the lookup; a dropped row leaves them at
    // their empty defaults, as they are not compared.
    struct Case {
        const char* type;
        const char* registration;
        const char* callsign;
        bool kept;
        const char* airline = "";
        const char* typeAfter = "";
        const char* registrationAfter = "";
        const char* callsignAfter = "";
    };
    // The database goes by the registration and outranks the type sent: PH-BVA arrives as a B738
    // and leaves as a B77W of KLM. OHLXA is found whether it stands in the registration or in the
    // callsign, and the empty one of the two is filled from the other. The unknown PH-ZZZ keeps
    // what was sent, with no airline.
    const Case cases[] = {
        {"B738", "OHLXA", "null", true, "FIN", "A320", "OHLXA", "OHLXA"},
        {"B738", "null", "OHLXA", true, "FIN", "A320", "OHLXA", "OHLXA"},
        {"B738", "PH-BVA", "KLM601", true, "KLM", "B77W", "PH-BVA", "KLM601"},
        {"B738", "PH-ZZZ", "KLM602", true, "", "B738", "PH-ZZZ", "KLM602"},
        {"B752", "G-LSAA", "EXS1AB", false},
        {"C172", "PH-ABC", "null", false},  // light aircraft are off
        {"H145", "PH-HEL", "null", false},  // helicopters are off
        {"C56X", "PH-JET", "null", true, "", "C56X", "PH-JET", ""},
    };
    qdr::ParkedParseContext context;
    // With both kinds switched off, the C172 and the H145 go, while the C56X, a business jet, must
    // stay.
    context.lightAircraft = false;
    context.helicopters = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registration);
        std::vector<qdr::ParkedTrafficRecord> parked;
        auto array = base();
        array[3] = c.type;
        array[4] = c.registration;
        array[6] = c.callsign;
        // Called directly because parseParked builds a context of its own, without these switches.
        reader.processParkedTrafficLine("484c52", array, context, parked);
        // Guards the access to parked[0] below as well as checking the outcome.
        ASSERT_EQ(parked.size(), c.kept ? 1u : 0u);
        if (!c.kept) continue;
        EXPECT_EQ(parked[0].airline, c.airline);
        EXPECT_EQ(parked[0].type, c.typeAfter);
        EXPECT_EQ(parked[0].registration, c.registrationAfter);
        EXPECT_EQ(parked[0].callsign, c.callsignAfter);
    }
}

// An empty result means that the text names no stand of this airport. Four letters or digits
// before the first underscore count as an airport code, as in K1G4_12; GA and Apron do not have
// four, so those texts stay whole. The code is compared without regard to case, and just the first
// part is cut off: EGLL_REMOTE_5 becomes REMOTE_5.
TEST(ParkedStandName, TheParkAirportsPrefixGoesAndOtherAirportsNeverMatch) {
    struct Case {
        const char* serviceStand;
        const char* airport;
        const char* name;
    };
    const Case cases[] = {
        {"EGLL_511", "EGLL", "511"},
        {"EGLL_218R", "EGLL", "218R"},
        {"EGLL_218R", "egll", "218R"},
        {"EGLL_REMOTE_5", "EGLL", "REMOTE_5"},
        {"EGLC_6", "EGLL", ""},    // another airport's stand 6
        {"K1G4_12", "EGLL", ""},
        {"EGLL_511", "", ""},      // no park airport: no stand of it by name
        {"EGLL_", "EGLL", ""},
        {"D7", "EHAM", "D7"},      // without an airport prefix the text is the name
        {"GA_3", "EHAM", "GA_3"},
        {"Apron_3", "EHAM", "Apron_3"},
        {"", "EHAM", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serviceStand);
        EXPECT_EQ(qdr::gf_parkedStandName(c.serviceStand, c.airport), c.name);
    }
}

TEST_F(ParkedRecordTest, EmptyStandNamesNeverMatchAnEmptyReservedStand) {
    std::vector<qdr::ParkedTrafficRecord> parked;
    // The default context has empty names for the reserved and the user's stand. A plain
    // comparison would find them equal to the empty stand of this aircraft and drop every aircraft
    // whose stand is unknown.
    qdr::ParkedParseContext noStands;
    auto array = base();
    array[2] = "";
    reader.processParkedTrafficLine("484c52", array, noStands, parked);
    EXPECT_EQ(parked.size(), 1u);
}

}  // namespace
}  // namespace hmor::test
