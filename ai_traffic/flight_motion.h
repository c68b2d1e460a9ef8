#pragma once
// The motion of a live aircraft between the positions of its stream: the per-tick step (the
// take-off and the flare too) and the set-up of airborne and ground segments. Angles in radians,
// pitch negative nose up, altitudes in feet, rates per 10 ms tick. The take-off and lift-off
// decisions are ai_traffic/lift_off.h and ai_traffic/take_off_roll.h, an air segment's climb or
// descent ai_traffic/vertical_profile.h, the configuration by phase ai_traffic/aircraft_config.h.
#include <cstddef>
#include <cstdint>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/traffic_ac.h"
#include "simlink/ai_commands.h"

namespace qdr {

inline constexpr int32_t minSegmentTicks = 25;
inline constexpr double ticksPerHour = 360000.0;

inline int64_t gf_tickNow() { return tickCounter.load(std::memory_order_relaxed); }

// Per-category values of the flight motion, in radians; a category outside 0..5 throws
// std::out_of_range.
struct FlightCategoryValues {
    double rotationSpeedKt;
    double maxPitchRate;  // per tick
    double maxBank;
    double maxBankRate;  // per tick
};
const FlightCategoryValues& gf_flightValues(int32_t category);

// A heading in [0, 2pi); an angle in [-pi, pi).
double gf_normHeading(double heading);
double gf_normAngle(double angle);
// A longitude in [-180, 180).
double gf_normLongitude(double longitude);
// A tick count rounded half away from zero; a value that is not a number or does not fit 32
// bits throws gsl::narrowing_error.
int32_t gf_roundTicks(double ticks);

// The lag and lead windows: shrunk by 100 ticks towards 1000, or set anew after the aircraft
// has been re-synchronised with its data (lag 3000, lead 3000, 5000 while departing).
void gf_shrinkWindows(MotionState& motion);
void gf_resyncWindows(MotionState& motion);

// The ticks from now to the second entry's play tick, at least a segment's least.
double gf_segmentTicks(const LiveAc& ac);

// The per-tick step, while the front entry is not stationary.
void moveOneTick(LiveAc& ac);
// Segment set-up from the present position to the second entry (before the front is dropped).
void setAirSegment(LiveAc& ac);
void setGroundSegment(LiveAc& ac);

// The bearing from the second to the third entry minus the heading, in [-pi, pi); 0 with
// fewer than three entries.
double turnAngle(const LiveAc& ac);
// The mean ground speed of the front and second entries; when both stand still, the speed that
// covers the distance between them in their play-tick difference (at least 1 kt).
double segmentSpeed(const LiveAc& ac);
// The pitch shown for a vertical rate (feet per minute): 3 degrees nose up level, 2.2 degrees
// more per 600 fpm of climb (counted up to 2400) or less per 1200 fpm of descent (up to 3000).
double gf_pitchForVerticalRate(double verticalRateFpm);
void setBankRate(LiveAc& ac, double change, double ticks);
// Skips the ground entries of a take-off in the data up to the airborne entry k (counted from
// the front as 0); false when there is none.
bool climbToLaterPoint(LiveAc& ac, std::size_t k);
// The ticks to the second entry: those of its data time, as long as the aircraft covers the way
// there no more than the ratio faster or slower than in the travel ticks at its own speed. So
// an aircraft late or early against its data comes back to them at a speed it can fly or drive.
int32_t gf_ticksTowardData(const LiveAc& ac, int32_t travelTicks, double speedRatio);
// The second entry's play tick: the tick counter plus the ticks, held inside the lag and lead
// windows around its own play tick while the data is current, never in the past.
void retimeNextPos(LiveAc& ac, int32_t ticks);

}  // namespace qdr
