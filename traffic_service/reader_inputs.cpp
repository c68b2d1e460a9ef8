/*
 * Holds the shared inputs of the readers and the callbacks that other parts install. Each call
 * runs its own copy of the callback, so installing another one does not disturb a call under way.
 * With none installed the answer is empty.
 */
#include "traffic_service/reader_inputs.h"

namespace qdr {

Guarded<ParkAirportRecord> parkAirport;
Guarded<LatLon> parkAirportPos;
Guarded<std::string> reservedStand;
std::atomic<double> queryRangeNm{40.0};

namespace {

Guarded<std::function<std::string()>> userAcStandNameSource;
Guarded<FieldSource> fieldSource;
Guarded<TrafficBatchReceiver> trafficBatchReceiver;

}  // namespace

std::string gf_userAcStandName() {
    const auto source = userAcStandNameSource.get();
    return source ? source() : std::string();
}

void gf_setUserAcStandNameSource(std::function<std::string()> source) { userAcStandNameSource.set(std::move(source)); }

void gf_setFieldSource(FieldSource source) { fieldSource.set(std::move(source)); }

std::vector<FieldElevation> gf_fieldsNear(const LatLon& centre, double rangeNm) {
    const auto source = fieldSource.get();
    return source ? source(centre, rangeNm) : std::vector<FieldElevation>{};
}

void gf_setTrafficBatchReceiver(TrafficBatchReceiver receiver) { trafficBatchReceiver.set(std::move(receiver)); }

void gf_handOverTrafficBatch(std::vector<TrafficRecord>& batch, const TrafficBatchKind& kind) {
    const auto receiver = trafficBatchReceiver.get();
    if (receiver) receiver(batch, kind);
    // Clears the batch with or without a receiver, so the receiver has to take what it wants
    // before it returns.
    batch.clear();
}

}  // namespace qdr
