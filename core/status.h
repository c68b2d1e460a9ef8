#pragma once
// The one-line status area: an ordinary message (expires after 25 one-second beats) and a
// persistent error text that hides messages until another part clears it.
#include <string>
#include <string_view>

namespace qdr {

void gf_setStatusMessage(const std::string& text, bool log);
void gf_clearStatusMessage();
void gf_setStatusError(std::string_view text);

// Empties the error text and the message (close-down, reset, new install path).
void gf_clearStatusError();
// The main loop's per-second expiry check, after it has increased secondsCounter.
void gf_expireStatusMessage();

}  // namespace qdr
