#include "ai_traffic/removal_rules.h"

#include <algorithm>
#include <cmath>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/week_slots.h"
#include "airports/stands.h"
#include "core/dbase_lookup.h"
#include "core/settings_keys.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "ai_traffic/stand_options.h"
#include "simlink/ai_commands.h"

namespace qdr {

namespace {

constexpr int32_t heavyParkedMinutes = 180;
constexpr int32_t otherParkedMinutes = 90;
constexpr int64_t ticksPerMinute = 60LL * 10'000'000;

bool lf_isActiveParked(const LiveAc& ac) {
    return ac.simStatus == SimStatus::active && ac.moveState == MoveState::parked;
}

}  // namespace

void removeBlockedAc(uint32_t trafficId) {
    if (LiveAc* ac = gf_findLiveAc(trafficId)) removeAircraftFromSim(*ac);
}

void gf_removeAllStaticAc() {
    for (auto& ac : staticAcList) {
        if (ac.simStatus == SimStatus::active || ac.simStatus == SimStatus::adding2sim) removeAircraftFromSim(ac);
    }
    std::erase_if(staticAcList, [](const StaticAc& ac) { return ac.eraseCancelled; });
}

void gf_clearStand(const std::string& standName) {
    if (standName.empty()) return;
    const auto stand = std::find_if(standList.begin(), standList.end(),
                                    [&](const Stand& s) { return s.name == standName; });
    if (stand == standList.end()) return;
    const auto id = static_cast<uint32_t>(stand->standId);
    const auto onStand = [&](const SimAc& ac) { return ac.standId == id && ac.simStatus == SimStatus::active; };
    const auto staticAc = std::find_if(staticAcList.begin(), staticAcList.end(), onStand);
    if (staticAc != staticAcList.end()) {
        removeAircraftFromSim(*staticAc);
        return;
    }
    const auto live = std::find_if(liveAcList.begin(), liveAcList.end(),
                                   [&](const LiveAc& ac) { return onStand(ac) && ac.moveState == MoveState::parked; });
    if (live != liveAcList.end()) removeAircraftFromSim(*live);
}

int64_t gf_countParkedLiveAc(bool withMean) {
    int64_t count = 0;
    int64_t halfHours = 0;
    const WeekSlot now = weekSlotNow.load();
    for (const auto& ac : liveAcList) {
        if (!lf_isActiveParked(ac)) continue;
        ++count;
        if (withMean && gf_isValidSlot(ac.parkSlot) && gf_isValidSlot(now)) halfHours += gf_slotAge(ac.parkSlot, now);
    }
    if (withMean) {
        auto& window = gf_windowGlobals();
        const float mean = count == 0 ? 0.0F
                                      : static_cast<float>(static_cast<double>(halfHours) /
                                                               (2.0 * static_cast<double>(count)) +
                                                           0.5);
        const float shown = window.averageFitLive.load();
        if (std::isnan(shown) || shown != mean) {
            window.averageFitLive = mean;
            gf_invalidateArea(statusArea, false);
        }
    }
    return count;
}

void listParkedLiveAc() {
    parkedLiveList.clear();
    const int64_t now = gf_parkedSinceNow();
    const bool initialLoadOnly = INITIAL_LOAD_ONLY.value.load();
    for (auto& ac : liveAcList) {
        if (!lf_isActiveParked(ac)) continue;
        const int64_t parked = std::clamp<int64_t>((now - ac.parkedSince) / ticksPerMinute, 0, INT32_MAX);
        const auto minutes = ac.standHeld ? 0 : static_cast<int32_t>(parked);
        const int32_t allowed = ac.category == acHeavy ? heavyParkedMinutes : otherParkedMinutes;
        if (initialLoadOnly || minutes <= allowed) {
            parkedLiveList.push_back({ac.callsign, 0, ac.standId, minutes});
        } else {
            removeAircraftFromSim(ac);
        }
    }
    std::stable_sort(parkedLiveList.begin(), parkedLiveList.end(),
                     [](const ParkedLiveEntry& a, const ParkedLiveEntry& b) { return a.minutesParked < b.minutesParked; });
}

bool lf_removeIfAheadOfUser(LiveAc&, int) { return false; }

void removeGhost(const std::string&) {}

bool isCallsignLive(const std::string& callsign) {
    const std::string base = gf_withoutGhostMark(callsign);
    return std::any_of(liveAcList.begin(), liveAcList.end(), [&](const LiveAc& ac) {
        return ac.simStatus != SimStatus::removingfromsim && ac.callsign == base;
    });
}

bool canParkAt(int32_t, const LiveAc&, const Stand&) { return true; }

}  // namespace qdr
