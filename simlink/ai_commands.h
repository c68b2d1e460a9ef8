#pragma once
// What the engine asks of its AI aircraft: client events queued for the next frame (lights,
// gear, flaps, spoilers, throttle, engines), the parked configuration, the withdrawal of a
// creation request, the removal of an aircraft, and the engine's own requests to the simulator.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/engine_shared.h"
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
void gf_toggleAllLights(uint32_t objectId);
void gf_engineAutoStart(uint32_t objectId);
void gf_engineAutoShutdown(uint32_t objectId);
// Nothing for helicopters.
void gf_setSpoilers(const SimAc& aircraft, bool on);
void gf_setGear(const SimAc& aircraft, bool down);
// Index 0..4 (4 is full flaps, as 3); skipped for helicopters and for an unchanged index.
void gf_setFlaps(SimAc& aircraft, int32_t index);
// Index 0..4; skipped for an unchanged index; another index is stored but sends nothing.
void gf_setThrottle(SimAc& aircraft, int32_t index);
// Throttle idle, flaps up, engines off, parked lights (cabin on nine times in ten, off on a
// cargo stand).
void gf_setParkedConfig(SimAc& aircraft);

// Takes a created object from the simulator's AI (request 103) and freezes its place, altitude
// and attitude, at once: from then on the program alone moves it. A static aircraft when it is
// identified, a live one once the engine has set its flight plan.
void gf_releaseAndFreezeAc(uint32_t objectId);

// Takes the aircraft out of the simulator by its sim status; see the implementation.
void removeAircraftFromSim(SimAc& aircraft);
// Who may free a stand is the engine's rule (only the aircraft that stands on it): the engine
// installs it, and removeAircraftFromSim asks it for every live aircraft that goes, whatever its
// sim status. Without one no stand is freed here.
void gf_setStandReleaser(void (*releaser)(SimAc& aircraft));
// Drops every request of this record from the deque; false when there was none.
bool gf_erasePendingCreation(std::deque<AiCreateCmd>& deque, uint32_t recordId);

// The engine's requests, each sent at once under simQueueMutex. Nothing is sent (and nothing
// returned) without a connection or while a request error stands; false when the call failed.
// Request 101: the aircraft within the radius, answered on the SimConnect thread.
std::optional<bool> gf_requestObjectsAroundUser(uint32_t radiusMeters);
// Request 102: the static CG height and pitch of one object, once.
std::optional<bool> gf_requestStaticCg(uint32_t objectId);
// Definition 401: spoilers handle and both throttle levers, in percent.
std::optional<bool> gf_setSpoilersAndThrottles(uint32_t objectId, double spoilers, double throttle1, double throttle2);
// Request 110: the AI flight plan file for one object.
std::optional<bool> gf_sendAiFlightPlan(uint32_t objectId, const std::filesystem::path& planFile);
// A request that returned false: the warning is logged and the request error raised (see
// gf_simConnectRequestError). A request that was not sent reports nothing.
void gf_reportRequestFailure(const std::optional<bool>& sent, std::string_view warning);

}  // namespace qdr
