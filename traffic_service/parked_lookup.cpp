/*
 * Fills gaps in a parked record from the aircraft database and tests by size category whether its
 * type may be parked. Completion has to come first, because the tested type may be the database's.
 */
#include "traffic_service/parked_lookup.h"

#include "core/dbase_lookup.h"

namespace qdr {

namespace {

// The first registration candidate of the text that the database holds.
std::optional<DbaseInfo> lf_findByCandidates(const std::string& text) {
    for (const auto& candidate : gf_regCandidates(text)) {
        if (auto info = gf_lookupDbaseReg(candidate)) return info;
    }
    return std::nullopt;
}

}  // namespace

// A hit replaces the type the service sent; without one the record stays unchanged. A callsign
// becomes the registration only when the database knows it.
void gf_completeParkedHead(ParkedTrafficRecord& record) {
    if (record.registration.empty()) {
        if (record.callsign.empty()) return;
        if (const auto hit = lf_findByCandidates(record.callsign)) {
            record.airline = hit->airl;
            record.type = hit->type;
            record.registration = record.callsign;
            // A filled opr wins over the airl stored above.
            if (!hit->opr.empty()) record.airline = hit->opr;
        }
        return;
    }
    if (const auto hit = lf_findByCandidates(record.registration)) {
        record.airline = hit->airl;
        record.type = hit->type;
        if (!hit->opr.empty()) record.airline = hit->opr;
        if (record.callsign.empty()) record.callsign = record.registration;
    }
}

bool gf_parkedTypeAllowed(const std::string& type, const ParkedParseContext& context) {
    // A type unknown here is refused whatever the settings say.
    if (!gf_isKnownAcType(type)) return false;
    switch (gf_getSizeCategory(type)) {
        case acLight: return context.lightAircraft;
        case acHighPerf: return context.highPerfAircraft;
        case acRotorcraft: return context.helicopters;
        default: return true;
    }
}

}  // namespace qdr
