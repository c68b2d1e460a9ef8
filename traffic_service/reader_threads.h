#pragma once
// The two reader threads ("Traffic Reader", "Weather Reader"): their bodies with the stop,
// error and lamp rules, the start and the bounded stop of both, the lamp update of the main
// loop, and the reset of both readers before a new run.
#include <chrono>

namespace qdr {

// Thread bodies; they let no exception escape. A reader that ends for any reason but a
// requested stop stops the other reader and reports the thread error.
void gf_trafficReader();
void gf_weatherReader();

// Marks the reader as started for this run and runs its body on a detached thread.
void gf_launchTrafficReader();
void gf_launchWeatherReader();

// The close-down's part: stops both readers, waits for them at most limit (logging when it
// gives up; a reader never started counts as done) and logs out when a session exists.
// False when a reader did not end in time.
bool gf_stopRtReaders(std::chrono::milliseconds limit = std::chrono::seconds(40));

// The main loop's lamp update (every 5th second); nothing changes without a session.
void gf_updateReaderLamps();

// Prepares both readers for the next run. Throws std::runtime_error when a reader of the last
// run is still running after a bounded wait.
void gf_resetRtReaders();

}  // namespace qdr
