#pragma once
// The per-tick step of one live aircraft: the checks before spawning while it waits in the
// buffer, the motion along its position stream while it is active, and its position block.
// The front entry of the stream is the end of the segment in progress; when its play tick has
// come the next segment starts from the present position towards the second entry. When fewer
// than two entries remain the stream is extended (holding on a taxiway, dead reckoning) or the
// aircraft leaves the simulator.
#include <cstdint>

#include "ai_traffic/traffic_ac.h"

namespace qdr {

// One tick of one live aircraft; true when either erase flag is set afterwards.
bool updateLiveAc(LiveAc& ac);
// Starts the next segment (the tick counter has reached the front entry's play tick).
void nextPosMain(LiveAc& ac);
// The segment from the present position to the second entry; drops the front.
void beginSegment(LiveAc& ac);
// The second entry's play tick for an airborne segment, at the aircraft's own speed.
void timeAirSegment(LiveAc& ac);
// Appends a holding or dead-reckoning entry (true), or answers that the aircraft is to go.
bool extendStream(LiveAc& ac);
// Appends one entry extrapolated from the front along the present heading; `steps` are the
// dead-reckoning steps still allowed afterwards.
void deadReckon(LiveAc& ac, int32_t steps);

}  // namespace qdr
