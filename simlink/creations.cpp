/*
 * Follows each creation from its sending until its object is identified, it is refused, or it is
 * given up and dropped. Records enter the list as loading, become named when the simulator reports
 * an object for their request id, and leave when a search shows that object; ageing, counted in
 * searches, ends those that wait too long. What the simulator has answered so far on this
 * connection decides whether further creations may go out. Changes to the list end in
 * gf_notePendingCreations, which publishes the copies that other threads read.
 */
#include "simlink/creations.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "core/guarded.h"
#include "core/log.h"
#include "core/status.h"
#include "core/strings.h"
#include "simlink/own_objects.h"
#include "simlink/sim_client_detail.h"
#include "simlink/sim_queues.h"

namespace qdr {

// Kept in the order of sending; forgetting the oldest and the published list both rely on it.
std::vector<PendingCreation> pendingCreationList;

namespace {

// The simulator named an object of this connection's creations: it keeps to the documentation,
// and an object is known by its name alone.
bool simNamesObjects = false;
// A creation waited its whole bound on this connection without any object named.
bool simNamedNone = false;
// The search count when the simulator last answered a creation (named its object or refused it).
uint64_t lastAnswerAtSearch = 0;

// This count and the guarded list below are copies for other threads, renewed by
// gf_notePendingCreations; the list itself has no lock.
std::atomic<std::size_t> unidentifiedCount{0};
Guarded<std::vector<CreationNotMade>> notYetMade;

using Creations = std::vector<PendingCreation>;

Creations::iterator lf_find(auto predicate) {
    return std::find_if(pendingCreationList.begin(), pendingCreationList.end(), predicate);
}

void lf_erase(Creations::iterator it) { pendingCreationList.erase(it); }

// A given-up creation's object is of no use: nothing would ever move it.
void lf_removeObjectOf(const PendingCreation& creation, std::string_view why) {
    gf_removeGivenUpObject(creation.objectId);
    gf_logWarning(fmt::format("{} of {} removed, oid: {}", why, creation.callsign, gf_objectId2Str(creation.objectId)));
}

// The flag lets the message out once, and a simulator that has named an object on this connection
// is not judged this way.
void lf_noteNamedNone() {
    if (simNamesObjects || simNamedNone) return;
    simNamedNone = true;
    const std::string text = fmt::format(
        "SimConnect: the simulator named no object of {}'s creations within 5 minutes: no further aircraft are created "
        "until it names one",
        "HMOR");
    gf_logWarning(text);
    gf_setStatusMessage(text, false);
}

bool lf_unansweredTooLong(const PendingCreation& creation, uint64_t now) {
    // Sent at search 100 with the last answer at 900, a creation has been quiet for 1100 searches
    // at 2000 and waits on; without another answer it is given up at 2400. Answers to other
    // creations can push that back, but not beyond 100 + 6000 = 6100.
    const uint64_t quietSince = std::max(creation.sentAtSearch, lastAnswerAtSearch);
    return now - quietSince >= unansweredCreationSearches || now - creation.sentAtSearch >= unansweredCreationCap;
}

// The record learns it; the creation stays in the list as given up, since the simulator may
// still bring its object, which is then removed when named. True when it was given up now.
bool lf_giveUpUnanswered(PendingCreation& creation, uint64_t now, std::vector<uint32_t>& failed) {
    if (!lf_unansweredTooLong(creation, now)) return false;
    gf_logWarning(fmt::format("creation of {} not answered by the simulator within {} searches, hexid:{}",
                              creation.callsign, unansweredCreationSearches, creation.recordId));
    if (creation.recordId != 0) failed.push_back(creation.recordId);
    creation.stage = CreationStage::givenUp;
    lf_noteNamedNone();
    return true;
}

// The simulator made an object for it that the search never showed (created where no search
// reaches, or its ATC id never set): it must not stay there frozen.
bool lf_giveUpUnshown(const PendingCreation& creation, uint64_t now, std::vector<uint32_t>& failed) {
    // Counted from the naming, so the time spent loading does not matter: sent at 100 and named at
    // 900, it is given up at 1050.
    if (now - creation.namedAtSearch < creationTimeoutSearches) return false;
    const bool objectKnown = gf_isOwnObject(creation.objectId);  // not reported removed meanwhile
    gf_logWarning(fmt::format("creation of {} not identified within {} searches, hexid:{}{}", creation.callsign,
                              creationTimeoutSearches, creation.recordId,
                              objectKnown ? fmt::format(", its object {} removed", gf_objectId2Str(creation.objectId))
                                          : std::string()));
    if (objectKnown) gf_removeGivenUpObject(creation.objectId);
    if (creation.recordId != 0) failed.push_back(creation.recordId);
    // True makes gf_ageCreations erase the record. Unlike an unanswered creation it has no object
    // still to come, so nothing needs to be remembered.
    return true;
}

void lf_forgetOldestGivenUp() {
    const auto givenUp = static_cast<std::size_t>(std::count_if(
        pendingCreationList.begin(), pendingCreationList.end(),
        [](const PendingCreation& p) { return p.stage == CreationStage::givenUp; }));
    // The comparison guards the unsigned subtraction: 1003 given-up records leave an excess of 3,
    // and 900 leave 0 instead of a wrapped, huge number.
    std::size_t excess = givenUp > givenUpCreationsKept ? givenUp - givenUpCreationsKept : 0;
    // The walk runs from the front, so the excess falls on those sent first; loading and named
    // records do not use it up. If the object of a forgotten one still comes, gf_onCreationNamed
    // finds no record and removes it.
    std::erase_if(pendingCreationList, [&](const PendingCreation& p) {
        if (excess == 0 || p.stage != CreationStage::givenUp) return false;
        --excess;
        return true;
    });
}

}  // namespace

void gf_noteCreationSent(uint32_t packetId, uint32_t recordId, const std::string& atcId, uint32_t requestId) {
    PendingCreation creation;
    creation.packetId = packetId;
    creation.recordId = recordId;
    creation.callsign = atcId;
    creation.requestId = requestId;
    // Ageing uses the search count; the time below is only published with the creations not yet
    // made.
    creation.sentAtSearch = objectSearchCount.load();
    creation.sentAt = gf_steadyNow();
    pendingCreationList.push_back(std::move(creation));
    gf_notePendingCreations();
}

// One named object opens the gate until gf_forgetCreations. Before that, a loading creation holds
// the next one back, and the first one given up unanswered has already set simNamedNone, so the
// answer turns from hold to refuse.
CreationGate gf_creationGate() {
    if (simNamesObjects) return CreationGate::send;
    if (simNamedNone) return CreationGate::refuse;
    const bool oneOut = std::any_of(pendingCreationList.begin(), pendingCreationList.end(),
                                    [](const PendingCreation& p) { return p.stage == CreationStage::loading; });
    return oneOut ? CreationGate::hold : CreationGate::send;
}

bool gf_atcIdBeingCreated(const std::string& atcId) {
    return lf_find([&](const PendingCreation& p) { return p.callsign == atcId && p.stage != CreationStage::givenUp; }) !=
           pendingCreationList.end();
}

bool gf_atcIdLoading(const std::string& atcId) {
    // An empty id matches nothing, so an object without one is not linked to a creation that has
    // none either.
    return !atcId.empty() && lf_find([&](const PendingCreation& p) {
                                 return p.callsign == atcId && p.stage == CreationStage::loading;
                             }) != pendingCreationList.end();
}

bool gf_atcIdUnanswered(const std::string& atcId) {
    return !atcId.empty() && lf_find([&](const PendingCreation& p) {
                                 return p.callsign == atcId && p.stage == CreationStage::givenUp && p.objectId == 0;
                             }) != pendingCreationList.end();
}

void gf_onCreationNamed(uint32_t requestId, uint32_t objectId) {
    if (!simNamesObjects && simNamedNone) gf_log("SimConnect: the simulator names the objects of the creations after all");
    simNamesObjects = true;
    simNamedNone = false;
    // Any named object counts as an answer, even for an unknown request, and restarts the quiet
    // wait of all creations still loading.
    lastAnswerAtSearch = objectSearchCount.load();
    const auto it = lf_find([&](const PendingCreation& p) { return p.requestId == requestId; });
    if (it == pendingCreationList.end()) {
        gf_removeGivenUpObject(objectId);
        gf_logWarning(fmt::format("late object of a creation given up removed, oid: {}", gf_objectId2Str(objectId)));
        return;
    }
    // Set before the branches because lf_removeObjectOf reads the id from the record. A second
    // naming of a named creation replaces the id but does not restart its wait.
    it->objectId = objectId;
    if (it->stage == CreationStage::givenUp) {
        lf_removeObjectOf(*it, "late object of a creation given up");
        lf_erase(it);
    } else if (it->stage == CreationStage::loading) {
        it->stage = CreationStage::named;
        it->namedAtSearch = objectSearchCount.load();
    }
    gf_notePendingCreations();
}

std::optional<PendingCreation> gf_takeCreationOfObject(uint32_t objectId) {
    const auto it =
        lf_find([&](const PendingCreation& p) { return p.objectId == objectId && p.stage == CreationStage::named; });
    if (it == pendingCreationList.end()) return std::nullopt;
    // Moved out first, since the erase destroys the element.
    PendingCreation creation = std::move(*it);
    lf_erase(it);
    gf_notePendingCreations();
    return creation;
}

std::optional<PendingCreation> gf_takeRefusedCreation(uint32_t packetId) {
    if (packetId == 0) return std::nullopt;  // a creation whose packet id was not known cannot be named
    // A given-up creation matches as well as a loading one, so a late refusal ends the wait for
    // its object; the stage in the returned copy tells the two apart.
    const auto it = lf_find([&](const PendingCreation& p) {
        return p.packetId == packetId && p.stage != CreationStage::named && p.objectId == 0;
    });
    if (it == pendingCreationList.end()) return std::nullopt;
    // A refusal is an answer and restarts the quiet wait, but it names no object, so the gate
    // stays as it was.
    lastAnswerAtSearch = objectSearchCount.load();
    PendingCreation creation = std::move(*it);
    lf_erase(it);
    gf_notePendingCreations();
    return creation;
}

void gf_ageCreations() {
    const uint64_t now = objectSearchCount.load();
    // Collected during the walk and queued after it, when the list is settled.
    std::vector<uint32_t> failed;
    // Giving up an unanswered creation changes its stage but not the size, while erasing changes
    // the size. Both are watched, so a frame without either publishes nothing.
    const std::size_t before = pendingCreationList.size();
    bool changed = false;
    std::erase_if(pendingCreationList, [&](PendingCreation& p) {
        switch (p.stage) {
            case CreationStage::loading:
                changed |= lf_giveUpUnanswered(p, now, failed);
                return false;
            case CreationStage::named:
                return lf_giveUpUnshown(p, now, failed);
            case CreationStage::givenUp:
                return false;
        }
        return false;
    });
    // Runs after the walk so that creations given up in this call count towards the limit.
    lf_forgetOldestGivenUp();
    for (uint32_t recordId : failed) gf_queueCreateFailed(recordId, CreateFailure::notIdentified);
    if (changed || pendingCreationList.size() != before) gf_notePendingCreations();
}

// Puts the gate back to one creation at a time. With the last answer at 0, the quiet wait of a new
// creation starts at its own sending.
void gf_forgetCreations() {
    pendingCreationList.clear();
    simNamesObjects = false;
    simNamedNone = false;
    lastAnswerAtSearch = 0;
    gf_notePendingCreations();
}

void gf_notePendingCreations() {
    std::size_t unidentified = 0;
    std::vector<CreationNotMade> unmade;  // oldest first: the list keeps the order they were sent in
    for (const auto& p : pendingCreationList) {
        // The two results overlap: a loading creation is in both, a named one only in this count,
        // and a given-up one without an object only in the list.
        if (p.stage != CreationStage::givenUp) ++unidentified;
        if (p.objectId == 0) unmade.push_back({p.callsign, p.sentAt});
    }
    unidentifiedCount = unidentified;
    // The list is swapped as a whole, so a reader gets the old or the new one; the count is stored
    // separately and can be a step ahead.
    notYetMade.set(std::move(unmade));
}

std::size_t gf_unidentifiedCreations() { return unidentifiedCount.load(); }

std::vector<CreationNotMade> gf_creationsNotYetMade() { return notYetMade.get(); }

// Counts inside the guard, which spares copying the callsigns.
std::size_t gf_creationsAwaitingObject() {
    return notYetMade.with([](const std::vector<CreationNotMade>& unmade) { return unmade.size(); });
}

}  // namespace qdr
