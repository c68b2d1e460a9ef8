#pragma once
// The ground motion of a live aircraft: the ground branch of a segment start (taxi turns as
// curves, mid points where the speed changes, push-back and pull-out from a stand, the choice of
// a stand once a landed aircraft stops), the timing of a ground segment with its turn rate, the
// drive onto the stand and the arrival there. Engine thread only.
#include "ai_traffic/traffic_ac.h"

namespace qdr {

// The ground branch of a segment start, by motion state.
void nextPosGround(LiveAc& ac);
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
// A stand near the end of the data for an aircraft that stopped (within 55 m when `landed`, the
// data having run out, else 20 m); the aircraft drives onto it.
void try2Park(LiveAc& ac, bool landed);
// Replaces the stream after its front by the drive onto the stand and a short pause there.
void drive2Stand(LiveAc& ac, double standLat, double standLon);
// The stream ran out while the aircraft drives onto its stand: it parks when it stands within
// 2 m of it; it is removed when another aircraft holds the stand.
void arriveAtStand(LiveAc& ac);
// A cargo stand taken by an aircraft that is not a cargo flight loses its cargo attribute.
void clearCargoAttribute(LiveAc& ac);

}  // namespace qdr
