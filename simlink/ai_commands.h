#pragma once
// What the engine asks of its AI aircraft: client events queued for the next frame (lights,
// gear, flaps, spoilers, throttle, engines), the parked configuration, the withdrawal of a
// creation request and the removal of an aircraft.
#include <cstdint>
#include <deque>
#include <string_view>

#include "simlink/engine_contract.h"
#include "simlink/sim_queues.h"

namespace qdr {

// The seven light switches in event order (0 off, 1 on).
struct AcLights {
    uint32_t nav = 0;
    uint32_t beacon = 0;
    uint32_t landing = 0;
    uint32_t taxi = 0;
    uint32_t strobes = 0;
    uint32_t logo = 0;
    uint32_t cabin = 0;
};

void gf_setLights(uint32_t objectId, const AcLights& lights);
void gf_setNavLights(uint32_t objectId, uint32_t value);
void gf_setCabinLights(uint32_t objectId, uint32_t value);
void gf_engineAutoStart(uint32_t objectId);
void gf_engineAutoShutdown(uint32_t objectId);
// Nothing for helicopters.
void gf_setSpoilers(const TrafficAc& aircraft, bool on);
void gf_setGear(const TrafficAc& aircraft, bool down);
// Index 0..4 (4 is full flaps, as 3); skipped for helicopters and for an unchanged index.
void gf_setFlaps(TrafficAc& aircraft, int32_t index);
// Index 0..4; skipped for an unchanged index; another index is stored but sends nothing.
void gf_setThrottle(TrafficAc& aircraft, int32_t index);
// Throttle idle, flaps up, engines off, parked lights (cabin on nine times in ten, off at a
// stand with its flag set).
void gf_setParkedConfig(TrafficAc& aircraft);

// Takes the aircraft out of the simulator by its sim status; see the implementation.
void removeAircraftFromSim(TrafficAc& aircraft);
// Drops every request with this callsign from the deque; false for an empty callsign.
bool gf_erasePendingCreation(std::deque<AiCreateCmd>& deque, std::string_view callsign);

}  // namespace qdr
