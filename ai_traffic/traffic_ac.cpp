/*
 * Builds the engine's aircraft records from received data and answers lookups by status, motion
 * state and category. A received head becomes a common head with its category's constants filled
 * in, and that head is then copied into a live or a parked aircraft. A received sample becomes a
 * stream entry, the first of which starts a live aircraft's stream. The play tick must be stamped
 * on the sample before it is converted.
 */
#include "ai_traffic/traffic_ac.h"

#include <numbers>
#include <stdexcept>

#include "core/random.h"
#include "core/time_version.h"

namespace qdr {

namespace {

constexpr double degToRadian = std::numbers::pi / 180.0;

constexpr std::array<std::string_view, 5> simStatusNames{"buffer", "adding2sim", "active", "liveryrespawn",
                                                         "removingfromsim"};
// In the numeric order of MoveState, since the value itself is the index.
constexpr std::array<std::string_view, 8> moveStateNames{"pushing_back", "pushed_back", "taxi",   "take_off",
                                                         "flying",       "parking",     "parked", "birth"};
// gf_categoryIndex takes its upper bound from this table, so the two value tables below need an
// entry for each name here.
constexpr std::array<std::string_view, 6> categoryNames{"Light", "Buzjets", "Large", "Heavy", "HighPerf", "Rotorcraft"};

constexpr std::array<CategoryValues, 6> categoryTable{{
    {-9.0, -15.0, 0.15, 250, 250, 100, 200, 0.5, 5.0},     // Light
    {-8.0, -18.0, 0.1, 300, 300, 200, 250, 0.75, 4.5},     // Buzjets
    {-6.0, -16.5, 0.07, 400, 350, 200, 300, 0.6, 4.0},     // Large
    {-5.0, -12.5, 0.05, 450, 450, 250, 400, 0.5, 3.0},     // Heavy
    {-6.0, -20.0, 0.1, 150, 150, 100, 200, 1.0, 4.5},      // HighPerf
    {-20.0, -30.0, 0.2, 100, 100, 100, 100, 0.75, 5.0},    // Rotorcraft
}};

constexpr std::array<double, 6> taxiTopSpeedKt{20.0, 30.0, 30.0, 25.0, 30.0, 20.0};

template <std::size_t N>
std::string_view lf_nameOf(const std::array<std::string_view, N>& names, uint64_t value) {
    return value < names.size() ? names[value] : std::string_view("?");
}

}  // namespace

std::string_view gf_simStatusName(SimStatus status) {
    return lf_nameOf(simStatusNames, static_cast<uint64_t>(status));
}

std::string_view gf_moveStateName(MoveState state) { return lf_nameOf(moveStateNames, static_cast<uint64_t>(state)); }

std::string_view gf_categoryName(int32_t category) {
    return category < 0 ? std::string_view("?") : lf_nameOf(categoryNames, static_cast<uint64_t>(category));
}

std::size_t gf_categoryIndex(int32_t category) {
    // 5 passes; 6 and -1 throw. The size is cast to a signed type so that the comparison stays
    // signed.
    if (category < 0 || category >= static_cast<int32_t>(categoryNames.size()))
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return static_cast<std::size_t>(category);
}

const CategoryValues& gf_categoryValues(int32_t category) { return categoryTable[gf_categoryIndex(category)]; }

double gf_taxiTopSpeedKt(int32_t category) { return taxiTopSpeedKt[gf_categoryIndex(category)]; }

// The check marks, liftOffCandidate and setDownHeld keep their defaults here;
// lf_applyTrafficRecord sets the last two from its judgement of the record.
StreamEntry gf_streamEntryOf(const TrafficSample& sample) {
    StreamEntry entry;
    entry.latitude = sample.latitude;
    entry.longitude = sample.longitude;
    entry.altitudeFt = sample.altitudeFt;
    entry.groundSpeedKt = sample.groundSpeedKt;
    entry.trackDeg = sample.headingDeg;
    entry.verticalRateFpm = sample.verticalRateFpm;
    entry.airspeedKt = sample.trueAirspeedKt;
    entry.playTick = sample.playTick;
    // Both ticks start equal; a later retiming of playTick leaves this one at the measured time.
    entry.dataTick = sample.playTick;
    entry.airborne = sample.airborne;
    entry.stationary = sample.engineMark;
    entry.trueHeadingSeen = sample.trueHeadingSeen;
    entry.bankRad = sample.bankRad;
    entry.trueHeadingRad = sample.trueHeadingRad;
    entry.altitudeMissing = sample.altitudeMissing;
    entry.mlat = sample.mlat;
    entry.fieldElevationFt = sample.fieldElevationFt;
    entry.surfaceFlag = sample.surfaceFlag;
    entry.flarm = sample.flarm;
    entry.altitudeReadFt = sample.altitudeReadFt;
    entry.coarseAltitude = sample.coarseAltitude;
    entry.groundSpeedMissing = sample.groundSpeedMissing;
    entry.verticalRateMissing = sample.verticalRateMissing;
    return entry;
}

// trafficId, turnRate, maxAltRate and taxiSpeedKt are left to the caller, as lf_addNewLiveAc does
// for live aircraft. A category outside the tables throws.
TrafficAc gf_makeTrafficAc(const TrafficHead& head) {
    TrafficAc ac;
    ac.airline = head.airline;
    ac.acType = head.type;
    ac.origin = head.origin;
    ac.destination = head.destination;
    ac.callsign = head.callsign;
    ac.origCallsign = head.initialCallsign;
    ac.altCallsign = head.secondCallsign;
    ac.registration = head.registration;
    ac.rememberedFlightChecked = head.headMark != 0;
    ac.sizeNm = gf_getWingspan(ac.acType);
    ac.category = gf_getSizeCategory(ac.acType);
    const CategoryValues& values = gf_categoryValues(ac.category);
    ac.flareTicks = values.ticksA;
    ac.onGroundSlots = values.ticksB;
    ac.rotateTicks = values.ticksC;
    ac.climbTicks = values.ticksD;
    ac.rotatePitch = gf_varyByPercent(values.rotatePitchDeg, 2.5) * degToRadian;
    ac.climbPitch = gf_varyByPercent(values.climbPitchDeg, 5.0) * degToRadian;
    // Not varied, unlike the pitches: 0.15 degrees per tick for a Light becomes about 0.0026
    // radians.
    ac.turnRateMax = values.turnRateDeg * degToRadian;
    return ac;
}

// One second is 10,000,000 units of 100 ns.
int64_t gf_parkedSinceNow() { return gf_systemEpochTime() * 10'000'000; }

// The assignment goes through the base class, so only the head part is overwritten and the
// simulator part keeps its values.
void copyHead(SimAc& destination, const TrafficAc& source) { static_cast<TrafficAc&>(destination) = source; }

LiveAc initLiveAc(const StreamEntry& first, const TrafficAc& head, double dataTime) {
    LiveAc ac;
    copyHead(ac, head);
    ac.posStream.push_back(first);
    ac.lastDataTime = dataTime;
    ac.lastDataPlayTick = first.playTick;
    // The next record is measured against this speed: left at 0, a second record at 450 kt within
    // 30 s would count as a speed jump and be dropped.
    ac.lastDataSpeedKt = first.groundSpeedKt;
    return ac;
}

StaticAc initStaticAc(const TrafficAc& head, uint32_t standId, double standLat, double standLon, double standHeading,
                      bool cargoStand) {
    StaticAc ac;
    copyHead(ac, head);
    // Set after the head is copied, so the stand given here holds whatever the head carried.
    ac.standId = standId;
    ac.standLat = standLat;
    ac.standLon = standLon;
    ac.standHeading = standHeading;
    ac.cargoStand = cargoStand;
    return ac;
}

}  // namespace qdr
