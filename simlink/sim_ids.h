#pragma once
// The fixed SimConnect identifiers that the simulator link, the AI traffic manager and the
// application shell share: system events, client events, the notification group, request ids
// and data definitions.
#include <cstdint>

namespace qdr {

enum SimSystemEventId : uint32_t {
    systemEventSim = 201,
    systemEventObjectAdded = 202,
    systemEventObjectRemoved = 203,
    systemEventFrame = 204,
    systemEventFlightLoaded = 205,
};

enum SimClientEventId : uint32_t {
    eventBeaconLightsSet = 206,
    eventNavLightsSet = 207,
    eventTaxiLightsSet = 208,
    eventStrobesSet = 209,
    eventLandingLightsSet = 210,
    eventCabinLightsSet = 211,
    eventLogoLightsSet = 212,
    eventAllLightsToggle = 213,
    eventFreezeLatLonSet = 214,
    eventFreezeAltitudeSet = 215,
    eventFreezeAttitudeSet = 216,
    eventFlapsSet = 217,
    eventSpoilersSet = 218,
    eventGearSet = 219,
    eventEngineAutoStart = 220,
    eventEngineAutoShutdown = 221,
    eventThrottleSet = 222,
};

inline constexpr uint32_t simEventGroup = 301;

enum SimRequestId : uint32_t {
    requestObjectsAroundUser = 101,  // by type, definition 404
    requestStaticCg = 102,           // definition 405, once
    requestReleaseControl = 103,
    requestCreateAc = 104,
    requestRemoveAc = 105,
    requestUserTitle = 106,     // definition 407
    requestUserModel = 107,     // definition 408
    requestUserOnGround = 108,  // definition 409, each second
    requestUserData = 109,      // definition 403
    requestFlightPlan = 110,
    requestHelicoptersAroundUser = 111,  // by type, definition 404: helicopters are a type of their own
};

// Each creation is sent with a request id of its own, taken in turn from this range: the
// simulator's answer that names the object it made (ASSIGNED_OBJECT_ID) carries it, and so says
// which creation the object belongs to. requestCreateAc names a creation without a number.
inline constexpr uint32_t firstCreationRequestId = 0x10000;
inline constexpr uint32_t creationRequestIdCount = 0x1000000;

constexpr bool gf_isCreationRequestId(uint32_t requestId) {
    return requestId == requestCreateAc ||
           (requestId >= firstCreationRequestId && requestId - firstCreationRequestId < creationRequestIdCount);
}

enum SimDefinitionId : uint32_t {
    defineSpoilersThrottles = 401,
    defineAiPosition = 402,
    defineUserData = 403,
    defineObjectsAroundUser = 404,
    defineStaticCg = 405,
    defineUserTitle = 407,
    defineUserModel = 408,
    defineUserOnGround = 409,
};

}  // namespace qdr
