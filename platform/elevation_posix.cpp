/*
 * Compares the effective user id with root's 0, so set-uid counts.
 */
#include "platform/elevation.h"

#include <unistd.h>

namespace qdr::platform {

bool IsProcessElevated() { return ::geteuid() == 0; }

}  // namespace qdr::platform
