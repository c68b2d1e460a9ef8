/*
 * Stamps a received traffic batch with play ticks, then under one mutex queues it, applies it or
 * drops it, depending on the delay and on whether the main loop runs. A log entry is added in each
 * case. The queue, the applied records and that log share the mutex, so other code touching them
 * must hold it too. The user's stand name comes separately, through an installed callback.
 */
#include "traffic_service/engine_contract.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qdr {

Guarded<ParkAirportRecord> parkAirport;
Guarded<LatLon> parkAirportPos;
Guarded<std::string> reservedStand;
std::atomic<double> queryRangeNm{40.0};
std::atomic<bool> engineMainLoopRunning{false};
std::atomic<int32_t> engineTickCounter{0};
std::mutex trafficMutex;
std::vector<TrafficRecord> engineTrafficQueue;
std::vector<TrafficRecord> appliedTraffic;
std::vector<TrafficHandOver> trafficHandOvers;

namespace {

Guarded<std::function<std::string()>> userAcStandNameSource;

// Needs a batch that is not empty. With an even count it gives the upper of the two middle times:
// 10, 20, 30, 40 gives 30.
double lf_medianDataTime(const std::vector<TrafficRecord>& batch) {
    std::vector<double> times;
    times.reserve(batch.size());
    for (const auto& record : batch) times.push_back(record.sample.dataTime);
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

void lf_setPlayTicks(std::vector<TrafficRecord>& batch, int32_t delaySeconds) {
    if (batch.empty()) return;
    const double median = lf_medianDataTime(batch);
    const double base = static_cast<double>(engineTickCounter.load()) + delaySeconds * 100.0;
    for (auto& record : batch) {
        // Offsets are rounded to tenths of a second, 10 ticks each. With the counter at 5000 and a
        // delay of 30 the base is 8000, and a record 1.26 s after the median plays at 8130.
        double tick = base + 10.0 * std::round((record.sample.dataTime - median) * 10.0);
        if (!std::isfinite(tick)) tick = base;
        // Clamped while still a double, as converting a value outside the int32_t range is
        // undefined.
        tick = std::clamp(tick, static_cast<double>(std::numeric_limits<int32_t>::min()),
                          static_cast<double>(std::numeric_limits<int32_t>::max()));
        record.sample.playTick = static_cast<int32_t>(tick);
    }
}

}  // namespace

void gf_takeInTraffic(std::vector<TrafficRecord>& received, int32_t delaySeconds) {
    lf_setPlayTicks(received, delaySeconds);
    const bool running = engineMainLoopRunning.load();
    // The count is taken now, because the moves below may empty the batch.
    TrafficHandOver handOver{delaySeconds, received.size(), false, false};
    {
        std::lock_guard lock(trafficMutex);
        // A live batch is never appended to one still waiting. When dropped, its entry keeps both
        // flags false.
        if (delaySeconds == 30) {
            if (running && engineTrafficQueue.empty()) {
                engineTrafficQueue = std::move(received);
                handOver.queued = true;
            }
        } else if (running) {
            engineTrafficQueue.insert(engineTrafficQueue.end(), std::make_move_iterator(received.begin()),
                                      std::make_move_iterator(received.end()));
            handOver.queued = true;
        } else {
            appliedTraffic.insert(appliedTraffic.end(), std::make_move_iterator(received.begin()),
                                  std::make_move_iterator(received.end()));
            handOver.applied = true;
        }
        trafficHandOvers.push_back(handOver);
    }
    // Needed on every path: a dropped batch is still full, and moving single elements leaves their
    // husks behind.
    received.clear();
}

std::string gf_userAcStandName() {
    const auto source = userAcStandNameSource.get();
    // Calling an empty std::function would throw, hence the test.
    return source ? source() : std::string();
}

void gf_setUserAcStandNameSource(std::function<std::string()> source) { userAcStandNameSource.set(std::move(source)); }

// Leaves the tick counter, the running flag and the stand name source as they are.
void gf_resetEngineTrafficState() {
    std::lock_guard lock(trafficMutex);
    engineTrafficQueue.clear();
    appliedTraffic.clear();
    trafficHandOvers.clear();
}

}  // namespace qdr
