/*
 * Copies the current settings into a plain struct, so that one reply's records are all checked
 * against the same values.
 */
#include "traffic_service/service_settings.h"

#include "core/settings_keys.h"

namespace qdr {

ServiceSettings gf_serviceSettings() {
    ServiceSettings settings;
    // The values are read one by one, so a change made meanwhile may reach only the later fields.
    settings.airborneOnly = AIRBORNE_ONLY.value.load();
    settings.blockCallsign = BLOCK_CALLSIGN.value.get();
    settings.lightAircraft = LIGHT_AIRCRAFT.value.load();
    settings.highPerfAircraft = HIGH_PERF_AIRCRAFT.value.load();
    settings.helicopters = HELICOPTERS.value.load();
    settings.parkTrafficOnly = RT_PARKTRAFFIC_ONLY.value.load();
    settings.maxFitHalfHours = MAX_FIT.value.load();
    return settings;
}

}  // namespace qdr
