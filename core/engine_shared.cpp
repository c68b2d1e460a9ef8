/*
 * Defines the queues and values the engine shares with lower subsystems, and builds log labels
 * from smaller labels. The new-object functions end in one locked append; the creation and removal
 * deques have no lock.
 */
#include "core/engine_shared.h"

#include <fmt/format.h>

namespace qdr {

std::deque<AiCreateCmd> liveCreateDeque;
std::deque<AiCreateCmd> staticCreateDeque;
std::deque<uint32_t> removeDeque;

std::mutex newObjectMutex;
std::vector<NewObjectEntry> newObjectList;
Guarded<UserAcData> engineUserAcData;
std::atomic<int32_t> motionQnh{1013};

std::string TrafficAc::csLabel() const { return fmt::format("{:8}", callsign); }

std::string TrafficAc::airlineTypeLabel() const { return fmt::format("{:3} {:4}", airline, acType); }

std::string TrafficAc::routeLabel() const {
    // Eight blanks equal the width of two three-letter codes with the arrow, 3 + 2 + 3, so columns
    // stay aligned.
    if (origin.empty() && destination.empty()) return std::string(8, ' ');
    return fmt::format("{:3}->{:3}", origin, destination);
}

std::string TrafficAc::csRegRouteLabel() const {
    return fmt::format("{} {:8} {}", csLabel(), registration, routeLabel());
}

std::string TrafficAc::longLabel() const { return fmt::format("{} {}", csRegRouteLabel(), airlineTypeLabel()); }

std::string TrafficAc::shortLabel() const {
    return fmt::format("{} {} {}", csLabel(), registration, airlineTypeLabel());
}

std::string TrafficAc::noMatchLabel() const { return airlineTypeLabel() + " " + registration; }

bool TrafficAc::hasValidCs() const { return !callsign.empty() && callsign != "@@@@@@@@" && callsign.size() < 9; }

void gf_queueNewObjectId(const NewObjectEntry& entry) {
    std::lock_guard lock(newObjectMutex);
    newObjectList.push_back(entry);
}

// The reason travels as a number in value1, so notIdentified arrives as 2.0. The object id stays
// 0.
void gf_queueCreateFailed(uint32_t recordId, CreateFailure reason) {
    NewObjectEntry entry;
    entry.recordId = recordId;
    entry.kind = NewObjectKind::createFailed;
    entry.value1 = static_cast<double>(reason);
    gf_queueNewObjectId(entry);
}

}  // namespace qdr
