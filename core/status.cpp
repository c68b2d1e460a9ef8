/*
 * Keeps the message, its start second and the error text in the window globals under statusMutex,
 * and requests the repaint once the lock is released. While an error text is set, a new message is
 * dropped without being stored or logged, and expiry changes nothing.
 */
#include "core/status.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/log.h"
#include "core/window_globals.h"
#include "core/window_port.h"

namespace qdr {

void gf_setStatusMessage(const std::string& text, bool log) {
    auto& g = gf_windowGlobals();
    {
        std::lock_guard lock(g.statusMutex);
        if (!g.statusErrorText.empty()) return;
        if (&text != &g.statusText) g.statusText = text;
        // 0 stands for no running message. A text set during second 0 is therefore stamped 1, or
        // it would never expire.
        g.statusSetSecond = text.empty() ? 0 : std::max(g.secondsCounter.load(), int32_t{1});
    }
    if (log && !text.empty()) gf_log(text);
    gf_postStatusRepaint();
}

void gf_clearStatusMessage() { gf_setStatusMessage(std::string(), false); }

void gf_setStatusError(std::string_view text) {
    auto& g = gf_windowGlobals();
    {
        std::lock_guard lock(g.statusMutex);
        g.statusText.clear();
        g.statusSetSecond = 0;
        g.statusErrorText = text;
        gf_log(fmt::format("Error {}", g.statusErrorText));
    }
    gf_postStatusRepaint();
}

void gf_clearStatusError() {
    auto& g = gf_windowGlobals();
    {
        std::lock_guard lock(g.statusMutex);
        g.statusErrorText.clear();
    }
    // Must follow the clearing above, since gf_setStatusMessage returns early while an error is
    // set. It takes statusMutex itself, so the lock is released first.
    gf_clearStatusMessage();
}

// The test and the clearing are one step under the lock, so a message that another thread
// sets in between is not cleared before its time.
void gf_expireStatusMessage() {
    auto& g = gf_windowGlobals();
    {
        std::lock_guard lock(g.statusMutex);
        const bool expired = g.statusSetSecond >= 1 && g.secondsCounter.load() - g.statusSetSecond >= 25;
        if (!expired || !g.statusErrorText.empty()) return;
        g.statusText.clear();
        g.statusSetSecond = 0;
    }
    gf_postStatusRepaint();
}

}  // namespace qdr
