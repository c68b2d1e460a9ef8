#pragma once
// The login at the live traffic service before the readers start: the session GUID, the
// service's rate limits and the account kind.
#include <cstdint>
#include <optional>

namespace qdr {

// One login request with the Weather Reader's session; true on success. A login the service
// answered with another status than 200 leaves that status in status, whatever number it is; it
// stays empty after transfer errors, empty replies, replies that are no login (not a JSON object,
// no status as a whole number, no session GUID) and exceptions. The service's pause after a login
// is kept unless a stop of the run comes.
bool authenticate(std::optional<int32_t>& status);

// The login step of the start of a run. A refused login throws UserErrorException with a
// message for the user; a login that failed without an answer, with a reply it cannot use or
// with an error of the service (500, say) reports the thread error (READER ERROR, a restart
// after the retry delay).
void Authenticater();

}  // namespace qdr
