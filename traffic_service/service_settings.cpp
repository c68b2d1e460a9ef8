#include "traffic_service/service_settings.h"

namespace qdr {

ServiceSettings gf_serviceSettings() { return ServiceSettings{}; }

}  // namespace qdr
