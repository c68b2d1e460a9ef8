#pragma once
// The SimConnect API the simulator link is written against: the SDK's own SimConnect.h when the
// program is built against the simulator's SDK (HMOR_MSFS_SDK), else the project's declarations
// of the same names with the emulated simulator behind them (platform/emulation/simconnect.h).
// Below them, the reading of a received message within the size it claims.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>

#ifdef HMOR_MSFS_SDK
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <SimConnect.h>
#else
#include "platform/emulation/simconnect.h"
#endif

namespace qdr::platform {

// The fixed part of a message of type T, copied out only when the message holds at least
// `needed` bytes of it (all of T unless told); what it does not hold stays zero.
template <typename T>
std::optional<T> gf_simMessageAs(const SIMCONNECT_RECV* message, std::size_t needed = sizeof(T)) {
    if (message == nullptr || needed > sizeof(T) || message->dwSize < needed) return std::nullopt;
    T copy{};
    std::memcpy(static_cast<void*>(&copy), message, std::min<std::size_t>(message->dwSize, sizeof(T)));
    return copy;
}

// Where the data block of a SIMOBJECT_DATA message starts: at its member dwData.
inline std::size_t gf_simObjectDataOffset() {
    const SIMCONNECT_RECV_SIMOBJECT_DATA probe{};
    return static_cast<std::size_t>(reinterpret_cast<const std::byte*>(&probe.dwData) -
                                    reinterpret_cast<const std::byte*>(&probe));
}

// The data block of a SIMOBJECT_DATA or SIMOBJECT_DATA_BYTYPE message, bounded by its size.
inline std::span<const std::byte> gf_simObjectDataBlock(const SIMCONNECT_RECV* message) {
    const std::size_t offset = gf_simObjectDataOffset();
    if (message == nullptr || message->dwSize <= offset) return {};
    return {reinterpret_cast<const std::byte*>(message) + offset, message->dwSize - offset};
}

}  // namespace qdr::platform
