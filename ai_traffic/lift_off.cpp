#include "ai_traffic/lift_off.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <optional>
#include <utility>

#include "ai_traffic/flight_motion.h"
#include "core/dbase_lookup.h"
#include "core/median.h"
#include "traffic_service/record_ground.h"

namespace qdr {

namespace {

// The lowest ground speed at which an aircraft of the category can be flying, a headwind
// counted (by AcCategory; rotorcraft hover): slower, a fixed-wing aircraft stands or taxis.
constexpr std::array<double, 6> lowestFlyingKt{30.0, 60.0, 70.0, 80.0, 80.0, 0.0};
// Slower than this a fixed-wing aircraft taxis, whatever its altitude says near a field: no
// approach flies that slowly over the ground, even into a gale. Between this and the lowest
// flying speed a headwind may hold a flying aircraft (a light aircraft on final at 25 kt over the
// ground, an airliner at 65 kt): there slowness tells the ground only where the height agrees.
constexpr std::array<double, 6> taxiingKt{20.0, 40.0, 45.0, 50.0, 50.0, 0.0};
// Nothing on the ground moves this fast (a fixed-wing aircraft, a rotorcraft): at such a speed
// the aircraft flies, whatever its data showed on the ground before. Multilateration's speeds,
// made from its jumping positions, tell nothing.
constexpr double surelyFlyingKt = 250.0;
constexpr double rotorcraftSurelyFlyingKt = 60.0;
// A rotorcraft first seen this slow and no higher above its field than this (110 ft where its
// altitudes come in 100 ft steps) stands, or hovers where no barometric record can tell it from
// standing: the QNH's error of the altimeter (up to 23 ft), the noise and the steps of the data.
constexpr double hoverKt = 25.0;
constexpr double standingHeightFt = 60.0;
constexpr double coarseStandingHeightFt = 110.0;
// Above the aircraft's own readings on the ground by more than this a record shows height (the
// readings of an aircraft that stands lie within one step of the altitudes around their middle:
// 25 ft, or 100 ft); one that climbs (three steps of the vertical rates at least, which noise
// never reaches on the ground) shows it from the second value on. A confirmed lift-off began
// where the data first rose by the third value; a record that follows one showing height shows
// it sustained when it lies no lower than the fourth below that one.
constexpr double clearRiseFt = 40.0;
constexpr double coarseClearRiseFt = 110.0;
constexpr double climbRiseFt = 20.0;
constexpr double climbFpm = 192.0;  // three steps of the vertical rates' 64 ft/min
constexpr double risingFt = 30.0;
constexpr double coarseRisingFt = 60.0;
constexpr double sustainedDropFt = 25.0;
constexpr double coarseSustainedDropFt = 100.0;
// A slow record's height agrees with the ground this near it (the field's elevation may lie some
// 50 ft off its runway's), neither climbing nor sinking by two steps of the vertical rates.
constexpr double groundHeightFt = 60.0;
constexpr double sinkingFpm = 128.0;
// A vertical rate below half a step reads none.
constexpr double noRateFpm = 32.0;
constexpr int32_t sinkingRecords = 3;
// The altitudes come in 100 ft steps when all of the aircraft's last ones (up to this many) are
// multiples of 100.
constexpr int32_t codingWindow = 4;
// The data lift off this long before their first position in the air reaches its height at the
// rate of a lift-off, two seconds at least (leastLiftOffTicks); until then the aircraft stands
// where it stood. A surface flag that clears shows the aircraft in the air already: it lifts off
// just before.
constexpr double liftOffFtPerTick = 400.0 / 6000.0;
// The steps the altitudes come in: 25 ft, or 100 ft where they are coded so.
constexpr double fineStepFt = 25.0;
constexpr double coarseStepFt = 100.0;
// A fixed-wing aircraft's climb after the rotation builds up by some 300 ft/min each second.
constexpr double climbBuildUpFtS2 = 5.0;

double lf_taxiingKt(int32_t category) { return taxiingKt[gf_categoryIndex(category)]; }

// Below what it can fly at: a fixed-wing aircraft on the ground. A record without its speed
// says nothing of it.
template <typename Record>
bool lf_tooSlowToFly(int32_t category, const Record& r) {
    return gf_fixedWing(category) && !r.groundSpeedMissing && r.groundSpeedKt < gf_lowestFlyingKt(category);
}

// Where its slowness puts an aircraft in the air on the ground: within reach of an airfield and
// not far above it, or (for its first record) standing still below the highest airfields.
// Elsewhere a speed below what it can fly at says nothing of the ground: gliders and light
// aircraft into a strong wind fly that slowly over it, and one record reading 0 kt at cruise
// level is a fault of the data.
constexpr double slowNearFieldFt = 500.0;
constexpr double standingStillKt = 5.0;

bool lf_nearAndLow(const TrafficSample& s) {
    return s.altitudeReadFt && s.fieldElevationFt && *s.altitudeReadFt - *s.fieldElevationFt <= slowNearFieldFt;
}

bool lf_standingStill(const TrafficSample& s) {
    return !s.groundSpeedMissing && s.groundSpeedKt <= standingStillKt && s.altitudeReadFt &&
           *s.altitudeReadFt < highestFieldFt;
}

template <typename Record>
bool lf_surelyFlying(int32_t category, const Record& r) {
    return !r.mlat && !r.groundSpeedMissing &&
           r.groundSpeedKt >= (gf_fixedWing(category) ? surelyFlyingKt : rotorcraftSurelyFlyingKt);
}

// The altitude its records on the ground read: the middle of the readings kept, else the
// elevation of the field the record was measured against.
std::optional<double> lf_groundReading(const GroundWatch& w, const std::optional<double>& fieldFt) {
    if (w.readingCount == 0) return fieldFt;
    return gf_medianOfFirst(w.readings, static_cast<std::size_t>(w.readingCount));
}

void lf_noteReading(GroundWatch& w, double altitudeFt) {
    w.readings[static_cast<std::size_t>(w.next)] = altitudeFt;
    w.next = (w.next + 1) % static_cast<int32_t>(w.readings.size());
    w.readingCount = std::min(w.readingCount + 1, static_cast<int32_t>(w.readings.size()));
}

// The readings are of a stand that ended: the next ones start the list again from its first
// place, which the median of the first readings reads.
void lf_forgetReadings(GroundWatch& w) {
    w.readingCount = 0;
    w.next = 0;
}

// What a record says above the aircraft's own readings on the ground; none where it cannot say.
template <typename Record>
std::optional<double> lf_riseFt(const GroundWatch& w, const Record& r) {
    const std::optional<double> ground = lf_groundReading(w, r.fieldElevationFt);
    if (!r.altitudeReadFt || !ground) return std::nullopt;
    return *r.altitudeReadFt - *ground;
}

// Only a reading that differs from the one before tells the steps: a hover or a level flight
// repeats whatever value its height reads, a multiple of 100 as often as any other.
void lf_noteCoding(GroundWatch& w, const TrafficSample& s) {
    if (!s.altitudeReadFt || *s.altitudeReadFt == w.lastCodedFt) return;
    w.lastCodedFt = *s.altitudeReadFt;
    w.codedCount = std::min(w.codedCount + 1, codingWindow);
    w.coarseRun = s.coarseAltitude ? std::min(w.coarseRun + 1, codingWindow) : 0;
}

// The aircraft's altitudes come in 100 ft steps: all of its last ones read so. One value that
// happens to be a multiple of 100 (one in four of 25 ft steps) tells nothing, nor does one value
// read again and again.
bool lf_coarseCoding(const GroundWatch& w) { return w.coarseRun > 0 && w.coarseRun >= w.codedCount; }

// The record's height agrees with the ground: no higher above the aircraft's own readings on the
// ground (else its field's elevation) than the coding, the noise and the field's error reach, and
// neither climbing nor sinking (a final flown slowly over the ground sinks by two steps).
template <typename Record>
bool lf_heightOfTheGround(const GroundWatch& w, const Record& r, bool coarse) {
    const std::optional<double> rise = lf_riseFt(w, r);
    if (!rise || *rise > (coarse ? coarseClearRiseFt : groundHeightFt)) return false;
    return r.verticalRateMissing || std::fabs(r.verticalRateFpm) < sinkingFpm;
}

// Slowness as evidence of the ground: a fixed-wing aircraft at a taxiing speed near a field and not
// far above it; slower than it flies, where its height agrees with the ground and its data have
// stopped sinking.
bool lf_slowOnTheGround(int32_t category, const GroundWatch& w, const TrafficSample& s, bool coarse,
                        bool sinking = false) {
    if (!lf_tooSlowToFly(category, s)) return false;
    if (s.groundSpeedKt < lf_taxiingKt(category) && lf_nearAndLow(s)) return true;
    return !sinking && lf_heightOfTheGround(w, s, coarse);
}

// Whether the data in the air still sink: the record or one of the two before it reports a sink.
// A final flown slowly over the ground sinks by two or three steps of the vertical rates, and
// now and then one record reads a single step: alone it does not end the descent.
bool lf_noteSink(GroundWatch& w, const TrafficSample& s) {
    if (!s.verticalRateMissing) {
        const bool sinks = s.verticalRateFpm <= -sinkingFpm;
        w.sinceSinking = sinks ? 0 : std::min(w.sinceSinking + 1, 1000);
    }
    return w.sinceSinking < sinkingRecords;
}

// The service's surface flag clears for an aircraft whose records have set it, from any source
// (a receiver that never sends it gives no evidence).
template <typename Record>
bool lf_flagSaysAirborne(const GroundWatch& w, const Record& r) {
    return w.flagSeen && r.surfaceFlag == SurfaceFlag::clear;
}

// A cleared flag alone shows a fixed-wing aircraft in the air only at its rotation speed: on the
// take-off roll below it a flag clears now and then, and the height or the climb must agree.
// A rotorcraft hover-taxiing a few feet up clears its flag too: slower than a hover-taxi it is
// in the air by the flag only where the height or the climb agree, or its few feet, lost in the
// noise and the steps of its altitudes, would switch it between the ground and the air.
template <typename Record>
bool lf_flagAloneTells(const LiveAc& ac, const Record& r) {
    if (!lf_flagSaysAirborne(ac.motion.groundWatch, r)) return false;
    const double fastEnoughKt =
        gf_fixedWing(ac.category) ? gf_flightValues(ac.category).rotationSpeedKt : hoverKt;
    return !r.groundSpeedMissing && r.groundSpeedKt >= fastEnoughKt;
}

// The parser took the record for the ground only because its one value was a multiple of 100 ft,
// while the aircraft's altitudes come in finer steps: it flies at that height.
bool lf_groundOnlyByOneValue(const TrafficSample& s, bool coarse) {
    if (s.airborne || coarse || !s.coarseAltitude || !s.altitudeReadFt || !s.fieldElevationFt) return false;
    return *s.altitudeReadFt - *s.fieldElevationFt > gf_groundToleranceFt(false);
}

// A record of an aircraft whose data stand on the ground shows height above them.
bool lf_showsHeight(const LiveAc& ac, const TrafficSample& s) {
    const std::optional<double> rise = lf_riseFt(ac.motion.groundWatch, s);
    return rise && *rise > (lf_coarseCoding(ac.motion.groundWatch) ? coarseClearRiseFt : clearRiseFt);
}

// A record of an aircraft whose data stand on the ground shows it leaving it.
bool lf_showsLiftOff(const LiveAc& ac, const TrafficSample& s) {
    const GroundWatch& w = ac.motion.groundWatch;
    if (lf_flagAloneTells(ac, s) || lf_surelyFlying(ac.category, s) || lf_showsHeight(ac, s)) return true;
    const std::optional<double> rise = lf_riseFt(w, s);
    return rise && *rise > climbRiseFt && s.verticalRateFpm >= climbFpm;
}

// A record of a rotorcraft first seen slow and near its field's elevation.
bool lf_standingRotorcraft(int32_t category, const TrafficSample& s) {
    if (category != acRotorcraft || s.groundSpeedMissing || s.groundSpeedKt >= hoverKt || !s.altitudeReadFt ||
        !s.fieldElevationFt)
        return false;
    return *s.altitudeReadFt - *s.fieldElevationFt <= (s.coarseAltitude ? coarseStandingHeightFt : standingHeightFt);
}

void lf_putOnGround(TrafficSample& s) {
    s.airborne = false;
    s.altitudeFt = 0.0;
}

void lf_putInTheAir(TrafficSample& s) {
    if (!s.altitudeReadFt) return;  // without its altitude the parser's guess stands
    s.airborne = true;
    s.altitudeFt = *s.altitudeReadFt;
}

void lf_putOnGround(StreamEntry& e) {
    e.airborne = false;
    e.altitudeFt = 0.0;
}

// A rotorcraft's record of the air that its parser put on the ground by its height alone (its
// surface flag not set, nor cleared after one was seen set): the reading of a hover, or of a
// final's last feet.
bool lf_groundOnlyByHeight(const GroundWatch& w, const TrafficSample& s) {
    if (s.surfaceFlag == SurfaceFlag::set || lf_flagSaysAirborne(w, s) || !s.altitudeReadFt || !s.fieldElevationFt)
        return false;
    const std::optional<double> rate =
        s.verticalRateMissing ? std::nullopt : std::optional<double>(s.verticalRateFpm);
    return gf_groundByHeight(*s.altitudeReadFt, *s.fieldElevationFt, lf_coarseCoding(w), rate);
}

// A rotorcraft whose data sink or climb by two steps of the vertical rates or more still flies,
// however near its field its altitude reads: a running landing's final sinks at some 150 ft/min, a
// set-down from a hover at 200.
bool lf_movesVertically(const TrafficSample& s) {
    return !s.verticalRateMissing && std::fabs(s.verticalRateFpm) >= sinkingFpm;
}

// Right after a reading that still sank within a step of the field: one whose vertical rate reads
// none and that lies within two steps of the field. The sink has ended on the ground; one step up
// is the noise of the readings of one standing there.
bool lf_stoppedOnTheField(const GroundWatch& w, const TrafficSample& s) {
    if (lf_flagSaysAirborne(w, s) || !s.altitudeReadFt || !s.fieldElevationFt || s.verticalRateMissing ||
        std::fabs(s.verticalRateFpm) >= noRateFpm)
        return false;
    return *s.altitudeReadFt - *s.fieldElevationFt <= 2.0 * gf_groundToleranceFt(false);
}

// A rotorcraft whose data are in the air is set down by one reading within a step of its field
// only when the next agrees (or its flag is set), and never by one that still sinks or climbs: a
// hover some tens of feet up reads so now and then, and set down by each such reading it would
// land and lift off again. A reading so held stays in the air; once the next confirms it, the
// readings held before it that the aircraft has not reached yet are the set-down's too. Only those
// held when they came: a reading that flew then flew, whatever the coding of the altitudes shows
// since. Where a sink within a step of the field stops, the set-down is there. True when the
// record is held.
bool lf_judgeRotorcraftSetDown(LiveAc& ac, TrafficSample& s) {
    GroundWatch& w = ac.motion.groundWatch;
    auto& stream = ac.posStream;
    const bool sankBefore = std::exchange(w.sankNearTheField, false);
    if (stream.empty()) return false;
    if (sankBefore && lf_stoppedOnTheField(w, s)) {
        lf_putOnGround(s);
        return false;
    }
    if (s.airborne) return false;
    const bool byHeight = lf_groundOnlyByHeight(w, s);
    if (byHeight && lf_movesVertically(s)) {
        w.sankNearTheField = s.verticalRateFpm < 0.0;
        lf_putInTheAir(s);
        return false;
    }
    if (!stream.back().setDownHeld) {
        if (!byHeight) return false;
        lf_putInTheAir(s);
        return true;
    }
    for (std::size_t k = stream.size() - 1; k >= 1 && stream[k].setDownHeld; --k) {
        lf_putOnGround(stream[k]);
        stream[k].setDownHeld = false;
    }
    return false;
}

void lf_putInTheAir(StreamEntry& e) {
    e.airborne = true;
    if (e.altitudeReadFt)
        e.altitudeFt = *e.altitudeReadFt;
    else
        e.altitudeMissing = true;  // its neighbours give it one
}

// An entry before a confirmed lift-off where the data already rose above the noise or climbed
// (at a flying speed for a fixed-wing aircraft), or where a rotorcraft's flag cleared: alone it
// may be a hover-taxi's few feet, but before a climb it is the lift-off's first.
bool lf_alreadyRising(const LiveAc& ac, const StreamEntry& e) {
    if (e.liftOffCandidate) return true;
    if (!gf_fixedWing(ac.category) && lf_flagSaysAirborne(ac.motion.groundWatch, e)) return true;
    if (lf_tooSlowToFly(ac.category, e)) return false;
    if (e.verticalRateFpm >= climbFpm) return true;
    const std::optional<double> rise = lf_riseFt(ac.motion.groundWatch, e);
    return rise && *rise > (lf_coarseCoding(ac.motion.groundWatch) ? coarseRisingFt : risingFt);
}

// A rotorcraft's position on the ground whose flag cleared while its altitude showed no rise that
// made it a lift-off candidate: the flag tells that it has just left the ground.
bool lf_flagClearedOnTheGround(const LiveAc& ac, const StreamEntry& e) {
    return !e.airborne && !e.liftOffCandidate && lf_flagSaysAirborne(ac.motion.groundWatch, e);
}

// The second of two candidates continues the first: the flag stays clear, both are too fast for
// the ground, or the height holds or grows.
bool lf_continuesLiftOff(const LiveAc& ac, const StreamEntry& before, const StreamEntry& entry) {
    if (lf_flagAloneTells(ac, before) && lf_flagAloneTells(ac, entry)) return true;
    if (lf_surelyFlying(ac.category, before) && lf_surelyFlying(ac.category, entry)) return true;
    if (!before.altitudeReadFt || !entry.altitudeReadFt) return false;
    const double drop = lf_coarseCoding(ac.motion.groundWatch) ? coarseSustainedDropFt : sustainedDropFt;
    return *entry.altitudeReadFt >= *before.altitudeReadFt - drop;
}

// Where the aircraft still is on the ground at the tick between its last position there and its
// first one off it: on the line between them, at the speed between theirs (standing, where it
// stood: a ground segment that moves would be driven at its speed and arrive early).
StreamEntry lf_liftOffPoint(const StreamEntry& stood, const StreamEntry& firstOff, int64_t tick) {
    StreamEntry point = stood;
    point.playTick = tick;
    point.liftOffCandidate = false;
    point.stationary = stood.stationary || stood.groundSpeedKt < standingKt;
    const auto span = static_cast<double>(std::max<int64_t>(firstOff.playTick - stood.playTick, 1));
    const double share = static_cast<double>(tick - stood.playTick) / span;
    const auto measured = static_cast<double>(firstOff.dataTick - stood.dataTick);
    point.dataTick = stood.dataTick + static_cast<int64_t>(measured * share);
    if (point.stationary) return point;
    point.latitude += (firstOff.latitude - stood.latitude) * share;
    point.longitude += gf_normLongitude(firstOff.longitude - stood.longitude) * share;
    point.groundSpeedKt += (firstOff.groundSpeedKt - stood.groundSpeedKt) * share;
    return point;
}

// The entry at the play tick of its data's time, where the motion's timing moved it.
StreamEntry lf_atItsDataTime(const StreamEntry& e) {
    StreamEntry atData = e;
    atData.playTick = e.dataTick;
    return atData;
}

// The seconds a fixed-wing aircraft takes from its lift-off to climb the feet at the rate: its
// climb builds up at a steady pace from the rotation.
double lf_secondsOfClimb(double feet, double rateFpm) {
    const double rateFtS = rateFpm / 60.0;
    const double buildUp = rateFtS / climbBuildUpFtS2;
    const double feetWhileBuilding = rateFtS * buildUp / 2.0;
    if (feet <= feetWhileBuilding) return std::sqrt(2.0 * feet / climbBuildUpFtS2);
    return buildUp + (feet - feetWhileBuilding) / rateFtS;
}

}  // namespace

bool gf_fixedWing(int32_t category) { return category != acRotorcraft; }

double gf_lowestFlyingKt(int32_t category) { return lowestFlyingKt[gf_categoryIndex(category)]; }

// The tick the data left the ground, shortly before their first position off it: a rotorcraft at
// the rate of a lift-off (at once where the flag cleared), a fixed-wing aircraft by the climb it
// shows (the category's, where the data have none).
int64_t gf_dataLiftOffTick(const LiveAc& ac, const StreamEntry& firstOff) {
    const GroundWatch& w = ac.motion.groundWatch;
    const double rise = std::max(lf_riseFt(w, firstOff).value_or(0.0), 0.0);
    // A reading a step higher shows the aircraft risen by anything up to two steps: it is taken
    // at the least, so that the aircraft never leaves the ground before its data do. Worked back
    // at the low rate of a climb that only begins, one step alone would put a fixed-wing
    // aircraft's lift-off many seconds before its data's.
    const double risenFt = std::max(rise - (lf_coarseCoding(w) ? coarseStepFt : fineStepFt), 0.0);
    if (!gf_fixedWing(ac.category)) {
        if (lf_flagSaysAirborne(w, firstOff)) return firstOff.playTick - minSegmentTicks;
        return firstOff.playTick - std::max(leastLiftOffTicks, static_cast<int64_t>(risenFt / liftOffFtPerTick));
    }
    const bool climbKnown = !firstOff.verticalRateMissing && firstOff.verticalRateFpm >= climbFpm;
    const double rateFpm = climbKnown ? firstOff.verticalRateFpm : ac.maxAltRate * 6000.0;
    const auto climbTicks = static_cast<int64_t>(lf_secondsOfClimb(risenFt, rateFpm) * 100.0);
    return firstOff.playTick - std::max(leastLiftOffTicks, climbTicks);
}

// Where the data left the ground long after the last position on the ground (more than
// `leastTicks` after it): a position there, before the stream's entry at `at`, ends the ground
// segment, so that the aircraft lifts off where its data did, not at the start of a segment that
// may last many seconds.
void gf_insertLiftOffPoint(std::deque<StreamEntry>& stream, std::size_t at, const StreamEntry& stood,
                           const StreamEntry& firstOff, int64_t liftOffTick, int64_t leastTicks) {
    if (liftOffTick - stood.playTick <= leastTicks) return;
    stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(at), lf_liftOffPoint(stood, firstOff, liftOffTick));
}

bool gf_dataOnGround(const LiveAc& ac) {
    if (ac.posStream.empty()) return ac.onGround || ac.moveState == MoveState::birth;
    return !ac.posStream.back().airborne;
}

RecordJudgement gf_judgeRecord(LiveAc* ac, int32_t category, TrafficSample& s) {
    GroundWatch* w = ac != nullptr ? &ac->motion.groundWatch : nullptr;
    if (s.surfaceFlag == SurfaceFlag::set) {
        if (w != nullptr) w->flagSeen = true;
        lf_putOnGround(s);
        if (ac != nullptr && !gf_fixedWing(category)) {
            lf_judgeRotorcraftSetDown(*ac, s);
            // Its readings before the flag was set may be of the last feet of its set-down: from
            // now on its rise is measured from its field, as its flag's altitude of 0 tells none.
            lf_forgetReadings(*w);
        }
        return {};
    }
    const bool tooSlow = lf_tooSlowToFly(category, s);
    if (ac == nullptr) {
        // Its first record: only what the record itself shows.
        const GroundWatch none;
        if (lf_slowOnTheGround(category, none, s, s.coarseAltitude) || (tooSlow && lf_standingStill(s)) ||
            lf_standingRotorcraft(category, s))
            lf_putOnGround(s);
        return {};
    }
    lf_noteCoding(*w, s);
    const bool coarse = lf_coarseCoding(*w);
    if (!gf_dataOnGround(*ac)) {
        const bool sinking = lf_noteSink(*w, s);
        if (lf_slowOnTheGround(category, *w, s, coarse, sinking)) {
            lf_putOnGround(s);
        } else if (lf_flagSaysAirborne(*w, s) || lf_groundOnlyByOneValue(s, coarse)) {
            lf_putInTheAir(s);
        }
        RecordJudgement judged;
        if (!gf_fixedWing(category)) judged.setDownHeld = lf_judgeRotorcraftSetDown(*ac, s);
        if (s.airborne) lf_forgetReadings(*w);
        return judged;
    }
    // Its data stand or taxi on the ground: only consistent evidence takes them off it. At a
    // taxiing speed nothing does; slower than it flies only a height sustained above the ground.
    const bool taxiing = tooSlow && s.groundSpeedKt < lf_taxiingKt(category);
    const bool candidate = !taxiing && (tooSlow ? lf_showsHeight(*ac, s) : lf_showsLiftOff(*ac, s));
    lf_putOnGround(s);
    if (!candidate && s.altitudeReadFt) lf_noteReading(*w, *s.altitudeReadFt);
    return {.liftOffCandidate = candidate};
}

void gf_noteFirstRecord(LiveAc& ac, const TrafficSample& s) {
    GroundWatch& w = ac.motion.groundWatch;
    lf_noteCoding(w, s);
    w.flagSeen = s.surfaceFlag == SurfaceFlag::set;
    if (!s.airborne && s.altitudeReadFt) lf_noteReading(w, *s.altitudeReadFt);
}

void gf_confirmLiftOff(LiveAc& ac, StreamEntry& entry) {
    auto& stream = ac.posStream;
    if (!entry.liftOffCandidate || stream.empty()) return;
    const StreamEntry& before = stream.back();
    if (!before.liftOffCandidate || !lf_continuesLiftOff(ac, before, entry)) return;
    // The front is where the aircraft is now: what it has already played stays as it was.
    std::size_t first = stream.size();
    while (first > 1 && !stream[first - 1].airborne && lf_alreadyRising(ac, stream[first - 1])) --first;
    // A rotorcraft may already be on its way to its first position of the lift-off (where it
    // stands): a lift-off candidate, or a position whose flag cleared. It lifts off from there, at
    // that position's own time.
    const bool rotorcraft = !gf_fixedWing(ac.category);
    const StreamEntry& front = stream.front();
    const bool frontFlag = lf_flagClearedOnTheGround(ac, front);
    const bool fromFront = rotorcraft && first == 1 && !front.airborne && (front.liftOffCandidate || frontFlag);
    // Where its flag cleared before its altitude rose, it leaves the ground at that position, at
    // its own time (not before: the flag tells only that it has left), and climbs to the next.
    const bool liftsOffAtFirst =
        rotorcraft && !fromFront && first < stream.size() && lf_flagClearedOnTheGround(ac, stream[first]);
    if (liftsOffAtFirst) ++first;
    const StreamEntry& firstInTheAir = first < stream.size() ? stream[first] : entry;
    const int64_t liftOffTick = !fromFront ? gf_dataLiftOffTick(ac, firstInTheAir)
                                : frontFlag ? front.dataTick
                                            : gf_dataLiftOffTick(ac, lf_atItsDataTime(front));
    for (std::size_t k = first; k < stream.size(); ++k) lf_putInTheAir(stream[k]);
    lf_putInTheAir(entry);
    lf_forgetReadings(ac.motion.groundWatch);
    // A rotorcraft lifts off shortly before its first position in the air, however long before
    // it its last one on the ground lies; until then it stands or drives on as that one showed.
    // A fixed-wing aircraft's roll places its own lift-off (gf_planTakeOffRoll).
    if (!rotorcraft) return;
    if (fromFront) {
        stream.front().playTick = std::max(gf_tickNow() + 1, liftOffTick);
        stream.front().liftOffCandidate = false;
        return;
    }
    if (liftsOffAtFirst) return;
    gf_insertLiftOffPoint(stream, first, stream[first - 1], firstInTheAir, liftOffTick, 0);
}

}  // namespace qdr
