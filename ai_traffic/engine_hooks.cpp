#include "ai_traffic/engine_hooks.h"

#include "ai_traffic/park_airports.h"
#include "ai_traffic/traffic_intake.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/reader_inputs.h"

namespace qdr {

void gf_installEngineHooks() {
    gf_setTrafficBatchReceiver(gf_takeInTrafficBatch);
    gf_setUserStandReporter(gf_postUserStand);
}

void gf_removeEngineHooks() {
    gf_setTrafficBatchReceiver({});
    gf_setUserStandReporter({});
}

}  // namespace qdr
