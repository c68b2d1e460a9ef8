#pragma once
// The engine's aircraft records: a received position (StreamEntry), the live aircraft (LiveAc)
// and the static parked aircraft (StaticAc) on the common head and simulator part of
// core/engine_shared.h; their constructors, the motion states and the per-category tables.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "ai_traffic/motion_state.h"
#include "core/dbase_lookup.h"
#include "core/engine_shared.h"
#include "simlink/sim_queues.h"
#include "traffic_service/traffic_records.h"

namespace qdr {

enum class MoveState : uint32_t {
    pushing_back = 0,
    pushed_back = 1,
    taxi = 2,
    take_off = 3,
    flying = 4,
    parking = 5,
    parked = 6,
    birth = 7,
};

// Printed names: "buffer", ...; "pushing_back", ...; "Light", ... ("?" outside the table).
std::string_view gf_simStatusName(SimStatus status);
std::string_view gf_moveStateName(MoveState state);
std::string_view gf_categoryName(int32_t category);

// The index of a category in the per-category tables; a category outside 0..5 throws
// std::out_of_range ("invalid unordered_map<K, T> key", as the tables' lookup reports it).
std::size_t gf_categoryIndex(int32_t category);

// Per-category constants, indexed by AcCategory; a category outside 0..5 throws
// std::out_of_range.
struct CategoryValues {
    double rotatePitchDeg;
    double climbPitchDeg;
    double turnRateDeg;  // per tick
    uint32_t ticksA;     // flare
    uint32_t ticksB;     // settling on the ground after touchdown
    uint32_t ticksC;     // rotation
    uint32_t ticksD;     // climb-out
    double perCatA;      // maximum altitude rate of a live aircraft
    double perCatB;      // taxi speed of a live aircraft (kt)
};
const CategoryValues& gf_categoryValues(int32_t category);
// The fastest the category taxis (kt): an aircraft late against its data catches up no faster.
double gf_taxiTopSpeedKt(int32_t category);

// One received position of a live aircraft, the position part of its traffic record.
struct StreamEntry {
    double latitude = 0.0;   // degrees
    double longitude = 0.0;  // degrees
    double altitudeFt = 0.0;
    double groundSpeedKt = 0.0;
    double trackDeg = 0.0;  // the true heading when the service sends one
    double verticalRateFpm = 0.0;
    double airspeedKt = 0.0;
    int64_t playTick = 0;  // engine tick at which this position is to be shown
    // The tick its data time gave it, before the motion retimed it (catching up, waiting): the
    // time its position was measured at, as the other entries' dataTick.
    int64_t dataTick = 0;
    bool airborne = false;
    bool stationary = false;  // flown with ground speed 0
    bool trueHeadingSeen = false;
    std::optional<double> bankRad;
    std::optional<double> trueHeadingRad;
    bool positionChecked = false;  // the position was checked against its neighbours' path
    bool altitudeChecked = false;  // put onto its neighbours' trend where the altitudes swing
    // Received without an altitude: airborne and altitudeFt are taken from its neighbours.
    bool altitudeMissing = false;
    bool mlat = false;  // its ground speed and course are made from jumping positions
    std::optional<double> fieldElevationFt;  // the airfield it was measured against
    // The record's evidence of the ground, as the parser found it (traffic_service/record_ground.h).
    SurfaceFlag surfaceFlag = SurfaceFlag::absent;
    bool flarm = false;
    std::optional<double> altitudeReadFt;
    bool coarseAltitude = false;
    bool groundSpeedMissing = false;
    bool verticalRateMissing = false;
    // Received without its vertical rate, which the altitudes' own change gave (verticalRateFpm).
    bool verticalRateDerived = false;
    // It shows the aircraft leaving the ground; on the ground until the next record confirms it.
    bool liftOffCandidate = false;
    // A rotorcraft's reading within a step of its field, kept in the air until the next record
    // confirms the set-down.
    bool setDownHeld = false;
};
StreamEntry gf_streamEntryOf(const TrafficSample& sample);

// A live aircraft following received positions.
struct LiveAc : SimAc {
    AiPositionBlock posBlock;          // what the simulator shows this tick
    std::deque<StreamEntry> posStream;  // in play order; the front is being flown to
    double lastDataTime = 0.0;          // epoch seconds of the last record applied
    int64_t lastDataPlayTick = 0;       // the play tick that record was given
    double lastDataSpeedKt = 0.0;       // its ground speed as received
    // The last record dropped since then because its speed jumped from the stream's: data time,
    // ground speed, track and position. A next record that agrees with it shows the speed changed.
    struct DroppedRecord {
        double dataTime = 0.0;
        double groundSpeedKt = 0.0;
        double trackDeg = 0.0;
        double latitude = 0.0;
        double longitude = 0.0;
    };
    std::optional<DroppedRecord> speedJumpDropped;
    double lastCheckLat = 0.0;
    double lastCheckLon = 0.0;
    int64_t parkedSince = 0;  // system clock in 100 ns units when the stand was taken
    int32_t missCount = 0;    // dead-reckoning steps still allowed; -1 used up
    int64_t holdStartTick = 0;
    MoveState moveState = MoveState::birth;
    MoveState prevMoveState = MoveState::birth;
    bool standHeld = false;
    bool onGround = false;
    bool hasFlightPlan = false;
    bool spawnShifted = false;
    bool holding = false;
    // The creation of its object: the tick it was sent (-1: none under way) and, created in the
    // air, the play tick whose position of its data it carries; found, an object created in the
    // air is moved before its activation.
    int64_t creationSentTick = -1;
    std::optional<int64_t> createdForPlayTick;
    bool movedBeforeActive = false;
    MotionState motion;

    // Stores the old state in prevMoveState first.
    void setMoveState(MoveState state) {
        prevMoveState = moveState;
        moveState = state;
    }
    // The aircraft holds no stand any more.
    void clearStand() {
        standLat = 0.0;
        standLon = 0.0;
        standHeading = 0.0;
        standId = 0;
        cargoStand = false;
        standHeld = false;
    }
};

// A parked aircraft of the static parking: the head and the simulator part.
struct StaticAc : SimAc {
    // The parking plan removes it; it counts as parked until the removal is queued.
    bool toRemove = false;
};

// "Now" in the units of LiveAc::parkedSince: the system clock (core/time_version.h) in 100 ns.
int64_t gf_parkedSinceNow();

// The head built from a received record: the eight texts and the flag byte, size, category and
// the category's constants (two random draws for the pitches).
TrafficAc gf_makeTrafficAc(const TrafficHead& head);
// Copies every head field into the record (the strings by value).
void copyHead(SimAc& destination, const TrafficAc& source);
LiveAc initLiveAc(const StreamEntry& first, const TrafficAc& head, double dataTime);
StaticAc initStaticAc(const TrafficAc& head, uint32_t standId, double standLat, double standLon, double standHeading,
                      bool cargoStand);

}  // namespace qdr
