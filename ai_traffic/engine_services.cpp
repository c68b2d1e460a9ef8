/*
 * Bookkeeping around live aircraft that got no livery or were refused, and helpers that turn the
 * engine's lists into window content, log text or a removal. The no-match part works with a set
 * against duplicates, a list of labels waiting for the log and a count of those left out: logging
 * empties the last two but keeps the set, so a label is not logged again until all three are
 * cleared. Refused titles collect in a shared set whose size can end the run by an exception.
 */
#include "ai_traffic/engine_services.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "ai_traffic/rate_limited_log.h"
#include "airports/stands.h"
#include "core/app_shell.h"
#include "core/errors.h"
#include "core/geometry.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/window_port.h"
#include "liveries/livery_matcher.h"
#include "simlink/ai_commands.h"
#include "traffic_service/traffic_reader.h"

namespace qdr {

namespace {

constexpr std::size_t refusedTitleLimit = 20;
constexpr double farthestMarginNm = 0.1;

// The labels of the no-match list not logged yet, and those the full list left out.
std::vector<std::string> noMatchUnlogged;
// Counted since the last log block, which sets it back to 0.
int64_t noMatchLeftOut = 0;

bool lf_isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// "abc12" gives "ABC", while "ab123" and "abcd1" are turned down; on false the airline keeps its
// former value.
bool lf_airlineFromCallsign(TrafficAc& ac) {
    const std::string& cs = ac.callsign;
    if (cs.size() < 4 || !lf_isAsciiLetter(cs[0]) || !lf_isAsciiLetter(cs[1]) || !lf_isAsciiLetter(cs[2]) ||
        cs[3] < '0' || cs[3] > '9') {
        return false;
    }
    ac.airline.clear();
    for (int i = 0; i < 3; ++i) ac.airline += static_cast<char>(std::toupper(static_cast<unsigned char>(cs[i])));
    return true;
}

// An empty title does not count toward the limit, but type and airline are still noted. A title
// refused again changes nothing in the count either.
void lf_liveryRefused(const TrafficAc& ac) {
    if (!gf_stopPending())
        gf_setStatusMessage(fmt::format("{} '{}' could not be created by your Sim!", ac.callsign, ac.liveryTitle), true);
    const bool newTitle = !ac.liveryTitle.empty() && refusedLiveries.insert(ac.liveryTitle).second;
    notCreatedLiveries.insert(ac.acType + " " + ac.airline);
    // Once, at the title that reaches the limit: the run is ending, and a refusal reported while
    // it ends (the close-down still works the reports off) must not break off that ending.
    if (!newTitle || refusedLiveries.size() != refusedTitleLimit) return;
    const std::string message = "There are too many liveries that could not be created!";
    gf_log(fmt::format("\n{}Error 81, {}\n", "===> ", message));
    // Thrown last, when the status, both sets and the log entry are already done.
    throw UserErrorException(81, fmt::format("{}, see Log.txt", message));
}

// The duplicate test comes before the size test, so that a listed label met again is not counted
// as left out when the list is full.
void gf_noteNoMatch(const std::string& label) {
    if (noMatchSet.contains(label)) return;
    if (noMatchSet.size() >= noMatchLimit) {
        ++noMatchLeftOut;
        return;
    }
    noMatchSet.insert(label);
    noMatchUnlogged.push_back(label);
}

// Only the labels new since the last call are sorted, so the order holds within one block and not
// across blocks.
void gf_logNoMatchList() {
    if (noMatchUnlogged.empty() && noMatchLeftOut == 0) return;
    std::sort(noMatchUnlogged.begin(), noMatchUnlogged.end());
    // One block, so that lines of other threads cannot come between its lines.
    std::string text = "\nNo match found for:";
    for (const auto& label : noMatchUnlogged) text += "\n" + label;
    if (noMatchLeftOut > 0)
        text += fmt::format("\n... and {} more (the list is full at {} entries)", noMatchLeftOut, noMatchLimit);
    text += "\n";
    gf_log(text);
    noMatchUnlogged.clear();
    noMatchLeftOut = 0;
}

void gf_clearNoMatchList() {
    noMatchSet.clear();
    noMatchUnlogged.clear();
    noMatchLeftOut = 0;
}

bool gf_fillCallsign2ObjectIdCombo() {
    std::vector<std::string> callsigns;
    for (const auto& ac : liveAcList) {
        if (ac.simStatus == SimStatus::active && ac.moveState != MoveState::parked) callsigns.push_back(ac.callsign);
    }
    std::sort(callsigns.begin(), callsigns.end());
    const bool filled = !callsigns.empty();
    // The first callsign is read here because the next line moves the vector away; `filled` was
    // taken before that for the same reason.
    CALLSIGN_2_OBJECTID.value.set(filled ? callsigns.front() : std::string());
    callsign2ObjectIdList->set(std::move(callsigns));
    gf_refillControlList(CALLSIGN_2_OBJECTID.controlId);
    gf_enableControl(CALLSIGN_2_OBJECTID.controlId, filled);
    // "Unblock" is enabled exactly while a callsign is blocked.
    const bool unblockDisabled = BLOCK_CALLSIGN.value.get().empty();
    // Block needs both a callsign to choose and none blocked at present.
    gf_enableControl(blockButton.controlId, filled && unblockDisabled);
    return filled;
}

void gf_takeOverTrafficSets() {
    // Emptied first, so that nothing of an earlier take-over remains.
    trafficCallsignSet.clear();
    trafficIdSet.clear();
    trafficReader.takeCollected(trafficCallsignSet, trafficIdSet);
}

std::string lf_standName(int32_t standId) {
    if (standId == 0) return "sid==0?";
    const Stand* stand = gf_findStand(standId);
    return stand == nullptr ? "sid==?" : stand->name;
}

bool gf_removeFarthestLiveAc(double distanceNm) {
    // With a negative distance the search starts below every real distance and without a margin,
    // so the first active aircraft is a candidate at once and a farther one replaces it.
    double limit = distanceNm >= 0.0 ? distanceNm : -std::numeric_limits<double>::infinity();
    const double margin = distanceNm >= 0.0 ? farthestMarginNm : 0.0;
    const UserAcData user = engineUserAcData.get();
    const LatLon userPosition{user.latitude, user.longitude};
    LiveAc* candidate = nullptr;
    for (auto& ac : liveAcList) {
        if (ac.simStatus != SimStatus::active) continue;
        const double nm = gf_distanceNM(userPosition, {ac.posBlock.latitude, ac.posBlock.longitude});
        // Given 40 nm, an aircraft at 40.05 is passed over and one at 40.2 becomes the candidate,
        // raising the limit to 40.2 for the rest.
        if (nm > limit + margin) {
            candidate = &ac;
            limit = nm;
        }
    }
    // True tells the caller that no active aircraft lay far enough out, so nothing was removed.
    if (candidate == nullptr) return true;
    gf_logRule(EngineRule::liveLimit,
               fmt::format("{} removed: the live limit ({}) is reached and it is the farthest from you ({:.1f} nm)",
                           candidate->longLabel(), MAX_LIVE_SEL.value.load(), limit));
    removeAircraftFromSim(*candidate);
    return false;
}

}  // namespace qdr
