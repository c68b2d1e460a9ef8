#pragma once
// The login at the live traffic service before the readers start: the session GUID, the
// service's rate limits and the account kind.
#include <cstdint>

namespace qdr {

// Marks a login reply without a "status".
inline constexpr int32_t loginStatusMissing = 100;

// One login request with the Weather Reader's session; true on success. A rejected login
// leaves the service status in status (0 after transfer errors, empty replies and exceptions).
bool authenticate(int32_t& status);

// The login step of the start of a run. A refused login throws UserErrorException with a
// message for the user; 500 throws "No RT database connection"; a login that failed without a
// service answer reports the thread error (READER ERROR, restart after 15 s).
void Authenticater();

}  // namespace qdr
