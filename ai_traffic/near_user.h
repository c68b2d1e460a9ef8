#pragma once
// The collision rules that keep AI aircraft out of the user aircraft's way, run once a second by
// the main loop: on the ground (COLLISION_USER_GND) aircraft within reach of the user, in the air
// (COLLISION_USER_AIR) aircraft on the user's heading line below 500 ft and aircraft the user
// follows. Each call removes at most one aircraft. Engine thread only.

namespace qdr {

// The user aircraft is on the ground: the first live aircraft on the ground within reach, else
// (only when the user has moved since the last such check) the first static aircraft.
void gf_removeAcTooCloseToUser();
// The user aircraft is airborne.
void gf_removeLiveAcAhead();
// Forgets the user position of the last static check (a new run).
void gf_resetNearUserChecks();

}  // namespace qdr
