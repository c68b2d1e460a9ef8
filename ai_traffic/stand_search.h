#pragma once
// The engine's work on the park airport's stands: free stands for live aircraft and the rules of
// taking one, real stays learned as remembered flights, a live flight recognised as a remembered
// one, the remembered flights that stand at a slot (park actions for the static parking), and
// the count of static aircraft. Engine thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "ai_traffic/engine_lists.h"
#include "airports/stands.h"

namespace qdr {

// A stand found for an aircraft; `tooSmall` when it is nearer than 20 m but smaller than the
// aircraft, so that taking it widens it.
struct FreeStand {
    Stand* stand = nullptr;
    bool tooSmall = false;
    explicit operator bool() const { return stand != nullptr; }
};

// The nearest stand within maxNm that is not occupied and fits the aircraft (a smaller one only
// within 20 m); without one, with allowRemembered, a stand within 85 m at which the aircraft's
// flight (callsign, or airline and type) stood before. Helicopter stands go only to rotorcraft
// and rotorcraft only to them. Nothing is changed: the caller takes the stand with
// gf_takeFreeStand once it has accepted it.
FreeStand gf_findFreeStand(double latitude, double longitude, const TrafficAc& ac, double maxNm, bool allowRemembered);
// The aircraft takes the stand found for it: a stand too small for it is widened to the
// aircraft's size less 1 m (a change of the stand data to save). The stand becomes occupied
// only when the aircraft stands on it (gf_setStandOccupied at arrival or at a parked spawn).
void gf_takeFreeStand(const FreeStand& found, const TrafficAc& ac);
// The stand is kept for the user: it is the park airport's reserved stand or the stand the
// user aircraft stands on. Live aircraft don't park there.
bool gf_isKeptForUser(const Stand& stand);

// The stand list is about to be discarded: no aircraft record keeps a stand id of it, so an
// aircraft still driving to a stand of the old airport can neither mark nor learn a stand of
// the next one (its stand position stays, so it still drives there).
void gf_forgetStandReferences();

// Promises the stand and blocks its adjacent stands.
void gf_markStandPlanned(Stand& stand);

// Whether a live aircraft with the callsign may take the stand from the live aircraft on it
// (which is removed when it must make way): a ghost ("AB123_") gives way to its flight
// ("AB123"), never the other way round, and an aircraft whose data still holds it at the stand
// keeps it.
bool freeStandFor(uint32_t standId, const std::string& callsign);

// Learns a real stay of the live aircraft at the stand for the current slot. Event kind 0: it
// arrived or was updated while parked; 1: first seen parked; 2 and 3: it leaves the stand.
void lf_addRealStandOption(int32_t standId, LiveAc& ac, int32_t eventKind);

// Gives the live aircraft the callsigns of the remembered flight it is (same day, airline and
// callsign, hours near the slot's).
void gf_findRememberedFlight(WeekSlot slot, LiveAc& ac);

// Remembered flights standing at the slot moved back by `offset` half hours, one park action per
// free stand appended to `out`. Mode 1: real flights only, 0: soft only, other: both; sameDay 1:
// only flights of the searched day.
void lf_searchStands(WeekSlot slot, int32_t mode, int32_t sameDay, int32_t offset, std::vector<ParkAction>& out);
// With two or more candidates: the flight of our static aircraft on the stand first, else a
// random order.
void lf_orderStandCandidates(std::vector<uint32_t>& optionIds, const Stand& stand);
// Whether the remembered flight is already planned, live, or shown by an aircraft.
bool lf_isFlightPresent(const StandOption& option);

// The static aircraft that are active or being removed; with withMean also their mean time
// parked (hours) for the window.
int64_t gf_countStaticAc(bool withMean);

}  // namespace qdr
