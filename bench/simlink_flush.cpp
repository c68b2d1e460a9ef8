// One simulator frame through the link: 512 position blocks and 64 client events sent to the
// emulated simulator by the frame handler.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/emulation/sim_emulator.h"
#include "platform/simconnect.h"
#include "simlink/ai_commands.h"
#include "simlink/sim_client.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_ids.h"
#include "simlink/sim_queues.h"

namespace qp = qdr::platform;

namespace {

constexpr int positions = 512;
constexpr int events = 64;

void BM_FlushOneFrame(benchmark::State& state) {
    auto& sim = qp::gf_simEmulator();
    sim.reset();
    sim.setAcceptingConnections(true);
    // Neither the call log nor each object's data sets grow over the benchmark's frames.
    sim.setRecordLimit(4);
    sim.setKeptDataSets(4);
    HANDLE handle = nullptr;
    SimConnect_Open(&handle, "HMOR", nullptr, 0, nullptr, 0);
    qdr::gf_resetSimLinkRunState();
    qdr::gf_resetSimConnectQueues();
    qdr::gf_setSimConnection(handle);
    qdr::gf_setupSimConnect(handle);
    std::vector<uint32_t> ids;
    for (int i = 0; i < positions; ++i) {
        qp::SimAircraftState aircraft;
        aircraft.latitude = 50.0 + i * 0.001;
        ids.push_back(sim.addForeignAircraft(aircraft));
        // Released and frozen, as the link holds every object it moves: the positions are taken.
        qdr::gf_releaseAndFreezeAc(ids.back());
    }
    const auto drain = [](SIMCONNECT_RECV*, DWORD, void*) {};
    SimConnect_CallDispatch(handle, drain, nullptr);

    for (auto _ : state) {
        for (int i = 0; i < positions; ++i) {
            qdr::AiPositionCmd command;
            command.objectId = ids[static_cast<std::size_t>(i)];
            command.block.latitude = 50.0 + i * 0.001;
            command.block.altitude = 3000.0;
            qdr::positionFillBuffer->push_back(command);
        }
        qdr::gf_swapPositionBuffers();
        {
            std::lock_guard lock(qdr::simQueueMutex);
            for (int i = 0; i < events; ++i)
                qdr::eventQueue.push_back({ids[static_cast<std::size_t>(i)], qdr::eventNavLightsSet, 1});
        }
        sim.advanceFrames(1);
        qdr::gf_dispatchSimMessages(handle);
    }
    state.counters["blocks"] = positions;
    state.counters["events"] = events;
    qdr::gf_setSimConnection(nullptr);
    SimConnect_Close(handle);
    sim.reset();
}
BENCHMARK(BM_FlushOneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
