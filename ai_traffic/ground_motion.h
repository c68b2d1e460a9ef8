#pragma once
// The ground motion of a live aircraft: the ground branch of a segment start (taxi turns as
// curves, mid points where the speed changes, push-back and pull-out from a stand), the timing of
// a ground segment with its turn rate. Engine thread only.
#include "ai_traffic/traffic_ac.h"

namespace qdr {

// The ground branch of a segment start, by motion state.
void nextPosGround(LiveAc& ac);
// The taxi speed; a record without one (not made by the intake) taxis at its category's.
double gf_taxiSpeed(const LiveAc& ac);
// The second entry's play tick for a ground segment at the aircraft's own speed, with the turn
// rate scaled to the turn it makes; for a stationary entry the length of the pause (a hovering
// rotorcraft as well).
void timeGroundSegment(LiveAc& ac);
// A curve from the present position with the second entry as its middle control point to the
// third entry, which replaces the second; `angleDeg` is the turn it makes.
void makeTaxiCurve(LiveAc& ac, double angleDeg);
// The taxi curve, a quadratic Bezier curve in local metres: how fast it runs at a value of its
// parameter (metres per unit of the parameter), and its length (metres).
double gf_curveSpeedAt(const MotionState& m, double u);
double gf_curveLengthM(const MotionState& m);
// A new entry halfway between the front and the second entry.
void insertMidPoint(LiveAc& ac);
// A mid point where the speed changes by more than 5 kt over at least 100 m.
void checkSpeedChange(LiveAc& ac);
// Leaving the stand forwards, two sizes along the stand heading.
void startPullOut(LiveAc& ac);
// Pushed back 2.5 stand radii behind the stand, then turned to the side the data shows.
void startPushBack(LiveAc& ac);
}  // namespace qdr
