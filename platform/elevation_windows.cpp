/*
 * Asks the process token whether it is elevated.
 */
#include "platform/elevation.h"

#include <windows.h>

namespace qdr::platform {

bool IsProcessElevated() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // The result is kept so that the token is closed before returning, whether the query succeeded
    // or not.
    const bool read = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) != 0;
    ::CloseHandle(token);
    return read && elevation.TokenIsElevated != 0;
}

}  // namespace qdr::platform
