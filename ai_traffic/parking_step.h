#pragma once
// The park airport choice and the parking step: on the ground the airport the user stands at, in
// the air the first park airport in sight; leaving an airport removes its traffic; the re-read
// of the park airports file. Engine thread only.
#include <atomic>
#include <cstdint>
#include <string>

namespace qdr {

// Minutes between two automatic parking refreshes.
inline constexpr int32_t parkingRefreshMinutes = 20;
// Minutes until the automatic parking refresh; the main loop counts it down, a reload of the
// park airport and every refresh set it to parkingRefreshMinutes.
extern std::atomic<int32_t> parkingRefreshCountdown;
// A new park airport is set; its stands are loaded at the next parking step.
extern bool parkAirportChangePending;

// The periodic step: with first set once at the start of a run, before the engine's ticks begin
// (an airport the user stands at is then loaded at once: its files, fetched on a thread of their
// own, are waited for up to 30 s in all, and what has not come by then is finished on a tick),
// then every 16th second (files are fetched on a thread of their own while the ticks go on).
void gf_parkingStep(bool first);
// Distances of the park airports from the user, sorted nearest first unless DESTINATION is set.
void gf_sortParkAirportsByDistance(double latitude, double longitude);
// Makes the airport of the code the park airport; false when the airports database has none.
bool lf_setParkAirport(const std::string& ident);
// Removes the park airport's traffic and forgets it (also at the close-down of a run).
void gf_leaveParkAirport();
// Forgets the park airport and everything loaded for it; saves what was learned.
void lf_resetParkAirport();
// Re-reads the park airports file; with report, a changed reserved stand of the park airport
// is applied. False when the file could not be read; else the message to show.
bool gf_checkParkAirports(bool report, std::string& message);

}  // namespace qdr
