#pragma once
// A live aircraft's configuration by phase: gear, flaps, spoilers, throttle and lights, each
// sent only when it changes (or is not known).
#include <cstdint>

#include "ai_traffic/traffic_ac.h"
#include "simlink/ai_commands.h"

namespace qdr {

// The throttle index of a climb, and at idle (rotorcraft keep theirs up).
int32_t gf_climbThrottle(const LiveAc& ac);
int32_t gf_idleThrottle(const LiveAc& ac);
// Every light on; the cabin's as given.
AcLights gf_allLights(uint32_t cabin);
// Once at cruising height: nav, beacon and cabin lights, climb throttle, gear and flaps up.
void gf_setCruiseConfig(LiveAc& ac);
// Below 10000 ft: lights, throttle, flaps and gear by the height above ground and the climb.
void setLowAltitudeConfig(LiveAc& ac);
// On the take-off run: the throttle by the data's speeds.
void gf_setTakeOffRunThrottle(LiveAc& ac);
// In the landing roll: spoilers, flaps and throttle as it slows, and the taxi configuration once
// it has turned off the runway.
void gf_configureLandingRoll(LiveAc& ac);
// The landing roll is over (turned off the runway, or stood): the taxi configuration.
void gf_endLandingRoll(LiveAc& ac);

void gf_setAcGear(LiveAc& ac, bool down);
void gf_setAcSpoilers(LiveAc& ac, bool out);
void gf_setAcCabinLights(LiveAc& ac, bool on);
void gf_setAcLights(LiveAc& ac, const AcLights& lights);
// The spoiler handle and both throttle levers of the landing roll, or all three back to 0.
void gf_setAcControlData(LiveAc& ac, bool landingRoll);
// Forgets what was sent: a new object starts with nothing known.
void gf_forgetAcConfig(LiveAc& ac);

}  // namespace qdr
