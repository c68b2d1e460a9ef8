// sleep_loop: sleeps 1 ms at a time until it is ended (SIGTERM or SIGINT). The yardstick of what
// waking up costs on this machine: scripts/measure_run.sh runs it beside the program and reads
// its CPU time, since the program's simulator thread sleeps the same way between dispatches.
#include <chrono>
#include <thread>

int main() {
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
