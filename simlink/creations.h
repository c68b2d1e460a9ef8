#pragma once
// The creations this connection sent, one record each, from the call until the simulator's
// object is identified or the creation is given up; the rule that holds creations back until
// the simulator has named an object; and the counts other threads read. SimConnect thread
// only, but for the published counts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/engine_shared.h"

namespace qdr {

// Where a creation is: the simulator loads its model and has not named its object yet; it named
// the object, which a search has not shown yet; or the record was told the creation failed, and
// an object the simulator names for it later is removed. An identified creation leaves the list:
// its object is the engine's.
enum class CreationStage : uint8_t { loading, named, givenUp };

struct PendingCreation {
    uint32_t packetId = 0;
    uint32_t recordId = 0;
    std::string callsign;   // the ATC id the simulator gives the object
    uint32_t requestId = 0;  // its own (sim_ids.h): the simulator names the object by it
    uint32_t objectId = 0;   // the object the simulator named for it; 0 before
    CreationStage stage = CreationStage::loading;
    uint64_t sentAtSearch = 0;
    uint64_t namedAtSearch = 0;
    SteadyTime sentAt{};  // on the program's clock, for the close's bound
};

// Waits are counted in requests for the objects around the user (objectSearchCount), which the
// engine sends only while it ticks, so a paused flight ages nothing.
// A creation whose object the simulator named and no search shows: given up, its object removed.
inline constexpr uint64_t creationTimeoutSearches = 150;  // 30 s of ticks
// A creation the simulator never answered: a model may take minutes to load (a cold start,
// scenery still loading, a slow disk), and a creation not answered is still loading. It is given
// up when the simulator has answered none of this connection's creations for this long since it
// was sent (one that loads models one after another answers those sent before it meanwhile), and
// in any case after unansweredCreationCap.
inline constexpr uint64_t unansweredCreationSearches = 1500;  // 5 minutes of ticks
inline constexpr uint64_t unansweredCreationCap = 4 * unansweredCreationSearches;
// Given-up creations whose object may still come are kept this many at most.
inline constexpr std::size_t givenUpCreationsKept = 1000;

extern std::vector<PendingCreation> pendingCreationList;

// A creation was sent.
void gf_noteCreationSent(uint32_t packetId, uint32_t recordId, const std::string& atcId, uint32_t requestId);
// Whether a creation may go out now. Until the simulator has named an object of this connection,
// one creation at a time is out: a simulator that names none cannot tell the program which object
// is its own, and would be left with objects nothing finds and their duplicates. Once a creation
// waited its whole bound without any object named, none is sent on this connection until the
// simulator names one.
enum class CreationGate { send, hold, refuse };
CreationGate gf_creationGate();
// A creation of this ATC id is loading or named: a second one is not sent.
bool gf_atcIdBeingCreated(const std::string& atcId);
// A creation of this ATC id is loading: an object under it that the simulator did not name may
// still turn out to be its own.
bool gf_atcIdLoading(const std::string& atcId);
// A creation of this ATC id was given up without any answer of the simulator: an object under it
// that the simulator did not name may be the program's, and nothing can tell.
bool gf_atcIdUnanswered(const std::string& atcId);
// The simulator names the object of a creation (ASSIGNED_OBJECT_ID). Objects of creations given up
// or unknown are removed at once.
void gf_onCreationNamed(uint32_t requestId, uint32_t objectId);
// The creation whose named object a search shows: identified, out of the list. Nothing when the
// object belongs to no creation waiting to be shown.
std::optional<PendingCreation> gf_takeCreationOfObject(uint32_t objectId);
// The simulator refused the creation sent in this packet: its record is told, unless it was
// told before. Nothing when no creation of that packet is loading.
std::optional<PendingCreation> gf_takeRefusedCreation(uint32_t packetId);
// Each frame: gives up the creations that waited too long (the record is told; a named object is
// removed) and forgets given-up ones beyond what is kept.
void gf_ageCreations();
// A new connection: request ids name creations of one connection only.
void gf_forgetCreations();
// Publishes the counts below; called after each change of the list.
void gf_notePendingCreations();

}  // namespace qdr
