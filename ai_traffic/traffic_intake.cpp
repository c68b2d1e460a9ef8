#include "ai_traffic/traffic_intake.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "ai_traffic/created_objects.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/flight_motion.h"
#include "ai_traffic/identity_changes.h"
#include "ai_traffic/lift_off.h"
#include "ai_traffic/rate_limited_log.h"
#include "ai_traffic/received_positions.h"
#include "ai_traffic/static_parking.h"
#include "core/clock.h"
#include "core/dbase_lookup.h"
#include "core/geometry.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/strings.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "simlink/ai_commands.h"
#include "traffic_service/reader_inputs.h"
#include "traffic_service/traffic_reader.h"

namespace qdr {

namespace {

constexpr int32_t liveDelaySeconds = 30;
constexpr int64_t ticksPerSecond = 100;
// Far beyond any run, and safely inside the 64-bit range.
constexpr double playTickLimit = 4.0e18;
constexpr double referenceWithoutParkAirport = -1000.0;
constexpr double fieldMarginFt = 108.0;
constexpr double lowAltitudeFt = 10000.0;
constexpr auto dropLogInterval = std::chrono::minutes(1);
// A record on the ground after an airborne position is believed when a landing could have lost
// the height since: at this sink, with this allowance for the error of the data's altitudes.
constexpr double landingSinkFpm = 1500.0;
constexpr double altitudeErrorFt = 100.0;
// The engine may stand still this long against an aircraft's data before its stream is stale,
// and a stale aircraft that moved farther than this is made anew.
constexpr double stoodStillLimitTicks = 3000.0;
constexpr double movedSinceNm = 50.0 / 1852.0;
// A jump of the ground speed is believed only after this many seconds without a record, or when
// the next record keeps the new speed.
constexpr double speedJumpWindowS = 30.0;
// The next record keeps the new speed when its track lies within this of the dropped one's and of
// the way between them, and the way is between 2/3 and 3/2 of what their speeds carry, give or
// take 30 m.
constexpr double confirmTrackDeg = 30.0;
constexpr double confirmWayRatio = 1.5;
constexpr double confirmNoiseNm = 30.0 / 1852.0;
// An airborne position is believed up to twice the faster of the two speeds plus a margin for
// the noise of the positions, and never below this floor.
constexpr double jumpSpeedFactor = 2.0;
constexpr double jumpSpeedMarginKt = 200.0;
constexpr double jumpSpeedFloorKt = 1000.0;
// A tick takes queued records while it is within this time of its start (measured on the
// program's clock), and in any case the pace that works the queued batch off within half the
// service's interval between two replies: the next reply finds the queue empty.
constexpr auto intakeTickBudget = std::chrono::microseconds(200);
constexpr int64_t leastRecordsPerTick = 2;
constexpr int64_t millisecondsPerTick = 10;
// Altitudes this near each other show no change of height (the resolution of the data).
constexpr double sameHeightFt = 25.0;

// The reader applies buffered snapshots itself only while this is set (under trafficMutex): from
// the run start until the main loop starts or the close-down begins. A pause of the main loop
// also stops the hand-over, but the engine thread then still works on the lists: a snapshot is
// queued then, and dropped only once the intake is closed (the close-down, or no run).
bool bufferedIntakeOpen = false;
bool intakeClosed = true;

// Drops of live batches: the total of the run, those not yet logged and when the last log was.
std::atomic<int64_t> droppedBatches{0};
int64_t unloggedDrops = 0;                   // under trafficMutex
std::optional<SteadyTime> lastDropLog;       // under trafficMutex
// Records the engine takes per tick at least, for what the queue holds (under trafficMutex).
int64_t intakePace = leastRecordsPerTick;

// The median of the readable data times (a time that is not a number would break the ordering).
double lf_medianDataTime(const std::vector<TrafficRecord>& batch) {
    std::vector<double> times;
    times.reserve(batch.size());
    for (const auto& record : batch)
        if (std::isfinite(record.sample.dataTime)) times.push_back(record.sample.dataTime);
    if (times.empty()) return 0.0;
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

// Each record plays at base, shifted by its data time against the reference time in steps of
// 0.1 s, not before the earliest tick.
void lf_stampPlayTicks(std::vector<TrafficRecord>& batch, int64_t base, double referenceTime, double earliestTick) {
    for (auto& record : batch) {
        double offset = 10.0 * std::round((record.sample.dataTime - referenceTime) * 10.0);
        if (!std::isfinite(offset)) offset = 0.0;
        const double tick = std::clamp(static_cast<double>(base) + offset, earliestTick, playTickLimit);
        record.sample.playTick = static_cast<int64_t>(tick);
    }
}

void lf_setPlayTicks(std::vector<TrafficRecord>& batch, int32_t delaySeconds) {
    const int64_t base = tickCounter.load() + int64_t{delaySeconds} * ticksPerSecond;
    lf_stampPlayTicks(batch, base, lf_medianDataTime(batch), -playTickLimit);
}

// A buffered snapshot is history: each record plays at its own data time, the start time's at
// once; nothing plays before now.
void lf_setBufferedPlayTicks(std::vector<TrafficRecord>& batch, double startDataTime) {
    const int64_t now = tickCounter.load();
    lf_stampPlayTicks(batch, now, startDataTime, static_cast<double>(now));
}

// Under trafficMutex, whenever records join the queue.
void lf_setIntakePace() {
    const int64_t ticks = std::max<int64_t>(1, trafficReader.rrl.load() / 2 / millisecondsPerTick);
    const auto records = static_cast<int64_t>(trafficQueue.size());
    intakePace = std::max(leastRecordsPerTick, (records + ticks - 1) / ticks);
}

// Under trafficMutex: counts the drop and logs the drops at most once a minute.
void lf_noteDroppedBatch(std::size_t records) {
    ++droppedBatches;
    ++unloggedDrops;
    const SteadyTime now = gf_steadyNow();
    if (lastDropLog && now - *lastDropLog < dropLogInterval) return;
    gf_logWarning(fmt::format("{} live traffic batch{} dropped (the last of {} record{}): the engine had not yet taken "
                              "in the previous one",
                              unloggedDrops, unloggedDrops == 1 ? "" : "es", records, gf_pluralULL(records)));
    unloggedDrops = 0;
    lastDropLog = now;
}

// The park airport's elevation, or the reference used without a park airport.
double lf_referenceElevation() {
    const ParkAirportRecord airport = parkAirport.get();
    return airport.isSet() ? airport.elevationFt : referenceWithoutParkAirport;
}

// In the air below 10000 ft and within 108 ft of the park airport's elevation.
bool lf_nearFieldElevation(const TrafficSample& sample) {
    return sample.airborne && !sample.altitudeMissing && sample.altitudeFt < lowAltitudeFt &&
           std::fabs(sample.altitudeFt - lf_referenceElevation()) <= fieldMarginFt;
}

// A ground speed the aircraft cannot have reached since the last record: a glitch of the data.
// After a longer silence the change is real (a parked aircraft next seen on its take-off run, one
// that landed next seen standing): it is taken, or the aircraft would wait for ever on the old
// speed while its flight goes unseen.
bool lf_speedJump(double g, double s, double dt) {
    if (dt >= speedJumpWindowS) return false;
    return (s > 5.0 && g >= 10.0 * s) || (g > 5.0 && s >= 10.0 * g) || (s <= 5.0 && g >= 80.0) ||
           (g <= 5.0 && s >= 80.0);
}

// A record that adds nothing while the aircraft keeps speed, track, height and its state in the
// air or on the ground: airborne above 120 kt, 450 m at the speed; on the ground up to 30 kt, 20 m
// at the speed but at most 15 s. One that shows an altitude its last position lacked, or another
// height, adds that, and so does one that shows the aircraft leaving the ground.
bool lf_thinnedOut(const TrafficSample& record, const StreamEntry& last, double dt, bool liftOffCandidate) {
    if (liftOffCandidate) return false;
    const double g = record.groundSpeedKt;
    const double dTrack = std::fabs(record.headingDeg - last.trackDeg);
    if (record.airborne != last.airborne || record.altitudeMissing != last.altitudeMissing) return false;
    if (record.airborne && std::fabs(record.altitudeFt - last.altitudeFt) > sameHeightFt) return false;
    if (record.airborne) {
        return g > 120.0 && dTrack <= 1.0 && !(dt > 0.2429805615550756 / (g / 3600.0));
    }
    if (g > 30.0 || dTrack > 2.0) return false;
    const double limit = g > 0.0 ? std::min(0.010799136069114472 / (g / 3600.0), 15.0) : 15.0;
    return !(dt > limit);
}

// An airborne position farther from the last received one than the aircraft could have flown
// since: a glitch of the data (or a second aircraft under the same id). The motion would fly
// there and back within its windows at many times the speed of sound. After dead reckoning the
// last entry is an extrapolated one and the re-synchronisation decides.
bool lf_positionJump(const LiveAc& ac, const TrafficSample& record, const StreamEntry& last, double dt) {
    if (ac.missCount > 0 || !record.airborne || !last.airborne) return false;
    const double impliedKt =
        gf_distanceNM({last.latitude, last.longitude}, {record.latitude, record.longitude}) * 3600.0 / dt;
    const double limitKt =
        std::max(jumpSpeedFactor * std::max(record.groundSpeedKt, last.groundSpeedKt) + jumpSpeedMarginKt,
                 jumpSpeedFloorKt);
    return impliedKt > limitKt;
}

// A record on the ground lies at the park airport (the parser keeps no other). After an airborne
// position it is believed only when the descent to the field is one a landing flies: the parser
// also puts a record without its altitude on the ground, and an aircraft on final or cruising
// over the park airport would dive to the ground for it.
bool lf_dropToTheField(const TrafficSample& record, const StreamEntry& last, double dt) {
    if (record.airborne || !last.airborne || record.altitudeMissing || last.altitudeMissing) return false;
    const ParkAirportRecord airport = parkAirport.get();
    const double fieldFt = record.fieldElevationFt.value_or(airport.isSet() ? airport.elevationFt : 0.0);
    return last.altitudeFt - fieldFt - altitudeErrorFt > landingSinkFpm * dt / 60.0;
}

// The engine stood still (the simulator did not run) while the data of a moving aircraft went
// on: the stream still shows where the aircraft was before, and the motion would race it to
// where it is now at many times its speed. Aircraft at a stand and waiting ones have their own
// rules; one not yet created starts from the stream it has.
bool lf_leftBehindByItsData(const LiveAc& ac, const TrafficSample& record) {
    if (ac.simStatus == SimStatus::buffer || ac.holding || ac.posStream.empty()) return false;
    if (ac.moveState != MoveState::flying && ac.moveState != MoveState::take_off && ac.moveState != MoveState::taxi)
        return false;
    const double stoodStillTicks = (record.dataTime - ac.lastDataTime) * 100.0 -
                                   static_cast<double>(record.playTick - ac.lastDataPlayTick);
    if (!(stoodStillTicks > stoodStillLimitTicks)) return false;
    const StreamEntry& last = ac.posStream.back();
    return gf_distanceNM({last.latitude, last.longitude}, {record.latitude, record.longitude}) > movedSinceNm;
}

// A record whose speed jumped from the stream's, but agrees with the record dropped for its jump
// before it, in speed, in track and in the way between them (as far and in the direction their
// speeds and tracks carry it): the speed really changed (a take-off run begun while the stream
// stood), and the run of records that shows it is no glitch. Two positions that jumped each
// make a speed and a track of their own, which seldom agree.
bool lf_speedJumpConfirmed(const LiveAc& ac, const TrafficSample& record) {
    if (!ac.speedJumpDropped) return false;
    const LiveAc::DroppedRecord& dropped = *ac.speedJumpDropped;
    const double dt = record.dataTime - dropped.dataTime;
    if (!(dt > 1.0) || lf_speedJump(record.groundSpeedKt, dropped.groundSpeedKt, dt)) return false;
    const LatLon from{dropped.latitude, dropped.longitude};
    const LatLon to{record.latitude, record.longitude};
    const double wayDeg = gf_bearing(from, to) * radToDeg;
    const auto offDeg = [](double a, double b) { return std::fabs(gf_normAngle((a - b) * degToRad)) * radToDeg; };
    if (offDeg(record.headingDeg, dropped.trackDeg) > confirmTrackDeg || offDeg(record.headingDeg, wayDeg) > confirmTrackDeg)
        return false;
    const double carriedNm = (record.groundSpeedKt + dropped.groundSpeedKt) / 2.0 * dt / 3600.0;
    const double wayNm = gf_distanceNM(from, to);
    return wayNm >= carriedNm / confirmWayRatio - confirmNoiseNm && wayNm <= carriedNm * confirmWayRatio + confirmNoiseNm;
}

// A jump of the speed from the last record's, unless the record before confirms it; the dropped
// record is kept for the next one to confirm. The data's own speed, not the stream's last entry:
// the engine's entries stand at 0 kt where the aircraft waits for its data or stands on a near
// position, while the data may be on a take-off run already.
bool lf_unconfirmedSpeedJump(LiveAc& ac, const TrafficSample& record, double dt) {
    if (!lf_speedJump(record.groundSpeedKt, ac.lastDataSpeedKt, dt)) return false;
    if (lf_speedJumpConfirmed(ac, record)) return false;
    ac.speedJumpDropped =
        LiveAc::DroppedRecord{record.dataTime, record.groundSpeedKt, record.headingDeg, record.latitude, record.longitude};
    return true;
}

// Whether the record's position adds to the known aircraft's stream.
bool lf_recordAddsPosition(LiveAc& ac, const TrafficSample& record, bool liftOffCandidate) {
    if (ac.posStream.empty()) return true;
    const StreamEntry& last = ac.posStream.back();
    const double dt = record.dataTime - ac.lastDataTime;
    if (!(dt > 1.0)) return false;
    if (lf_unconfirmedSpeedJump(ac, record, dt)) return false;
    if (lf_positionJump(ac, record, last, dt) || lf_dropToTheField(record, last, dt)) return false;
    // A rotorcraft's first record whose flag cleared may be where a lift-off the next records
    // confirm began: it is kept, however near the one before it stands.
    const bool flagCleared = ac.category == acRotorcraft && record.surfaceFlag == SurfaceFlag::clear &&
                             last.surfaceFlag == SurfaceFlag::set;
    return ac.missCount > 0 || !lf_thinnedOut(record, last, dt, liftOffCandidate || flagCleared);
}

bool lf_categorySwitchedOff(int32_t category) {
    switch (category) {
        case acLight:
            return !LIGHT_AIRCRAFT.value.load();
        case acHighPerf:
            return !HIGH_PERF_AIRCRAFT.value.load();
        case acRotorcraft:
            return !HELICOPTERS.value.load();
        default:
            return false;
    }
}

// The stamped batch into the engine: history at once (queued while the main loop runs), a live
// batch into the empty queue.
void lf_handOver(std::vector<TrafficRecord>& batch, bool history) {
    {
        std::lock_guard lock(trafficMutex);
        if (history) {
            if (bufferedIntakeOpen) {
                for (auto& record : batch) lf_applyTrafficRecord(record);
            } else if (!intakeClosed) {
                // Worked off from the back: a later snapshot goes in front of what waits.
                trafficQueue.insert(trafficQueue.begin(), std::make_move_iterator(batch.begin()),
                                    std::make_move_iterator(batch.end()));
                lf_setIntakePace();
            }
        } else if (mainLoopRunning && trafficQueue.empty()) {
            trafficQueue = std::move(batch);
            lf_setIntakePace();
        } else if (mainLoopRunning) {
            lf_noteDroppedBatch(batch.size());
        }
    }
    batch.clear();
}

}  // namespace

void gf_takeInTraffic(std::vector<TrafficRecord>& batch, int32_t delaySeconds) {
    if (batch.empty()) {
        trafficEpochTime.store(0.0);
        return;
    }
    lf_setPlayTicks(batch, delaySeconds);
    lf_handOver(batch, delaySeconds != liveDelaySeconds);
}

void gf_takeInBufferedTraffic(std::vector<TrafficRecord>& batch, double startDataTime) {
    if (batch.empty()) {
        trafficEpochTime.store(0.0);
        return;
    }
    lf_setBufferedPlayTicks(batch, startDataTime);
    lf_handOver(batch, true);
}

void gf_takeInTrafficBatch(std::vector<TrafficRecord>& batch, const TrafficBatchKind& kind) {
    if (kind.buffered) {
        gf_takeInBufferedTraffic(batch, kind.bufferedStartTime);
    } else {
        gf_takeInTraffic(batch, liveDelaySeconds);
    }
}

void gf_setTrafficHandOver(bool running) {
    std::lock_guard lock(trafficMutex);
    mainLoopRunning = running;
    if (!running) return;
    bufferedIntakeOpen = false;
    intakeClosed = false;
}

void gf_openBufferedIntake() {
    std::lock_guard lock(trafficMutex);
    mainLoopRunning = false;
    bufferedIntakeOpen = true;
    intakeClosed = false;
}

void gf_closeTrafficIntake() {
    std::lock_guard lock(trafficMutex);
    mainLoopRunning = false;
    bufferedIntakeOpen = false;
    intakeClosed = true;
}

void gf_takeQueuedTraffic(SteadyTime tickStart) {
    std::lock_guard lock(trafficMutex);
    for (int64_t taken = 0; !trafficQueue.empty(); ++taken) {
        if (taken >= intakePace && gf_steadyNow() - tickStart >= intakeTickBudget) break;
        lf_applyTrafficRecord(trafficQueue.back());
        trafficQueue.pop_back();
    }
}

int64_t gf_droppedTrafficBatches() { return droppedBatches.load(); }

void gf_resetTrafficDrops() {
    std::lock_guard lock(trafficMutex);
    droppedBatches = 0;
    unloggedDrops = 0;
    lastDropLog.reset();
}

void lf_applyTrafficRecord(TrafficRecord& record) {
    TrafficSample& sample = record.sample;
    LiveAc* ac = gf_findLiveAc(sample.trafficId);
    if (ac == nullptr) {
        const bool sameFlightKnown =
            !record.callsign.empty() && std::any_of(liveAcList.begin(), liveAcList.end(), [&](const LiveAc& live) {
                return live.callsign == record.callsign && live.acType == record.type;
            });
        if (!sameFlightKnown) lf_checkNewTrafficRecord(record);
        return;
    }
    if (ac->simStatus == SimStatus::liveryrespawn || ac->simStatus == SimStatus::removingfromsim) return;
    if (lf_leftBehindByItsData(*ac, sample)) {
        // Made anew from its next record, where it is now.
        gf_logRule(EngineRule::leftBehind,
                   fmt::format("{} removed to be made anew: its data moved on while the simulator stood still",
                               ac->longLabel()));
        removeAircraftFromSim(*ac);
        return;
    }
    // On the ground or in the air as the aircraft's history judges it.
    const RecordJudgement judged = gf_judgeRecord(ac, ac->category, sample);
    const bool liftOffCandidate = judged.liftOffCandidate;
    if (!lf_recordAddsPosition(*ac, sample, liftOffCandidate)) return;
    if (ac->simStatus == SimStatus::buffer && lf_nearFieldElevation(sample)) return;
    if (!lf_checkIdentityChanges(*ac, record)) return;
    ac->lastDataTime = sample.dataTime;
    ac->lastDataPlayTick = sample.playTick;
    ac->lastDataSpeedKt = sample.groundSpeedKt;
    ac->speedJumpDropped.reset();
    StreamEntry entry = gf_streamEntryOf(sample);
    entry.liftOffCandidate = liftOffCandidate;
    entry.setDownHeld = judged.setDownHeld;
    decodeExisting(*ac, entry);
}

void lf_checkNewTrafficRecord(TrafficRecord& record) {
    if (!record.registration.empty()) {
        const auto known = gf_findDbaseRecord(record.registration);
        if (known && !known->type.empty()) record.type = known->type;
    }
    if (gf_isKnownAcType(record.type)) {
        lf_addNewLiveAc(record);
        return;
    }
    gf_logRule(EngineRule::unknownType,
               fmt::format("{:8} {:8} not taken: its type '{}' is not in the aircraft database", record.callsign,
                           record.registration, record.type));
}

void lf_addNewLiveAc(TrafficRecord& record) {
    if (gf_creationBackedOff(record.sample.trafficId)) return;
    const int32_t category = gf_getSizeCategory(record.type);
    if (lf_categorySwitchedOff(category)) return;
    gf_judgeRecord(nullptr, category, record.sample);
    if (lf_nearFieldElevation(record.sample)) return;
    record.initialCallsign = record.callsign;
    record.secondCallsign.clear();
    record.headMark = 0;
    TrafficAc head = gf_makeTrafficAc(record);
    head.trafficId = record.sample.trafficId;
    head.turnRate = head.turnRateMax;
    const CategoryValues& values = gf_categoryValues(head.category);
    head.maxAltRate = values.perCatA;
    head.taxiSpeedKt = values.perCatB;
    liveAcList.push_back(initLiveAc(gf_streamEntryOf(record.sample), head, record.sample.dataTime));
    gf_noteFirstRecord(liveAcList.back(), record.sample);
}

int32_t gf_updateParkingLimitFor(int64_t standCount) {
    const int32_t custom = CUSTOM_PARKING_PERCENTAGE.value.load();
    const int32_t percentage = custom >= 0 ? custom : parking_percentage.value.load();
    const int32_t maximum = MAX_PARK_SEL.value.load();
    int32_t limit = 0;
    int32_t shown = parking_percentage.value.load();
    if (maximum > 0) {
        int64_t share = 1;
        if (standCount > 1 && (standCount > 3 || percentage >= 50))
            share = std::llround(static_cast<double>(percentage) * static_cast<double>(standCount) / 100.0);
        limit = static_cast<int32_t>(std::min<int64_t>(maximum, share));
        shown = gf_percentage(limit, standCount);
    }
    auto& window = gf_windowGlobals();
    window.parkingLimit = limit;
    window.maxParkPercentShown = shown;
    gf_invalidateArea(statusArea, false);
    return limit;
}

int32_t lf_updateParkingLimit() { return gf_updateParkingLimitFor(gf_parkStandCount()); }

}  // namespace qdr
