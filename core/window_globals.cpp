/*
 * Builds the shared window state on the first call, thread-safely, with its ready flag raised
 * last.
 */
#include "core/window_globals.h"

namespace qdr {

WindowGlobals::WindowGlobals() { ready.exchange(true); }

WindowGlobals& gf_windowGlobals() {
    static WindowGlobals globals;
    return globals;
}

}  // namespace qdr
