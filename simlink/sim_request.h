#pragma once
// One SimConnect request sent from a thread other than the SimConnect thread.
#include <functional>
#include <optional>

#include "platform/simconnect.h"

namespace qdr {

// Sends the request under simQueueMutex, and only while a connection is open (nothing is sent
// and nothing returned otherwise).
std::optional<HRESULT> gf_sendSimRequest(const std::function<HRESULT(HANDLE)>& request);

}  // namespace qdr
