#pragma once
// The end of every run, on the start-up thread: the SimConnect thread, the readers and the AI
// aircraft stopped and removed, the per-run settings cleared, and then a restart of the run
// after a countdown or the end of the program.
namespace qdr {

void lf_closingDown();
// Counts the restart delay down in the status line; false when the user closed the window
// meanwhile (the program then ends instead).
bool lf_restartCountdown();
// The run's globals back to their start values before a restart; a close requested before
// or during the reset stays requested.
void lf_resetRunState();
void lf_resetTimeShiftParameters();
// Whether an exit reason restarts the run.
bool gf_restartsRun(int reason);

}  // namespace qdr
