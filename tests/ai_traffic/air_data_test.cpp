// Flights in the air as a receiver sees them: fixes 1 to 10 s apart, positions off by metres
// of noise, altitudes in 25 ft steps of the pressure altitude, vertical rates in 64 ft/min steps,
// the course over ground instead of the heading, now and then a record without its altitude or
// with an altitude spike. A smooth truth is sampled, the samples go through the parser's
// altitude rules, the intake, the engine tick and the emulated simulator, and what the
// aircraft was shown is compared with the truth, not with the samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "airports/airports_db.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_tick.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/traffic_intake.h"
#include "core/geometry.h"
#include "core/random.h"
#include "core/settings_keys.h"
#include "liveries/livery_tables.h"
#include "tests/ai_traffic/engine_fixture.h"
#include "tests/liveries/livery_tables_fixture.h"
#include "traffic_service/reader_inputs.h"

namespace hmor::test {
namespace {

using qdr::LatLon;

constexpr double epoch0 = 1718000000.0;
constexpr double ftPerMinPerKtPerDeg = 101.2686 * std::numbers::pi / 180.0;  // sink of a glide per knot
constexpr double metresPerDegree = 111132.95;

// ---- the truth: a smooth flight, a point every 0.1 s

struct TruthPoint {
    double time;  // seconds from the start
    LatLon position;
    double altitudeFt;
    double speedKt;
    double courseDeg;
    double verticalRateFpm;
    bool airborne;
};

class Truth {
public:
    Truth(LatLon start, double courseDeg, double speedKt, double altitudeFt)
        : position_(start), course_(courseDeg), speed_(speedKt), altitude_(altitudeFt) {}

    // Flies on, turning, climbing or sinking and speeding up at constant rates.
    Truth& fly(double seconds, double turnDegPerS = 0.0, double rateFpm = 0.0, double accelKtPerS = 0.0) {
        for (double s = 0.0; s < seconds - 1e-9; s += step) {
            add(rateFpm, true);
            position_ = travel(position_, course_ + turnDegPerS * step / 2.0, speed_ * step / 3600.0);
            course_ = std::fmod(course_ + turnDegPerS * step + 360.0, 360.0);
            altitude_ += rateFpm * step / 60.0;
            speed_ += accelKtPerS * step;
        }
        return *this;
    }
    // A glide of the angle down to the field elevation, then the roll-out to 20 kt.
    Truth& glideAndLand(double fieldFt, double slopeDeg) {
        const double rate = -speed_ * ftPerMinPerKtPerDeg * slopeDeg;
        fly((altitude_ - fieldFt) / -rate * 60.0, 0.0, rate);
        altitude_ = fieldFt;
        touchdown_ = position_;
        while (speed_ > 20.0) {
            add(0.0, false);
            position_ = travel(position_, course_, speed_ * step / 3600.0);
            speed_ -= 2.0 * step;
        }
        for (double s = 0.0; s < 20.0; s += step) {
            add(0.0, false);
            position_ = travel(position_, course_, speed_ * step / 3600.0);
        }
        return *this;
    }

    const std::vector<TruthPoint>& points() const { return points_; }
    std::optional<LatLon> touchdown() const { return touchdown_; }
    double courseDeg() const { return course_; }

private:
    static constexpr double step = 0.1;
    void add(double rateFpm, bool airborne) {
        points_.push_back({time_, position_, altitude_, speed_, course_, rateFpm, airborne});
        time_ += step;
    }
    double time_ = 0.0;
    LatLon position_;
    double course_;
    double speed_;
    double altitude_;
    std::optional<LatLon> touchdown_;
    std::vector<TruthPoint> points_;
};

// ---- the receiver: what the service sends for the truth

struct Receiver {
    uint32_t seed = 1;
    double noiseM = 0.0;  // per axis, in the air
    double courseNoiseDeg = 1.0;
    double minGapS = 1.0;
    double maxGapS = 10.0;
    double qnh = 1013.0;
    std::vector<double> altitudeMissingAt;                // times of records without an altitude
    std::vector<std::pair<double, double>> altitudeSpikes;  // time, feet added to one record
};

// One record as sent: altitude 0 on the ground or when missing (as the parser reads null).
struct Sample {
    double time;
    LatLon position;
    double reportedFt;  // pressure altitude in 25 ft steps
    double speedKt;
    double courseDeg;
    double verticalRateFpm;
};

std::vector<Sample> lf_receive(const Truth& truth, const Receiver& rx) {
    std::mt19937 rng(rx.seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> gap(rx.minGapS, rx.maxGapS);
    const auto& points = truth.points();
    std::vector<Sample> samples;
    auto pending = [&](const std::vector<double>& times, double from, double to) {
        return std::any_of(times.begin(), times.end(), [&](double t) { return t >= from && t < to; });
    };
    double previous = -1.0;
    for (double t = 0.0; t <= points.back().time;) {
        const TruthPoint& p = points[std::min(points.size() - 1, static_cast<std::size_t>(std::lround(t / 0.1)))];
        const double course = std::fmod(p.courseDeg + rx.courseNoiseDeg * noise(rng) + 360.0, 360.0);
        Sample s{t, p.position, 0.0, std::round(p.speedKt), std::round(course * 10.0) / 10.0,
                 64.0 * std::round(p.verticalRateFpm / 64.0)};
        if (p.airborne) {
            s.position = travel(travel(p.position, 0.0, rx.noiseM * noise(rng) / 1852.0), 90.0,
                                rx.noiseM * noise(rng) / 1852.0);
            s.reportedFt = 25.0 * std::round((p.altitudeFt - (rx.qnh - 1013.25) * 27.0) / 25.0);
            for (const auto& [at, feet] : rx.altitudeSpikes)
                if (at > previous && at <= t) s.reportedFt += feet;
            if (pending(rx.altitudeMissingAt, previous, t + 1e-9)) s.reportedFt = 0.0;
        } else {
            s.verticalRateFpm = 0.0;
        }
        samples.push_back(s);
        previous = t;
        t += gap(rng);
    }
    return samples;
}

// The park airport of a run, as the parser and the engine know it.
struct Field {
    LatLon position;
    double elevationFt;
};

// The record as the parser leaves it (QNH correction, the on-ground rules, records on the
// ground only near the park airport), or nothing when it drops it.
std::optional<qdr::TrafficRecord> lf_parsed(const Sample& s, const Receiver& rx, std::optional<Field> park,
                                            const std::string& type, uint32_t id) {
    double altitude = s.reportedFt <= 0.0 ? 0.0 : std::max(0.0, s.reportedFt + (rx.qnh - 1013.25) * 27.0);
    if (altitude > 0.0 && altitude < 14000.0) {
        const double height = altitude - (park ? park->elevationFt : -1000.0);
        const double h = std::fabs(height);
        const double v = s.speedKt;
        if (height <= 0.0 || (h <= 42.0 && v <= 120.0) || (h <= 84.0 && v <= 80.0) || (h <= 108.0 && v <= 43.0))
            altitude = 0.0;
    }
    if (altitude > 0.0 && s.speedKt <= 35.0) altitude = 0.0;
    if (altitude <= 0.0 && !(park && qdr::gf_distanceNM(park->position, s.position) <= 5.0)) return std::nullopt;
    RecordSpec spec;
    spec.id = id;
    spec.callsign = type == "A320" ? "DLH77" : "N12345";
    spec.type = type;
    spec.dataTime = epoch0 + s.time;
    spec.altitudeFt = altitude;
    spec.speedKt = s.speedKt;
    spec.trackDeg = s.courseDeg;
    spec.latitude = s.position.lat;
    spec.longitude = s.position.lon;
    qdr::TrafficRecord record = trafficRecord(spec);
    record.sample.verticalRateFpm = s.verticalRateFpm;
    record.sample.trueAirspeedKt = s.speedKt;
    return record;
}

// ---- what the aircraft was shown, against the truth

struct Shown {
    int64_t tick;
    qdr::AiPositionBlock block;
    bool onGround;
    qdr::MoveState state;
};

struct Local {
    double north;
    double east;
};
Local lf_local(const LatLon& origin, const LatLon& p) {
    return {(p.lat - origin.lat) * metresPerDegree,
            qdr::gf_normLongitude(p.lon - origin.lon) * std::cos(origin.lat * qdr::degToRad) * metresPerDegree};
}

double lf_percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

struct Score {
    std::vector<double> crossTrackM;    // in the air
    std::vector<double> headingErrDeg;  // in the air, on straight legs of the truth
    double bankMaxDeg = 0.0;            // in the air, on straight legs of the truth
    double altAboveMaxFt = -1e9;        // played altitude minus the truth's, in the air
    double altBelowMaxFt = -1e9;        // the truth's minus the played
    double sinkMaxFpm = 0.0;            // the steepest sink shown over a second in the air
    std::optional<double> touchdownAlongM;  // along the truth's course from its touchdown
    bool tookOff = false;               // ever in take_off
    int nan = 0;
};

// Each shown position against the nearest point of the truth near where it was last.
Score lf_score(const Truth& truth, const std::vector<Shown>& shown, double straightWithinDeg = 1.0) {
    Score score;
    const auto& points = truth.points();
    if (shown.empty()) return score;
    std::size_t cursor = 0;
    auto nearest = [&](const LatLon& p, std::size_t from, std::size_t to) {
        double best = 1e18;
        std::size_t at = from;
        for (std::size_t i = from; i < to; ++i) {
            const Local d = lf_local(points[i].position, p);
            const double metres = std::hypot(d.north, d.east);
            if (metres < best) {
                best = metres;
                at = i;
            }
        }
        return at;
    };
    // The aircraft shows its data 30 s after they were sent: start the search where the truth was then.
    cursor = std::min(points.size() - 1, static_cast<std::size_t>(std::max<int64_t>(shown[0].tick - 3000, 0) / 10));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const qdr::AiPositionBlock& b = shown[i].block;
        for (double v : {b.latitude, b.longitude, b.altitude, b.heading, b.pitch, b.bank, b.verticalSpeed})
            if (!std::isfinite(v)) ++score.nan;
        if (shown[i].state == qdr::MoveState::take_off) score.tookOff = true;
        const LatLon here{b.latitude, b.longitude};
        cursor = nearest(here, cursor > 100 ? cursor - 100 : 0, std::min(points.size(), cursor + 600));
        const TruthPoint& t = points[cursor];
        if (i > 0 && shown[i].onGround && !shown[i - 1].onGround && !score.touchdownAlongM && truth.touchdown()) {
            const Local d = lf_local(*truth.touchdown(), here);
            const double course = truth.courseDeg() * qdr::degToRad;
            score.touchdownAlongM = d.north * std::cos(course) + d.east * std::sin(course);
        }
        // Past the truth's end the aircraft flies on by dead reckoning: no truth there.
        if (shown[i].onGround || !t.airborne || cursor + 1 == points.size()) continue;
        // Cross-track: the distance to the truth's line through its nearest point.
        const double course = t.courseDeg * qdr::degToRad;
        const Local d = lf_local(t.position, here);
        score.crossTrackM.push_back(std::fabs(d.east * std::cos(course) - d.north * std::sin(course)));
        score.altAboveMaxFt = std::max(score.altAboveMaxFt, b.altitude - t.altitudeFt);
        score.altBelowMaxFt = std::max(score.altBelowMaxFt, t.altitudeFt - b.altitude);
        if (i >= 100 && shown[i - 100].tick == shown[i].tick - 100 && !shown[i - 100].onGround)
            score.sinkMaxFpm = std::max(score.sinkMaxFpm, (shown[i - 100].block.altitude - b.altitude) * 60.0);
        const std::size_t before = cursor >= 50 ? cursor - 50 : 0;
        const std::size_t after = std::min(points.size() - 1, cursor + 50);
        const double turned = std::fabs(std::remainder(points[after].courseDeg - points[before].courseDeg, 360.0));
        if (turned > straightWithinDeg) continue;
        score.headingErrDeg.push_back(std::fabs(std::remainder(b.heading * qdr::radToDeg - t.courseDeg, 360.0)));
        score.bankMaxDeg = std::max(score.bankMaxDeg, std::fabs(b.bank) * qdr::radToDeg);
    }
    return score;
}

// With HMOR_AIR_REPORT set, each case prints its figures.
void lf_report(const std::string& name, const Score& s) {
    if (std::getenv("HMOR_AIR_REPORT") == nullptr) return;
    std::printf("%-44s xtrk p95 %6.1f max %6.1f m | heading p95 %5.1f max %5.1f deg | bank max %5.1f deg | "
                "alt above %6.0f below %6.0f ft | sink max %5.0f fpm | touchdown %s m%s\n",
                name.c_str(), lf_percentile(s.crossTrackM, 0.95), lf_percentile(s.crossTrackM, 1.0),
                lf_percentile(s.headingErrDeg, 0.95), lf_percentile(s.headingErrDeg, 1.0), s.bankMaxDeg,
                s.altAboveMaxFt, s.altBelowMaxFt, s.sinkMaxFpm,
                s.touchdownAlongM ? std::to_string(std::lround(*s.touchdownAlongM)).c_str() : "-",
                s.tookOff ? " (took off)" : "");
}

class AirDataTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        connect();
        qdr::gf_markLiveryTablesInUse(false);
        qdr::gf_clearLiveryTables();
        qdr::gf_buildLiveryTables(sortedLiveries({livery("DLH", "A320", "DLH A320 Lufthansa"),
                                                  livery("", "C172", "C172 Private"), livery("", "EC35", "EC35 Rescue")}));
        qdr::gf_seedThreadRandom(7);
        qdr::objectSearchRadius = 400000;
        savedRangeNm_ = qdr::queryRangeNm.load();
        qdr::queryRangeNm.store(250.0);
        qdr::HELICOPTERS.value = true;
        qdr::LIGHT_AIRCRAFT.value = true;
    }
    void TearDown() override {
        qdr::gf_setTrafficHandOver(false);
        qdr::gf_clearLiveryTables();
        qdr::gf_clearAirports();
        qdr::objectSearchRadius = 40 * 1852;
        qdr::queryRangeNm.store(savedRangeNm_);
        qdr::parkAirport.set({});
        qdr::motionQnh = 1013;
        EngineTest::TearDown();
    }

    // A new run: the user aircraft stands on the ground at the elevation (the emulated world is
    // flat), the park airport is set when given, the engine's QNH is the receiver's.
    void startRun(LatLon user, double groundFt, std::optional<Field> park, int32_t qnh) {
        qdr::gf_resetTrafficLists();
        qdr::gf_setTrafficHandOver(true);
        qdr::motionQnh = qnh;
        qdr::parkAirport.set(park ? qdr::ParkAirportRecord{"EDDM", park->position.lat, park->position.lon,
                                                           park->elevationFt}
                                  : qdr::ParkAirportRecord{});
        auto aircraft = sim.userAircraft();
        aircraft.latitude = user.lat;
        aircraft.longitude = user.lon;
        aircraft.groundAltitude = groundFt;
        aircraft.altitude = groundFt + 5.0;
        sim.setUserAircraft(aircraft);
        qdr::UserAcData data;
        data.latitude = user.lat;
        data.longitude = user.lon;
        qdr::engineUserAcData.set(data);
    }

    // Each record is handed over at its own data time; one tick and one frame per 10 ms, until
    // the aircraft is gone or a minute after the last record. What it was shown while active.
    std::vector<Shown> play(const std::vector<Sample>& samples, const Receiver& rx, std::optional<Field> park,
                            const std::string& type) {
        const uint32_t id = 0x3c6601;
        std::vector<Shown> shown;
        std::size_t next = 0;
        const auto end = static_cast<int64_t>(std::lround(samples.back().time * 100.0)) + 3000 + 6000;
        for (int64_t tick = 0; tick < end; ++tick) {
            while (next < samples.size() && std::lround(samples[next].time * 100.0) <= tick) {
                std::vector<qdr::TrafficRecord> batch;
                if (auto record = lf_parsed(samples[next], rx, park, type, id)) batch.push_back(*record);
                if (!batch.empty()) qdr::gf_takeInTraffic(batch, 30);
                ++next;
            }
            qdr::lf_handleAddingStack();
            if (const qdr::LiveAc* ac = qdr::gf_findLiveAc(id); ac && ac->simStatus == qdr::SimStatus::active)
                shown.push_back({qdr::tickCounter.load() - 1, ac->posBlock, ac->onGround, ac->moveState});
            frame();
        }
        return shown;
    }

    // The truth as received, flown with the engine's QNH (the receiver's unless given).
    std::vector<Shown> run(const Truth& truth, const Receiver& rx, std::optional<Field> park, double groundFt,
                           const std::string& type = "A320", std::optional<int32_t> engineQnh = {}) {
        const LatLon start = truth.points().front().position;
        startRun(travel(start, 0.0, 6.0), groundFt, park, engineQnh.value_or(static_cast<int32_t>(rx.qnh)));
        return play(lf_receive(truth, rx), rx, park, type);
    }

private:
    double savedRangeNm_ = 0.0;
};

// ---- cases

constexpr LatLon runway{48.3538, 11.7861};
constexpr double fieldFt = 1487.0;

// An A320 on a 3 degree final of 8 nm at 140 kt, landing at the runway.
Truth lf_final(double nm = 8.0, double speedKt = 140.0) {
    const double altitude = fieldFt + nm * qdr::feetPerNm * std::tan(3.0 * qdr::degToRad);
    Truth truth(travel(runway, 80.0, nm), 260.0, speedKt, altitude);
    truth.glideAndLand(fieldFt, 3.0);
    return truth;
}

TEST_F(AirDataTest, NoiseOnAStraightFinalNeitherTurnsTheNoseNorBanksTheWings) {
    struct Case {
        const char* name;
        double noiseM;
        double headingP95Deg;
        double bankMaxDeg;
        double crossTrackP95M;
    };
    for (const Case& c : {Case{"ADS-B", 15.0, 3.0, 4.0, 40.0}, Case{"MLAT", 40.0, 5.0, 5.0, 60.0}}) {
        SCOPED_TRACE(c.name);
        const Truth truth = lf_final();
        Receiver rx;
        rx.noiseM = c.noiseM;
        rx.seed = 11;
        const Score score = lf_score(truth, run(truth, rx, Field{runway, fieldFt}, fieldFt));
        lf_report(std::string("straight final, ") + c.name, score);
        EXPECT_EQ(score.nan, 0);
        EXPECT_LT(lf_percentile(score.headingErrDeg, 0.95), c.headingP95Deg);
        EXPECT_LT(score.bankMaxDeg, c.bankMaxDeg);
        EXPECT_LT(lf_percentile(score.crossTrackM, 0.95), c.crossTrackP95M);
        ASSERT_TRUE(score.touchdownAlongM);
        EXPECT_LT(std::fabs(*score.touchdownAlongM), 300.0);
    }
}

TEST_F(AirDataTest, NoisyHoldingsAndCircuitsAreStillFlown) {
    struct Case {
        const char* name;
        std::string type;
        Truth truth;
    };
    // A holding at 5000 ft: two standard-rate half circles and the legs between them.
    Truth holding(travel(runway, 0.0, 20.0), 90.0, 220.0, 5000.0);
    holding.fly(60.0).fly(60.0, 3.0).fly(60.0).fly(60.0, 3.0).fly(60.0);
    // A light aircraft's circuit at 1000 ft above the field: four turns of 90 degrees.
    Truth circuit(travel(runway, 180.0, 3.0), 260.0, 90.0, fieldFt + 1000.0);
    circuit.fly(50.0).fly(20.0, 4.5).fly(40.0).fly(20.0, 4.5).fly(60.0).fly(20.0, 4.5).fly(40.0);
    for (const Case& c : {Case{"holding", "A320", holding}, Case{"circuit", "C172", circuit}}) {
        SCOPED_TRACE(c.name);
        Receiver rx;
        rx.noiseM = 15.0;
        rx.seed = 5;
        const Score score = lf_score(c.truth, run(c.truth, rx, Field{runway, fieldFt}, fieldFt, c.type), 361.0);
        lf_report(c.name, score);
        EXPECT_EQ(score.nan, 0);
        // The turns are flown and banked: the shown path stays near the truth's (between fixes
        // up to 10 s apart it runs straight, inside the arc), the nose near its course.
        EXPECT_LT(lf_percentile(score.crossTrackM, 0.95), 65.0);
        EXPECT_LT(lf_percentile(score.headingErrDeg, 0.95), 25.0);
        EXPECT_GT(score.bankMaxDeg, 15.0);
    }
}

TEST_F(AirDataTest, LowFlyersFollowTheirDataUpAndDown) {
    // A helicopter wandering between 450 and 650 ft above the ground.
    Truth heli(travel(runway, 200.0, 8.0), 300.0, 100.0, fieldFt + 500.0);
    heli.fly(40.0).fly(30.0, 0.0, -100.0).fly(40.0, 1.0).fly(40.0, 0.0, 300.0).fly(30.0).fly(40.0, 0.0, -200.0);
    // A light aircraft descending from 1000 ft above the ground to land at the park airport.
    Truth light(travel(runway, 80.0, 4.0), 260.0, 90.0, fieldFt + 1000.0);
    light.fly(40.0).glideAndLand(fieldFt, 3.5);
    struct Case {
        const char* name;
        std::string type;
        const Truth& truth;
    };
    for (const Case& c : {Case{"helicopter", "EC35", heli}, Case{"light aircraft", "C172", light}}) {
        SCOPED_TRACE(c.name);
        Receiver rx;
        rx.noiseM = 10.0;
        rx.seed = 3;
        const Score score = lf_score(c.truth, run(c.truth, rx, Field{runway, fieldFt}, fieldFt, c.type));
        lf_report(c.name, score);
        EXPECT_EQ(score.nan, 0);
        EXPECT_LT(score.altAboveMaxFt, 100.0);
        EXPECT_LT(score.altBelowMaxFt, 100.0);
    }
}

TEST_F(AirDataTest, ARecordWithoutItsAltitudeOnFinalIsNoTouchdown) {
    // 8 nm at 140 kt take 206 s: the records without an altitude come 1.3 and 0.4 nm before the
    // touchdown.
    for (const double nmBefore : {1.3, 0.8}) {
        SCOPED_TRACE(nmBefore);
        const Truth truth = lf_final();
        Receiver rx;
        rx.seed = 4;
        rx.altitudeMissingAt = {(8.0 - nmBefore) / 140.0 * 3600.0};
        const Score score = lf_score(truth, run(truth, rx, Field{runway, fieldFt}, fieldFt));
        lf_report("no altitude " + std::to_string(nmBefore) + " nm before", score);
        EXPECT_FALSE(score.tookOff);
        EXPECT_LT(score.altBelowMaxFt, 100.0);
        ASSERT_TRUE(score.touchdownAlongM);
        EXPECT_LT(std::fabs(*score.touchdownAlongM), 300.0);
    }
}

TEST_F(AirDataTest, AltitudeSpikesOfSingleRecordsAreNotFlown) {
    // On a 12 nm final: 28,850 ft in one record at 10 nm, 300 ft too high in one at 3 nm.
    const Truth truth = lf_final(12.0);
    Receiver rx;
    rx.seed = 6;
    rx.altitudeSpikes = {{2.0 / 140.0 * 3600.0, 28850.0 - 3150.0}, {9.0 / 140.0 * 3600.0, 300.0}};
    const Score score = lf_score(truth, run(truth, rx, Field{runway, fieldFt}, fieldFt));
    lf_report("altitude spikes", score);
    EXPECT_LT(score.altAboveMaxFt, 100.0);
    ASSERT_TRUE(score.touchdownAlongM);
    EXPECT_LT(std::fabs(*score.touchdownAlongM), 300.0);
}

TEST_F(AirDataTest, EqualAltitudesOnFinalDoNotLandTheAircraftAndTheQnhChangesNothing) {
    // At 120 kt, records 1 to 2 s apart: in 25 ft steps many follow each other at the same
    // altitude. The same data, flown with another QNH (the altitudes already carry it), land
    // the same.
    const Truth truth = lf_final(6.0, 120.0);
    Receiver rx;
    rx.seed = 8;
    rx.minGapS = 1.1;
    rx.maxGapS = 2.0;
    std::vector<double> touchdowns;
    for (const int32_t qnh : {1003, 1023}) {
        SCOPED_TRACE(qnh);
        const Score score = lf_score(truth, run(truth, rx, Field{runway, fieldFt}, fieldFt, "A320", qnh));
        lf_report("equal altitudes, QNH " + std::to_string(qnh), score);
        EXPECT_FALSE(score.tookOff);
        EXPECT_LT(score.sinkMaxFpm, 2000.0);
        EXPECT_LT(score.altBelowMaxFt, 100.0);
        ASSERT_TRUE(score.touchdownAlongM);
        EXPECT_LT(std::fabs(*score.touchdownAlongM), 300.0);
        touchdowns.push_back(*score.touchdownAlongM);
    }
    EXPECT_LT(std::fabs(touchdowns[0] - touchdowns[1]), 1.0);
}

TEST_F(AirDataTest, AnArrivalAtAnAirportOfTheDatabaseIsAnApproach) {
    // The park airport lies 25 nm away: the parser drops the arrival's records on the ground, so
    // its data end in the air over the runway.
    qdr::airportTable = {{"EDMA", "AGB", runway.lat, runway.lon, fieldFt, 1}};
    const Field park{travel(runway, 0.0, 25.0), 1500.0};
    const Truth truth = lf_final();
    Receiver rx;
    rx.seed = 9;
    rx.noiseM = 10.0;
    const Score score = lf_score(truth, run(truth, rx, park, fieldFt));
    lf_report("arrival at a database airport", score);
    EXPECT_EQ(score.nan, 0);
    EXPECT_LT(score.altAboveMaxFt, 100.0);
    EXPECT_LT(score.sinkMaxFpm, 2000.0);
    ASSERT_TRUE(score.touchdownAlongM);
    EXPECT_LT(std::fabs(*score.touchdownAlongM), 300.0);
}

}  // namespace
}  // namespace hmor::test
