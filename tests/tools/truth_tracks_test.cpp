// The truth tracks and the receiver that samples them like real service data: the truth is
// smooth and lands where it aims, and the samples have the shapes they promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/altimeter.h"
#include "core/geometry.h"
#include "tools/truth_tracks.h"
#include "traffic_service/traffic_reader.h"

namespace hmor::test {
namespace {

namespace ht = hmor::tools;
using qdr::LatLon;

// Tests a chain of three stages: TruthBuilder makes an exact track step by step, gf_receive
// samples it into fixes with noise, gaps and rounding, and gf_serviceRecord turns a fix into a
// record that TrafficReader parses. Each stage is checked against the one before it, with the
// truth looked up at the time of the fix. The builder's calls append to one track, so their order
// is the order of the flight. The random disturbances depend on the seed in the receiver's
// options.
constexpr LatLon field{52.3086, 4.7639};

double lf_metres(const LatLon& a, const LatLon& b) { return qdr::gf_distanceNM(a, b) * 1852.0; }

// The signed shortest turn, between -180 and 180 degrees: from 350 to 10 it is 20, not -340, so a
// track passing through north does not look like a jump.
double lf_turnDeg(double from, double to) { return std::remainder(to - from, 360.0); }

// No step of the truth is longer than its speed allows, and the track changes within the limits.
void lf_expectSmooth(const ht::TruthTrack& truth, double maxTurnDegS) {
    for (std::size_t i = 1; i < truth.samples.size(); ++i) {
        const auto& a = truth.samples[i - 1];
        const auto& b = truth.samples[i];
        // The faster end of the step sets the limit, so speeding up and slowing down are both
        // covered; the 0.05 m absorbs rounding, also when standing still.
        const double allowedM = std::max(a.speedKt, b.speedKt) * 1852.0 / 3600.0 * truth.step + 0.05;
        ASSERT_LE(lf_metres(a.position, b.position), allowedM) << b.time;
        ASSERT_LE(std::fabs(lf_turnDeg(a.trackDeg, b.trackDeg)), maxTurnDegS * truth.step + 1e-6) << b.time;
    }
}

TEST(TruthTracks, AFlightTurnsWithinItsBankAndLandsWhereItAims) {
    const ht::Runway runway{ht::gf_travel(field, 90.0, 1.0), 270.0, -11.0};
    // Downwind, a base turn, then the final onto the runway from beside its centreline.
    ht::TruthBuilder b(ht::gf_travel(ht::gf_travel(runway.threshold, 270.0, 1.2), 0.0, 1.3), 90.0, 90.0, 989.0, false);
    // Each call goes on from the last sample. The flight starts 1000 ft above the runway, 1.2 NM
    // west of its threshold; 90 s at 90 kt carry it 2.25 NM east, so the base turn begins about 1
    // NM before the threshold.
    b.fly(90.0).turnTo(180.0).fly(20.0, 0.0, -700.0, 75.0).land(runway, 70.0, 15.0);
    const ht::TruthTrack& truth = b.track();
    lf_expectSmooth(truth, 3.0);
    for (const auto& s : truth.samples) ASSERT_LE(std::fabs(s.bankDeg), 25.0 + 1e-6) << s.time;

    const auto touchdown = truth.touchdown();
    ASSERT_TRUE(touchdown);
    // On the centreline, floating in the flare at most a few hundred metres past the aiming point.
    const LatLon aim = ht::gf_travel(runway.threshold, 270.0, 300.0 / 1852.0);
    // The landing is westward, so longitude falls along the runway and the result is positive past
    // the aiming point. A degree of longitude is shorter than one of latitude by the cosine of the
    // latitude, here about 0.61.
    const double beyondM = (aim.lon - touchdown->position.lon) * std::cos(aim.lat * qdr::degToRad) * qdr::metresPerDegree;
    EXPECT_GT(beyondM, 0.0);
    EXPECT_LT(beyondM, 300.0);
    // The runway lies east-west, so the difference in latitude is the distance from its
    // centreline.
    EXPECT_LT(std::fabs(touchdown->position.lat - aim.lat) * qdr::metresPerDegree, 10.0);
    EXPECT_NEAR(touchdown->trackDeg, 270.0, 2.0);
    EXPECT_DOUBLE_EQ(touchdown->altitudeFt, -11.0);
    // On the 3-degree path a nautical mile out: about 320 ft above the aiming point's height.
    const auto mileOut = std::find_if(truth.samples.begin(), truth.samples.end(),
                                      [&](const auto& s) { return lf_metres(s.position, aim) < 1852.0; });
    // The downwind leg passes about 1.3 NM north of the runway and so stays outside the mile; the
    // first sample within it belongs to the approach.
    ASSERT_NE(mileOut, truth.samples.end());
    // A nautical mile is 6076 ft, and 6076 times tan 3 degrees is 318 ft. Adding 11 turns the
    // altitude into a height above the runway, which lies at -11 ft.
    EXPECT_NEAR(mileOut->altitudeFt + 11.0, 318.0, 40.0);
    EXPECT_NEAR(truth.samples.back().speedKt, 15.0, 0.01);
    EXPECT_TRUE(truth.samples.back().onGround);
}

TEST(TruthTracks, ATaxiRoundsItsCornersAndAPushBackGoesTailFirst) {
    const LatLon start = ht::gf_travel(field, 45.0, 0.8);
    const LatLon corner = ht::gf_offsetMetres(start, 0.0, 300.0);
    const LatLon end = ht::gf_offsetMetres(start, 300.0, 300.0);
    ht::TruthBuilder b(start, 0.0, 0.0, -11.0, true);
    b.taxi({corner, end}, 15.0, 25.0);
    const ht::TruthTrack& forward = b.track();
    // At 15 kt, or 7.7 m/s, an arc of 25 m radius turns by about 18 degrees a second, so the limit
    // of 30 leaves room for the corner but not for a sharp bend.
    lf_expectSmooth(forward, 30.0);
    // Starts larger than any real distance. A path through the corner itself would bring it near
    // 0, while the rounded one stays about 10.4 m away.
    double closest = 1e9;
    for (const auto& s : forward.samples) {
        closest = std::min(closest, lf_metres(s.position, corner));
        ASSERT_DOUBLE_EQ(s.headingDeg, s.trackDeg);
        ASSERT_LE(s.speedKt, 15.0 + 1e-9);
    }
    // A 90-degree arc of 25 m passes the corner at 25 (sqrt 2 - 1) m.
    EXPECT_NEAR(closest, 25.0 * (std::sqrt(2.0) - 1.0), 1.0);
    EXPECT_LT(lf_metres(forward.samples.back().position, end), 1.0);
    EXPECT_EQ(forward.samples.back().speedKt, 0.0);

    ht::TruthBuilder push(start, 0.0, 0.0, -11.0, true);
    // The last argument asks for the move in reverse: the target lies 40 m south while the nose
    // points north. The loop starts at 1 because the first sample is the starting state, which has
    // not moved yet.
    push.taxi({ht::gf_offsetMetres(start, 0.0, -40.0)}, 3.0, 30.0, true);
    for (std::size_t i = 1; i < push.track().samples.size(); ++i) {
        const auto& s = push.track().samples[i];
        ASSERT_NEAR(s.trackDeg, 180.0, 1e-6);
        ASSERT_NEAR(s.headingDeg, 0.0, 1e-6);
    }
}

// A straight flight, level, with the receiver's options of a case.
std::vector<ht::ReceivedFix> lf_receiveLevel(const ht::ReceiverOptions& options, double seconds = 1800.0) {
    ht::TruthBuilder b(field, 90.0, 250.0, 5000.0, false);
    b.fly(seconds);
    return ht::gf_receive(b.track(), options);
}

TEST(TruthTracks, TheReceiverSpacesQuantisesAndDisturbsAsAsked) {
    ht::ReceiverOptions options;
    options.seed = 3;
    options.noiseAirM = 12.0;
    options.gapChance = 0.05;
    options.missingRateChance = 0.1;
    // These three events have fixed times, unlike the random ones above. The first fix from 600 s
    // on has no altitude, the first from 900 s on reads 20000 ft too high, and between 1200 and
    // 1300 s there are no fixes.
    options.missingAltitudeAt = {600.0};
    options.spikeAt = {{900.0, 20000.0}};
    options.silences = {{1200.0, 1300.0}};
    const auto fixes = lf_receiveLevel(options);
    ASSERT_GT(fixes.size(), 200u);

    int pairs = 0, gaps = 0, missingRates = 0;
    std::vector<double> errors;
    // The same flight as in lf_receiveLevel, built again because that function returns only the
    // fixes. The two must stay alike, or the errors measured below would be differences between
    // two flights.
    ht::TruthBuilder b(field, 90.0, 250.0, 5000.0, false);
    b.fly(1800.0);
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        const auto& fix = fixes[i];
        if (i > 0) {
            const double dt = fix.time - fixes[i - 1].time;
            // An interval must fall into one of four kinds; one between 10 and 20 s fits none and
            // fails. The silence is recognised by its two ends because its length also depends on
            // where the neighbouring fixes fall.
            const bool ordinary = dt >= 1.0 && dt <= 10.0;
            const bool pair = dt >= 0.2 && dt < 1.0;
            const bool gap = dt >= 20.0 && dt <= 60.0;
            const bool silence = fixes[i - 1].time < 1200.0 && fix.time >= 1300.0;
            EXPECT_TRUE(ordinary || pair || gap || silence) << fix.time << " after " << dt;
            pairs += pair;
            gaps += gap;
        }
        EXPECT_FALSE(fix.time >= 1200.0 && fix.time < 1300.0);
        if (!fix.verticalRateFpm) {
            ++missingRates;
        } else {
            EXPECT_EQ(std::fmod(*fix.verticalRateFpm, 64.0), 0.0);
        }
        // True while the fix before is still earlier than 600 s, so together with the next
        // condition it picks just one fix. The check for i == 0 keeps the index from going below
        // zero.
        const bool first = i == 0 || fixes[i - 1].time < 600.0;
        if (fix.time >= 600.0 && first) {
            EXPECT_FALSE(fix.pressureAltitudeFt);  // the first fix from the event on
            continue;
        }
        ASSERT_TRUE(fix.pressureAltitudeFt) << fix.time;
        EXPECT_EQ(std::fmod(*fix.pressureAltitudeFt, 25.0), 0.0);
        if (fix.time >= 900.0 && fixes[i - 1].time < 900.0) {
            // The true 5000 ft plus the spike of 20000. Only one fix carries it; the next must be
            // back near 5000.
            EXPECT_NEAR(*fix.pressureAltitudeFt, 25000.0, 50.0);
        } else {
            EXPECT_NEAR(*fix.pressureAltitudeFt, 5000.0, 50.0);
        }
        const auto truth = b.track().at(fix.time);
        errors.push_back(lf_metres(fix.position, truth.position));
        EXPECT_FALSE(fix.trueHeadingDeg);
        EXPECT_NEAR(fix.groundSpeedKt, 250.0, 4.0);
    }
    EXPECT_GT(pairs, 0);
    EXPECT_GT(gaps, 0);
    EXPECT_GT(missingRates, 0);
    // Per axis 12 m: the distance's mean is 12 sqrt(pi/2), about 15 m.
    double mean = 0.0;
    for (double e : errors) mean += e;
    mean /= static_cast<double>(errors.size());
    EXPECT_NEAR(mean, 15.0, 2.5);
    // Noise of at most three deviations on each axis gives 12 x 3 = 36 m, or about 50.9 m along
    // the diagonal; the 1.5 m are slack.
    EXPECT_LE(*std::max_element(errors.begin(), errors.end()), 12.0 * 3.0 * std::sqrt(2.0) + 1.5);

    // The seed decides: the same one repeats the data, another changes it.
    EXPECT_EQ(lf_receiveLevel(options).size(), fixes.size());
    EXPECT_EQ(lf_receiveLevel(options)[10].position.lat, fixes[10].position.lat);
    options.seed = 4;
    EXPECT_NE(lf_receiveLevel(options)[10].time, fixes[10].time);
}

TEST(TruthTracks, GroundCoverageFreezesAndMultilaterationJumps) {
    const LatLon start = ht::gf_travel(field, 45.0, 0.8);
    ht::TruthBuilder taxi(start, 0.0, 0.0, -11.0, true);
    taxi.taxi({ht::gf_offsetMetres(start, 0.0, 2500.0)}, 15.0);
    ht::ReceiverOptions frozen;
    frozen.freezeChance = 0.3;
    frozen.noiseGroundM = 3.0;
    const auto fixes = ht::gf_receive(taxi.track(), frozen);
    double longestStand = 0.0;
    double standSince = fixes.front().time;
    for (std::size_t i = 1; i < fixes.size(); ++i) {
        // A frozen position repeats exactly, whereas a fresh one differs through movement and
        // noise. Any difference therefore ends the standing time, and exact comparison of the
        // doubles is intended.
        if (fixes[i].position.lat != fixes[i - 1].position.lat || fixes[i].position.lon != fixes[i - 1].position.lon)
            standSince = fixes[i].time;
        longestStand = std::max(longestStand, fixes[i].time - standSince);
    }
    EXPECT_GE(longestStand, 8.0);
    EXPECT_LE(longestStand, 25.0);

    ht::TruthBuilder parked(start, 0.0, 0.0, -11.0, true);
    parked.stand(900.0);
    ht::ReceiverOptions mlat;
    mlat.source = ht::DataSource::mlat;
    mlat.noiseGroundM = 10.0;
    mlat.groundJumpChance = 0.3;
    int jumps = 0;
    double fastest = 0.0;
    for (const auto& fix : ht::gf_receive(parked.track(), mlat)) {
        const double off = lf_metres(fix.position, start);
        EXPECT_LE(off, 301.0);
        // Noise of 10 m per axis, if held to three deviations, reaches about 42 m at most, so an
        // offset of 49 m or more counts as a jump.
        jumps += off >= 49.0;
        fastest = std::max(fastest, fix.groundSpeedKt);
        EXPECT_TRUE(fix.mlat);
        EXPECT_TRUE(fix.onGround);
    }
    EXPECT_GT(jumps, 20);
    // Its velocity comes from its own positions: the jumps look like a fast aircraft.
    EXPECT_GT(fastest, 43.0);
}

// The ground in the service's shape (an altitude of 0 and the surface flag), as barometric
// altitudes without the flag, or as FLARM's own altitudes; the same seed draws the same noise.
TEST(TruthTracks, GroundRecordsTakeTheShapeAsked) {
    ht::TruthBuilder b(field, 270.0, 0.0, 147.0, true);
    b.stand(60.0).takeOff(140.0, 1500.0).fly(60.0, 0.0, 1500.0);
    ht::ReceiverOptions options;
    options.seed = 21;
    // Far below the standard pressure, so pressure altitudes lie some 640 ft above the true ones
    // and a barometric ground record cannot be mistaken for one with altitude 0.
    options.qnh = 990.0;
    const auto flagged = ht::gf_receive(b.track(), options);
    // The options are changed step by step and keep what was set before, so the FLARM run below
    // still has this ground shape, the seed and the QNH.
    options.groundShape = ht::GroundShape::barometric;
    const auto barometric = ht::gf_receive(b.track(), options);
    options.source = ht::DataSource::flarm;
    options.flarmAltitudeOffsetFt = 100.0;
    options.altitudeStepFt = 1.0;
    const auto flarm = ht::gf_receive(b.track(), options);
    // The shape must not alter the random draws. Equal sizes let the loop compare the two lists
    // fix by fix, as the same moment with the same noise.
    ASSERT_EQ(flagged.size(), barometric.size());
    ASSERT_GT(flagged.size(), 20u);
    int ground = 0;
    for (std::size_t i = 0; i < flagged.size(); ++i) {
        SCOPED_TRACE(flagged[i].time);
        EXPECT_EQ(flagged[i].position.lat, barometric[i].position.lat);
        const double pressureFt = qdr::gf_pressureAltitudeFt(b.track().at(flagged[i].time).altitudeFt, 990.0);
        ASSERT_TRUE(barometric[i].pressureAltitudeFt && flagged[i].pressureAltitudeFt);
        // Three deviations of 8 ft noise plus half of a 25 ft step, 36.5 ft in all.
        EXPECT_NEAR(*barometric[i].pressureAltitudeFt, pressureFt, 3.0 * 8.0 + 12.5);
        EXPECT_FALSE(barometric[i].surfaceFlag);
        EXPECT_EQ(flagged[i].surfaceFlag, flagged[i].onGround);
        if (flagged[i].onGround) {
            ++ground;
            EXPECT_EQ(*flagged[i].pressureAltitudeFt, 0.0);
        } else {
            EXPECT_EQ(*flagged[i].pressureAltitudeFt, *barometric[i].pressureAltitudeFt);
        }
    }
    EXPECT_GT(ground, 5);
    for (const auto& fix : flarm) {
        ASSERT_TRUE(fix.pressureAltitudeFt);
        // FLARM altitudes are compared with the true altitude plus the 100 ft offset, with no
        // pressure correction; steps of 1 ft leave a rounding error of only 0.5 ft.
        EXPECT_NEAR(*fix.pressureAltitudeFt, b.track().at(fix.time).altitudeFt + 100.0, 3.0 * 8.0 + 0.5);
        const auto record = ht::gf_serviceRecord({}, fix, 1718000000.0);
        EXPECT_EQ(record[14], 0);
        EXPECT_EQ(record[17], "T_flarm");
    }
    // The track begins with 60 s of standing, so the first fix is on the ground and shows the
    // service's shape for it.
    const auto record = ht::gf_serviceRecord({}, flagged.front(), 1718000000.0);
    EXPECT_EQ(record[4], 0.0);
    EXPECT_EQ(record[14], 1);
}

TEST(TruthTracks, AServiceRecordReadsBackAsTheFix) {
    ht::ReceivedFix fix;
    fix.time = 12.5;
    fix.position = ht::gf_travel(field, 90.0, 3.0);
    fix.pressureAltitudeFt = 2500.0;
    fix.groundSpeedKt = 160.0;
    fix.trackDeg = 271.3;
    fix.verticalRateFpm = -768.0;
    ht::TrackIdentity identity;
    qdr::TrafficReader reader;
    qdr::LiveParseContext context;
    context.queryCentre = field;
    context.rangeNm = 40.0;
    context.referenceElevation = -11.0;
    context.parkAirportSet = true;
    context.parkAirportPosition = field;
    context.parkAirportElevation = -11.0;
    // The epoch given to gf_serviceRecord is the track's time zero: 1718000000 plus the fix's 12.5
    // s is the data time expected below.
    reader.processLine(ht::gf_serviceRecord(identity, fix, 1718000000.0), context);
    ASSERT_EQ(reader.receivedTraffic.size(), 1u);
    const auto& s = reader.receivedTraffic[0].sample;
    EXPECT_EQ(s.trafficId, identity.hexId);
    EXPECT_EQ(reader.receivedTraffic[0].callsign, identity.callsign);
    EXPECT_DOUBLE_EQ(s.dataTime, 1718000012.5);
    EXPECT_NEAR(s.latitude, fix.position.lat, 1e-12);
    // The context's QNH is left unset, and the reader then works with 1013.0 and not 1013.25, so
    // the result is not exactly 2500 ft.
    EXPECT_NEAR(s.altitudeFt, qdr::gf_trueAltitudeFt(2500.0, 1013.0), 1e-9);
    EXPECT_DOUBLE_EQ(s.groundSpeedKt, 160.0);
    // The fix has no true heading, so this field takes the track; the separate true heading stays
    // empty, as checked below.
    EXPECT_DOUBLE_EQ(s.headingDeg, 271.3);
    EXPECT_DOUBLE_EQ(s.verticalRateFpm, -768.0);
    EXPECT_TRUE(s.airborne);
    EXPECT_FALSE(s.trueHeadingRad);
    EXPECT_FALSE(s.bankRad);

    // A missing altitude reads as missing, not as a record on the ground.
    fix.pressureAltitudeFt.reset();
    fix.trueHeadingDeg = 270.0;
    fix.rollDeg = 10.0;
    // The reader keeps earlier records, so without this the new one would be the second and index
    // 0 would show the old values.
    reader.receivedTraffic.clear();
    reader.processLine(ht::gf_serviceRecord(identity, fix, 1718000000.0), context);
    ASSERT_EQ(reader.receivedTraffic.size(), 1u);
    EXPECT_TRUE(reader.receivedTraffic[0].sample.altitudeMissing);
    EXPECT_TRUE(reader.receivedTraffic[0].sample.airborne);
    // Checked before it is read, because the value is optional. The fix gives degrees and the
    // sample holds radians.
    ASSERT_TRUE(reader.receivedTraffic[0].sample.trueHeadingRad);
    EXPECT_NEAR(*reader.receivedTraffic[0].sample.trueHeadingRad, 270.0 * qdr::degToRad, 1e-9);
}

}  // namespace
}  // namespace hmor::test
