/*
 * Turns an aircraft's speed, height, vertical rate and heading into throttle, light, gear, flap
 * and spoiler settings for the simulator. The cruise and low-altitude configurations each clear
 * the other's flag, so either sends its lights again when the aircraft comes back to it. Gear,
 * spoilers, lights and control data pass through setters that compare with the last state kept in
 * the aircraft's MotionState and send only a change.
 */
#include "ai_traffic/aircraft_config.h"

#include <array>
#include <cmath>
#include <numbers>

#include "ai_traffic/approach.h"
#include "ai_traffic/flight_motion.h"
#include "core/dbase_lookup.h"
#include "simlink/ai_commands.h"

namespace qdr {

namespace {

constexpr double vacatedTurnRad = 15.0 * std::numbers::pi / 180.0;
// Must match the place of the cabin light in the array of lf_lightsMask (index 6), because
// gf_setAcCabinLights edits that bit directly.
constexpr int16_t cabinBit = 1 << 6;

bool lf_isRotorcraft(const LiveAc& ac) { return ac.category == acRotorcraft; }
bool lf_isLargeCategory(const LiveAc& ac) {
    return ac.category == acBuzjets || ac.category == acLarge || ac.category == acHeavy;
}
// The height above ground under which the low-altitude and approach rules apply.
double lf_categoryHeightFt(const LiveAc& ac) { return lf_isLargeCategory(ac) ? 2050.0 : 625.0; }

// One bit per light that is on, in array order: nav, beacon and cabin give 1 + 2 + 64 = 67. Seven
// bits keep the mask at 127 or less, so it never equals the -1 that stands for unknown.
uint8_t lf_lightsMask(const AcLights& lights) {
    const std::array<uint32_t, 7> values{lights.nav,     lights.beacon, lights.landing, lights.taxi,
                                         lights.strobes, lights.logo,   lights.cabin};
    uint8_t mask = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] != 0) mask = static_cast<uint8_t>(mask | (1U << i));
    return mask;
}

}  // namespace

int32_t gf_climbThrottle(const LiveAc& ac) { return lf_isRotorcraft(ac) ? 4 : 3; }
int32_t gf_idleThrottle(const LiveAc& ac) { return lf_isRotorcraft(ac) ? 4 : 0; }

void gf_setCruiseConfig(LiveAc& ac) {
    MotionState& m = ac.motion;
    if (m.cruiseConfigSet) return;
    m.cruiseConfigSet = true;
    m.lowAltitudeLightsSet = false;
    AcLights lights;
    lights.nav = 1;
    lights.beacon = 1;
    lights.cabin = 1;
    gf_setAcLights(ac, lights);
    gf_setThrottle(ac, gf_climbThrottle(ac));
    gf_setAcGear(ac, false);
    gf_setFlaps(ac, 0);
}

AcLights gf_allLights(uint32_t cabin) {
    AcLights lights;
    lights.nav = lights.beacon = lights.landing = lights.taxi = lights.strobes = lights.logo = 1;
    lights.cabin = cabin;
    return lights;
}


// Needs two entries in the stream unless the aircraft is a rotorcraft. The higher steps are tested
// first and either entry can reach one: 18 kt now and 26 kt next gives index 2.
void gf_setTakeOffRunThrottle(LiveAc& ac) {
    if (lf_isRotorcraft(ac)) {
        gf_setThrottle(ac, 4);
        return;
    }
    const double front = ac.posStream[0].groundSpeedKt;
    const double second = ac.posStream[1].groundSpeedKt;
    int32_t index = 0;
    if (front >= 25.0 || second >= 30.0)
        index = 4;
    else if (front >= 20.0 || second >= 25.0)
        index = 2;
    else if (front >= 15.0 || second >= 20.0)
        index = 1;
    gf_setThrottle(ac, index);
}

void gf_endLandingRoll(LiveAc& ac) {
    gf_setFlaps(ac, 0);
    ac.motion.landingRoll = false;
    gf_setThrottle(ac, gf_idleThrottle(ac));
    gf_setAcSpoilers(ac, false);
    gf_setAcControlData(ac, false);
    AcLights lights;
    lights.nav = lights.beacon = lights.taxi = lights.logo = lights.cabin = 1;
    gf_setAcLights(ac, lights);
}

void gf_configureLandingRoll(LiveAc& ac) {
    const MotionState& m = ac.motion;
    // The difference is normalised before its size is taken, so a roll out across north does not
    // look like a large turn.
    if (std::fabs(gf_normAngle(ac.posBlock.heading - m.touchdownHeading)) >= vacatedTurnRad) {
        gf_endLandingRoll(ac);
    } else if (ac.posStream[0].groundSpeedKt <= 90.0) {
        gf_setAcSpoilers(ac, false);
        gf_setAcControlData(ac, false);
        gf_setFlaps(ac, 1);
    }
}

void setLowAltitudeConfig(LiveAc& ac) {
    MotionState& m = ac.motion;
    if (!m.lowAltitudeLightsSet) {
        m.lowAltitudeLightsSet = true;
        m.cruiseConfigSet = false;
        gf_setAcLights(ac, gf_allLights(1));
    }
    // From this height down the approach rules decide everything, and none of the settings below
    // are touched.
    if (m.agl <= lf_categoryHeightFt(ac)) {
        setApproachConfig(ac);
        return;
    }
    gf_shrinkWindows(m);
    gf_setAcCabinLights(ac, true);
    m.departing = false;
    m.approach = false;
    m.fieldKnown = false;
    const double rate = ac.posStream[0].verticalRateFpm;
    // Rates between -250 and 400 ft/min change nothing, which keeps the throttle from flipping
    // back and forth in near-level flight.
    if (rate <= -250.0 && ac.throttleLevel == 3) gf_setThrottle(ac, lf_isRotorcraft(ac) ? 4 : 2);
    if (rate > 400.0 && ac.throttleLevel == 4) gf_setThrottle(ac, gf_climbThrottle(ac));
    if (m.agl < 2400.0) {
        if (rate > 100.0) return;
        // Flaps go out one step a call: at 1900 ft with index 0 this call sets 1, and 2 follows
        // only once the index reads 1. Large categories are above 2050 ft here, so only the others
        // reach the second step.
        if (m.agl < 2000.0 && ac.flapsIndex == 1)
            gf_setFlaps(ac, 2);
        else if (ac.flapsIndex == 0)
            gf_setFlaps(ac, 1);
    } else {
        gf_setAcGear(ac, false);
        gf_setFlaps(ac, 0);
    }
}

void gf_setAcGear(LiveAc& ac, bool down) {
    const int8_t state = down ? 1 : 0;
    if (ac.motion.gearDown == state) return;
    ac.motion.gearDown = state;
    gf_setGear(ac, down);
}

void gf_setAcSpoilers(LiveAc& ac, bool out) {
    const int8_t state = out ? 1 : 0;
    if (ac.motion.spoilersOut == state) return;
    ac.motion.spoilersOut = state;
    gf_setSpoilers(ac, out);
}

void gf_setAcCabinLights(LiveAc& ac, bool on) {
    const int8_t state = on ? 1 : 0;
    if (ac.motion.cabinLights == state) return;
    ac.motion.cabinLights = state;
    int16_t& mask = ac.motion.lightsMask;
    // Keeps the full mask in step, so the next gf_setAcLights compares with what is really lit: 67
    // with the cabin off becomes 3. An unknown mask stays -1, since clearing a bit in it would
    // give a value that means nothing.
    if (mask >= 0) mask = static_cast<int16_t>(on ? (mask | cabinBit) : (mask & ~cabinBit));
    gf_setCabinLights(ac.objectId, on ? 1 : 0);
}

void gf_setAcLights(LiveAc& ac, const AcLights& lights) {
    const int16_t mask = lf_lightsMask(lights);
    if (ac.motion.lightsMask == mask) return;
    ac.motion.lightsMask = mask;
    ac.motion.cabinLights = lights.cabin != 0 ? 1 : 0;
    gf_setLights(ac.objectId, lights);
}

void gf_setAcControlData(LiveAc& ac, bool landingRoll) {
    if (ac.category == acLight) return;
    const int8_t state = landingRoll ? 1 : 0;
    if (ac.motion.controlDataOut == state) return;
    ac.motion.controlDataOut = state;
    // The FSLTL liveries take the landing roll throttle with the opposite sign; leaving the roll
    // sends zeros for both kinds.
    const double throttle = landingRoll ? (ac.isFsltlLivery ? -100.0 : 100.0) : 0.0;
    gf_reportRequestFailure(gf_setSpoilersAndThrottles(ac.objectId, landingRoll ? 100.0 : 0.0, throttle, throttle),
                            "SimConnect set spoilers and throttles fails");
}

// No real state equals -1, so the next call of each setter sends whatever it is given. Throttle
// level and flaps index are not reset here.
void gf_forgetAcConfig(LiveAc& ac) {
    MotionState& m = ac.motion;
    m.gearDown = -1;
    m.spoilersOut = -1;
    m.cabinLights = -1;
    m.controlDataOut = -1;
    m.lightsMask = -1;
    m.cruiseConfigSet = false;
    m.lowAltitudeLightsSet = false;
}

}  // namespace qdr
