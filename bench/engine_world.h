#pragma once
// The engine's surroundings for the motion benchmarks: the emulated simulator connected as the
// SimConnect thread connects it, with the user aircraft standing at a position, the engine's
// lists empty and the traffic hand-over on. Everything is reset with the object.
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/traffic_intake.h"
#include "core/engine_shared.h"
#include "core/geometry.h"
#include "core/settings_keys.h"
#include "platform/emulation/sim_emulator.h"
#include "platform/simconnect.h"
#include "simlink/sim_client.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_queues.h"

namespace hmor::bench {

class EngineWorld {
public:
    EngineWorld(const qdr::LatLon& user, double groundFt, int32_t qnh = 1013) {
        auto& sim = qdr::platform::gf_simEmulator();
        sim.reset();
        sim.setAcceptingConnections(true);
        qdr::platform::SimAircraftState state;
        state.latitude = user.lat;
        state.longitude = user.lon;
        state.groundAltitude = groundFt;
        state.altitude = groundFt + 6.0;
        state.onGround = true;
        sim.setUserAircraft(state);
        SimConnect_Open(&handle_, "HMOR", nullptr, 0, nullptr, 0);
        qdr::gf_resetSimLinkRunState();
        qdr::gf_resetSimConnectQueues();
        qdr::gf_setSimConnection(handle_);
        qdr::gf_setupSimConnect(handle_);
        pump();
        qdr::gf_reserveTrafficLists();
        qdr::gf_resetTrafficLists();
        qdr::gf_setTrafficHandOver(true);
        qdr::motionQnh = qnh;
        qdr::objectSearchRadius = 200000;
        qdr::SIM_CHOICE.value.set("MSFS 2020");
    }
    ~EngineWorld() {
        qdr::gf_resetTrafficLists();
        qdr::gf_setSimConnection(nullptr);
        SimConnect_Close(handle_);
        qdr::platform::gf_simEmulator().reset();
    }
    EngineWorld(const EngineWorld&) = delete;
    EngineWorld& operator=(const EngineWorld&) = delete;
    void pump() const { qdr::gf_dispatchSimMessages(handle_); }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace hmor::bench
