#pragma once
// The start-up thread of a run, started by the start-up message on the GUI thread: one at a
// time, kept joinable so that the process can wait for it before it ends.
#include <functional>
#include <stop_token>
#include <thread>

namespace qdr {

// The body of a run's start-up thread: the program's own start-up unless another is installed
// (tests); an empty body restores it.
using StartUpBody = std::function<void(std::stop_token)>;
void gf_setStartUpBody(StartUpBody body);

// How a thread is started (tests make it fail); null restores std::jthread.
using ThreadStarter = std::function<std::jthread(std::function<void(std::stop_token)>)>;
void gf_setThreadStarterForTests(ThreadStarter starter);

// Starts a new start-up thread; one still held (the run whose close-down asked for this start)
// is first waited for. Throws std::system_error when no thread can be started.
void gf_startStartUpThread();
// Asks the held start-up thread to stop and waits for it; sends from it to this thread's
// windows are answered meanwhile.
void gf_joinStartUpThread();

}  // namespace qdr
