/*
 * Runs the engine thread's loop: after the set-up, lf_mainLoop makes a pass about every 10 ms
 * until a stop is pending. While the simulator runs, a pass handles the adding stack, and a new
 * user sample also triggers lf_perSecondWork, which raises tickCount; gf_secondWork then turns
 * that count into the slower jobs. Other passes go to lf_flightNotRunning. Requests arrive as
 * flags that are polled here, so the work on the aircraft lists is done on this thread.
 * parkingRefreshPhase carries a parking refresh across two quarter-minute calls and holds back the
 * parking step between them.
 */
#include "app/main_loop.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>

#include "ai_traffic/created_objects.h"
#include "ai_traffic/engine_lists.h"
#include "ai_traffic/engine_services.h"
#include "ai_traffic/engine_tick.h"
#include "ai_traffic/near_user.h"
#include "ai_traffic/parking_planner.h"
#include "ai_traffic/parking_step.h"
#include "ai_traffic/removal_rules.h"
#include "ai_traffic/stand_search.h"
#include "ai_traffic/traffic_ac.h"
#include "ai_traffic/traffic_intake.h"
#include "ai_traffic/week_slots.h"
#include "airports/park_airport.h"
#include "airports/stands.h"
#include "app/parking_controls.h"
#include "app/run_state.h"
#include "app/time_shift.h"
#include "core/app_shell.h"
#include "core/clock.h"
#include "core/kept_packages.h"
#include "core/log.h"
#include "core/settings_keys.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/time_version.h"
#include "core/window_globals.h"
#include "core/window_port.h"
#include "liveries/livery_matcher.h"
#include "platform/timer_period.h"
#include "simlink/ai_commands.h"
#include "simlink/sim_client.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/reader_threads.h"
#include "traffic_service/traffic_reader.h"

namespace qdr {

namespace {

constexpr auto passPeriod = std::chrono::milliseconds(10);
constexpr auto behindLimit = std::chrono::milliseconds(100);
// At 10 ms a pass this is about one second, the rhythm kept while no samples drive the work.
constexpr int32_t pausePasses = 100;

// Only ever sets the flag, never clears it, so several counts can share one flag and cause a
// single repaint.
void lf_showCount(std::atomic<int64_t>& shown, int64_t count, bool& changed) {
    if (shown.exchange(count) != count) changed = true;
}

// The live aircraft on the engine's lists that a control asked to change.
void lf_navLightsOfParked() {
    const uint32_t on = NAV_LIGHTS_WHILE_PARKED.value.load() ? 1 : 0;
    for (const auto& ac : staticAcList) {
        if (ac.simStatus == SimStatus::active) gf_setNavLights(ac.objectId, on);
    }
    for (const auto& ac : liveAcList) {
        if (ac.simStatus == SimStatus::active && ac.moveState == MoveState::parked) gf_setNavLights(ac.objectId, on);
    }
}

// Asks for one removal per active aircraft above the limit: 55 active with a limit of 50 give five
// calls. At or below the limit the loop does not run.
void lf_keepLiveLimit() {
    int64_t active = 0;
    for (const auto& ac : liveAcList) {
        if (ac.simStatus == SimStatus::active) ++active;
    }
    for (int64_t excess = active - MAX_LIVE_SEL.value.load(); excess > 0; --excess) gf_removeFarthestLiveAc(-1.0);
}

// A new time shift: what is shown belongs to another time.
void lf_removeForTimeShift() {
    for (auto& ac : liveAcList) {
        // An aircraft still being added must go too, unless its cancellation is already pending.
        const bool pending = ac.simStatus == SimStatus::adding2sim && !ac.cancelPending;
        if (ac.simStatus == SimStatus::active || pending) removeAircraftFromSim(ac);
    }
    // Erased only after the loop, because erasing the current element would invalidate the loop's
    // iterator.
    std::erase_if(liveAcList, [](const LiveAc& ac) { return ac.eraseCancelled; });
    gf_removeAllStaticAc();
    gf_updateParkingNow();
}

// Each exchange clears its flag before the work starts, so a request made during the work is kept
// for the next second.
void lf_engineRequests() {
    if (timeShiftRemovalRequested.exchange(false)) lf_removeForTimeShift();
    if (navLightsRequested.exchange(false)) lf_navLightsOfParked();
    if (maxLiveRequested.exchange(false)) lf_keepLiveLimit();
}

// Takes one id per second from the queue. An id whose aircraft has left the list is dropped.
void lf_twinCheck() {
    if (twinCheckQueue.empty()) return;
    const uint32_t trafficId = twinCheckQueue.front();
    twinCheckQueue.pop_front();
    LiveAc* ac = gf_findLiveAc(trafficId);
    if (ac == nullptr) return;
    // Limits the lookup to once per aircraft, even when its id is queued again.
    if (!ac->rememberedFlightChecked) {
        gf_findRememberedFlight(weekSlotNow.load(), *ac);
        ac->rememberedFlightChecked = true;
    }
    gf_removeStaticTwins(*ac);
}

void lf_lookUpObjectId() {
    const std::string callsign = CALLSIGN_2_OBJECTID.value.get();
    auto& window = gf_windowGlobals();
    const LiveAc* found = nullptr;
    for (const auto& ac : liveAcList) {
        if (ac.simStatus == SimStatus::active && ac.callsign == callsign) {
            found = &ac;
            break;
        }
    }
    if (found != nullptr) {
        shownObjectId = found->objectId;
        window.shownObjectIdText.set(fmt::format("= {}", gf_objectId2Str(found->objectId)));
    } else {
        window.shownObjectIdText.set("has left");
    }
    gf_invalidateArea(optionsArea, true);
}

// The user's state selects which option counts: on the ground the air option has no effect, and
// the reverse. The option for live against parked aircraft applies in both states.
void lf_collisionOptions() {
    if (userOnGround.load()) {
        if (COLLISION_USER_GND.value.load()) gf_removeAcTooCloseToUser();
    } else if (COLLISION_USER_AIR.value.load()) {
        gf_removeLiveAcAhead();
    }
    if (COLLISION_LIVE_PARKED_GND.value.load()) gf_clearWayForTaxiingAc();
}

// Removes at most one aircraft per request, the first active match. An empty setting must return
// early, or it would match an aircraft without a callsign.
void lf_removeBlockedCallsign() {
    const std::string blocked = BLOCK_CALLSIGN.value.get();
    if (blocked.empty()) return;
    for (auto& ac : liveAcList) {
        if (ac.simStatus == SimStatus::active && ac.callsign == blocked) {
            removeAircraftFromSim(ac);
            return;
        }
    }
}

void lf_fiveSecondWork(const SecondWork& work) {
    gf_updateReaderLamps();
    const UserAcData user = engineUserAcData.get();
    trafficReader.queryCentre.set(LatLon{user.latitude, user.longitude});
    gf_setQueryBox();
    const std::string reserved = gf_windowGlobals().reservedStandName.get();
    if (!reserved.empty()) gf_clearStand(reserved);
    lf_rereadParkAirports();
    if (work.quarterMinute) lf_quarterMinuteWork();
}

// A refresh takes two calls, 15 seconds apart: the first locks the controls and sets bufferDone,
// the second adjusts the parking. The request flag stays set until the end, which keeps
// lf_refreshCountdown from asking for another refresh meanwhile.
void lf_refreshPhases() {
    if (!parkingRefreshRequested.load()) return;
    if (!parkingRefreshPhase) {
        parkingRefreshPhase = true;
        gf_lockParkingControls();
        trafficReader.bufferDone = true;
        return;
    }
    parkingRefreshPhase = false;
    gf_clearStatusError();
    if (!gf_parkAirport().code.empty() && !standList.empty()) {
        gf_adjustParking(pendingParkTrafficOnly.load() ? 1 : 0);
        pendingParkTrafficOnly = false;
    }
    gf_flushLog();
    parkingRefreshRequested = false;
}

// fetch_sub returns the value before the subtraction, hence the extra - 1: from 2 the new value is
// 1 and the call returns, from 1 it is 0 and the countdown expires.
void lf_refreshCountdown() {
    if (parkingRefreshCountdown.fetch_sub(1) - 1 > 0) return;
    // Restarted before the conditions are tested, so a refresh that is not allowed now waits a
    // whole period instead of being tried again next minute.
    parkingRefreshCountdown = parkingRefreshMinutes;
    if (parkAirportLoaded.load() && !INITIAL_LOAD_ONLY.value.load() && !gf_windowGlobals().parkingBusy.load() &&
        !parkingRefreshRequested.load()) {
        gf_updateParkingNow();
    }
}

// Sleeps until the planned time and plans the next pass. A pass planned 30 ms ago keeps its
// target, and the next plan is then only 20 ms behind, so the loop catches up step by step. A pass
// planned 150 ms ago is beyond behindLimit, so the target becomes 10 ms from now and the missed
// passes are dropped.
void lf_pace(SteadyTime& planned) {
    const SteadyTime now = gf_steadyNow();
    const SteadyTime target = planned < now - behindLimit ? now + passPeriod : planned;
    gf_sleepUntil(target);
    planned = newUserData.load() ? gf_steadyNow() + passPeriod : target + passPeriod;
}

}  // namespace

// Multiples of 5 exclude the other two jobs: second 16 takes a parking step, but second 80 runs
// the five-second work instead. Second 60 sets all the flags from fiveSecond to minute. A count of
// 0 would select even the daily work, but the loop raises the count before it asks.
SecondWork gf_secondWork(int32_t secondCount, bool refreshPhase) {
    SecondWork work;
    if (secondCount % 5 == 0) {
        work.fiveSecond = true;
        work.quarterMinute = secondCount % 15 == 0;
        work.halfMinute = secondCount % 30 == 0;
        work.minute = secondCount % 60 == 0;
        work.noMatchLog = work.minute && secondCount % 1200 == 0;
        work.daily = work.minute && secondCount % 86400 == 0;
    } else {
        // No parking step may fall between the two phases of a refresh.
        work.parkingStep = secondCount % 16 == 0 && !refreshPhase;
        work.duplicateRemoval = secondCount % 61 == 0;
    }
    return work;
}

void gf_updateCounts() {
    auto& window = gf_windowGlobals();
    int64_t flying = 0;
    for (const auto& ac : liveAcList) {
        if (ac.simStatus == SimStatus::active && ac.moveState != MoveState::parked) ++flying;
    }
    if (window.liveCountShown.exchange(flying) != flying) gf_invalidateArea(topInfoArea, true);
    bool changed = false;
    lf_showCount(window.parkedLiveShown, gf_countParkedLiveAc(true), changed);
    lf_showCount(window.staticShown, gf_countStaticAc(true), changed);
    if (changed) gf_invalidateArea(infoStripArea, true);
}

void lf_perSecondWork() {
    auto& window = gf_windowGlobals();
    if (flightPaused) {
        flightPaused = false;
        gf_log(fmt::format("{} Flight resumed", gf_timeNowHHMMSS()));
        gf_setTrafficHandOver(true);
    }
    window.secondsCounter.fetch_add(1);
    gf_expireStatusMessage();
    gf_updateCounts();
    gf_updateWeekSlotNow();
    lf_followSimTime();
    lf_engineRequests();
    // Raised once per sample; after this function returns, the loop derives the second's work from
    // it.
    tickCount.fetch_add(1);
    lf_twinCheck();
    if (objectIdLookupRequested.load()) {
        lf_lookUpObjectId();
        objectIdLookupRequested = false;
    }
    if (flushStaticRequested.exchange(false)) {
        gf_removeAllStaticAc();
        // With this option on, lf_refreshCountdown asks for no automatic refresh after the flush.
        if (!INITIAL_LOAD_ONLY.value.load()) {
            INITIAL_LOAD_ONLY.value = true;
            INITIAL_LOAD_ONLY.saveBoolParameter();
            gf_setCheckBox(INITIAL_LOAD_ONLY.controlId, true);
        }
    }
    if (objectIdListRequested.exchange(false)) {
        window.shownObjectIdText.set(std::string());
        gf_invalidateArea(optionsArea, true);
        gf_fillCallsign2ObjectIdCombo();
        // The lookup flag was tested further up, so the lookup runs with the next sample.
        objectIdLookupRequested = true;
    }
    lf_collisionOptions();
    if (blockCallsignRemovalRequested.load()) {
        lf_removeBlockedCallsign();
        blockCallsignRemovalRequested = false;
    }
    if (window.parkingBusy.load()) {
        window.parkActionCountShown = static_cast<int64_t>(parkActionList.size());
        gf_invalidateArea(infoStripArea, true);
    }
}

void lf_rereadParkAirports() {
    // While parking is busy the request stays set and is tried again at a later call.
    if (!rereadRequested.load() || gf_windowGlobals().parkingBusy.load()) return;
    std::string report;
    if (gf_checkParkAirports(true, report)) gf_setStatusMessage(report, true);
    gf_enableControl(reReadButton.controlId, true);
    gf_enableControl(DESTINATION.controlId, true);
    rereadRequested = false;
}

void lf_quarterMinuteWork() {
    lf_refreshPhases();
    const int32_t count = tickCount.load();
    const SecondWork work = gf_secondWork(count, parkingRefreshPhase);
    // Seconds 15 and 45 stop here, 30 and 60 go on.
    if (!work.halfMinute) return;
    if (clearNoMatchRequested.exchange(false)) gf_clearNoMatchList();
    if (AUTO_RANGE.value.load()) lf_autoRange();
    if (work.minute) {
        lf_refreshCountdown();
        if (work.noMatchLog) gf_logNoMatchList();
        if (work.daily) {
            // The next sample makes the count 1, so the periods start over.
            tickCount = 0;
            gf_logMatchingSummary();
            liveryMemory.clear();
        }
    }
    gf_flushLog();
}

void lf_flightNotRunning() {
    if (!flightPaused) {
        gf_setTrafficHandOver(false);
        flightPaused = true;
        pausePassCount = pausePasses;
        {
            // Positions from before the pause are dropped under the queue lock, so none is left
            // for the time after it.
            std::lock_guard lock(simQueueMutex);
            for (auto& buffer : positionBuffers) buffer.clear();
        }
        gf_log(fmt::format("{} Flight not running", gf_timeNowHHMMSS()));
    }
    gf_handleNewObjectIds();
    // Counts from 100 down to 0, where both tests below hold, so their work falls on the same
    // pass.
    --pausePassCount;
    if (pausePassCount % pausePasses == 0) {
        lf_rereadParkAirports();
        gf_setQueryBox();
    }
    if (pausePassCount < 1) {
        pausePassCount = pausePasses;
        gf_updateCounts();
        gf_updateWeekSlotNow();
    }
}

void lf_mainLoop() {
    // From here the engine thread works on the lists: the reader queues what it receives, and
    // nothing may hold up the ticks. On the ground the run start took the first parking step;
    // what it left (a file still coming, a failed one) is finished or chosen anew in the
    // background, as in every later step.
    gf_setTrafficHandOver(true);
    gf_parkingStep(false);
    // After the first parking step, whose messages would hide it at once.
    gf_tellKeptPackages();
    gf_updateReaderLamps();
    tickCount = 0;
    SteadyTime planned = gf_steadyNow() + passPeriod;
    gf_updateWeekSlotNow();
    gf_refillControlList(CALLSIGN_2_OBJECTID.controlId);
    gf_enableControl(cs2oidButton.controlId, true);
    const platform::ScopedTimerPeriod timerPeriod;  // the 1 ms resolution for the loop

    // Every pass tests the stop flags, so a simulator that sends no samples cannot keep the
    // run from ending.
    while (!gf_stopPending()) {
        if (simRunning.load() && !simRequestError.load()) {
            lf_handleAddingStack();
            // Samples that arrive during one long pass count as one, since the flag is simply
            // taken and cleared.
            if (newUserData.exchange(false)) {
                lf_perSecondWork();
                // A stop that comes during the per-second work skips the periodic jobs and the
                // sleep.
                if (gf_stopPending()) break;
                const SecondWork work = gf_secondWork(tickCount.load(), parkingRefreshPhase);
                if (work.fiveSecond) {
                    lf_fiveSecondWork(work);
                } else {
                    if (work.parkingStep) gf_parkingStep(false);
                    if (work.duplicateRemoval) gf_removeStaticDuplicates();
                }
            }
        } else {
            lf_flightNotRunning();
            if (gf_stopPending()) break;
        }
        lf_pace(planned);
    }
}

}  // namespace qdr
