#pragma once
// The SimConnect thread: waits for the simulator, opens the connection, registers the link's
// events and definitions, pumps the simulator's messages and closes the connection when the
// run stops. Also the link's part of the shell's reset between runs.
#include <atomic>
#include <stop_token>

namespace qdr {

// The thread body, labelled "SimClient"; returns when the stop token is requested (or the run
// stops before a simulator was found).
void SimClient(std::stop_token stop);

extern std::atomic<bool> simRunning;          // the "Sim" event reports a running flight
extern std::atomic<bool> simNotYetConnected;  // until the first open of a run

// The simulator went away in this run (QUIT, or a connection that fails): nothing more comes
// from it.
bool gf_simGone();

// Between runs (SimClient not running): empties the queues, buffers and lists, points the
// buffers back, forgets the connection and the request error, and resets the user object id
// and the flags of a run.
void gf_resetSimLinkRunState();

}  // namespace qdr
