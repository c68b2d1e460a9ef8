#pragma once
// The hand-over of a created live aircraft from the simulator to its motion. The simulator takes
// a while to create an object, and the engine finds it only then (by its ATC id); an aircraft in
// the air flies on meanwhile. So its creation carries where its data have it when the object is
// expected to be found (the delay from sending a creation to finding its object is measured in
// each run), and the motion takes the object over at once where it was created, flying out the
// difference to its data at a speed it can fly. Engine thread only.
#include <cstdint>

#include "ai_traffic/traffic_ac.h"
#include "core/geometry.h"

namespace qdr {

// The ticks from sending a creation to finding its object that a creation now expects: the
// median of the last delays measured in this run, a default before the first.
int64_t gf_expectedHandoverTicks();
// A creation's object was found this many ticks after the creation was sent.
void gf_noteHandoverTicks(int64_t ticks);
// A new run measures anew.
void gf_resetHandoverTicks();

// The simulator's initial position of an object shown with the position block (angles from
// radians to degrees; on the ground flag and airspeed 0).
AiInitPosition gf_initPositionOf(const AiPositionBlock& block);

// Shows the aircraft where its received positions have it at the play tick: between the two
// entries around it, beyond the last one straight on at its speed.
void gf_placeAtPlayTick(LiveAc& ac, int64_t playTick);

// The creation of the live aircraft leaves the pacing now: it is remembered, and an aircraft in
// the air is placed where its data will have it when the object is expected to be found; the
// creation carries that position.
void gf_sendingCreation(LiveAc& ac, AiCreateCmd& command);

// The aircraft's object was found: the delay since its creation was sent is measured, and an
// aircraft created in the air is moved from now on, from where its object was created (the
// positions of its data that lie behind are dropped).
void gf_takeOverCreatedObject(LiveAc& ac);

// A creation at this position lies where the object search will find its object: within the
// search's radius around the user, less what the user covers while the object is awaited (and a
// margin). True while the user's position is not known.
bool gf_withinCreationReach(const LatLon& position);

// The log line (one a minute) of an aircraft not created because it lies beyond the reach.
void gf_logBeyondSearch(const LiveAc& ac);

// The creation of the live aircraft would lie beyond the search's reach: it is not sent. An
// aircraft in the air waits again (its first position is used up, so that it is created further
// on, or dropped when its data end out there); one on the ground is dropped.
void gf_withdrawCreationOutOfReach(LiveAc& ac);

// The motion moves the aircraft's object: it is active, or it was created in the air and found.
bool gf_objectMoved(const LiveAc& ac);

}  // namespace qdr
