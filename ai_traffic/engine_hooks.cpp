/*
 * Plugs three engine functions into setters of the modules below, which reach the engine through
 * these callbacks; removal passes an empty value to the same three setters.
 */
#include "ai_traffic/engine_hooks.h"

#include "ai_traffic/park_airports.h"
#include "ai_traffic/traffic_intake.h"
#include "airports/airports_db.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/reader_inputs.h"

namespace qdr {

void gf_installEngineHooks() {
    gf_setTrafficBatchReceiver(gf_takeInTrafficBatch);
    gf_setUserStandReporter(gf_postUserStand);
    gf_setFieldSource(gf_airportFieldsNear);
}

void gf_removeEngineHooks() {
    gf_setTrafficBatchReceiver({});
    gf_setUserStandReporter({});
    gf_setFieldSource({});
}

}  // namespace qdr
